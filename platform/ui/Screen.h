#pragma once

#include "platform/ui/Geometry.h"

namespace ui {

// The main screen: 320 points wide, 568 (4-inch) or 480 (3.5-inch) points high
// by a setting ($ZELVO_SCREEN_HEIGHT or `setHeight`); drawn at scale 2.
class Screen {
public:
    static Screen& main();
    Rect bounds() const { return {0, 0, 320, height_}; }
    double scale() const { return 2.0; }
    void setHeight(double height) { height_ = height; }

private:
    Screen();
    double height_ = 568;
};

} // namespace ui
