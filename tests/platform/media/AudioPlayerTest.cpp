/*
 * Tests AudioPlayer on real MP3 tracks copied by the MediaTest fixture and decoded to the null
 * output. The tests cover creation and its error codes, position handling, which ends and
 * interruptions reach the delegate, and where the engine's messages are written. Decoding and
 * delegate calls happen after the call that starts them, so the tests wait with runUntil for a
 * condition and with runUntilIdle for pending work before checking. AudioPlayer::liveCount counts
 * the players still alive, and it shows that failed creations and released players leave nothing
 * behind.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioSession.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/Files.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>

using media::AudioPlayer;
using media::AudioPlayerError;

class AudioPlayerTest : public MediaTest {};

TEST_F(AudioPlayerTest, OpensATrackWithoutExtensionFromItsBytesAndKnowsItsLength)
{
    // track(2) is variant 2, which plays 6 + 2 = 8 seconds.
    const std::string path = track(2);
    AudioPlayerError error;
    // On failure the player is empty and error holds a code and a description, which the ASSERT
    // prints.
    auto player = AudioPlayer::withContentsOfFile(path, &error);
    ASSERT_TRUE(player) << error.description;
    EXPECT_NEAR(player->duration(), 8.0, 0.15) << "variant 2 plays 8 seconds";
    EXPECT_FALSE(player->isPlaying()) << "a new player waits for play";
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_EQ(player->path(), path);
}

// The engine's library (and the two hundred it brings) is opened when a
// player first needs it, not when the program starts.
TEST_F(AudioPlayerTest, TheEngineIsLoadedOnlyWhenAPlayerNeedsIt)
{
    // Once the library is in the process it cannot be checked again, so the test skips rather than
    // fails.
    if (testsupport::libraryLoaded("libmpv"))
        GTEST_SKIP() << "an earlier test in this process already played something";
    const std::string path = track(1);
    // Checked after track() made the file, so only the player's creation can bring the library in.
    EXPECT_FALSE(testsupport::libraryLoaded("libmpv"));
    AudioPlayerError error;
    auto player = AudioPlayer::withContentsOfFile(path, &error);
    ASSERT_TRUE(player) << error.description;
    EXPECT_TRUE(testsupport::libraryLoaded("libmpv"));
}

TEST_F(AudioPlayerTest, FilesThatCannotBePlayedFailAtCreationWithTheReason)
{
    // Each input below exists or is named, but none can be played: a folder, random bytes, text,
    // an empty file, a picture and two paths with no file.
    const std::string folder = root() + "/folder";
    std::filesystem::create_directory(folder);
    const std::string noise = root() + "/noise";
    {
        std::ofstream out(noise, std::ios::binary);
        // A fixed seed gives the same 8000 random bytes on every run.
        std::srand(7);
        for (int i = 0; i < 8000; ++i)
            out.put(static_cast<char>(std::rand() & 0xff));
    }
    const std::string text = root() + "/text";
    std::ofstream(text) << "a list of things to do\n";
    const std::string empty = root() + "/empty";
    std::ofstream(empty).flush();
    // A real file of another kind, read from the test resources.
    const std::string picture = std::string(ZELVO_TEST_RESOURCES) + "/gradient.png";

    struct Case {
        const char* name;
        std::string path;
        AudioPlayerError::Code code;
    } cases[] = {
        {"no path", "", AudioPlayerError::Code::NoFile},
        {"missing", root() + "/gone", AudioPlayerError::Code::NoFile},
        {"a folder", folder, AudioPlayerError::Code::NoFile},
        {"noise", noise, AudioPlayerError::Code::NotDecodable},
        {"text", text, AudioPlayerError::Code::NotDecodable},
        {"empty", empty, AudioPlayerError::Code::NotDecodable},
        {"a picture", picture, AudioPlayerError::Code::NotDecodable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPlayerError error;
        EXPECT_FALSE(AudioPlayer::withContentsOfFile(c.path, &error));
        EXPECT_EQ(error.code, c.code) << error.description;
        // Every description must name the path it failed on; the empty path has nothing to name.
        if (!c.path.empty()) {
            EXPECT_NE(error.description.find(c.path), std::string::npos) << error.description;
        }
    }
    // No failed creation leaves a player alive.
    EXPECT_EQ(AudioPlayer::liveCount(), 0u);
}

TEST_F(AudioPlayerTest, PlaysFromWhereItStandsAndPauseAndStopKeepThePosition)
{
    auto player = AudioPlayer::withContentsOfFile(track(0));
    ASSERT_TRUE(player);
    // Set before play, and read back at once without waiting for the engine.
    player->setCurrentTime(2.5);
    EXPECT_EQ(player->currentTime(), 2.5) << "read back at once";
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    // Both conditions are needed: a position past 2.6 with decoded audio shows that decoding moved
    // it, not just the set above.
    ASSERT_TRUE(runUntil([&] { return player->hasDecodedAudio() && player->currentTime() > 2.6; }))
        << "real decoding moves the position on";

    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const double paused = player->currentTime();
    // The paused position lies past the start point and well before the track's end.
    EXPECT_GT(paused, 2.5);
    EXPECT_LT(paused, 5.0);
    player->stop();
    EXPECT_NEAR(player->currentTime(), paused, 0.05) << "stop keeps the position";

    player->play();
    // More than 0.1 past the paused point rules out a restart from 0; the bound below rules out a
    // jump far ahead.
    ASSERT_TRUE(runUntil([&] { return player->currentTime() > paused + 0.1; })) << "on from there";
    EXPECT_LT(player->currentTime(), paused + 2.0);
}

TEST_F(AudioPlayerTest, SetTimesStayWithinTheTrack)
{
    auto player = AudioPlayer::withContentsOfFile(track(0));
    ASSERT_TRUE(player);
    const double length = player->duration();
    const struct {
        double set, read;
    } cases[] = {{1.25, 1.25}, {-4, 0}, {length + 60, length}, {NAN, 0}, {length, length}, {0, 0}};
    for (const auto& c : cases) {
        player->setCurrentTime(c.set);
        EXPECT_DOUBLE_EQ(player->currentTime(), c.read) << "set " << c.set;
    }
    // The wait for decoding, then for pending work, keeps a late engine report from moving the
    // position set next.
    ASSERT_TRUE(runUntil([&] { return player->hasDecodedAudio(); }));
    runUntilIdle();
    player->setCurrentTime(3.0);
    // Each poll first lets pending work finish, then accepts a position within 0.06 of 3.0.
    ASSERT_TRUE(runUntil([&] {
        runUntilIdle();
        return std::fabs(player->currentTime() - 3.0) < 0.06;
    })) << "a paused player stays where it was sent";
}

// Three players of the same track each start 0.25 s before the end; only the one left alone and
// playing may report a finish.
TEST_F(AudioPlayerTest, OnlyANaturalEndIsReportedAndNothingOfAReleasedOrPausedPlayer)
{
    const std::string path = track(0);
    auto released = std::make_shared<RecordingDelegate>();
    auto paused = std::make_shared<RecordingDelegate>();
    auto natural = std::make_shared<RecordingDelegate>();

    auto first = AudioPlayer::withContentsOfFile(path);
    auto second = AudioPlayer::withContentsOfFile(path);
    auto third = AudioPlayer::withContentsOfFile(path);
    ASSERT_TRUE(first && second && third);
    first->setDelegate(released);
    second->setDelegate(paused);
    third->setDelegate(natural);
    for (auto* player : {first.get(), second.get(), third.get()}) {
        player->setCurrentTime(player->duration() - 0.25);
        player->play();
    }
    // Released while it plays its last quarter second.
    first = nullptr;   // released while it plays its last moments
    second->pause();
    // The wait ends on the third player's report; runUntilIdle then lets any other report that was
    // already pending arrive before the checks.
    ASSERT_TRUE(runUntil([&] { return !natural->finished.empty(); })) << "the third plays to its end";
    runUntilIdle();

    EXPECT_EQ(natural->finished, std::vector<AudioPlayer*>{third.get()});
    EXPECT_FALSE(third->isPlaying());
    // At a natural end the position rests exactly on the duration.
    EXPECT_DOUBLE_EQ(third->currentTime(), third->duration());
    EXPECT_TRUE(released->finished.empty()) << "a released player says nothing more";
    EXPECT_TRUE(paused->finished.empty()) << "a paused player did not end";
    // Two remain, the second and the third; the released first is gone.
    EXPECT_EQ(AudioPlayer::liveCount(), 2u);

    // Played again after its end, it starts over.
    third->play();
    // Checked at once after play, with no waiting: a play after the end goes back to the start.
    EXPECT_LT(third->currentTime(), 0.5);
    EXPECT_TRUE(third->isPlaying());
}

TEST_F(AudioPlayerTest, InterruptionsPauseThePlayingPlayersAndTellThemWhenTheyEnd)
{
    auto playing = AudioPlayer::withContentsOfFile(track(1));
    auto idle = AudioPlayer::withContentsOfFile(track(1));
    ASSERT_TRUE(playing && idle);
    auto playingDelegate = std::make_shared<RecordingDelegate>();
    auto idleDelegate = std::make_shared<RecordingDelegate>();
    playing->setDelegate(playingDelegate);
    idle->setDelegate(idleDelegate);
    playing->play();

    auto& session = media::AudioSession::sharedInstance();
    session.beginInterruption();
    // The pause happens inside beginInterruption itself; the delegate's call arrives only after
    // runUntilIdle.
    EXPECT_FALSE(playing->isPlaying()) << "the platform pauses it";
    runUntilIdle();
    // Only the player that was playing hears of the interruption; the idle one was never paused by
    // it.
    EXPECT_EQ(playingDelegate->began, std::vector<AudioPlayer*>{playing.get()});
    EXPECT_TRUE(idleDelegate->began.empty());

    session.endInterruption(media::AudioSession::kInterruptionOptionShouldResume);
    runUntilIdle();
    EXPECT_EQ(playingDelegate->ended, std::vector<AudioPlayer*>{playing.get()});
    // The options passed to endInterruption reach the delegate unchanged;
    // kInterruptionOptionShouldResume arrives as 1.
    EXPECT_EQ(playingDelegate->endOptions, std::vector<unsigned>{1});
    EXPECT_TRUE(idleDelegate->ended.empty());
    EXPECT_FALSE(playing->isPlaying()) << "resuming is the delegate's call";

    // A second end, with no interruption begun in between, reaches no delegate.
    session.endInterruption(1);
    runUntilIdle();
    EXPECT_EQ(playingDelegate->ended.size(), 1u) << "an interruption ends once";
}

TEST_F(AudioPlayerTest, TheUsersEngineConfigurationIsNotRead)
{
    // A configuration that would start every file 3 seconds in.
    const std::string config = scratchFolder("zelvo-xdg");
    std::filesystem::create_directories(config + "/mpv");
    std::ofstream(config + "/mpv/mpv.conf") << "start=3\nvolume=5\n";
    // The variable is changed only around the player's creation and restored before any ASSERT,
    // because a failing ASSERT returns at once and would leave the change in place.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    auto player = AudioPlayer::withContentsOfFile(track(0));
    if (saved)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(player);
    ASSERT_TRUE(runUntil([&] { return player->hasDecodedAudio(); }));
    // A start under 0.5 s shows that the start=3 in that configuration file was not applied.
    EXPECT_LT(player->currentTime(), 0.5);
}

// The engine's own messages (warnings and errors) go into the app's log
// file, never to standard error; playing a good track writes nothing there.
TEST_F(AudioPlayerTest, TheEnginesMessagesGoToTheLogFileAndStandardErrorStaysQuiet)
{
    const std::string captured = root() + "/stderr";
    // Flushed first so earlier buffered output does not land in the capture file; the dup keeps
    // the real stderr to restore later.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    foundation::Log::setEchoToStderr(true);
    // Collects the log lines written from here on.
    testsupport::LogCapture log;

    auto player = AudioPlayer::withContentsOfFile(track(1));
    // Measured right after creating the player from a good track, before it plays.
    const std::size_t linesForAGoodTrack = log.lines().size();
    if (player) {
        player->play();
        runUntil([&] { return player->hasDecodedAudio(); });
        // Released before stderr is read, so the good track's whole run has been written out.
        player = nullptr;
    }
    std::fflush(stderr);
    const std::string quiet = testsupport::readFile(captured);
    // Text: the engine cannot tell what it is and says so (an error it gives
    // only after it reported the file's end).
    const std::string text = root() + "/notes";
    std::ofstream(text) << "a list of things to do\n";
    // Creating a player from text makes the engine complain; that complaint is what the log checks
    // look for.
    EXPECT_FALSE(AudioPlayer::withContentsOfFile(text));

    // Stderr and the echo setting are restored before any EXPECT; the echo goes back to on only
    // when ZELVO_TEST_LOG is set.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    foundation::Log::setEchoToStderr(std::getenv("ZELVO_TEST_LOG") != nullptr);
    EXPECT_EQ(quiet, "") << "a good track plays without a word";
    EXPECT_EQ(linesForAGoodTrack, 0u);
    std::size_t engineLines = 0;
    for (const auto& line : log.lines())
        engineLines += line.rfind("Media engine [", 0) == 0;
    EXPECT_GT(engineLines, 0u) << "the engine's complaint about the text is in the log";
    // The engine's lines must be in the log file in the sandbox's logs folder, not only in the
    // in-memory capture.
    const std::string logFile = testsupport::readFile(foundation::Sandbox::logs() + "/zelvo.log");
    EXPECT_NE(logFile.find("Media engine ["), std::string::npos);
    EXPECT_EQ(testsupport::readFile(captured).find("Media engine ["), std::string::npos) << "not on standard error";
}
