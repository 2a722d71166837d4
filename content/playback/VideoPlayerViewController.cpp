/*
 * Shows a class's sequence videos full screen as a stream, with custom title and control bars.
 * present builds the screen and calls playAtPosition. playAtPosition finds the first sequence with
 * a video URL and creates one movie player. It turns the player's view and the bars a quarter
 * turn, adds a route button when available, and starts observing the player's notifications.
 * Previous, next and the end of playback reuse that player by swapping its content URL, and each
 * move restarts the stopwatch under the position's key. currentReported_ ensures each video sends
 * at most one played event, whether from its finish or from the screen closing. viewWillDisappear
 * and the destructor undo the window turn, overlays, alerts, timer and observations.
 */
#include "content/playback/VideoPlayerViewController.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/ZVClass.h"
#include "app/services/OXAnalyticsService.h"
#include "app/services/OXDurationService.h"
#include "content/playback/AirPlayDetector.h"
#include "content/playback/ZVMusicPlayerHook.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {

const ui::Color kBarColor = ui::Color::rgb255(31, 31, 31).withAlpha(0.9);
const ui::Color kPressedGlyph = ui::Color::rgb255(102, 102, 102).withAlpha(0.6);

// Any system version from 7.0 on counts as modern and gets the shifted bar layout.
bool modernSystem() { return zvpage::systemVersion() >= 7.0; }

// The stopwatch is keyed by sequence position, not by video id, so "video_3" means the fourth
// sequence.
std::string stopwatchKey(int index) { return foundation::format("video_%d", index); }

// The window the player's overlay lies on: the app's, else the key window.
std::shared_ptr<ui::Window> appWindow()
{
    auto delegate = ZVAppDelegate::current();
    if (auto window = delegate ? delegate->window() : nullptr)
        return window;
    return ui::Window::keyWindow();
}

void moveFrame(ui::View& view, double dx, double dy)
{
    auto f = view.frame();
    view.setFrame({f.x + dx, f.y + dy, f.width, f.height});
}

} // namespace

// These steps may repeat what viewWillDisappear already did; turnBack and closeOwnLayers both
// clear their state, so a second run finds nothing to do.
VideoPlayerViewController::~VideoPlayerViewController()
{
    // A screen that goes without being dismissed leaves no window turned,
    // and nothing of its own on the window.
    closeOwnLayers();
    turnBack();
    if (timer_)
        timer_->invalidate();
    if (loadingView_)
        loadingView_->removeFromSuperview();
}

// --- opening ---

std::optional<int> VideoPlayerViewController::nextPlayableIndex(const ZVClass& cls, int from)
{
    // The start is clamped at 0, so from = -3 searches from 0. Null sequences and sequences whose
    // video URL is missing or empty are skipped.
    const auto sequences = cls.sequences();
    for (int i = std::max(from, 0); i < static_cast<int>(sequences.size()); ++i) {
        const auto& sequence = sequences[static_cast<std::size_t>(i)];
        auto video = sequence ? sequence->video() : nullptr;
        if (video && !video->assetUrl().value_or("").empty())
            return i;
    }
    return std::nullopt;
}

void VideoPlayerViewController::confirmNetworkThen(std::function<void()> play)
{
    // On Wi-Fi the callback runs at once. Otherwise it runs only from the alert's "Play Video"
    // button, and "Cancel" drops it.
    if (ZVUtility::networkConnectionIsWiFi()) {
        play();
        return;
    }
    auto alert = ui::AlertView::make(std::string(kWiFiAlertTitle), std::string(kWiFiAlertMessage));
    alert->addButton("Play Video", ui::AlertView::ButtonKind::Default, std::move(play));
    alert->addButton("Cancel", ui::AlertView::ButtonKind::Cancel);
    alert->show();
}

std::shared_ptr<VideoPlayerViewController> VideoPlayerViewController::present(const std::shared_ptr<ZVClass>& cls,
                                                                              int index)
{
    // The same check that playAtPosition makes, done early so that nothing is presented when no
    // video exists from `index` on.
    if (!cls || !nextPlayableIndex(*cls, index)) {
        foundation::Log::note(foundation::format("Video: class %d has no video to play from sequence %d",
                                                 cls ? int(cls->classId().value_or(0)) : 0, index));
        return nullptr;
    }
    auto window = appWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root)
        return nullptr;
    auto screen = ui::makeController<VideoPlayerViewController>();
    // These flags must be set before playAtPosition, which reads fullscreen_ and autoplay_ while
    // configuring the player.
    screen->setFullscreen(true);
    screen->setAutoplay(true);
    screen->setSelectedClass(cls);
    // view() is touched inside playAtPosition, so the view loads here, before presentation.
    screen->playAtPosition(index);
    root->presentViewController(screen, true);
    // The screen came in above the window's overlays: the "Buffering"
    // overlay goes back on top of it.
    screen->raiseLoadingOverlay();
    return screen;
}

// --- the class's sequences ---

int VideoPlayerViewController::sequenceCount() const
{
    return selectedClass_ ? static_cast<int>(selectedClass_->sequences().size()) : 0;
}

std::optional<std::string> VideoPlayerViewController::videoURLAt(int index) const
{
    if (!selectedClass_ || index < 0 || index >= sequenceCount())
        return std::nullopt;
    auto video = selectedClass_->sequences()[static_cast<std::size_t>(index)]->video();
    auto url = video ? video->assetUrl() : std::nullopt;
    // An empty URL is treated like a missing one, which matches the test in nextPlayableIndex.
    return url && !url->empty() ? url : std::nullopt;
}

std::optional<std::int64_t> VideoPlayerViewController::videoIdAt(int index) const
{
    if (!selectedClass_ || index < 0 || index >= sequenceCount())
        return std::nullopt;
    auto video = selectedClass_->sequences()[static_cast<std::size_t>(index)]->video();
    return video ? video->assetId() : std::nullopt;
}

std::string VideoPlayerViewController::titleFor(int index) const
{
    if (!selectedClass_ || index < 0 || index >= sequenceCount())
        return {};
    const auto sequence = selectedClass_->sequences()[static_cast<std::size_t>(index)];
    // The position is stored as text and shown one-based, so position "2" with name "Warm up"
    // gives "3. Warm up".
    const int position = static_cast<int>(foundation::Value(sequence->position().value_or("")).intValue());
    return foundation::format("%d. %@", position + 1, sequence->name());
}

void VideoPlayerViewController::startStopwatch() const
{
    OXDurationService::shared().start(stopwatchKey(currentPlayingPosition_));
}

// --- starting ---

void VideoPlayerViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb255(247, 247, 247));
}

void VideoPlayerViewController::playAtPosition(int index)
{
    // The index is clamped into the sequence range before the search. With 5 sequences and index
    // 9, the search starts at 4; with 0 sequences, it starts at 0 and finds nothing.
    auto first = selectedClass_ ? nextPlayableIndex(*selectedClass_, std::clamp(index, 0, std::max(0, sequenceCount() - 1)))
                                : std::nullopt;
    view()->setBackgroundColor(ui::Color::black());
    if (!first) {
        // Nothing to stream: the screen goes again as soon as it is shown.
        nothingToPlay_ = true;
        return;
    }
    // Must be set before the stopwatch starts and buildBars runs, since both read it.
    currentPlayingPosition_ = *first;
    currentReported_ = false;
    startStopwatch();

    player_ = media::MoviePlayer::create();
    player_->setMovieSourceType(media::MovieSourceType::Streaming);
    // The dereference is backed by the search above, which accepts only a sequence whose video URL
    // is present and non-empty.
    player_->setContentURL(*videoURLAt(currentPlayingPosition_));
    player_->prepareToPlay();
    if (fullscreen_) {
        player_->setControlStyle(media::MovieControlStyle::None);
        player_->setShouldAutoplay(false);
        player_->setFullscreen(true, true);
    }

    // The picture lies sideways: a landscape view turned a quarter turn.
    const ui::Rect bounds = view()->bounds();
    auto movie = player_->view();
    // Width and height are swapped so the quarter-turned player view fills the portrait bounds;
    // centering keeps the rotation about the middle.
    movie->setFrame({0, 0, bounds.height, bounds.width});
    movie->setCenter({bounds.midX(), bounds.midY()});
    view()->addSubview(movie);
    player_->setRepeatMode(media::MovieRepeatMode::None);
    if (autoplay_) {
        player_->setShouldAutoplay(true);
        player_->play();
    }
    // These settings are applied after autoplay in every case, fullscreen or not.
    player_->setControlStyle(media::MovieControlStyle::None);
    player_->setFullscreen(true);
    player_->setScalingMode(media::MovieScalingMode::AspectFit);

    auto weakSelf = this->weakSelf<VideoPlayerViewController>();
    auto tap = ui::TapGestureRecognizer::create([weakSelf](ui::TapGestureRecognizer&) {
        if (auto self = weakSelf.lock())
            self->toggleMenus();
    });
    tap->setNumberOfTapsRequired(1);
    movie->addGestureRecognizer(tap);
    movie->setUserInteractionEnabled(true);

    // The bars are laid out for the screen's long side and get the same quarter turn as the movie.
    buildBars(bounds.height);
    const auto quarterTurn = ui::Transform::rotation(M_PI / 2);
    movie->setTransform(quarterTurn);
    titleBar_->setTransform(quarterTurn);
    controlBar_->setTransform(quarterTurn);

    // A route button at the title bar's end when the detector finds one.
    auto detector = AirPlayDetector::defaultDetector();
    // Monitoring restarts with every video screen and adds a new hidden volume view to the window.
    // The route button is offered only if a route is available at this moment; later availability
    // changes only show or hide a button already added.
    detector->startMonitoring(appWindow());
    if (detector->isAirPlayAvailable()) {
        const double s = ZVAppDelegate::getDevice()->screen_height();
        // The route button's frame comes from the screen height so that it sits at the far end of
        // the turned title bar.
        routeView_ = detector->makeRouteView({s - 20, 5, 25, 20}, 18);
        titleBar_->addSubview(routeView_);
    }

    // The music gives way to the video.
    zvmusic::stopAndHide();
    showLoadingOverlay();
    // Observation comes last because it filters notifications to player_, which must exist by
    // then.
    observePlayer();
}

std::shared_ptr<ui::Label> VideoPlayerViewController::makeControl(int tag, const std::string& glyph,
                                                                  const std::string& name, const ui::Rect& frame,
                                                                  void (VideoPlayerViewController::*action)(ui::Button*))
{
    // Each control is a glyph label with a transparent 44×44 button inside it, and both carry the
    // same tag so the handlers can find the label from the button.
    auto label = ui::create<ui::Label>(frame);
    label->setText(glyph);
    label->setFont(ui::Font::named("Zelvo", 18));
    label->setTextColor(ui::Color::white());
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setUserInteractionEnabled(true);
    label->setTag(tag);
    auto button = ui::Button::create(ui::ButtonType::Custom, {0, 0, 44, 44});
    button->setBackgroundColor(ui::Color::clear());
    button->setTag(tag);
    button->setAccessibilityLabel(name);
    auto weakSelf = this->weakSelf<VideoPlayerViewController>();
    // Touch-down sets the label found through the tag to the dimmed pressed colour. The action
    // called on touch-up sets it back to white.
    button->addTarget(ui::ControlEvent::TouchDown, [weakSelf](ui::Control& control) {
        if (auto self = weakSelf.lock())
            self->resetPressState(static_cast<ui::Button&>(control));
    });
    // The member pointer lets one builder serve all four controls. Each action receives the button
    // and can restore its glyph.
    button->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf, action](ui::Control& control) {
        if (auto self = weakSelf.lock())
            ((*self).*action)(&static_cast<ui::Button&>(control));
    });
    label->addSubview(button);
    return label;
}

void VideoPlayerViewController::buildBars(double h)
{
    const bool tall = ZVAppDelegate::getDevice()->is_iphone5();
    const bool modern = modernSystem();
    const double s = ZVAppDelegate::getDevice()->screen_height();

    // Taller screens get different bar frames. Because the bars are turned later, x runs along the
    // portrait height and y along its width.
    titleBar_ = ui::create<ui::View>(tall ? ui::Rect{20, 262, h + 22, 44} : ui::Rect{63, 222, h + 22, 35});
    titleBar_->setBackgroundColor(kBarColor);
    titleBar_->setTag(kTitleBarTag);
    lblVideoTitle_ = ui::create<ui::Label>(tall ? ui::Rect{17, 15, 400, 20} : ui::Rect{17, 8, 400, 20});
    lblVideoTitle_->setText(titleFor(currentPlayingPosition_));
    lblVideoTitle_->setFont(ui::Font::named("HelveticaNeue", 16));
    lblVideoTitle_->setTextColor(ui::Color::white());
    lblVideoTitle_->setBackgroundColor(ui::Color::clear());
    lblVideoTitle_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    titleBar_->addSubview(lblVideoTitle_);

    controlBar_ = ui::create<ui::View>(tall ? ui::Rect{-262, 262, h + 20, 44} : ui::Rect{-218, 218, h + 20, 44});
    controlBar_->setBackgroundColor(kBarColor);
    controlBar_->setTag(kControlBarTag);
    auto previous = makeControl(kPreviousTag, "F", "Previous", tall ? ui::Rect{7, 5, 40, 35} : ui::Rect{5, 5, 40, 35},
                                &VideoPlayerViewController::tappedPrevTrack);
    lblPlayImage_ = makeControl(kPlayPauseTag, "H", "Play/Pause", tall ? ui::Rect{54, 5, 40, 35} : ui::Rect{50, 5, 40, 35},
                                &VideoPlayerViewController::tappedPlayPause);
    auto next = makeControl(kNextTag, "G", "Next", tall ? ui::Rect{99, 5, 40, 35} : ui::Rect{95, 5, 40, 35},
                            &VideoPlayerViewController::tappedNextTrack);

    // The slider's length follows the screen height, leaving 240 points for the glyphs and the
    // time label.
    slider_ = ui::create<ui::Slider>(tall ? ui::Rect{159, -8, s - 240, 44} : ui::Rect{155, -8, s - 240, 44});
    slider_->setMinimumTrackImage(ZVUtility::imageFromColor(ui::Color::white(), {0, 0, 1, 3})->stretchable(2, 0));
    slider_->setMaximumTrackImage(
        ZVUtility::imageFromColor(ui::Color::rgb255(104, 104, 104), {0, 0, 1, 3})->stretchable(2, 0));
    slider_->setThumbImage(ZVUtility::createCircleWithColor(ui::Color::white(), {0, 0, 8, 8}));
    slider_->layer().cornerRadius = 5;
    slider_->setClipsToBounds(true);
    auto weakSelf = this->weakSelf<VideoPlayerViewController>();
    slider_->addTarget(ui::ControlEvent::ValueChanged, [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock())
            self->sliderValueChanged();
    });

    lblTimeToPlay_ = ui::create<ui::Label>(tall ? ui::Rect{s - 59, 5, 60, 35} : ui::Rect{s - 65, 5, 60, 35});
    lblTimeToPlay_->setText("--:--");
    lblTimeToPlay_->setFont(ui::Font::named("Helvetica", 14));
    lblTimeToPlay_->setTextColor(ui::Color::white());
    lblTimeToPlay_->setBackgroundColor(ui::Color::clear());
    auto close = makeControl(kCloseTag, "P", "Close", {s - 21, 5, 25, 35}, &VideoPlayerViewController::pop);

    for (const auto& control : std::vector<std::shared_ptr<ui::View>>{previous, lblPlayImage_, next, slider_})
        controlBar_->addSubview(control);
    controlBar_->addSubview(lblTimeToPlay_);
    controlBar_->addSubview(close);
    view()->addSubview(titleBar_);
    view()->addSubview(controlBar_);

    // On modern systems the bars and their contents get small extra offsets on top of the frames
    // above.
    if (modern) {
        // Both bars a little towards the portrait screen's left edge.
        moveFrame(*titleBar_, -10, 0);
        moveFrame(*controlBar_, -12, 0);
        lblVideoTitle_->setFrame(tall ? ui::Rect{27, 14, 400, 20} : ui::Rect{27, 7, 400, 20});
        const double dx = tall ? 9 : 10;
        for (const auto& glyph : {previous, lblPlayImage_, next})
            moveFrame(*glyph, dx, -2);
        moveFrame(*slider_, dx, 8);
        moveFrame(*lblTimeToPlay_, tall ? 4 : 10, 0);
        moveFrame(*close, tall ? 11 : 10, 0);
    }
}

// --- observing the player ---

void VideoPlayerViewController::observePlayer()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto weakSelf = this->weakSelf<VideoPlayerViewController>();
    // Every token goes into observations_, which keeps the observation active; endObservations
    // clears the list. Handlers hold the screen weakly and run only while it exists.
    auto observe = [&](const char* name, std::function<void(VideoPlayerViewController&, const foundation::Notification&)> handler) {
        observations_.push_back(center.observe(
            name,
            [weakSelf, handler](const foundation::Notification& n) {
                if (auto self = weakSelf.lock())
                    handler(*self, n);
            },
            player_.get()));
    };
    observe(media::kMoviePlayerLoadStateDidChangeNotification,
            [](VideoPlayerViewController& self, const foundation::Notification&) { self.loadStateDidChange(); });
    observe(media::kMovieDurationAvailableNotification,
            [](VideoPlayerViewController& self, const foundation::Notification&) { self.durationAvailable(); });
    observe(media::kMoviePlayerPlaybackDidFinishNotification,
            [](VideoPlayerViewController& self, const foundation::Notification& n) { self.playbackDidFinish(n); });
    observe(media::kMoviePlayerPlaybackStateDidChangeNotification,
            [](VideoPlayerViewController& self, const foundation::Notification&) { self.playbackStateDidChange(); });
}

void VideoPlayerViewController::endObservations() { observations_.clear(); }

void VideoPlayerViewController::loadStateDidChange()
{
    if (!player_)
        return;
    // The slider's range is set only once the stream can play through, because duration is used as
    // its maximum.
    if (player_->loadState() & media::MovieLoadStatePlaythroughOK) {
        slider_->setMinimumValue(0);
        slider_->setMaximumValue(player_->duration());
    }
    const unsigned state = player_->loadState();
    if (state & media::MovieLoadStatePlayable)
        hideLoadingOverlay();
    if (state & media::MovieLoadStatePlaythroughOK)
        hideLoadingOverlay();
    // The stalled check comes last, so a state that is both playable and stalled leaves the
    // overlay showing.
    if (state & media::MovieLoadStateStalled)
        showLoadingOverlay();
}

void VideoPlayerViewController::durationAvailable()
{
    updateTimeLeft();
    startTimeLeftTimer();
    // The stream may have become playable before its length was known.
    if (player_ && (player_->loadState() & media::MovieLoadStatePlaythroughOK)) {
        slider_->setMinimumValue(0);
        slider_->setMaximumValue(player_->duration());
    }
}

void VideoPlayerViewController::playbackStateDidChange()
{
    // Before playthrough is possible, state changes update neither the time nor the slider.
    if (!player_ || !(player_->loadState() & media::MovieLoadStatePlaythroughOK))
        return;
    updateTimeLeft();
    startTimeLeftTimer();
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(player_->duration());
}

void VideoPlayerViewController::playbackDidFinish(const foundation::Notification& notification)
{
    // The stopwatch stops on every finish, whatever the reason; a following tappedNextTrack starts
    // it again.
    const double seconds = OXDurationService::shared().stop(stopwatchKey(currentPlayingPosition_));
    // Each video reports once. The flag is set even when there is no id, so a later close reports
    // nothing for this video either.
    if (auto id = videoIdAt(currentPlayingPosition_); id && !currentReported_)
        trackVideoPlayed(*id, seconds, player_ ? player_->currentPlaybackTime() : 0);
    currentReported_ = true;
    hideLoadingOverlay();

    auto reason = notification.userInfo.find(media::kMoviePlayerPlaybackDidFinishReasonKey);
    // A missing reason becomes -1, which matches neither branch, so only the stopwatch and the
    // report run.
    const auto value = reason == notification.userInfo.end() ? -1 : reason->second.intValue();
    if (value == static_cast<std::int64_t>(media::MovieFinishReason::PlaybackError)) {
        auto error = notification.userInfo.find(media::kMoviePlayerErrorKey);
        auto object = error == notification.userInfo.end() ? nullptr : error->second.objectAs<media::MovieError>();
        const std::string description = object ? object->localizedDescription() : "The video could not be played.";
        // After this handler has returned.
        auto weakSelf = this->weakSelf<VideoPlayerViewController>();
        // The alert is deferred past this handler and shown only if the screen still exists and is
        // still observing the player, so a screen that is closing shows no error.
        foundation::performAfterDelay(0, [weakSelf, description] {
            if (auto self = weakSelf.lock(); self && self->isObservingPlayer())
                self->displayError(description);
        });
    } else if (value == static_cast<std::int64_t>(media::MovieFinishReason::PlaybackEnded)) {
        tappedNextTrack(nullptr);
    }
}

void VideoPlayerViewController::trackVideoPlayed(std::int64_t id, double duration, double endPosition) const
{
    foundation::Dictionary properties;
    properties[kOXPropertyId] = foundation::Value(std::to_string(id));
    properties[kOXPropertyDuration] = foundation::Value(duration);
    // The start position is always reported as 0, and the end position is the playback time at
    // finish.
    properties[kOXPropertyStartPos] = foundation::Value(static_cast<std::int64_t>(0));
    properties[kOXPropertyEndPos] = foundation::Value(endPosition);
    OXAnalyticsService::shared().track(kOXEventVideoPlayed, properties);
}

void VideoPlayerViewController::displayError(const std::string& description)
{
    auto alert = ui::AlertView::make(std::string("Error"), description);
    alert->addButton("OK", ui::AlertView::ButtonKind::Default);
    alert->show();
    // Only weak references are kept. Expired ones are pruned before adding, so the list does not
    // grow with alerts that have already closed. closeOwnLayers dismisses those still open.
    std::erase_if(alerts_, [](const std::weak_ptr<ui::AlertView>& a) { return a.expired(); });
    alerts_.push_back(alert);
}

// --- time left ---

std::string VideoPlayerViewController::timeLeftText(double duration, double current)
{
    double left = duration - current;
    // Written as !(left > 0) so that both negative values and NaN become 0. Example: duration 200,
    // current 74.5 gives 125.5 left, that is 2 minutes and int(5.5) = 5 seconds, or "02:05".
    if (!(left > 0))
        left = 0;
    const int minutes = static_cast<int>(std::floor(left / 60));
    const int seconds = static_cast<int>(left - 60.0 * minutes);
    return foundation::format("%02d:%02d", minutes, seconds);
}

void VideoPlayerViewController::updateTimeLeft()
{
    if (!player_)
        return;
    const double current = player_->currentPlaybackTime();
    lblTimeToPlay_->setText(timeLeftText(player_->duration(), current));
    slider_->setValue(current);
}

void VideoPlayerViewController::startTimeLeftTimer()
{
    // At most one timer exists. It repeats every second and holds the screen weakly, and
    // stopTimeLeftTimer must run before a new one can start.
    if (timer_)
        return;
    auto weakSelf = this->weakSelf<VideoPlayerViewController>();
    timer_ = foundation::Timer::scheduled(1.0, true, [weakSelf](foundation::Timer&) {
        if (auto self = weakSelf.lock())
            self->updateTimeLeft();
    });
}

void VideoPlayerViewController::stopTimeLeftTimer()
{
    if (timer_)
        timer_->invalidate();
    timer_ = nullptr;
}

// --- changing the video ---

void VideoPlayerViewController::changeVideoTrack(int index)
{
    auto url = videoURLAt(index);
    // Callers must already have set currentPlayingPosition_; this method changes only the player
    // and the bars.
    if (!url || !player_)
        return;
    stopTimeLeftTimer();
    slider_->setValue(0);
    lblTimeToPlay_->setText("--:--");
    lblVideoTitle_->setText(titleFor(index));
    // The new video has not been reported yet, so its finish or the screen's close may report it.
    currentReported_ = false;
    // The same player is reused, so the observations filtered to player_ stay valid.
    player_->setContentURL(*url);
    player_->play();
    showLoadingOverlay();
}

std::shared_ptr<ui::Label> VideoPlayerViewController::glyphLabel(int tag)
{
    // Returns null when the view found by the tag is not a label.
    return std::dynamic_pointer_cast<ui::Label>(view()->viewWithTag(tag));
}

void VideoPlayerViewController::resetPressState(ui::Button& sender)
{
    if (auto label = glyphLabel(sender.tag()))
        label->setTextColor(kPressedGlyph);
}

void VideoPlayerViewController::tappedPrevTrack(ui::Button* sender)
{
    if (sender)
        if (auto label = glyphLabel(sender->tag()))
            label->setTextColor(ui::Color::white());
    // The nearest sequence before this one that has a video.
    for (int i = currentPlayingPosition_ - 1; i >= 0; --i) {
        // videoURLAt applies the same present-and-non-empty test as nextPlayableIndex, so both
        // directions skip the same sequences.
        if (videoURLAt(i)) {
            currentPlayingPosition_ = i;
            changeVideoTrack(i);
            break;
        }
    }
    // The stopwatch starts again for the current position whether or not the position changed.
    startStopwatch();
}

void VideoPlayerViewController::tappedNextTrack(ui::Button* sender)
{
    if (sender)
        if (auto label = glyphLabel(sender->tag()))
            label->setTextColor(ui::Color::white());
    auto next = selectedClass_ ? nextPlayableIndex(*selectedClass_, currentPlayingPosition_ + 1) : std::nullopt;
    if (next) {
        currentPlayingPosition_ = *next;
        changeVideoTrack(*next);
    } else {
        // With no later video, the screen closes. This is also how the end of the last video
        // closes it, through playbackDidFinish.
        pop(nullptr);
    }
    startStopwatch();
}

void VideoPlayerViewController::tappedPlayPause(ui::Button* sender)
{
    if (sender)
        if (auto label = glyphLabel(sender->tag()))
            label->setTextColor(ui::Color::white());
    if (!player_)
        return;
    // Any state other than Playing, including paused and stopped, resumes playback, and the glyph
    // is swapped to match.
    if (player_->playbackState() == media::MoviePlaybackState::Playing) {
        player_->pause();
        lblPlayImage_->setText("E");
    } else {
        player_->play();
        lblPlayImage_->setText("H");
    }
}

void VideoPlayerViewController::pop(ui::Button* sender)
{
    hideLoadingOverlay();
    if (sender)
        if (auto label = glyphLabel(sender->tag()))
            label->setTextColor(ui::Color::white());
    // The screen is dismissed only while it is presented and not already leaving, so a close tap
    // and an end-of-video close together dismiss once.
    if (presentingViewController() && !isBeingDismissed())
        dismissViewController(true);
}

void VideoPlayerViewController::sliderValueChanged()
{
    if (player_)
        player_->setCurrentPlaybackTime(slider_->value());
}

// --- the bars ---

void VideoPlayerViewController::toggleMenus()
{
    // Any value other than 1 counts as hidden, so the first tap hides when the bars start marked
    // as shown and shows otherwise.
    if (controllShowing_ == 1) {
        setVisibilityOfMenus(false);
        controllShowing_ = 0;
    } else {
        setVisibilityOfMenus(true);
        controllShowing_ = 1;
    }
}

void VideoPlayerViewController::setVisibilityOfMenus(bool hidden)
{
    auto title = std::dynamic_pointer_cast<ui::View>(view()->viewWithTag(kTitleBarTag));
    auto controls = std::dynamic_pointer_cast<ui::View>(view()->viewWithTag(kControlBarTag));
    if (!title || !controls)
        return;
    // The moves are relative. Hiding moves the title bar 35 one way and the control bar 50 the
    // other, and showing reverses both, so calls must alternate as toggleMenus makes them. Because
    // the bars are turned, these x shifts move them across the picture's top and bottom edges.
    const double titleShift = hidden ? 35 : -35;
    const double controlShift = hidden ? -50 : 50;
    // The animation starts after 0.2 s, runs for 0.3 s, and starts from the current state, so a
    // quick second tap turns a slide that is already running.
    ui::View::animate(0.3, 0.2, ui::AnimationOptions{.beginFromCurrentState = true}, [title, controls, titleShift,
                                                                                      controlShift] {
        moveFrame(*title, titleShift, 0);
        moveFrame(*controls, controlShift, 0);
    });
}

// --- the overlay ---

void VideoPlayerViewController::showLoadingOverlay()
{
    const bool tall = ZVAppDelegate::getDevice()->is_iphone5();
    const double s = ZVAppDelegate::getDevice()->screen_height();
    // The overlay is built once and reused. Its frame depends on screen height and system version,
    // with a taller, shifted frame on taller screens.
    if (!loadingView_) {
        const double h = view()->bounds().height;
        ui::Rect frame{-80, 80, h, 320};
        if (tall)
            frame = modernSystem() ? ui::Rect{-125, 125, h, 270} : ui::Rect{-105, 120, h, 270};
        loadingView_ = ui::create<ui::View>(frame);
        loadingView_->setBackgroundColor(std::nullopt);
        // The controls under it stay in reach while the stream loads.
        loadingView_->setUserInteractionEnabled(false);
        auto spinner = ui::create<ui::ImageView>();
        if (auto image = ui::Image::imageNamed("loading-light.png")) {
            spinner->setImage(image);
            spinner->setFrame({s * 0.5 - 5, 140, image->size().width, image->size().height});
        }
        zvpage::spin(*spinner);
        loadingView_->addSubview(spinner);
        auto label = ui::create<ui::Label>({-5, 160, s + 20, 20});
        label->setText("Buffering");
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::named("HelveticaNeue-Light", 16));
        label->setTextColor(ui::Color::white());
        label->setBackgroundColor(ui::Color::clear());
        loadingView_->addSubview(label);
    }
    if (auto window = appWindow()) {
        // The overlay is re-added to the window and brought to the front each time, so a repeated
        // show also lifts it above anything added since.
        window->addSubview(loadingView_);
        window->bringSubviewToFront(loadingView_);
    }
    // The overlay gets the same quarter turn as the movie, so its text reads along the landscape
    // picture.
    loadingView_->setTransform(ui::Transform::rotation(M_PI / 2));
}

void VideoPlayerViewController::raiseLoadingOverlay()
{
    if (!loadingView_)
        return;
    // Does nothing when the overlay is not in a window, for example after hideLoadingOverlay.
    if (auto parent = loadingView_->superview())
        parent->bringSubviewToFront(loadingView_);
}

void VideoPlayerViewController::closeOwnLayers()
{
    for (const auto& weak : alerts_)
        if (auto alert = weak.lock())
            alert->dismiss(false);
    alerts_.clear();
    if (routeView_)
        routeView_->dismissRouteList();
}

void VideoPlayerViewController::turnBack()
{
    // The weak pointer is cleared after use, so repeated calls turn a window back only once.
    if (auto window = turnedWindow_.lock())
        window->setShownTurned(false);
    turnedWindow_.reset();
}

std::shared_ptr<ui::Window> VideoPlayerViewController::shownWindow()
{
    // Prefers the window that actually holds the loaded view; before loading, or when the view is
    // not in a window, falls back to the app's window.
    if (isViewLoaded())
        if (auto window = view()->window())
            return window;
    return appWindow();
}

void VideoPlayerViewController::hideLoadingOverlay()
{
    if (loadingView_)
        loadingView_->removeFromSuperview();
}

// --- screen life ---

void VideoPlayerViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    ui::Application::shared().setStatusBarHidden(true, true);
    // Music is only paused here; playAtPosition has already stopped and hidden it when a video was
    // found.
    zvmusic::pauseIfPlaying();
}

void VideoPlayerViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    OXAnalyticsService::shared().track(kOXEventClassWatch);
    // playAtPosition found nothing to stream, so the screen closes itself as soon as it has
    // appeared.
    if (nothingToPlay_) {
        pop(nullptr);
        return;
    }
    // The picture lies sideways in the portrait screen: the window turns to
    // landscape to show it upright, and the overlay stays above the screen.
    if (auto window = shownWindow()) {
        window->setShownTurned(true);
        // The window is remembered so that turnBack can undo exactly this turn later.
        turnedWindow_ = window;
    }
    raiseLoadingOverlay();
}

void VideoPlayerViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // Its alerts and lists close with it, before the window turns back.
    closeOwnLayers();
    turnBack();
    // Nothing the player says from now on may act on a closing screen: the
    // finish that stopping posts included.
    endObservations();
    stopTimeLeftTimer();
    if (player_) {
        // The video being watched when the screen closes, unless its finish
        // already reported it.
        if (auto id = videoIdAt(currentPlayingPosition_); id && !currentReported_) {
            // Both the duration and the end position are the current playback time.
            const double now = player_->currentPlaybackTime();
            trackVideoPlayed(*id, now, now);
            currentReported_ = true;
        }
        player_->stop();
    }
    ui::Application::shared().setStatusBarHidden(false, true);
}

void VideoPlayerViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // The overlay is removed again after the screen has gone, in case something showed it during
    // the dismissal.
    hideLoadingOverlay();
}
