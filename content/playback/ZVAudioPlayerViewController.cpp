/*
 * The music player of a class's audio tracks, with two faces. The full face lies over a blurred
 * cover and shows the track number, title, artist with length, a seek slider, a large time-left
 * readout, previous, play/pause and next glyphs, and close and playlist buttons. The slim docked
 * bar goes onto the window after the full face is hidden while music plays.
 * PVAudioPlayerViewController does the playing; these overrides call its play, step and stop
 * routines, then refresh the labels, the once-a-second timer, the duration stopwatch, analytics,
 * the lock-screen now-playing info and the playlist panel. `setup` must run once before tracks
 * play: it builds both faces and registers for remote commands and for the go-to-login
 * notification. The `dockRequests_` counter cancels docked-bar showings that are still waiting on
 * their delay.
 */
#include "content/playback/ZVAudioPlayerViewController.h"

#include "app/Device.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVPageSupport.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "app/services/OXAnalyticsService.h"
#include "app/services/OXDurationService.h"
#include "content/playback/AirPlayDetector.h"
#include "content/playback/ZVPlaylistViewController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace {

// Glyphs of the icon font: `showPlayGlyph` puts kPauseGlyph while the player plays and kPlayGlyph
// otherwise.
constexpr const char* kPauseGlyph = "H";
constexpr const char* kPlayGlyph = "E";
// Radius handed to `Image::blurred` for the full face's background.
constexpr double kBlurRadius = 3;
// The rate the lock screen is given for paused music (not 0: a rate of 0
// reads as "nothing playing" on some panels).
constexpr double kPausedRate = 0.000001;

// Shared colours: kBlue for the number, slider and time left, kBarGrey for the top-bar buttons,
// kPaleText for the artist lines.
const ui::Color kBlue = ui::Color::rgb255(86, 165, 242);
const ui::Color kBarGrey = ui::Color::rgb255(160, 152, 155);
const ui::Color kPaleText = ui::Color::rgb255(187, 187, 187);

ui::Font light(double size) { return ui::Font::named("HelveticaNeue-Light", size); }
ui::Font icons(double size) { return ui::Font::named("Zelvo", size); }
// On system version 7.0 and later the full face's rows sit 20 points lower (for example the top
// bar at y 20 instead of 0, the track number at 80 instead of 60).
bool modernSystem() { return zvpage::systemVersion() >= 7.0; }
// Screen height from the app's device; the full view and its layers are 20 points taller than
// this.
double screenHeight() { return ZVAppDelegate::getDevice()->screen_height(); }

// Labels have a clear background; they are centred unless `centred` is false, as for the transport
// glyphs.
std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color,
                                     bool centred = true)
{
    auto label = ui::create<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    if (centred)
        label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

// A custom button whose title is a glyph drawn in the icon font at `size`, coloured for the normal
// state only.
std::shared_ptr<ui::Button> makeGlyphButton(const ui::Rect& frame, const std::string& glyph, const ui::Color& color,
                                            double size)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, frame);
    button->setTitle(glyph);
    button->setTitleColor(color, ui::ControlState::Normal);
    button->titleLabel()->setFont(icons(size));
    return button;
}

} // namespace

std::shared_ptr<ZVAudioPlayerViewController> ZVAudioPlayerViewController::shared()
{
    // Null when the app delegate's audio player is not of this class, since the cast is dynamic.
    return std::dynamic_pointer_cast<ZVAudioPlayerViewController>(ZVAppDelegate::getAudioPlayer());
}

std::string ZVAudioPlayerViewController::minutesAndSeconds(double seconds)
{
    // NaN, infinite and negative input all read as 0, so "0:00" comes out.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Example: 125.7 s gives 2 minutes and int(5.7) = 5 seconds, so "2:05"; minutes are not
    // padded, so 600 s gives "10:00".
    const int minutes = static_cast<int>(std::floor(seconds / 60.0));
    const int rest = static_cast<int>(seconds - 60.0 * minutes);
    return foundation::format("%01d:%02d", minutes, rest);
}

std::shared_ptr<ui::Image> ZVAudioPlayerViewController::blurredCover()
{
    auto appData = ZVAppDelegate::getAppData();
    // With no cover set, "Default.png" is stored as the app's cover image; null comes back only if
    // that also fails to load.
    if (!appData->coverPageImage())
        appData->setCoverPageImage(ui::Image::imageNamed("Default.png"));
    auto cover = appData->coverPageImage();
    if (!cover)
        return nullptr;
    // Images never change: the blur of the same cover is made once.
    static std::weak_ptr<ui::Image> blurredSource;
    static std::shared_ptr<ui::Image> blurred;
    // If the earlier cover has been freed, `lock` gives null, the pointers differ and the blur is
    // made again.
    if (blurredSource.lock() != cover) {
        blurred = cover->blurred(kBlurRadius);
        blurredSource = cover;
    }
    return blurred;
}

std::shared_ptr<ui::View> ZVAudioPlayerViewController::window() const
{
    // The delegate's window first, then the key window; the result may still be null.
    if (auto delegate = ZVAppDelegate::current()) {
        if (auto window = delegate->window())
            return window;
    }
    return ui::Window::keyWindow();
}

void ZVAudioPlayerViewController::viewDidLoad()
{
    PVAudioPlayerViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::black());
}

// --- setup ---

void ZVAudioPlayerViewController::setup()
{
    // Runs once only, so a second call builds no second set of views, route button or observer.
    if (setUp_)
        return;
    setUp_ = true;
    view()->setFrame({0, 0, 320, screenHeight() + 20});
    buildFullView();

    // A route button only when the detector finds one; its alpha then says
    // whether a route can be chosen.
    auto detector = AirPlayDetector::defaultDetector();
    // Monitoring starts on the window before availability is asked.
    detector->startMonitoring(window());
    if (detector->isAirPlayAvailable()) {
        routeView_ = detector->makeRouteView({240, 10, 25, 20}, 18);
        topBar_->addSubview(routeView_);
    }
    // The docked bar is built here but stays off every window until `showDockedView`.
    buildDockedBar();

    // Remote commands reach the player from now on.
    media::RemoteCommandCenter::shared().setReceiver(
        std::static_pointer_cast<media::RemoteControlReceiver>(sharedSelf<ZVAudioPlayerViewController>()));
    // Leaving for the welcome page (signing out, a refused sign-in) takes
    // the loaded class's music with it.
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    // The token is kept in `signOutToken_`. The observer holds only a weak pointer, so it neither
    // keeps the player alive nor acts after the player is gone.
    signOutToken_ = foundation::NotificationCenter::defaultCenter().observe(
        kZVGoToLoginScreen, [weak](const foundation::Notification&) {
            if (auto self = weak.lock())
                self->dropPlaylist();
        });
}

void ZVAudioPlayerViewController::buildFullView()
{
    const double sh = screenHeight();
    const double fullHeight = sh + 20;
    const bool modern = modernSystem();
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    // Each tap recognizer calls a member through a weak pointer; a tap that comes after the
    // controller is freed does nothing.
    auto tap = [weak](void (ZVAudioPlayerViewController::*action)()) {
        auto recognizer = ui::TapGestureRecognizer::create([weak, action](ui::TapGestureRecognizer&) {
            if (auto self = weak.lock())
                ((*self).*action)();
        });
        recognizer->setNumberOfTapsRequired(1);
        return recognizer;
    };
    // Same weak-pointer rule for buttons, fired on touch-up inside.
    auto onTouchUp = [weak](ui::Button& button, void (ZVAudioPlayerViewController::*action)()) {
        button.addTarget(ui::ControlEvent::TouchUpInside, [weak, action](ui::Control&) {
            if (auto self = weak.lock())
                ((*self).*action)();
        });
    };

    // The shade and all controls are nested inside this image view, so it is made to take touches.
    backgroundView_ = ui::ImageView::createWithImage(blurredCover());
    backgroundView_->setFrame({0, 0, 320, fullHeight});
    backgroundView_->setTag(kBackgroundTag);
    backgroundView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    backgroundView_->setClipsToBounds(true);
    backgroundView_->setUserInteractionEnabled(true);
    view()->addSubview(backgroundView_);

    auto shade = ui::create<ui::View>({0, 0, 320, fullHeight});
    shade->setBackgroundColor(ui::Color::rgb255(51, 51, 51).withAlpha(0.7));
    backgroundView_->addSubview(shade);

    // Holds every control of the full face; `showMusicPlaylist` slides it to x −320 and
    // `hideMusicPlaylist` brings it back to 0.
    playerContainerView_ = ui::create<ui::View>({0, 0, 320, fullHeight});
    playerContainerView_->setBackgroundColor(std::nullopt);
    // The slider reaches past both edges; slid away for the playlist panel,
    // the controls leave nothing of it at the panel's edge.
    playerContainerView_->setClipsToBounds(true);
    shade->addSubview(playerContainerView_);

    topBar_ = ui::create<ui::View>({0, modern ? 20.0 : 0.0, 320, 40});
    topBar_->setBackgroundColor(ui::Color::rgb255(58, 61, 61).withAlpha(0.7));
    playerContainerView_->addSubview(topBar_);
    // Close leads to `hideMusicPlayer` and the playlist button to `showMusicPlaylist`.
    auto close = makeGlyphButton({0, 0, 44, 44}, "W", kBarGrey, 20);
    close->setAccessibilityLabel(std::string("Close Player"));
    onTouchUp(*close, &ZVAudioPlayerViewController::hideMusicPlayer);
    topBar_->addSubview(close);
    auto playlist = makeGlyphButton({276, 0, 44, 44}, "I", kBarGrey, 20);
    playlist->setAccessibilityLabel(std::string("Playlist"));
    onTouchUp(*playlist, &ZVAudioPlayerViewController::showMusicPlaylist);
    topBar_->addSubview(playlist);

    lblTrackSequenceNumber_ = makeLabel({0, modern ? 80.0 : 60.0, 320, 30}, light(40), kBlue);
    lblTrackName_ = makeLabel({5, modern ? 120.0 : 100.0, 310, 30}, light(20), ui::Color::white());
    lblTrackArtist_ = makeLabel({5, modern ? 145.0 : 125.0, 310, 30}, light(14), kPaleText);
    for (const auto& label : {lblTrackSequenceNumber_, lblTrackName_, lblTrackArtist_})
        playerContainerView_->addSubview(label);

    // From x −2 with a width of 325, the slider overhangs both screen edges. Since it is not
    // continuous, ValueChanged comes once, when a drag ends, so one seek is made per drag.
    slider_ = ui::create<ui::Slider>({-2, modern ? 185.0 : 165.0, 325, 60});
    slider_->setContinuous(false);
    // Both track images are stretchable images made from one colour, filled for the played part
    // and dark for the rest.
    slider_->setMinimumTrackImage(
        ZVUtility::imageFromColor(kBlue.withAlpha(0.5), {0, 0, 1, 60})->stretchable(2, 0));
    slider_->setMaximumTrackImage(
        ZVUtility::imageFromColor(ui::Color::rgb255(51, 51, 51), {0, 0, 1, 60})->stretchable(2, 0));
    slider_->setThumbImage(ZVUtility::createCircleWithColor(kBlue, {0, 0, 14, 14}));
    // Slider releases go to `sliderValueChanged`, which seeks through the base and updates the
    // lock screen.
    slider_->addTarget(ui::ControlEvent::ValueChanged, [weak](ui::Control& control) {
        if (auto self = weak.lock())
            self->sliderValueChanged(static_cast<ui::Slider&>(control));
    });
    playerContainerView_->addSubview(slider_);

    lblTimeLeft_ = makeLabel({0, modern ? 265.0 : 245.0, 320, 90}, ui::Font::named("HelveticaNeue-UltraLight", 110),
                             kBlue);
    playerContainerView_->addSubview(lblTimeLeft_);

    // The transport: icon-font glyphs that take taps.
    auto addGlyph = [&](const ui::Rect& frame, double size, const ui::Color& color, const char* glyph,
                        const char* name, void (ZVAudioPlayerViewController::*action)()) {
        auto label = makeLabel(frame, icons(size), color, false);
        label->setText(glyph);
        label->setAccessibilityLabel(std::string(name));
        label->setUserInteractionEnabled(true);
        label->addGestureRecognizer(tap(action));
        playerContainerView_->addSubview(label);
        return label;
    };
    const ui::Color grey = ui::Color::rgb255(170, 170, 170);
    // Placed from the screen height so the transport sits near the bottom on every screen size;
    // play/pause is larger and lies between previous and next.
    addGlyph({40, sh - 70, 50, 40}, 45, grey, "F", "Previous Track", &ZVAudioPlayerViewController::playPrevTrack);
    // Kept in `lblPlayImage_` so its glyph can switch between pause and play.
    lblPlayImage_ = addGlyph({118, sh - 95, 100, 80}, 90, ui::Color::white(), kPauseGlyph, "Play or Pause",
                             &ZVAudioPlayerViewController::tappedPlayPause);
    addGlyph({240, sh - 70, 50, 40}, 45, grey, "G", "Next Track", &ZVAudioPlayerViewController::playNextTrack);
}

void ZVAudioPlayerViewController::buildDockedBar()
{
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    // The docked bar is 40 points tall; a tap anywhere on it and its open button both lead to
    // `openMusicPlayer`.
    dockedView_ = ui::create<ui::View>({0, 0, 320, 40});
    dockedView_->setBackgroundColor(ui::Color::rgb255(25, 25, 25));
    auto tap = ui::TapGestureRecognizer::create([weak](ui::TapGestureRecognizer&) {
        if (auto self = weak.lock())
            self->openMusicPlayer();
    });
    tap->setNumberOfTapsRequired(1);
    dockedView_->addGestureRecognizer(tap);

    auto open = makeGlyphButton({15, 11, 25, 20}, "U", ui::Color::rgb255(92, 92, 92), 25);
    open->setAccessibilityLabel(std::string("Open Player"));
    open->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock())
            self->openMusicPlayer();
    });
    dockedView_->addSubview(open);
    // The docked bar's labels repeat the track name (with its number), the artist and the time
    // left.
    lblDockedTrackName_ = makeLabel({45, 3, 225, 20}, light(15), ui::Color::white());
    lblDockedTrackArtist_ = makeLabel({45, 14, 225, 30}, light(13), kPaleText);
    lblDockedTimeLeft_ = makeLabel({270, 9, 40, 25}, light(14), ui::Color::rgb255(146, 153, 159));
    for (const auto& label : {lblDockedTrackName_, lblDockedTrackArtist_, lblDockedTimeLeft_})
        dockedView_->addSubview(label);
}

// --- appearance ---

void ZVAudioPlayerViewController::viewWillAppear(bool animated)
{
    PVAudioPlayerViewController::viewWillAppear(animated);
    // The background is found by its tag and given the current cover, which may have changed since
    // the view was built.
    if (auto background = std::dynamic_pointer_cast<ui::ImageView>(view()->viewWithTag(kBackgroundTag)))
        background->setImage(blurredCover());
    // The full face is coming up, so the docked bar leaves.
    removeDock();
}

void ZVAudioPlayerViewController::viewDidAppear(bool animated)
{
    PVAudioPlayerViewController::viewDidAppear(animated);
    // Remote events and the receiver are set again on each appearance, and the class-play
    // analytics event is sent each time.
    ui::Application::shared().beginReceivingRemoteControlEvents();
    media::RemoteCommandCenter::shared().setReceiver(
        std::static_pointer_cast<media::RemoteControlReceiver>(sharedSelf<ZVAudioPlayerViewController>()));
    OXAnalyticsService::shared().track(kOXEventClassPlay);
}

// --- playing ---

void ZVAudioPlayerViewController::restartStopwatch()
{
    // Timing is keyed by `trackIdForDurationTracking` of the current track;
    // `sendAnalyticsEventForAudioTermination` stops it under the same key.
    OXDurationService::shared().start(trackIdForDurationTracking(currentTrackDetails()));
}

void ZVAudioPlayerViewController::showPlayGlyph()
{
    // Shows pause only when a player exists and is playing.
    if (lblPlayImage_)
        lblPlayImage_->setText(player_ && player_->isPlaying() ? kPauseGlyph : kPlayGlyph);
}

void ZVAudioPlayerViewController::startPlaying(int index)
{
    play(index);
    updateTrackDetails();
}

void ZVAudioPlayerViewController::play(int index)
{
    // Out of range, e.g. `index == trackCount()`: the base's play still runs, but none of the
    // refresh below does.
    if (index < 0 || index >= trackCount()) {
        PVAudioPlayerViewController::play(index);   // says why nothing plays
        return;
    }
    // The start position is reset so the next audio-played event measures this track from its
    // beginning.
    startPosForAnalytics_ = 0;
    PVAudioPlayerViewController::play(index);
    // The silence notice is checked only once the base's play has given a player.
    if (player_)
        tellOnceIfSilent();
    updateTrackDetails();
    if (player_)
        restartStopwatch();
    showPlayGlyph();
    if (playlistViewController_)
        playlistViewController_->refreshPlaylist();
    // With a player, the lock screen shows the track at rate 1; without one, its info is cleared.
    if (player_)
        updateNowPlayingDetailsForTrack(currentTrackDetails(), 1);
    else
        media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
}

// The base's own steps, called as such (a pointer to the virtual member
// would come back here).
void ZVAudioPlayerViewController::playNextTrack()
{
    changeTrack([this] { PVAudioPlayerViewController::playNextTrack(); });
}

void ZVAudioPlayerViewController::playPrevTrack()
{
    changeTrack([this] { PVAudioPlayerViewController::playPrevTrack(); });
}

void ZVAudioPlayerViewController::changeTrack(const std::function<void()>& step)
{
    // Nothing happens when no playlist is loaded or it has no tracks. The event goes out before
    // `step` because afterwards `currentTrackDetails` and the player describe the new track.
    if (!musicPlaylist_ || musicPlaylist_->empty())
        return;
    // The track being left gets its play time first.
    sendAnalyticsEventForAudioTermination();
    step();
    updateTrackDetails();
    if (player_)
        restartStopwatch();
    showPlayGlyph();
    if (playlistViewController_)
        playlistViewController_->refreshPlaylist();
}

void ZVAudioPlayerViewController::tappedPlayPause()
{
    // Needs both a current track and a player; otherwise the tap does nothing.
    auto track = currentTrackDetails();
    if (!track || !player_)
        return;
    if (player_->isPlaying()) {
        // On pause: the analytics event closes the played span, then the lock screen gets the
        // paused rate.
        sendAnalyticsEventForAudioTermination();
        updateNowPlayingDetailsForTrack(track, kPausedRate);
        player_->pause();
        lblPlayImage_->setText(kPlayGlyph);
    } else {
        // On resume: the next event's start position is where playback resumed, and the stopwatch
        // starts counting again.
        startPosForAnalytics_ = player_->currentTime();
        restartStopwatch();
        player_->play();
        updateNowPlayingDetailsForTrack(track, 1);
        lblPlayImage_->setText(kPauseGlyph);
    }
}

void ZVAudioPlayerViewController::sendAnalyticsEventForAudioTermination()
{
    auto track = currentTrackDetails();
    if (!track || !player_)
        return;
    // Seconds played are read from the stopwatch. The id goes in only when the track has one;
    // duration, start and end positions always go in.
    const double played = OXDurationService::shared().stop(trackIdForDurationTracking(track));
    foundation::Dictionary properties;
    if (track->trackId())
        properties[kOXPropertyId] = std::to_string(*track->trackId());
    properties[kOXPropertyDuration] = played;
    properties[kOXPropertyStartPos] = startPosForAnalytics_;
    properties[kOXPropertyEndPos] = player_->currentTime();
    OXAnalyticsService::shared().track(kOXEventAudioPlayed, properties);
}

void ZVAudioPlayerViewController::updateTrackDetails()
{
    // Before `setup` there is no slider, and nothing here runs.
    if (!slider_)
        return;
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(duration());
    // The old timer is stopped so only one ticks. The new one repeats each second and stops itself
    // once the controller is gone.
    if (timer_)
        timer_->invalidate();
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    timer_ = foundation::Timer::scheduled(1.0, true, [weak](foundation::Timer& timer) {
        if (auto self = weak.lock())
            self->updateTimeLeft();
        else
            timer.invalidate();
    });
    auto track = currentTrackDetails();
    if (!track)
        return;
    // Positions count from 0; people count tracks from 1, as the class's
    // playlist does.
    const int number = track->position().value_or(0) + 1;
    lblTrackSequenceNumber_->setText(foundation::format("%d", number));
    const std::string title = track->title().value_or("");
    const std::string artist = track->artist().value_or("");
    lblTrackName_->setText(title);
    lblDockedTrackName_->setText(foundation::format("%d. %@", number, title));
    // Example: artist "A" and a 187-second duration give "A | 3:07" on the full face and "3:07" on
    // the docked bar until the first update.
    const std::string length = minutesAndSeconds(duration());
    lblTrackArtist_->setText(artist + " | " + length);
    lblDockedTrackArtist_->setText(artist);
    lblDockedTimeLeft_->setText(length);
    // The new track's time at once, not at the timer's first tick.
    updateTimeLeft();
}

void ZVAudioPlayerViewController::updateTimeLeft()
{
    // Uses the labels and slider that `setup` built. The slider shows elapsed time: for a duration
    // of 200 with 75 left, the slider is at 125 and the labels read "1:15".
    const double left = timeLeftInCurrentTrack();
    const std::string text = minutesAndSeconds(left);
    lblTimeLeft_->setText(text);
    lblDockedTimeLeft_->setText(text);
    slider_->setValue(duration() - left);
}

// --- faces ---

void ZVAudioPlayerViewController::hideMusicPlayer()
{
    // The base hides the full face first.
    PVAudioPlayerViewController::hideMusicPlayer();
    // When nothing plays, the lock-screen info is cleared and no docked bar is scheduled.
    if (!player_ || !player_->isPlaying()) {
        // No docked bar follows: nothing of the music stays to be seen.
        auto& nowPlaying = media::NowPlayingInfoCenter::defaultCenter();
        if (nowPlaying.nowPlayingInfo())
            nowPlaying.setNowPlayingInfo(std::nullopt);
        return;
    }
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    // The bar comes after the slide duration, and only if `dockRequests_` is unchanged. Example: 4
    // is captured, `hideDock` makes it 5, and the delayed block shows nothing.
    const int request = dockRequests_;
    foundation::performAfterDelay(kSlideDuration, [weak, request] {
        auto self = weak.lock();
        if (self && self->dockRequests_ == request)
            self->showDockedView();
    });
}

void ZVAudioPlayerViewController::showDockedView()
{
    // The full player came back meanwhile: no bar under it.
    if (view()->superview())
        return;
    auto window = this->window();
    if (!window)
        return;
    // Placed at y = screen height − 20 on the window, 40 points tall, so the window's covered
    // bottom becomes 40.
    dockedView_->setFrame({0, screenHeight() - 20, 320, 40});
    window->addSubview(dockedView_);
    // The screens' tables let their last rows scroll above the bar.
    if (auto shownOn = std::dynamic_pointer_cast<ui::Window>(window))
        shownOn->setCoveredBottom(dockedView_->frame().height);
}

void ZVAudioPlayerViewController::removeDock()
{
    if (!dockedView_)
        return;
    // The covered bottom is reset only when the bar sits directly on its window.
    if (auto shownOn = dockedView_->window(); shownOn && dockedView_->superview().get() == shownOn.get())
        shownOn->setCoveredBottom(0);
    dockedView_->removeFromSuperview();
}

void ZVAudioPlayerViewController::openMusicPlayer()
{
    // `dockRequests_` is not bumped here; a bar still on its way is stopped by `showDockedView`'s
    // superview check, since the full face is back.
    removeDock();
    showMusicPlayer();
}

void ZVAudioPlayerViewController::hideDock()
{
    // A bar still on its way stays away too.
    ++dockRequests_;
    removeDock();
}

void ZVAudioPlayerViewController::showMusicPlaylist()
{
    // A new panel is made each time, and the old reference is dropped first. It gets the class, a
    // copy of the playlist (empty when none is loaded) and a weak pointer back to this player.
    playlistViewController_ = nullptr;
    auto panel = ui::makeController<ZVPlaylistViewController>();
    panel->setSelectedClass(selectedClass_);
    panel->setMusicPlaylist(musicPlaylist_.value_or(std::vector<std::shared_ptr<Track>>{}));
    panel->setPlayer(weakSelf<ZVAudioPlayerViewController>());
    panel->setup();
    playlistViewController_ = panel;
    const double fullHeight = screenHeight() + 20;
    // The panel starts just off the right edge at x 320 and slides to 0 while the container slides
    // to −320.
    panel->view()->setFrame({320, 0, 320, fullHeight});
    view()->addSubview(panel->view());
    auto container = playerContainerView_;
    auto panelView = panel->view();
    ui::View::animate(kSlideDuration, 0, ui::AnimationOptions{}, [&] {
        container->setFrame({-320, 0, 320, container->frame().height});
        panelView->setFrame({0, 0, 320, fullHeight});
    });
}

void ZVAudioPlayerViewController::hideMusicPlaylist()
{
    // The reverse slide, on a linear curve. It does nothing when no panel is open.
    auto panel = playlistViewController_;
    if (!panel)
        return;
    const double fullHeight = screenHeight() + 20;
    auto container = playerContainerView_;
    auto panelView = panel->view();
    ui::AnimationOptions linear;
    linear.curveLinear = true;
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    ui::View::animate(
        kSlideDuration, 0, linear,
        [&] {
            container->setFrame({0, 0, 320, container->frame().height});
            panelView->setFrame({320, 0, 320, fullHeight});
        },
        [weak, panel](bool) {
            panel->view()->removeFromSuperview();
            auto self = weak.lock();
            if (self && self->playlistViewController_ == panel)
                self->playlistViewController_ = nullptr;
        });
}

// --- stopping, dropping the playlist ---

void ZVAudioPlayerViewController::stop(bool flag)
{
    // Any held seek is cancelled and its state reset before the base stops, so no seek tick moves
    // a stopped player.
    if (seekTimer_)
        seekTimer_->invalidate();
    seekTimer_ = nullptr;
    seeking_ = false;
    seekDuration_ = 0;
    PVAudioPlayerViewController::stop(flag);
    showPlayGlyph();
    auto& nowPlaying = media::NowPlayingInfoCenter::defaultCenter();
    // Lock-screen info is cleared only if some is set.
    if (nowPlaying.nowPlayingInfo())
        nowPlaying.setNowPlayingInfo(std::nullopt);
}


std::optional<std::int64_t> ZVAudioPlayerViewController::loadedClassId() const
{
    // Only when both a playlist and a class are loaded; otherwise null.
    if (!musicPlaylist_ || !selectedClass_)
        return std::nullopt;
    return selectedClass_->classId();
}

void ZVAudioPlayerViewController::dropPlaylist(std::optional<std::int64_t> classId)
{
    // With an id, only the matching loaded class is dropped. For example, with 12 loaded, a
    // request for 7 does nothing; with nothing loaded, any id mismatches.
    if (classId && loadedClassId() != classId)
        return;
    // With nothing loaded at all, there is nothing to undo.
    if (!musicPlaylist_ && !selectedClass_ && !player_)
        return;
    // The bump cancels a docked bar still waiting, and the timer stops so no tick touches the
    // blanked labels.
    ++dockRequests_;
    if (timer_)
        timer_->invalidate();
    timer_ = nullptr;
    forgetPlaylist();
    // An open panel is removed at once, without its slide, and the container is put back at x 0
    // for the next opening.
    if (playlistViewController_) {
        playlistViewController_->view()->removeFromSuperview();
        playlistViewController_ = nullptr;
        playerContainerView_->setFrame({0, 0, 320, playerContainerView_->frame().height});
    }
    view()->removeFromSuperview();
    hideDock();
    for (const auto& label : {lblTrackSequenceNumber_, lblTrackName_, lblTrackArtist_, lblTimeLeft_,
                              lblDockedTrackName_, lblDockedTrackArtist_, lblDockedTimeLeft_})
        if (label)
            label->setText("");
    if (slider_) {
        slider_->setMaximumValue(0);
        slider_->setValue(0);
    }
    showPlayGlyph();
    startPosForAnalytics_ = 0;
    // −1 is stored as the presently playing class id.
    ZVAppDelegate::getAppData()->setPresentlyPlayingClassId(-1);
    media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
}

void ZVAudioPlayerViewController::tellOnceIfSilent()
{
    // The flag is static, so the notice shows at most once per process run, across every instance,
    // and only while the player plays silently.
    static bool told = false;
    if (told || !media::AudioPlayer::playsSilently())
        return;
    told = true;
    auto alert = ui::AlertView::make(std::string(kNoSoundTitle), std::string(kNoSoundMessage));
    alert->addButton("OK");
    alert->show();
}

void ZVAudioPlayerViewController::noTrackCanBePlayed()
{
    auto alert = ui::AlertView::make(std::string("Music"),
                                     std::string("None of this class's tracks can be played. Sync the class again to "
                                                 "bring them back."));
    alert->addButton("OK");
    alert->show();
}

// --- remote control ---

bool ZVAudioPlayerViewController::isOnScreen()
{
    // True when either the full face or the docked bar is in a view tree.
    return view()->superview() || (dockedView_ && dockedView_->superview());
}

void ZVAudioPlayerViewController::remoteControlReceivedWithEvent(const media::RemoteControlEvent& event)
{
    using media::RemoteControlSubtype;
    // Seek ends pass even while hidden, so a seek started earlier always gets its timer stopped.
    const bool endsSeek = event.subtype == RemoteControlSubtype::EndSeekingBackward
                          || event.subtype == RemoteControlSubtype::EndSeekingForward;
    // Hidden (a video plays, the player was closed, nothing is loaded): the
    // command is not for music nobody can see.
    if (!endsSeek && !isOnScreen())
        return;
    switch (event.subtype) {
    case RemoteControlSubtype::Play:
    case RemoteControlSubtype::Pause:
    case RemoteControlSubtype::TogglePlayPause:
        // All three commands go through the same handler as the on-screen button.
        tappedPlayPause();
        break;
    case RemoteControlSubtype::Stop:
        // Stopping pauses the music; music already paused stays paused.
        if (player_ && player_->isPlaying())
            tappedPlayPause();
        break;
    case RemoteControlSubtype::NextTrack:
        playNextTrack();
        break;
    case RemoteControlSubtype::PreviousTrack:
        playPrevTrack();
        break;
    case RemoteControlSubtype::BeginSeekingBackward:
        // Direction 0 is backward, any other value forward; a begin starts a held seek and an end
        // cancels it.
        seekInDirection(0, false);
        break;
    case RemoteControlSubtype::EndSeekingBackward:
        seekInDirection(0, true);
        break;
    case RemoteControlSubtype::BeginSeekingForward:
        seekInDirection(1, false);
        break;
    case RemoteControlSubtype::EndSeekingForward:
        seekInDirection(1, true);
        break;
    case RemoteControlSubtype::ChangePlaybackPosition:
        // As the slider moves it, and told as a seek.
        if (player_ && slider_) {
            // The maximum is widened first so a position beyond the slider's current range is not
            // clamped; `sliderValueChanged` then seeks through the base.
            slider_->setMaximumValue(std::max(slider_->maximumValue(), duration()));
            slider_->setValue(event.position);
            sliderValueChanged(*slider_);
        }
        break;
    default:
        break;
    }
}

void ZVAudioPlayerViewController::seekInDirection(std::uint64_t direction, bool isEnding)
{
    auto weak = weakSelf<ZVAudioPlayerViewController>();
    // The work is posted to the main run loop, and the controller is reached only through a weak
    // pointer.
    foundation::RunLoop::main().post([weak, direction, isEnding] {
        auto self = weak.lock();
        if (!self)
            return;
        // An end stops every held seek, whichever direction it came with.
        if (isEnding) {
            self->seekDirection_ = direction;
            self->seeking_ = false;
            self->seekDuration_ = 0;
            if (self->seekTimer_)
                self->seekTimer_->invalidate();
            self->seekTimer_ = nullptr;
            return;
        }
        // A begin needs a current track and a player.
        if (!self->currentTrackDetails() || !self->player_)
            return;
        self->seekDirection_ = direction;
        // One seek at a time: a running one stops before the new one starts.
        if (self->seekTimer_)
            self->seekTimer_->invalidate();
        self->seeking_ = true;
        self->seekDuration_ = 0;
        // The timer repeats each `kSeekInterval` and stops itself once the controller is gone.
        self->seekTimer_ = foundation::Timer::scheduled(kSeekInterval, true, [weak](foundation::Timer& timer) {
            if (auto self = weak.lock())
                self->seek();
            else
                timer.invalidate();
        });
    });
}

void ZVAudioPlayerViewController::seek()
{
    auto track = currentTrackDetails();
    if (!track || !player_)
        return;
    // Step size grows with the time held: 0.5 s for the first 3, 1 s up to 8, and 5 s after.
    // Example: after 30 ticks `seekDuration_` is 3.0, so tick 31 moves by 1 s.
    const double step = seekDuration_ < 3.0 ? 0.5 : seekDuration_ < 8.0 ? 1.0 : 5.0;
    // A nonzero direction moves forward and zero moves back; the lock screen is told the change
    // was a seek.
    player_->setCurrentTime(player_->currentTime() + (seekDirection_ != 0 ? step : -step));
    updateNowPlayingDetailsForTrack(track, 1, true);
    // Counted in whole tenths, so the 30th tick ends the first 3 seconds
    // exactly (sums of 0.1 drift past or short of 3.0 and 8.0).
    seekDuration_ = std::round((seekDuration_ + 0.1) * 10) / 10;
}

void ZVAudioPlayerViewController::sliderValueChanged(ui::Slider& slider)
{
    // The base seeks; the lock screen then gets rate 1 or the paused rate, marked as seeked.
    PVAudioPlayerViewController::sliderValueChanged(slider);
    if (auto track = currentTrackDetails(); track && player_)
        updateNowPlayingDetailsForTrack(track, player_->isPlaying() ? 1 : kPausedRate, true);
}

void ZVAudioPlayerViewController::updateNowPlayingDetailsForTrack(const std::shared_ptr<Track>& track, double rate,
                                                                  bool seeked)
{
    // Nothing is set for a null track.
    if (!track)
        return;
    foundation::Dictionary info;
    auto artwork = selectedClass_ ? selectedClass_->artwork() : nullptr;
    // Artwork is added only when the class has artwork with a non-empty local path whose file
    // loads as an image.
    if (auto relative = artwork ? artwork->assetLocalPath() : std::nullopt; relative && !relative->empty()) {
        const std::string path = ZVUtility::pathForDocumentWithRelativePath(*relative);
        if (auto image = ui::Image::imageWithContentsOfFile(path))
            info[media::kMediaItemPropertyArtwork] = std::make_shared<media::MediaItemArtwork>(image, path);
    }
    // Title, artist, duration and id are each added only when the track has them.
    if (auto title = track->title())
        info[media::kMediaItemPropertyTitle] = *title;
    if (auto artist = track->artist())
        info[media::kMediaItemPropertyArtist] = *artist;
    if (auto time = track->time())
        info[media::kMediaItemPropertyPlaybackDuration] = *time;
    if (auto id = track->trackId())
        info[media::kMediaItemPropertyPersistentID] = *id;
    info[media::kNowPlayingInfoPropertyPlaybackRate] = rate;
    // Elapsed time goes in only when a player exists.
    if (player_)
        info[media::kNowPlayingInfoPropertyElapsedPlaybackTime] = player_->currentTime();
    media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::move(info), seeked);
}

// --- interruptions ---

void ZVAudioPlayerViewController::audioPlayerBeginInterruption(media::AudioPlayer& player) { player.pause(); }

void ZVAudioPlayerViewController::audioPlayerEndInterruption(media::AudioPlayer& player, unsigned options)
{
    // Remote events and the receiver are restored after the interruption.
    ui::Application::shared().beginReceivingRemoteControlEvents();
    media::RemoteCommandCenter::shared().setReceiver(
        std::static_pointer_cast<media::RemoteControlReceiver>(sharedSelf<ZVAudioPlayerViewController>()));
    // Playback resumes only when the options equal the should-resume value.
    if (options == media::AudioSession::kInterruptionOptionShouldResume)
        player.play();
}
