#pragma once

#include "app/ZVMusicPlayer.h"
#include "content/playback/PVAudioPlayerViewController.h"
#include "platform/media/RemoteControl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZVPlaylistViewController;
namespace foundation {
class ObserverToken;
class Timer;
} // namespace foundation
namespace media {
class VolumeView;
}
namespace ui {
class Button;
class Image;
class ImageView;
class Label;
class Slider;
class View;
} // namespace ui

// The app's one music player (made by `ZVAppDelegate::getAudioPlayer()`,
// sent `setup` once, kept for the whole run): the full player that slides
// over the root container, the docked bar at the bottom of the window while
// music plays with the full player hidden, the playlist panel, the
// now-playing information and the remote commands of the desktop, and the
// play-time analytics ("AUDIO_PLAYED", "CLASS_PLAY").
//
// Without a current track the play/pause toggle, seeking, the now-playing
// update and "AUDIO_PLAYED" do nothing. The play/pause glyph shows "H"
// (pause) while the music plays and "E" (play) while it does not.
//
// The desktop sees the music only while the player is on screen: stopping
// it (a video starting, signing out, removing the class) or closing the
// player while the music is paused clears the now-playing information, so
// the desktop says "Stopped". Remote commands (media keys, the desktop's
// panels) act only while the full player or the docked bar is on screen;
// otherwise they do nothing (the end of a held seek still ends it), so
// music never plays with no player to be seen.
class ZVAudioPlayerViewController : public PVAudioPlayerViewController,
                                    public ZVMusicPlayer,
                                    public media::RemoteControlReceiver {
public:
    static constexpr double kSeekInterval = 0.1;
    static constexpr int kBackgroundTag = 1001;
    // Said once a run, at the first track that plays, when this computer
    // has no audio output (the log has said so too).
    static constexpr const char* kNoSoundTitle = "No Sound";
    static constexpr const char* kNoSoundMessage
        = "This computer has no audio output, so the music plays without sound.";

    // The app's player (nothing before content registered its factory).
    static std::shared_ptr<ZVAudioPlayerViewController> shared();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // --- ZVMusicPlayer ---
    void setup() override;
    // The base's stop, then: no seek left running, the play glyph, and
    // nothing playing for the desktop.
    void stop(bool flag) override;
    void hideMusicPlaylist() override;
    void hideMusicPlayer() override;
    void hideDock() override;
    void dropPlaylist(std::optional<std::int64_t> classId = std::nullopt) override;
    std::optional<std::int64_t> loadedClassId() const override;

    // --- playing ---
    void startPlaying(int index);
    void play(int index) override;
    void playNextTrack() override;
    void playPrevTrack() override;
    void tappedPlayPause();
    void sendAnalyticsEventForAudioTermination();
    void updateTrackDetails();
    void updateTimeLeft();
    // "%01d:%02d": whole minutes (not wrapped into hours) and whole seconds.
    static std::string minutesAndSeconds(double seconds);

    // --- faces ---
    void showDockedView();
    void openMusicPlayer();
    void showMusicPlaylist();

    // --- remote control, seeking, now playing ---
    void remoteControlReceivedWithEvent(const media::RemoteControlEvent& event) override;
    void seekInDirection(std::uint64_t direction, bool isEnding);
    void seek();
    // `seeked`: the user has just moved the position (the desktop is told).
    void updateNowPlayingDetailsForTrack(const std::shared_ptr<Track>& track, double rate, bool seeked = false);
    // The base's, then the desktop hears of the new position.
    void sliderValueChanged(ui::Slider& slider) override;
    // The full player or the docked bar is on screen.
    bool isOnScreen();

    // --- interruptions ---
    void audioPlayerBeginInterruption(media::AudioPlayer& player) override;
    void audioPlayerEndInterruption(media::AudioPlayer& player, unsigned options) override;

    // --- what it shows (tests and the driver read these) ---
    const std::shared_ptr<ui::Label>& lblPlayImage() const { return lblPlayImage_; }
    const std::shared_ptr<ui::Label>& lblTrackSequenceNumber() const { return lblTrackSequenceNumber_; }
    const std::shared_ptr<ui::Label>& lblTrackName() const { return lblTrackName_; }
    const std::shared_ptr<ui::Label>& lblTrackArtist() const { return lblTrackArtist_; }
    const std::shared_ptr<ui::Label>& lblTimeLeft() const { return lblTimeLeft_; }
    const std::shared_ptr<ui::Label>& lblDockedTrackName() const { return lblDockedTrackName_; }
    const std::shared_ptr<ui::Label>& lblDockedTrackArtist() const { return lblDockedTrackArtist_; }
    const std::shared_ptr<ui::Label>& lblDockedTimeLeft() const { return lblDockedTimeLeft_; }
    const std::shared_ptr<ui::Slider>& slider() const { return slider_; }
    const std::shared_ptr<foundation::Timer>& timer() const { return timer_; }
    const std::shared_ptr<ui::View>& playerContainerView() const { return playerContainerView_; }
    const std::shared_ptr<ZVPlaylistViewController>& playlistViewController() const { return playlistViewController_; }
    const std::shared_ptr<ui::View>& dockedView() const { return dockedView_; }
    const std::shared_ptr<media::VolumeView>& routeView() const { return routeView_; }
    const std::shared_ptr<ui::View>& topBar() const { return topBar_; }
    double startPosForAnalytics() const { return startPosForAnalytics_; }
    // The cover image blurred for the background.
    static std::shared_ptr<ui::Image> blurredCover();

protected:
    ZVAudioPlayerViewController() = default;
    void noTrackCanBePlayed() override;
    void tellOnceIfSilent();

private:
    void buildFullView();
    void buildDockedBar();
    void restartStopwatch();
    // Next or previous through the base, with the play-time event of the
    // track being left and the displays brought up to date.
    void changeTrack(const std::function<void()>& step);
    void showPlayGlyph();
    // Takes the docked bar off the window (and its cover off the tables).
    void removeDock();
    std::shared_ptr<ui::View> window() const;

    std::shared_ptr<ui::Label> lblPlayImage_;
    std::shared_ptr<ui::Label> lblTrackSequenceNumber_;
    std::shared_ptr<ui::Label> lblTrackName_;
    std::shared_ptr<ui::Label> lblTrackArtist_;
    std::shared_ptr<ui::Label> lblTimeLeft_;
    std::shared_ptr<ui::Label> lblDockedTrackName_;
    std::shared_ptr<ui::Label> lblDockedTrackArtist_;
    std::shared_ptr<ui::Label> lblDockedTimeLeft_;
    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<foundation::Timer> timer_;
    std::shared_ptr<ui::View> playerContainerView_;
    std::shared_ptr<ZVPlaylistViewController> playlistViewController_;
    std::shared_ptr<ui::View> dockedView_;
    double startPosForAnalytics_ = 0;

    std::shared_ptr<ui::ImageView> backgroundView_;
    std::shared_ptr<ui::View> topBar_;
    std::shared_ptr<media::VolumeView> routeView_;
    std::shared_ptr<foundation::ObserverToken> signOutToken_;
    bool setUp_ = false;
    // Bumped when the playlist is dropped: a docked bar on its way stays away.
    int dockRequests_ = 0;
};
