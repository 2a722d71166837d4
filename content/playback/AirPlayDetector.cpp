#include "content/playback/AirPlayDetector.h"

#include "platform/foundation/Constructed.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/Button.h"

#include <mutex>

std::shared_ptr<AirPlayDetector> AirPlayDetector::defaultDetector()
{
    static std::mutex mutex;
    static std::shared_ptr<AirPlayDetector> detector;
    std::lock_guard lock(mutex);
    if (!detector)
        detector = foundation::construct<AirPlayDetector>();
    return detector;
}

void AirPlayDetector::startMonitoring(const std::shared_ptr<ui::View>& view)
{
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
    if (available == isAirPlayAvailable_)
        return;
    isAirPlayAvailable_ = available;
    foundation::NotificationCenter::defaultCenter().post(kAirPlayAvailabilityChanged, sharedSelf<AirPlayDetector>());
}
