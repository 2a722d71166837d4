/*
 * Watches a hidden volume view's route button to decide whether an audio route can be chosen, and
 * builds route buttons that follow that answer. defaultDetector hands out one shared detector.
 * startMonitoring finds the button and subscribes to alpha changes. observeAlpha turns each change
 * into the shared flag and posts kAirPlayAvailabilityChanged only when the flag flips. Each
 * RouteView listens for that notification from its own detector and for its own button's alpha,
 * and recomputes its visibility in refresh.
 */
#include "content/playback/AirPlayDetector.h"

#include "platform/foundation/Constructed.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <mutex>

namespace {

// A route button that keeps itself out of sight, and out of reach of
// touches, while no route can be chosen.
class RouteView : public media::VolumeView {
public:
    // Both observers hold the view only weakly, so neither keeps it alive. The notification is
    // filtered to this detector as sender. The closing refresh sets the first state, because no
    // notification may arrive for a long time.
    void follow(const std::shared_ptr<AirPlayDetector>& detector)
    {
        detector_ = detector;
        std::weak_ptr<RouteView> weak = weakSelf<RouteView>();
        addAlphaObserver([weak](ui::Button&, double) {
            if (auto self = weak.lock())
                self->refresh();
        });
        availabilityToken_ = foundation::NotificationCenter::defaultCenter().observe(
            kAirPlayAvailabilityChanged,
            [weak](const foundation::Notification&) {
                if (auto self = weak.lock())
                    self->refresh();
            },
            detector.get());
        refresh();
    }

    void refresh()
    {
        auto detector = detector_.lock();
        // All four conditions must hold, and a detector that no longer exists counts as no route.
        // Alpha is compared as a float to exactly 1.0, so a button mid-fade, for example at 0.5,
        // keeps the view hidden and untouchable.
        const bool shows = detector && detector->isAirPlayAvailable() && routeButton()
                           && static_cast<float>(routeButton()->alpha()) == 1.0f;
        setHidden(!shows);
        setUserInteractionEnabled(shows);
    }

protected:
    RouteView() = default;

private:
    std::weak_ptr<AirPlayDetector> detector_;
    std::shared_ptr<foundation::ObserverToken> availabilityToken_;
};

} // namespace

std::shared_ptr<AirPlayDetector> AirPlayDetector::defaultDetector()
{
    // The detector is created lazily under the lock on the first call. Every later call returns
    // the same instance, which the static keeps for the rest of the run.
    static std::mutex mutex;
    static std::shared_ptr<AirPlayDetector> detector;
    std::lock_guard lock(mutex);
    if (!detector)
        detector = foundation::construct<AirPlayDetector>();
    return detector;
}

void AirPlayDetector::startMonitoring(const std::shared_ptr<ui::View>& view)
{
    // The flag starts false and turns true as soon as any button is found, before any alpha is
    // seen. Without a `view`, the volume view is built but sits in no hierarchy.
    isAirPlayAvailable_ = false;
    volumeButton_ = ui::create<media::VolumeView>({-1000, -1000, 100, 100});
    volumeButton_->setShowsVolumeSlider(false);
    volumeButton_->setShowsRouteButton(true);
    if (view)
        view->addSubview(volumeButton_);
    for (const auto& subview : volumeButton_->subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(subview);
        if (!button)
            continue;
        airplayButton_ = button;
        std::weak_ptr<AirPlayDetector> weak = weakSelf<AirPlayDetector>();
        volumeButton_->addAlphaObserver([weak](ui::Button& observed, double alpha) {
            if (auto self = weak.lock())
                self->observeAlpha(observed, alpha);
        });
        isAirPlayAvailable_ = true;
    }
}

void AirPlayDetector::observeAlpha(ui::Button&, double alpha)
{
    const bool available = static_cast<float>(alpha) == 1.0f;
    // A repeated alpha with the same meaning posts nothing, so listeners see only flips.
    if (available == isAirPlayAvailable_)
        return;
    isAirPlayAvailable_ = available;
    foundation::NotificationCenter::defaultCenter().post(kAirPlayAvailabilityChanged, sharedSelf<AirPlayDetector>());
}

std::shared_ptr<media::VolumeView> AirPlayDetector::makeRouteView(const ui::Rect& frame, double glyphSize)
{
    auto view = ui::create<RouteView>(frame);
    // Each button subview is restyled before the view is sized to fit, so the view's size follows
    // the glyph.
    for (const auto& subview : view->subviews()) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(subview)) {
            button->setTitle(std::string("D"));
            button->titleLabel()->setFont(ui::Font::named("Zelvo", glyphSize));
            button->sizeToFit();
        }
    }
    view->setFrame(frame);
    view->setShowsVolumeSlider(false);
    view->sizeToFit();
    // The view is wired to the detector last, so the first refresh sees the finished button.
    view->follow(sharedSelf<AirPlayDetector>());
    return view;
}
