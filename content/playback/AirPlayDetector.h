#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/SharedSelf.h"

#include <memory>

namespace media {
class VolumeView;
}
namespace ui {
class Button;
class View;
} // namespace ui

inline constexpr const char* kAirPlayAvailabilityChanged = "AirPlayAvailabilityChanged";

// Tells the players whether to show a route button: a volume view showing
// only its route button is put out of sight into the view it is given; the
// answer is YES while that button exists and, from its first alpha change
// on, exactly while the button is fully opaque (alpha 1.0). Each change of
// the answer after `startMonitoring` posts "AirPlayAvailabilityChanged"
// with the detector as object. One detector for the run; main thread.
class AirPlayDetector : public foundation::Object, public foundation::SharedSelf<AirPlayDetector> {
public:
    static std::shared_ptr<AirPlayDetector> defaultDetector();

    // (Re)starts detection with a new volume view at (-1000, -1000, 100, 100)
    // in `view` (the players give the application window). Earlier volume
    // views stay where they were and keep reporting.
    void startMonitoring(const std::shared_ptr<ui::View>& view);
    bool isAirPlayAvailable() const { return isAirPlayAvailable_; }
    const std::shared_ptr<media::VolumeView>& volumeButton() const { return volumeButton_; }
    const std::shared_ptr<ui::Button>& airplayButton() const { return airplayButton_; }

    // The observation of an observed button's alpha.
    void observeAlpha(ui::Button& button, double alpha);

protected:
    AirPlayDetector() = default;

private:
    bool isAirPlayAvailable_ = false;
    std::shared_ptr<media::VolumeView> volumeButton_;
    std::shared_ptr<ui::Button> airplayButton_;
};
