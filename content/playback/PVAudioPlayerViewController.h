#pragma once

#include "platform/media/AudioPlayer.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Track;
class ZVClass;
namespace foundation {
class Timer;
}
namespace ui {
class Slider;
}

// The base of the music player: a class's playlist, one audio player for
// the current track, the wrap rules of next and previous, the end of a
// track, the position slider and the slide of its view over the root
// container. The app's player is its subclass ZVAudioPlayerViewController;
// every operation here sends `play`, `playNextTrack` and `hideMusicPlayer`
// through the virtual table, so the subclass's versions run.
//
// A track is playable when it has a local copy (the joined path is not
// empty). A track whose file turns out to be missing or undecodable is
// skipped for the next one that opens, with a log line; when none opens,
// the music stops and the player says so (`allTracksFailed`).
class PVAudioPlayerViewController : public ui::ViewController, public media::AudioPlayerDelegate {
public:
    static constexpr double kSlideDuration = 0.4;

    void init() override;
    void viewDidLoad() override;

    virtual void setup() {}
    virtual void showMusicPlayer();
    virtual void hideMusicPlayer();
    // Replaces the playlist. With one loaded before: the music stops and the
    // track at `index` of the new list starts at once. Without: only stored.
    virtual void changePlaylist(std::vector<std::shared_ptr<Track>> playlist, int index);
    // Makes the track current and plays it (see the class comment for
    // tracks that cannot be opened).
    virtual void play(int index);
    // Stops the audio player when it plays; a paused or absent one is left.
    void stop(bool flag);
    // Toggles the audio player between playing and paused.
    void pause();
    void reset();
    virtual void playNextTrack();
    virtual void playPrevTrack();

    std::shared_ptr<Track> currentTrackDetails() const;
    std::shared_ptr<Track> nextTrackDetails() const;
    std::shared_ptr<Track> previousTrackdetails() const { return nullptr; }
    double timeLeftInCurrentTrack() const;
    double duration() const;
    virtual void sliderValueChanged(ui::Slider& slider);
    // "track_%d" of the track's id: the key of its play-time stopwatch.
    static std::optional<std::string> trackIdForDurationTracking(const std::shared_ptr<Track>& track);
    // The full path of the track's local copy; empty when it has none.
    static std::string trackPath(const std::shared_ptr<Track>& track);

    // media::AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(media::AudioPlayer& player, const std::string& description) override;

    // --- state ---
    const std::shared_ptr<media::AudioPlayer>& player() const { return player_; }
    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    void setSelectedClass(std::shared_ptr<ZVClass> cls) { selectedClass_ = std::move(cls); }
    const std::optional<std::vector<std::shared_ptr<Track>>>& musicPlaylist() const { return musicPlaylist_; }
    bool isSeeking() const { return seeking_; }
    std::uint64_t seekDirection() const { return seekDirection_; }
    double seekDuration() const { return seekDuration_; }
    const std::shared_ptr<foundation::Timer>& seekTimer() const { return seekTimer_; }
    int currentTrackIndex() const { return currentTrackIndex_; }
    // The last `play` found no track of the playlist that opens.
    bool allTracksFailed() const { return allTracksFailed_; }

protected:
    PVAudioPlayerViewController() = default;

    bool isPlayable(int index) const;
    int trackCount() const;
    // The view the full player slides over: the root container's.
    static std::shared_ptr<ui::View> containerView();
    // Called when no track of the playlist can be opened (after the log line).
    virtual void noTrackCanBePlayed() {}
    // Forgets the playlist, the class and the audio player.
    void forgetPlaylist();

    std::shared_ptr<media::AudioPlayer> player_;
    std::shared_ptr<ZVClass> selectedClass_;
    std::optional<std::vector<std::shared_ptr<Track>>> musicPlaylist_;
    bool seeking_ = false;
    std::uint64_t seekDirection_ = 1;
    double seekDuration_ = 0;
    std::shared_ptr<foundation::Timer> seekTimer_;
    int currentTrackIndex_ = 0;
    bool allTracksFailed_ = false;
};
