#pragma once

#include "platform/ui/Geometry.h"

#include <optional>

namespace ui {

// How large the desktop window shows the app, and where its points land in
// the window's pixels. Pure arithmetic, so the host's choices can be tested
// without a display.

// Window size units (the display's screen coordinates) per point for content
// of `content` points on a display whose usable area (without panels and
// docks) is `usable` and whose density is `dpi` pixels per inch (0 when
// unknown). About 1.5 per point on an ordinary 96 dpi display, more on a
// denser one, and never so large that the window and its title bar leave the
// usable area; rounded down to a twentieth.
double chooseWindowScale(Size content, Size usable, double dpi);

// A window scale the user asked for ("1.25"): a number from 0.5 to 4, else
// nothing.
std::optional<double> parseWindowScale(const char* text);

// The content drawn as large as fits `area` (the window's pixels) with its
// proportions kept, centred, the rest left as bars: `frame` in pixels, and
// `scale` pixels per point.
struct ContentFit {
    double scale = 0;
    Rect frame;

    // The point of the content under a pixel of the area; outside the frame
    // it lies outside the content's bounds.
    Point pointAt(Point pixel) const;
};
ContentFit fitContent(Size content, Size area);

} // namespace ui
