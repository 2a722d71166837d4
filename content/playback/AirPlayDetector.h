#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/SharedSelf.h"

#include <memory>

namespace media {
class VolumeView;
}
namespace ui {
class Button;
struct Rect;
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

    // The route button a player puts into its bar: a volume view with no
    // volume slider whose route button shows the glyph "D" of the icon font
    // at `glyphSize`, sized to fit at the origin of `frame`. It is shown, and
    // takes touches, only while a route can be chosen: this detector reports
    // one and the button itself is fully opaque; it follows both as they
    // change.
    std::shared_ptr<media::VolumeView> makeRouteView(const ui::Rect& frame, double glyphSize);

protected:
    AirPlayDetector() = default;

private:
    bool isAirPlayAvailable_ = false;
    std::shared_ptr<media::VolumeView> volumeButton_;
    std::shared_ptr<ui::Button> airplayButton_;
};
