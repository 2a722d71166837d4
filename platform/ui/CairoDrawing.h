#pragma once

// Inside the ui library only: the cairo and pango side of images, text and
// canvases. Headers other code includes never include this one.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace ui {

class Image;
class TextLayout;

// The decoded pixels of an image: a premultiplied ARGB32 surface.
struct ImageBacking {
    explicit ImageBacking(cairo_surface_t* s) : surface(s) {}
    ~ImageBacking() { cairo_surface_destroy(surface); }
    ImageBacking(const ImageBacking&) = delete;
    ImageBacking& operator=(const ImageBacking&) = delete;

    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }

    cairo_surface_t* surface;
};

namespace cairo_support {

void setSourceColor(cairo_t* cr, const Color& color);
// The outline of a rectangle with rounded corners (a radius of 0 gives a plain one).
void roundedRectPath(cairo_t* cr, const Rect& rect, double radius);
// Only the two top corners rounded.
void topRoundedRectPath(cairo_t* cr, const Rect& rect, double radius);
// Pixels per point under the current transform.
double deviceScale(cairo_t* cr);

// The image stretched into the rectangle; stretchable images keep their caps.
void drawImage(cairo_t* cr, const Image& image, const Rect& rect, double alpha);
// Laid-out text with its top-left corner at the point.
void drawText(cairo_t* cr, const TextLayout& layout, Point origin);

// The pango context every layout of this thread is made in: 72 dpi (one
// point is one unit), unhinted metrics, unrounded glyph positions, and the
// renderer of our icon glyphs.
PangoContext* pangoContext();

// A blurred copy of an ARGB32 surface: three box passes approximate a
// Gaussian of the given standard deviation; `passes` = 1 is a plain box.
cairo_surface_t* blurSurface(cairo_surface_t* source, double radiusPixels, int passes);

} // namespace cairo_support

} // namespace ui
