/*
 * Drives the music player controller through the MusicPlayerTest fixture's helpers (load, advance,
 * runUntilIdle, the events list and the captured log lines) and checks how playing, skipping,
 * seeking, remote commands and stopping show up in its state, labels, analytics events and
 * now-playing information. Each test starts from load, or from changePlaylist and startPlaying,
 * then acts through the player's own methods, the remote command center, the audio session or the
 * notification center. Results are read back after runUntilIdle or advance has let posted work
 * run. The last two tests also watch the desktop's side over MPRIS on a private session bus, with
 * sd-bus as the client.
 */
#include "app/ZVNotifications.h"
#include "app/ZVSignOutCleanup.h"
#include "content/ZVClassViewController.h"
#include "content/playback/VideoPlayerViewController.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MprisAdapter.h"
#include "platform/media/RemoteControl.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Slider.h"
#include "tests/content/playback/MusicPlayerTestSupport.h"
#include "tests/support/PrivateDaemons.h"

#include <systemd/sd-bus.h>

#include <cmath>
#include <fstream>
#include <iostream>

using media::RemoteControlSubtype;

namespace {
// The glyph texts the play button shows: kPause is expected while music plays and kPlay while it
// is paused or stopped, as glyph() and lblPlayImage() are compared to them below.
const std::string kPause = "H";
const std::string kPlay = "E";
} // namespace

// Each case starts from a fresh playlist of the class's first listSize tracks, optionally starts
// one, steps once, then compares the current index and whether the audio player object changed.
TEST_F(MusicPlayerTest, NextAndPreviousFollowTheWrapRules)
{
    // A new track is detected by the player object changing, so expectedNewTrack is false only
    // where the step leaves the same object in place, as at the first track going back or on an
    // empty list.
    struct Case {
        const char* name;
        std::size_t listSize;            // the first n tracks of the class
        int start;                       // played first; -1: nothing current yet
        std::vector<int> unplayable;     // tracks without a local copy
        bool next;                       // else previous
        int expectedIndex;               // current index afterwards
        bool expectedNewTrack;           // a track (re)started
    } cases[] = {
        {"next from the first", 3, 0, {}, true, 1, true},
        {"next past the last wraps to the first", 3, 2, {}, true, 0, true},
        {"next before a track without its file goes back to the first", 3, 0, {1}, true, 0, true},
        {"next with nothing current starts the first", 3, -1, {}, true, 0, true},
        {"previous from the last", 3, 2, {}, false, 1, true},
        {"previous at the first stays", 3, 0, {}, false, 0, false},
        {"previous skips back over a track without its file", 3, 2, {1}, false, 0, true},
        {"previous with nothing current starts the first, not the second", 3, -1, {}, false, 0, true},
        {"previous with nothing current on one track", 1, -1, {}, false, 0, true},
        {"previous with nothing current on an empty list", 0, -1, {}, false, -1, false},
        {"next on an empty list", 0, -1, {}, true, -1, false},
    };
    // Worked example, the third case: start 0, track 1 has no local copy, next; the expected index
    // is 0 with a new player, so next does not jump over 1 to 2 but starts again at the first
    // track. In the seventh, previous from 2 over the unplayable 1 lands on 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placeTracks();
        // Clearing the audio's local path is how a case marks a track as having no file to play.
        for (int index : c.unplayable)
            tracks[static_cast<std::size_t>(index)]->audio()->setAssetLocalPath(std::nullopt);
        // Dropping the playlist and reselecting the class gives each case an empty start, so the
        // changePlaylist below is the first list the player sees.
        player->dropPlaylist();
        player->setSelectedClass(cls);
        // Takes the first listSize tracks; listSize 0 gives the empty list of the last two cases.
        std::vector<std::shared_ptr<Track>> list(tracks.begin(), tracks.begin() + static_cast<long>(c.listSize));
        player->changePlaylist(list, 0);   // the first list is only stored
        EXPECT_EQ(player->currentTrackIndex(), -1);
        // A start of -1 leaves nothing current, so the step itself must choose the first track,
        // for previous as for next.
        if (c.start >= 0)
            player->startPlaying(c.start);
        // Kept to compare by identity: restarting the same index, as in the third case, still
        // yields a different object.
        auto before = player->player();
        if (c.next)
            player->playNextTrack();
        else
            player->playPrevTrack();
        EXPECT_EQ(player->currentTrackIndex(), c.expectedIndex);
        EXPECT_EQ(player->player() != before, c.expectedNewTrack);
        if (c.expectedNewTrack) {
            ASSERT_TRUE(player->player());
            EXPECT_TRUE(player->player()->isPlaying());
            // The new player must be on the chosen track's file, not merely at the right index.
            EXPECT_EQ(player->player()->path(), pathOf(tracks[static_cast<std::size_t>(c.expectedIndex)]));
        }
    }
    placeTracks();

    // A row outside the list plays nothing and leaves the current track.
    load(1);
    auto playing = player->player();
    logLines.clear();
    // tracks.size() is one past the last row and -2 is below zero; each logs one "No track" line,
    // which gives the count of 2 below.
    player->play(static_cast<int>(tracks.size()));
    player->play(-2);
    EXPECT_EQ(player->player(), playing);
    EXPECT_EQ(player->currentTrackIndex(), 1);
    EXPECT_EQ(logLinesContaining("No track"), 2u);
}

// Follows listening time through pause, resume, next, previous and a track's natural end, checking
// that each stretch sends one AudioPlayed event with id, duration, start and end positions.
TEST_F(MusicPlayerTest, PlayTimesGoOutWithTheEventsOfEachStretch)
{
    load(0);
    ASSERT_TRUE(player->player());
    // Track ids as the text the events carry.
    const auto id = [&](int index) { return std::to_string(*tracks[static_cast<std::size_t>(index)]->trackId()); };
    events.clear();

    // Pause after 2 s: one event for the stretch from the start.
    advance(2);
    // Duration is the time advanced, 2.0, while the end position is read from the audio, which the
    // test expects below 2.
    player->tappedPlayPause();
    EXPECT_EQ(glyph(), kPlay);
    ASSERT_EQ(eventNames(), std::vector<std::string>{kOXEventAudioPlayed});
    EXPECT_EQ(text(events[0], kOXPropertyId), id(0));
    EXPECT_DOUBLE_EQ(number(events[0], kOXPropertyDuration), 2.0);
    EXPECT_DOUBLE_EQ(number(events[0], kOXPropertyStartPos), 0.0);
    const double pausedAt = number(events[0], kOXPropertyEndPos);
    EXPECT_GE(pausedAt, 0.0);
    EXPECT_LT(pausedAt, 2.0) << "the position is the real one, not the clock's";

    // Resume: nothing sent; the next stretch starts where the music stands.
    advance(5);
    // Resuming sends nothing; the next stretch starts from the position where the music was
    // paused, so the 5 s spent paused count in no event.
    player->tappedPlayPause();
    EXPECT_EQ(glyph(), kPause);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_NEAR(player->startPosForAnalytics(), pausedAt, 0.01);

    // Next after 1 s: the stretch of the first track, then the second plays.
    advance(1);
    // After 1 s more of playing, the stretch sent has duration 1.0 and starts at pausedAt, which
    // ties it to the resume above.
    player->playNextTrack();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(text(events[1], kOXPropertyId), id(0));
    EXPECT_DOUBLE_EQ(number(events[1], kOXPropertyDuration), 1.0);
    EXPECT_NEAR(number(events[1], kOXPropertyStartPos), pausedAt, 0.01);
    EXPECT_EQ(player->currentTrackIndex(), 1);

    // Back to the first, then previous at the first: its stretch is sent and
    // timed anew, the track plays on as it was.
    player->playPrevTrack();
    // The third event belongs to track 1, whose stretch ends when previous leaves it.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(text(events[2], kOXPropertyId), id(1));
    EXPECT_EQ(player->currentTrackIndex(), 0);
    auto first = player->player();
    advance(1.5);
    // At the first track previous does not move, yet the 1.5 s stretch since the last event is
    // still sent and a new stretch begins, on the same player object.
    player->playPrevTrack();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(text(events[3], kOXPropertyId), id(0));
    EXPECT_DOUBLE_EQ(number(events[3], kOXPropertyDuration), 1.5);
    EXPECT_EQ(player->player(), first) << "the same track, not restarted";
    EXPECT_TRUE(first->isPlaying());
    EXPECT_EQ(glyph(), kPause);
    // Every event so far carries all four properties.
    for (const auto& event : events) {
        for (const char* key : {kOXPropertyId, kOXPropertyDuration, kOXPropertyStartPos, kOXPropertyEndPos})
            EXPECT_TRUE(event.properties.contains(key)) << key;
    }

    // The end of the track: "CLASS_PLAY", then the track's stretch, then the
    // next track starts.
    events.clear();
    // The 0.5 s advanced here is the duration expected below; the jump to 0.2 s before the end is
    // what lets the track finish and the player move to index 1.
    advance(0.5);
    first->setCurrentTime(first->duration() - 0.2);
    // The assert fails if runUntil never sees index 1 become current.
    ASSERT_TRUE(runUntil([&] { return player->currentTrackIndex() == 1; }));
    // The order is fixed: the class-play event comes before the finished track's stretch.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{kOXEventClassPlay, kOXEventAudioPlayed}));
    EXPECT_EQ(text(events[1], kOXPropertyId), id(0));
    EXPECT_DOUBLE_EQ(number(events[1], kOXPropertyDuration), 0.5);
    EXPECT_NEAR(number(events[1], kOXPropertyEndPos), first->duration(), 0.01);
    EXPECT_TRUE(player->player()->isPlaying());
    EXPECT_EQ(glyph(), kPause);
}

// With a 200 s file paused, a held forward seek moves the position once per kSeekInterval, by
// steps that grow the longer it is held.
TEST_F(MusicPlayerTest, AHeldSeekSpeedsUpAndStopsWhenLetGo)
{
    giveLongFile(tracks[0], 200);
    load(0);
    player->showMusicPlayer();   // commands reach a player on screen
    player->tappedPlayPause();   // paused: only the seek moves the position
    auto audio = player->player();
    ASSERT_TRUE(audio);
    // Over 150 s, so 84 ticks of growing steps never reach the end: 30 × 0.5 + 50 × 1 + 4 × 5 = 85
    // s.
    ASSERT_GT(audio->duration(), 150);
    auto& center = media::RemoteCommandCenter::shared();

    ASSERT_TRUE(center.send(RemoteControlSubtype::BeginSeekingForward));
    runUntilIdle();
    EXPECT_TRUE(player->isSeeking());
    const std::size_t updatesBefore = media::NowPlayingInfoCenter::defaultCenter().updateCount();
    std::vector<double> steps;
    double last = audio->currentTime();
    // Records the change in position at each tick.
    for (int tick = 1; tick <= 84; ++tick) {
        advance(ZVAudioPlayerViewController::kSeekInterval);
        const double now = audio->currentTime();
        steps.push_back(now - last);
        last = now;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Ticks 1 to 30 move 0.5 s, ticks 31 to 80 move 1 s, and from tick 81 each moves 5 s; i is
        // the zero-based tick.
        const double expected = i < 30 ? 0.5 : i < 80 ? 1.0 : 5.0;
        EXPECT_NEAR(steps[i], expected, 0.02) << "tick " << i + 1;
    }
    // One now-playing update per tick, and the elapsed time shown matches the audio's position.
    EXPECT_EQ(media::NowPlayingInfoCenter::defaultCenter().updateCount(), updatesBefore + 84)
        << "the lock screen follows every tick";
    EXPECT_NEAR(media::NowPlayingInfoCenter::defaultCenter()
                    .nowPlayingInfo()
                    ->at(media::kNowPlayingInfoPropertyElapsedPlaybackTime)
                    .doubleValue(),
                audio->currentTime(), 0.02);

    // Letting go clears the seeking flag, the seek duration and the timer, and the position then
    // stays put for a further second while paused.
    ASSERT_TRUE(center.send(RemoteControlSubtype::EndSeekingForward));
    runUntilIdle();
    EXPECT_FALSE(player->isSeeking());
    EXPECT_EQ(player->seekDuration(), 0);
    EXPECT_FALSE(player->seekTimer());
    const double stopped = audio->currentTime();
    advance(1);
    EXPECT_NEAR(audio->currentTime(), stopped, 0.02);

    // A second begin while seeking replaces the running seek: one tick a
    // tenth, and nothing once let go.
    center.send(RemoteControlSubtype::BeginSeekingBackward);
    runUntilIdle();
    advance(0.3);
    // A second begin 0.3 s into a backward seek must replace the running seek, not add another, so
    // the next tenth moves 0.5 s and not twice that.
    center.send(RemoteControlSubtype::BeginSeekingBackward);
    runUntilIdle();
    const double before = audio->currentTime();
    advance(0.1);
    EXPECT_NEAR(audio->currentTime(), before - 0.5, 0.02) << "one seek, not two";
    center.send(RemoteControlSubtype::EndSeekingBackward);
    runUntilIdle();
    const double end = audio->currentTime();
    advance(2);
    EXPECT_NEAR(audio->currentTime(), end, 0.02) << "no seek left running";
}

// Sends each raw subtype to a player that is playing or paused on screen and checks play state,
// glyph, index and seeking afterwards.
TEST_F(MusicPlayerTest, RemoteCommandsByKind)
{
    // subtype is sent as a raw RemoteControlSubtype value; indexAfter is the current track after
    // the command, starting from track 0.
    struct Case {
        int subtype;
        bool startPlaying;
        bool playingAfter;
        int indexAfter;
        bool seekingAfter;
    } cases[] = {
        {100, true, false, 0, false},   // play toggles: pauses playing music
        {100, false, true, 0, false},
        {101, false, true, 0, false},   // pause toggles: plays paused music
        {101, true, false, 0, false},
        {102, true, false, 0, false},   // stop pauses
        {102, false, false, 0, false},  // and leaves paused music paused
        {103, true, false, 0, false},
        {103, false, true, 0, false},
        {104, true, true, 1, false},
        {105, true, true, 0, false},    // at the first track: stays
        {106, true, true, 0, true},
        {108, false, false, 0, true},
        {99, true, true, 0, false},     // not a remote command
        {110, false, false, 0, false},
    };
    auto& center = media::RemoteCommandCenter::shared();
    player->showMusicPlayer();
    // Each case reloads track 0, so a next in one case does not carry over into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtype);
        load(0);
        if (!c.startPlaying)
            player->tappedPlayPause();
        ASSERT_EQ(player->player()->isPlaying(), c.startPlaying);
        EXPECT_TRUE(center.send(static_cast<RemoteControlSubtype>(c.subtype)));
        runUntilIdle();
        EXPECT_EQ(player->player()->isPlaying(), c.playingAfter);
        EXPECT_EQ(glyph(), c.playingAfter ? kPause : kPlay);
        EXPECT_EQ(player->currentTrackIndex(), c.indexAfter);
        EXPECT_EQ(player->isSeeking(), c.seekingAfter);
        // Both seek ends are sent after every case, so any seek a case began stops and the seek
        // timer is gone before the next case.
        center.send(RemoteControlSubtype::EndSeekingBackward);
        center.send(RemoteControlSubtype::EndSeekingForward);
        runUntilIdle();
        EXPECT_FALSE(player->seekTimer());
    }

    // Closed while paused, the player is nowhere to be seen: the desktop is
    // told nothing plays, and its commands leave the music alone.
    load(0);
    player->tappedPlayPause();
    // Paused, then hidden: with nothing on screen the now-playing information is removed.
    player->hideMusicPlayer();
    advance(1);
    // The advance above lets the hiding finish; both the full view and the docked bar are off
    // screen.
    ASSERT_FALSE(player->view()->superview());
    ASSERT_FALSE(player->dockedView()->superview());
    EXPECT_FALSE(media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
    // Every subtype from 100 to 109 is sent; none may start the music, change track, start a seek
    // or bring the now-playing information back.
    for (int subtype = 100; subtype <= 109; ++subtype)
        center.send(static_cast<RemoteControlSubtype>(subtype));
    runUntilIdle();
    advance(1);
    EXPECT_FALSE(player->player()->isPlaying());
    EXPECT_EQ(player->currentTrackIndex(), 0);
    EXPECT_FALSE(player->seekTimer());
    EXPECT_FALSE(media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
}

// Before any track is loaded, remote commands, play-pause, the analytics send, a now-playing
// update for a null track and seek must all leave everything as it was.
TEST_F(MusicPlayerTest, BeforeAnyTrackCommandsSeeksAndNowPlayingDoNothing)
{
    auto& nowPlaying = media::NowPlayingInfoCenter::defaultCenter();
    const std::size_t updates = nowPlaying.updateCount();
    events.clear();
    auto& center = media::RemoteCommandCenter::shared();
    for (int subtype = 100; subtype <= 109; ++subtype)
        center.send(static_cast<RemoteControlSubtype>(subtype));
    runUntilIdle();
    advance(1);
    player->tappedPlayPause();
    player->sendAnalyticsEventForAudioTermination();
    // A null track with index 1 must publish nothing; the update count is compared below.
    player->updateNowPlayingDetailsForTrack(nullptr, 1);
    player->seek();
    EXPECT_FALSE(player->player());
    EXPECT_FALSE(player->isSeeking());
    EXPECT_FALSE(player->seekTimer());
    EXPECT_EQ(player->currentTrackIndex(), -1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(nowPlaying.updateCount(), updates);
    EXPECT_FALSE(nowPlaying.nowPlayingInfo());
}

// The now-playing entry takes title, artist, length, rate and elapsed time from the loaded track,
// and gains artwork only when the class picture has a local copy.
TEST_F(MusicPlayerTest, TheNowPlayingInformationLeavesOutWhatATrackLacks)
{
    load(1);
    const auto& track = tracks[1];
    auto info = *media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_EQ(info.at(media::kMediaItemPropertyTitle).stringValue(), *track->title());
    EXPECT_EQ(info.at(media::kMediaItemPropertyArtist).stringValue(), *track->artist());
    EXPECT_EQ(info.at(media::kMediaItemPropertyPlaybackDuration).intValue(), *track->time())
        << "the record's length, not the file's";
    EXPECT_EQ(info.at(media::kNowPlayingInfoPropertyPlaybackRate).doubleValue(), 1.0);
    EXPECT_TRUE(info.contains(media::kNowPlayingInfoPropertyElapsedPlaybackTime));
    EXPECT_FALSE(info.contains(media::kMediaItemPropertyArtwork)) << "the class's artwork has no local copy";

    // Pausing drops the rate to zero, checked with a small margin.
    player->tappedPlayPause();
    info = *media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_LT(info.at(media::kNowPlayingInfoPropertyPlaybackRate).doubleValue(), 0.001);

    // A class picture on the device, and a track without title, artist or length.
    const std::string picture = std::string(ZELVO_TEST_RESOURCES) + "/gradient.png";
    // The picture is copied under the documents directory and the artwork's local path is given
    // relative to it, as /cover; the artwork path checked below is the two joined.
    std::filesystem::copy_file(picture, ZVUtility::applicationDocumentsDirectory() + "/cover");
    cls->artwork()->setAssetLocalPath(std::string("/cover"));
    track->setTitle(std::nullopt);
    track->setArtist(std::nullopt);
    track->setTime(std::nullopt);
    // An explicit update, since only the records changed while the track plays on; a key whose
    // value is absent is left out rather than set empty.
    player->updateNowPlayingDetailsForTrack(track, 1);
    info = *media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_FALSE(info.contains(media::kMediaItemPropertyTitle));
    EXPECT_FALSE(info.contains(media::kMediaItemPropertyArtist));
    EXPECT_FALSE(info.contains(media::kMediaItemPropertyPlaybackDuration));
    auto artwork = info.at(media::kMediaItemPropertyArtwork).objectAs<media::MediaItemArtwork>();
    ASSERT_TRUE(artwork);
    EXPECT_TRUE(artwork->image());
    EXPECT_EQ(artwork->path(), ZVUtility::applicationDocumentsDirectory() + "/cover");
}

TEST_F(MusicPlayerTest, TimeTexts)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {5.9, "0:05"}, {59.99, "0:59"}, {65, "1:05"},
                  {600, "10:00"}, {3725.5, "62:05"}, {-3, "0:00"}, {NAN, "0:00"}};
    // minutesAndSeconds drops fractions: 5.9 gives 0:05 and 59.99 gives 0:59. Minutes do not roll
    // into hours, so 3725.5 s is 62 min 5 s, 62:05. Negative and NaN inputs both give 0:00.
    for (const auto& c : cases)
        EXPECT_EQ(ZVAudioPlayerViewController::minutesAndSeconds(c.seconds), c.text) << c.seconds;

    // The labels of a playing track.
    load(0);
    const auto& track = tracks[0];
    const double length = player->player()->duration();
    const std::string lengthText = ZVAudioPlayerViewController::minutesAndSeconds(length);
    // The sequence number shown is position plus one, so position 0 shows 1.
    EXPECT_EQ(player->lblTrackSequenceNumber()->text(), std::to_string(*track->position() + 1));
    EXPECT_EQ(player->lblTrackName()->text(), *track->title());
    // The artist line joins artist and the file's length with " | "; the docked name joins number
    // and title with ". ".
    EXPECT_EQ(player->lblTrackArtist()->text(), *track->artist() + " | " + lengthText);
    EXPECT_EQ(player->lblDockedTrackName()->text(),
              std::to_string(*track->position() + 1) + ". " + *track->title());
    EXPECT_EQ(player->lblDockedTimeLeft()->text(), lengthText);
    // The slider spans the audio file's duration.
    EXPECT_DOUBLE_EQ(player->slider()->maximumValue(), length);
    // Paused, so the position stays at 2.25 until the display timer reads it; the time left is
    // length minus 2.25.
    player->tappedPlayPause();
    player->player()->setCurrentTime(2.25);
    advance(1);   // the display timer
    EXPECT_EQ(player->lblTimeLeft()->text(), ZVAudioPlayerViewController::minutesAndSeconds(length - 2.25));
    EXPECT_EQ(player->lblDockedTimeLeft()->text(), player->lblTimeLeft()->text());
    EXPECT_NEAR(player->slider()->value(), 2.25, 0.01);

    // Next and previous show the new track's time at once, before the
    // display timer's next tick.
    for (const bool next : {true, false}) {
        SCOPED_TRACE(next ? "next" : "previous");
        player->player()->setCurrentTime(2.25);
        advance(1);
        // The labels are checked straight after the step, with no advance, so next and previous
        // must set them themselves: the full length left and the slider at 0.
        next ? player->playNextTrack() : player->playPrevTrack();
        const double newLength = player->player()->duration();
        EXPECT_EQ(player->lblTimeLeft()->text(), ZVAudioPlayerViewController::minutesAndSeconds(newLength));
        EXPECT_EQ(player->lblDockedTimeLeft()->text(), player->lblTimeLeft()->text());
        EXPECT_NEAR(player->slider()->value(), 0, 0.01);
    }
}

// Track 1's file is deleted and track 2's overwritten, so loading track 1 must fail twice, log
// each failure and wrap round to track 0.
TEST_F(MusicPlayerTest, TrackFilesThatCannotBeOpenedAreSkippedAndAnEmptyHandSaysSo)
{
    // The second track's file is gone, the third's is noise.
    std::filesystem::remove(pathOf(tracks[1]));
    {
        // 4000 generated bytes replace the audio, so opening fails with "Cannot play" rather than
        // "No such file".
        std::ofstream noise(pathOf(tracks[2]), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 4000; ++i)
            noise.put(static_cast<char>((i * 7919) & 0xff));
    }
    logLines.clear();
    load(1);
    EXPECT_EQ(player->currentTrackIndex(), 0) << "on round the list to the first track that opens";
    ASSERT_TRUE(player->player());
    EXPECT_TRUE(player->player()->isPlaying());
    EXPECT_EQ(player->lblTrackName()->text(), *tracks[0]->title());
    EXPECT_EQ(logLinesContaining("No such file: " + pathOf(tracks[1])), 1u);
    EXPECT_EQ(logLinesContaining("Cannot play " + pathOf(tracks[2])), 1u);
    // One "trying the next track" line for each of the two failures.
    EXPECT_EQ(logLinesContaining("trying the next track"), 2u);

    // At the end of the only good track, the player comes back to it.
    player->player()->setCurrentTime(player->player()->duration() - 0.2);
    auto first = player->player();
    // The end of the only playable track wraps round the list past both bad files; a new player
    // object on index 0 shows the track started again.
    ASSERT_TRUE(runUntil([&] { return player->player() != first; }));
    EXPECT_EQ(player->currentTrackIndex(), 0);

    // With no file left, the music stops and the player says so, once.
    std::filesystem::remove(pathOf(tracks[0]));
    events.clear();
    // With the last file gone too, next finds nothing to play: no player, the failed flag set, the
    // play glyph, no now-playing entry and a single log line naming the 3 tracks.
    player->playNextTrack();
    EXPECT_FALSE(player->player());
    EXPECT_TRUE(player->allTracksFailed());
    EXPECT_EQ(glyph(), kPlay);
    EXPECT_FALSE(media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
    EXPECT_EQ(logLinesContaining("None of the 3 tracks of the playlist can be played"), 1u);
    // A single alert titled Music, still one after runUntilIdle and 5 s more; play-pause
    // afterwards creates no player.
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title().value_or(""), "Music");
    runUntilIdle();
    advance(5);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u) << "no retrying in a loop";
    player->tappedPlayPause();
    EXPECT_FALSE(player->player());
}

// An audio session interruption pauses the audio and may resume it, while the glyph, events and
// the remote command receiver stay as they were.
TEST_F(MusicPlayerTest, InterruptionsPauseAndResumeWithoutTouchingTheControls)
{
    load(0);
    auto audio = player->player();
    events.clear();
    auto& session = media::AudioSession::sharedInstance();
    session.beginInterruption();
    runUntilIdle();
    EXPECT_FALSE(audio->isPlaying());
    EXPECT_EQ(glyph(), kPause) << "an interruption leaves the glyph alone";
    EXPECT_TRUE(events.empty());
    // kInterruptionOptionShouldResume makes the end resume the audio; ending with 0 below leaves
    // it paused.
    session.endInterruption(media::AudioSession::kInterruptionOptionShouldResume);
    runUntilIdle();
    EXPECT_TRUE(audio->isPlaying());

    session.beginInterruption();
    session.endInterruption(0);
    runUntilIdle();
    EXPECT_FALSE(audio->isPlaying()) << "not told to resume";
    EXPECT_TRUE(events.empty());
    // The player is still the command center's receiver after both interruptions.
    EXPECT_EQ(media::RemoteCommandCenter::shared().receiver().get(),
              static_cast<media::RemoteControlReceiver*>(player.get()));
}

// dropPlaylist with a class id acts only when it matches the loaded class, and then clears the
// player, views, labels, the app's presently playing id and the now-playing entry.
TEST_F(MusicPlayerTest, SignOutAndRemovingTheLoadedClassDropThePlaylist)
{
    const int id = int(*cls->classId());
    load(0);
    // Set here so the reset to -1 by the matching drop can be seen.
    ZVAppDelegate::getAppData()->setPresentlyPlayingClassId(id);
    player->showMusicPlayer();
    advance(0.5);

    // An id 1000 above the loaded one matches no loaded class, so nothing changes.
    player->dropPlaylist(*cls->classId() + 1000);
    EXPECT_EQ(player->loadedClassId(), cls->classId()) << "another class was removed";

    player->dropPlaylist(*cls->classId());
    EXPECT_FALSE(player->loadedClassId());
    EXPECT_FALSE(player->player());
    EXPECT_FALSE(player->view()->superview());
    EXPECT_FALSE(player->dockedView()->superview());
    EXPECT_EQ(player->lblTrackName()->text(), "");
    EXPECT_EQ(ZVAppDelegate::getAppData()->presentlyPlayingClassId(), -1);
    EXPECT_FALSE(media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());

    // The welcome page coming back (sign-out) drops it too, docked bar and all.
    load(0);
    player->showMusicPlayer();
    advance(0.5);
    // Hiding after showing leaves the docked bar on screen, as the assert checks; the go-to-login
    // notification must remove that too.
    player->hideMusicPlayer();
    advance(1);
    ASSERT_TRUE(player->dockedView()->superview());
    foundation::NotificationCenter::defaultCenter().post(kZVGoToLoginScreen);
    EXPECT_FALSE(player->loadedClassId());
    EXPECT_FALSE(player->dockedView()->superview());
    // After the drop, next has no list to play from.
    player->playNextTrack();
    EXPECT_FALSE(player->player()) << "nothing left to play";
}

// The app's own player, playing on screen, is stopped by a video starting,
// by signing out and by removing a class: each time the music stops, the
// desktop is told nothing plays ("Stopped" on a session bus of the test's
// own, when one can be started) and its commands then leave the music alone.
TEST_F(MusicPlayerTest, StoppingTheMusicStopsItForTheDesktopToo)
{
    // Every video of the class gets a delay hook on the test server for its path from /media/ on.
    for (const auto& sequence : cls->sequences())
        if (auto video = sequence->video(); video && video->assetUrl())
            server().hookDelay(video->assetUrl()->substr(video->assetUrl()->find("/media/")), 30);
    std::string why;
    // start returns nothing when no private bus can be started, with the reason in why; this test
    // then runs without the desktop checks, while the seek test below skips.
    auto bus = testsupport::PrivateSessionBus::start(&why);
    std::unique_ptr<media::MprisAdapter> mpris;
    sd_bus* client = nullptr;
    if (bus) {
        media::MprisAdapter::Options options;
        options.busNameSuffix = "zelvotest";
        // With a bus, the adapter starts under the test's name suffix and a client connection
        // opens on the user bus, used to read PlaybackStatus and call PlayPause.
        mpris = media::MprisAdapter::startOnSessionBus(options);
        ASSERT_TRUE(mpris);
        ASSERT_GE(sd_bus_open_user(&client), 0);
    } else {
        std::cout << "[ note     ] the desktop's side is not checked: " << why << "\n";
    }
    // Reads PlaybackStatus; sd-bus hands back a string the caller frees, and a failed read yields
    // "(unreadable)" so the comparison below simply fails.
    auto desktopStatus = [&]() -> std::string {
        char* value = nullptr;
        if (sd_bus_get_property_string(client, mpris->busName().c_str(), "/org/mpris/MediaPlayer2",
                                       "org.mpris.MediaPlayer2.Player", "PlaybackStatus", nullptr, &value)
            < 0)
            return "(unreadable)";
        std::string status = value;
        free(value);
        return status;
    };

    // The app-wide shared controller is driven here, since the checks read its state after each
    // app-level stopper has acted.
    auto shared = ZVAudioPlayerViewController::shared();
    ASSERT_TRUE(shared);
    std::shared_ptr<VideoPlayerViewController> video;
    // Each stopper ends the music a different way; the same start and the same checks run around
    // each.
    const struct {
        const char* what;
        std::function<void()> stop;
    } stoppers[] = {
        {"a video starts",
         [&] {
             // Presenting a video of the class is the stop; the video is popped at the end of the
             // iteration.
             video = VideoPlayerViewController::present(cls, 0);
             ASSERT_TRUE(video);
         }},
        {"signing out",
         [&] {
             // The sign-out cleanup must have a stopMusic hook registered; calling it performs the
             // sign-out step checked here.
             ASSERT_TRUE(ZVSignOutCleanup::registered().stopMusic);
             ZVSignOutCleanup::registered().stopMusic();
         }},
        {"a class is removed",
         [&] {
             auto screen = ui::makeController<ZVClassViewController>();
             screen->setSelectedClass(cls);
             screen->setup();
             // Another class is being synced: the removal goes no further
             // than stopping the music.
             ZVAppDelegate::getAppData()->downloadingClasses().push_back(std::to_string(*cls->classId()));
             // removeClass runs while the class is listed as downloading, and the list is cleared
             // right after so later iterations and tests do not see the entry.
             screen->removeClass();
             ZVAppDelegate::getAppData()->downloadingClasses().clear();
         }},
    };
    for (const auto& stopper : stoppers) {
        SCOPED_TRACE(stopper.what);
        // Each iteration starts the shared player afresh: select, load all tracks, start track 0,
        // show it, then wait 0.5 s.
        shared->setSelectedClass(cls);
        shared->changePlaylist(tracks, 0);
        shared->startPlaying(0);
        shared->showMusicPlayer();
        advance(0.5);
        ASSERT_TRUE(shared->player() && shared->player()->isPlaying());
        if (client) {
            EXPECT_EQ(desktopStatus(), "Playing");
        }

        // After the stop the music must not play, the now-playing entry is gone, the button shows
        // the play glyph and, with a bus, the desktop reads Stopped.
        stopper.stop();
        advance(0.5);
        runUntilIdle();
        ASSERT_TRUE(!shared->player() || !shared->player()->isPlaying());
        EXPECT_FALSE(media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
        EXPECT_EQ(shared->lblPlayImage()->text(), kPlay);
        if (client) {
            EXPECT_EQ(desktopStatus(), "Stopped");
        }

        // The desktop's play-pause, media keys and all: nothing plays, and
        // no docked bar comes up (over a video).
        auto& center = media::RemoteCommandCenter::shared();
        // Commands go through the command center and, with a bus, as a PlayPause call over D-Bus;
        // none may restart the music or show the docked bar or the full view.
        center.send(RemoteControlSubtype::TogglePlayPause);
        center.send(RemoteControlSubtype::Play);
        center.send(RemoteControlSubtype::NextTrack);
        if (client) {
            EXPECT_GE(sd_bus_call_method(client, mpris->busName().c_str(), "/org/mpris/MediaPlayer2",
                                         "org.mpris.MediaPlayer2.Player", "PlayPause", nullptr, nullptr, ""),
                      0);
        }
        runUntilIdle();
        advance(1);
        EXPECT_TRUE(!shared->player() || !shared->player()->isPlaying());
        EXPECT_FALSE(shared->dockedView()->superview());
        EXPECT_FALSE(shared->view()->superview());
        // Only the video stopper leaves a video; it is popped and cleared so the next iteration
        // begins without it.
        if (video) {
            video->pop(nullptr);
            advance(1);
            video = nullptr;
        }
    }
    // Flushes and releases the client connection before the adapter is destroyed.
    if (client)
        sd_bus_flush_close_unref(client);
    mpris = nullptr;
}

// The desktop's media controls seek as the slider does: Seek moves from
// where the music stands, SetPosition to a place in the track it names; the
// player moves and the desktop hears Seeked with the new place. A track
// keeps its id however often it plays.
TEST_F(MusicPlayerTest, TheDesktopsSeekAndSetPositionMoveTheMusic)
{
    std::string why;
    auto bus = testsupport::PrivateSessionBus::start(&why);
    // This test has nothing to check without a bus, so it is skipped.
    if (!bus)
        GTEST_SKIP() << "needs a private session bus: " << why;
    media::MprisAdapter::Options options;
    options.busNameSuffix = "zelvotest";
    auto mpris = media::MprisAdapter::startOnSessionBus(options);
    ASSERT_TRUE(mpris);
    sd_bus* client = nullptr;
    ASSERT_GE(sd_bus_open_user(&client), 0);
    const char* path = "/org/mpris/MediaPlayer2";
    const char* iface = "org.mpris.MediaPlayer2.Player";
    // Seeked positions heard, in microseconds as the signal carries them, appended by the match
    // callback through its userdata.
    std::vector<std::int64_t> seeked;
    sd_bus_slot* slot = nullptr;
    // The callback reads the signal's single int64 argument; -1 stays if that read fails.
    ASSERT_GE(sd_bus_match_signal(
                  client, &slot, mpris->busName().c_str(), path, iface, "Seeked",
                  [](sd_bus_message* message, void* userdata, sd_bus_error*) -> int {
                      std::int64_t position = -1;
                      sd_bus_message_read(message, "x", &position);
                      static_cast<std::vector<std::int64_t>*>(userdata)->push_back(position);
                      return 0;
                  },
                  &seeked),
              0);
    // Walks the Metadata dictionary entry by entry, reading mpris:trackid as an object path and
    // skipping every other variant; nothing is read if the property cannot be fetched.
    auto trackId = [&] {
        sd_bus_message* reply = nullptr;
        std::string id;
        if (sd_bus_get_property(client, mpris->busName().c_str(), path, iface, "Metadata", nullptr, &reply, "a{sv}")
            < 0)
            return id;
        sd_bus_message_enter_container(reply, 'a', "{sv}");
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            if (std::string(key) == "mpris:trackid") {
                const char* value = nullptr;
                sd_bus_message_read(reply, "v", "o", &value);
                id = value;
            } else {
                sd_bus_message_skip(reply, "v");
            }
            sd_bus_message_exit_container(reply);
        }
        sd_bus_message_unref(reply);
        return id;
    };
    // CanSeek is a D-Bus boolean read into an int; a failed read leaves 0, false.
    auto canSeek = [&] {
        int value = 0;
        sd_bus_get_property_trivial(client, mpris->busName().c_str(), path, iface, "CanSeek", nullptr, 'b', &value);
        return value != 0;
    };
    // Answers the Seeked positions heard, in whole seconds, once `count` came.
    auto heardSeeks = [&](std::size_t count) {
        // Waits up to 5 s, running the app's posted work and the client's bus messages in turn;
        // sd_bus_wait blocks at most 10000 µs, 10 ms, when nothing was processed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seeked.size() < count && std::chrono::steady_clock::now() < deadline) {
            runUntilIdle();
            if (sd_bus_process(client, nullptr) > 0)
                continue;
            sd_bus_wait(client, 10000);
        }
        std::vector<long> seconds;
        for (auto microseconds : seeked)
            seconds.push_back(std::lround(static_cast<double>(microseconds) / 1e6));
        return seconds;
    };

    // The record's time is set to 200 too, so record and file agree on the length.
    giveLongFile(tracks[0], 200);
    tracks[0]->setTime(200);
    load(0);
    player->showMusicPlayer();   // commands reach a player on screen
    player->tappedPlayPause();   // paused: only the seeks move the position
    auto audio = player->player();
    ASSERT_TRUE(audio);
    runUntilIdle();
    EXPECT_TRUE(canSeek());
    const std::string id = trackId();
    // The track id is an object path ending in the track's numeric id.
    EXPECT_EQ(id, "/com/pranvel/zelvo/Track/" + std::to_string(*tracks[0]->trackId()));
    const double start = audio->currentTime();

    // Seek is relative: 30000000 µs is 30 s forward from start, and the Seeked signal reports the
    // new place.
    ASSERT_GE(sd_bus_call_method(client, mpris->busName().c_str(), path, iface, "Seek", nullptr, nullptr, "x",
                                 std::int64_t{30000000}),
              0);
    EXPECT_EQ(heardSeeks(1), std::vector<long>{std::lround(start + 30)});
    EXPECT_NEAR(audio->currentTime(), start + 30, 0.05);
    EXPECT_NEAR(player->slider()->value(), start + 30, 0.05);

    // SetPosition is absolute and needs the current track's id: 120000000 µs puts the music at 120
    // s.
    ASSERT_GE(sd_bus_call_method(client, mpris->busName().c_str(), path, iface, "SetPosition", nullptr, nullptr,
                                 "ox", id.c_str(), std::int64_t{120000000}),
              0);
    EXPECT_EQ(heardSeeks(2), (std::vector<long>{std::lround(start + 30), 120}));
    EXPECT_NEAR(audio->currentTime(), 120, 0.05);

    // Back before the start: the start. Another track's id, or a place past
    // the end: nothing moves.
    ASSERT_GE(sd_bus_call_method(client, mpris->busName().c_str(), path, iface, "Seek", nullptr, nullptr, "x",
                                 std::int64_t{-500000000}),
              0);
    // -500000000 µs is 500 s back; the position stops at 0 and Seeked reports 0.
    EXPECT_EQ(heardSeeks(3), (std::vector<long>{std::lround(start + 30), 120, 0}));
    EXPECT_NEAR(audio->currentTime(), 0, 0.05);
    // Another track's id with 60 s, then the right id with 900 s, past the 200 s end: neither
    // moves the music, which stays at 0.
    ASSERT_GE(sd_bus_call_method(client, mpris->busName().c_str(), path, iface, "SetPosition", nullptr, nullptr,
                                 "ox", "/com/pranvel/zelvo/Track/999999", std::int64_t{60000000}),
              0);
    ASSERT_GE(sd_bus_call_method(client, mpris->busName().c_str(), path, iface, "SetPosition", nullptr, nullptr,
                                 "ox", id.c_str(), std::int64_t{900000000}),
              0);
    runUntilIdle();   // a command is posted before the call is answered
    EXPECT_NEAR(audio->currentTime(), 0, 0.05);

    // The same track played again, after another one: the same id.
    player->playNextTrack();
    runUntilIdle();
    const std::string second = trackId();
    EXPECT_NE(second, id);
    player->playPrevTrack();
    runUntilIdle();
    EXPECT_EQ(trackId(), id);
    player->playNextTrack();
    runUntilIdle();
    EXPECT_EQ(trackId(), second);

    // The signal match is released before the client connection, and both before the adapter.
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(client);
    mpris = nullptr;
}
