#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZVClass;
namespace foundation {
class Timer;
}
namespace media {
class MoviePlayer;
class VolumeView;
} // namespace media
namespace ui {
class AlertView;
class Button;
class Label;
class Slider;
class View;
class Window;
} // namespace ui

// The full-screen player of a class's sequence videos, streamed from the
// platform. It plays the chosen sequence's video, then the following ones
// that have a video, and closes after the last. The picture and the two
// bars are turned a quarter turn, for a phone held sideways: the title bar
// (sequence number and name) and the control bar (previous, play/pause,
// next, seek slider, time left, close). A tap on the picture slides the bars
// away, the next brings them back. While the stream loads or stalls a
// turning "Buffering" overlay lies over the window (touches pass through it
// to the controls). The music stops while it is up.
//
// Made with `makeController`, given `fullscreen`, `autoplay` and the class,
// started with `playAtPosition`, then presented over the root container.
class VideoPlayerViewController : public ui::ViewController {
public:
    static constexpr int kTitleBarTag = 111;
    static constexpr int kControlBarTag = 112;
    static constexpr int kPreviousTag = 11;
    static constexpr int kPlayPauseTag = 12;
    static constexpr int kNextTag = 13;
    static constexpr int kCloseTag = 14;
    static constexpr const char* kWiFiAlertTitle = "Whoa there!";
    static constexpr const char* kWiFiAlertMessage
        = "We noticed you are not on Wi-Fi. Watching videos may use a good portion of your data plan.";

    ~VideoPlayerViewController() override;

    // --- opening ---

    // The first index from `from` on whose sequence has a video to stream.
    static std::optional<int> nextPlayableIndex(const ZVClass& cls, int from);
    // Runs `play` at once on Wi-Fi; otherwise asks first ("Whoa there!",
    // "Play Video" runs it, "Cancel" only closes the question).
    static void confirmNetworkThen(std::function<void()> play);
    // A new player for the class from the sequence at `index` (or the next
    // one with a video), presented over the window's root screen. Nothing
    // when no sequence from there on has a video.
    static std::shared_ptr<VideoPlayerViewController> present(const std::shared_ptr<ZVClass>& cls, int index);

    bool fullscreen() const { return fullscreen_; }
    void setFullscreen(bool fullscreen) { fullscreen_ = fullscreen; }
    bool autoplay() const { return autoplay_; }
    void setAutoplay(bool autoplay) { autoplay_ = autoplay; }
    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    void setSelectedClass(std::shared_ptr<ZVClass> cls) { selectedClass_ = std::move(cls); }

    // Builds and starts everything at the sequence `index` (kept within the
    // class's sequences; sequences without a video are passed over).
    void playAtPosition(int index);
    void changeVideoTrack(int index);

    // --- controls ---
    void tappedPrevTrack(ui::Button* sender);
    void tappedPlayPause(ui::Button* sender);
    void tappedNextTrack(ui::Button* sender);
    void pop(ui::Button* sender);
    void resetPressState(ui::Button& sender);
    void sliderValueChanged();
    void toggleMenus();
    void setVisibilityOfMenus(bool hidden);

    void updateTimeLeft();
    void showLoadingOverlay();
    void hideLoadingOverlay();
    // Puts a shown overlay back above whatever came onto the window since.
    void raiseLoadingOverlay();
    void displayError(const std::string& description);
    // "%02d:%02d" of the seconds left (never below zero).
    static std::string timeLeftText(double duration, double current);

    // --- screen life ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- what the screen shows (tests and the driver read these) ---
    const std::shared_ptr<media::MoviePlayer>& player() const { return player_; }
    int currentPlayingPosition() const { return currentPlayingPosition_; }
    int controllShowing() const { return controllShowing_; }
    const std::shared_ptr<ui::Label>& lblVideoTitle() const { return lblVideoTitle_; }
    const std::shared_ptr<ui::Label>& lblPlayImage() const { return lblPlayImage_; }
    const std::shared_ptr<ui::Label>& lblTimeToPlay() const { return lblTimeToPlay_; }
    const std::shared_ptr<ui::Slider>& slider() const { return slider_; }
    const std::shared_ptr<foundation::Timer>& timer() const { return timer_; }
    const std::shared_ptr<ui::View>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::View>& titleBar() const { return titleBar_; }
    const std::shared_ptr<ui::View>& controlBar() const { return controlBar_; }
    // The title bar's route button (none when the detector found none).
    const std::shared_ptr<media::VolumeView>& routeView() const { return routeView_; }
    // Whether the notifications of the player are still heard.
    bool isObservingPlayer() const { return !observations_.empty(); }

protected:
    VideoPlayerViewController() = default;

private:
    void buildBars(double h);
    std::shared_ptr<ui::Label> makeControl(int tag, const std::string& glyph, const std::string& name,
                                           const ui::Rect& frame,
                                           void (VideoPlayerViewController::*action)(ui::Button*));
    std::shared_ptr<ui::Label> glyphLabel(int tag);
    std::shared_ptr<ui::Window> shownWindow();
    // The window this screen turned to landscape back to portrait.
    void turnBack();
    // What the screen put over the window besides its overlay (its alerts,
    // the route list) goes with it.
    void closeOwnLayers();
    void observePlayer();
    void endObservations();
    void startTimeLeftTimer();
    void stopTimeLeftTimer();
    void startStopwatch() const;
    std::string titleFor(int index) const;
    std::optional<std::string> videoURLAt(int index) const;
    std::optional<std::int64_t> videoIdAt(int index) const;
    int sequenceCount() const;
    void trackVideoPlayed(std::int64_t id, double duration, double endPosition) const;

    void loadStateDidChange();
    void durationAvailable();
    void playbackStateDidChange();
    void playbackDidFinish(const foundation::Notification& notification);

    bool fullscreen_ = false;
    bool autoplay_ = false;
    std::shared_ptr<ZVClass> selectedClass_;
    std::shared_ptr<media::MoviePlayer> player_;
    int currentPlayingPosition_ = 0;
    int controllShowing_ = 0;
    // The video being shown was already reported (its finish came).
    bool currentReported_ = false;
    // Nothing from the start index on had a video: the screen closes once shown.
    bool nothingToPlay_ = false;
    std::shared_ptr<ui::Label> lblVideoTitle_;
    std::shared_ptr<ui::Label> lblPlayImage_;
    std::shared_ptr<ui::Label> lblTimeToPlay_;
    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<foundation::Timer> timer_;
    std::shared_ptr<ui::View> loadingView_;
    std::shared_ptr<ui::View> titleBar_;
    std::shared_ptr<ui::View> controlBar_;
    std::shared_ptr<media::VolumeView> routeView_;
    std::weak_ptr<ui::Window> turnedWindow_;
    std::vector<std::weak_ptr<ui::AlertView>> alerts_;
    std::vector<std::shared_ptr<foundation::ObserverToken>> observations_;
};
