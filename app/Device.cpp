/*
 * Both constructors run one measuring step that derives the layout metrics from a screen height
 * and scale.
 */
#include "app/Device.h"

#include "platform/ui/Screen.h"

Device::Device()
{
    auto& screen = ui::Screen::main();
    measure(screen.bounds().height, screen.scale());
}

Device::Device(double screenHeight, double screenScale) { measure(screenHeight, screenScale); }

void Device::measure(double screenHeight, double screenScale)
{
    is_iphone5_ = false;
    screen_height_ = 460;
    // Only an exact 568 matches; a height of 567 keeps 460 and 375.
    if (screenHeight == 568.0) {
        is_iphone5_ = true;
        screen_height_ = 548;
    }
    content_view_height_ = screen_height_ - 85;
    is_retina_ = screenScale == 2.0;
}
