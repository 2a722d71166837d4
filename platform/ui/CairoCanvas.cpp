/*
 * Implements the canvas interface over a cairo context: either one it creates on its own ARGB32
 * bitmap, scaled so callers draw in points, or one borrowed from a caller. Most drawing methods
 * clear the current path, build one shape, set the colour as the source and fill or stroke it, so
 * no leftover path reaches the next call. Transparency groups nest as a stack: each
 * beginTransparency pushes a cairo group and its alpha, and endTransparency composites the most
 * recent one. Shadows are drawn into a separate pixel-resolution bitmap, blurred with the
 * cairo_support helpers and used as a mask. Only a canvas that owns its bitmap can read pixels
 * back.
 */
#include "platform/ui/CairoCanvas.h"

#include "platform/ui/CairoDrawing.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ui {

struct CairoCanvas::Impl {
    cairo_surface_t* surface = nullptr;   // owned, when the canvas has its own bitmap
    cairo_t* cr = nullptr;
    // Set only by the sized constructor; a wrapped context is never destroyed by this canvas.
    bool ownsContext = false;
    // The alpha of each open transparency group, innermost last, consumed by endTransparency.
    std::vector<double> transparencies;

    ~Impl()
    {
        // The context is released before the surface it draws into.
        if (ownsContext && cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
    }
};

CairoCanvas::CairoCanvas() : impl_(std::make_unique<Impl>()) {}

CairoCanvas::CairoCanvas(Size size, double scale) : CairoCanvas()
{
    // The negated test also catches NaN, so any non-positive or NaN scale becomes 1.
    if (!(scale > 0))
        scale = 1;
    // Rounds up to whole pixels, with the tiny subtraction keeping float noise from adding a
    // pixel: 10.3 points at 2x gives 20.6, then 21 pixels, while 44 points at 2x stays 88. The
    // size is never below 1.
    int width = std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-6)));
    int height = std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-6)));
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    impl_->cr = cairo_create(impl_->surface);
    impl_->ownsContext = true;
    // From here on every coordinate is in points and cairo maps it to pixels.
    cairo_scale(impl_->cr, scale, scale);
}

std::unique_ptr<CairoCanvas> CairoCanvas::wrapping(void* cairoContext)
{
    std::unique_ptr<CairoCanvas> canvas(new CairoCanvas());
    // Surface stays null and ownsContext false, so the destructor leaves the context alone and
    // pixels() returns an empty image.
    canvas->impl_->cr = static_cast<cairo_t*>(cairoContext);
    return canvas;
}

CairoCanvas::~CairoCanvas() = default;

void CairoCanvas::save()
{
    cairo_save(impl_->cr);
}

void CairoCanvas::restore()
{
    cairo_restore(impl_->cr);
}

void CairoCanvas::translate(double dx, double dy)
{
    cairo_translate(impl_->cr, dx, dy);
}

void CairoCanvas::concat(const Transform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

void CairoCanvas::clipRect(const Rect& rect)
{
    // Clearing first makes the clip exactly this rectangle; negative sizes clamp to 0, which clips
    // everything away.
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, rect.x, rect.y, std::max(0.0, rect.width), std::max(0.0, rect.height));
    cairo_clip(impl_->cr);
}

void CairoCanvas::clipRoundedRect(const Rect& rect, double radius)
{
    cairo_new_path(impl_->cr);
    cairo_support::roundedRectPath(impl_->cr, rect, radius);
    cairo_clip(impl_->cr);
}

void CairoCanvas::clipTopRoundedRect(const Rect& rect, double radius)
{
    cairo_new_path(impl_->cr);
    cairo_support::topRoundedRectPath(impl_->cr, rect, radius);
    cairo_clip(impl_->cr);
}

void CairoCanvas::beginTransparency(double alpha)
{
    // Drawing now goes to an intermediate surface until the matching endTransparency pops it.
    cairo_push_group(impl_->cr);
    impl_->transparencies.push_back(std::clamp(alpha, 0.0, 1.0));
}

void CairoCanvas::endTransparency()
{
    // An end without a matching begin is ignored.
    if (impl_->transparencies.empty())
        return;
    double alpha = impl_->transparencies.back();
    impl_->transparencies.pop_back();
    cairo_pop_group_to_source(impl_->cr);
    // The whole group is composited once with the stored alpha, so overlapping shapes inside it do
    // not double their opacity.
    cairo_paint_with_alpha(impl_->cr, alpha);
}

void CairoCanvas::fillRect(const Rect& rect, const Color& color)
{
    // Empty rectangles and fully transparent colours draw nothing and leave the path untouched.
    if (rect.isEmpty() || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, rect.x, rect.y, rect.width, rect.height);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_fill(impl_->cr);
}

void CairoCanvas::fillRoundedRect(const Rect& rect, double radius, const Color& color)
{
    if (rect.isEmpty() || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    cairo_support::roundedRectPath(impl_->cr, rect, radius);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_fill(impl_->cr);
}

void CairoCanvas::fillTopRoundedRect(const Rect& rect, double radius, const Color& color)
{
    if (rect.isEmpty() || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    cairo_support::topRoundedRectPath(impl_->cr, rect, radius);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_fill(impl_->cr);
}

void CairoCanvas::strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color)
{
    if (lineWidth <= 0 || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    cairo_support::roundedRectPath(impl_->cr, rect, radius);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_stroke(impl_->cr);
}

namespace {
// Builds a unit circle under a temporary scale and restores the matrix before the caller sets a
// line width, so strokes keep an even width instead of being stretched with the ellipse. Zero or
// negative sizes add no path, avoiding a degenerate scale.
void ellipsePath(cairo_t* cr, const Rect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, rect.midX(), rect.midY());
    cairo_scale(cr, rect.width / 2, rect.height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}
} // namespace

void CairoCanvas::fillEllipse(const Rect& rect, const Color& color)
{
    if (rect.isEmpty() || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    ellipsePath(impl_->cr, rect);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_fill(impl_->cr);
}

void CairoCanvas::strokeEllipse(const Rect& rect, double lineWidth, const Color& color)
{
    if (rect.isEmpty() || lineWidth <= 0 || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    ellipsePath(impl_->cr, rect);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_stroke(impl_->cr);
}

void CairoCanvas::drawLine(Point from, Point to, double lineWidth, const Color& color)
{
    if (lineWidth <= 0 || color.a <= 0)
        return;
    cairo_new_path(impl_->cr);
    cairo_move_to(impl_->cr, from.x, from.y);
    cairo_line_to(impl_->cr, to.x, to.y);
    cairo_set_line_width(impl_->cr, lineWidth);
    // Butt caps end the stroke exactly at the two points.
    cairo_set_line_cap(impl_->cr, CAIRO_LINE_CAP_BUTT);
    cairo_support::setSourceColor(impl_->cr, color);
    cairo_stroke(impl_->cr);
}

void CairoCanvas::drawImage(const Image& image, const Rect& rect, double alpha)
{
    cairo_new_path(impl_->cr);
    cairo_support::drawImage(impl_->cr, image, rect, alpha);
}

void CairoCanvas::drawText(const TextLayout& layout, Point origin)
{
    cairo_new_path(impl_->cr);
    cairo_support::drawText(impl_->cr, layout, origin);
}

void CairoCanvas::drawShadow(const Rect& rect, double radius, const Color& color, double blur, Size offset)
{
    cairo_t* cr = impl_->cr;
    if (rect.isEmpty() || color.a <= 0)
        return;
    // Without blur the shadow is just the shape filled at its offset.
    if (blur <= 0) {
        fillRoundedRect(rect.offsetBy(offset.width, offset.height), radius, color);
        return;
    }
    // The shape drawn into a bitmap at device resolution with room for the
    // blur, softened (the blur radius is about two standard deviations), then
    // used as the mask of the colour.
    const double scale = std::max(cairo_support::deviceScale(cr), 0.01);
    const double sigma = blur / 2 * scale;
    // Three deviations plus two pixels leave room for the blur's tail. Example: blur 8 at scale 2
    // gives sigma 8 and margin 26, so a 100x40 point rect becomes a 252x132 pixel bitmap.
    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 2;
    const int width = static_cast<int>(std::ceil(rect.width * scale)) + 2 * margin;
    const int height = static_cast<int>(std::ceil(rect.height * scale)) + 2 * margin;
    // Bitmaps above 64 million pixels are skipped and no shadow is drawn.
    if (static_cast<long long>(width) * height > 64LL * 1000 * 1000)
        return;
    cairo_surface_t* shape = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* sc = cairo_create(shape);
    cairo_translate(sc, margin, margin);
    cairo_scale(sc, scale, scale);
    cairo_support::roundedRectPath(sc, {0, 0, rect.width, rect.height}, radius);
    // Opaque white, so only the alpha of the blurred result matters as a mask.
    cairo_set_source_rgba(sc, 1, 1, 1, 1);
    cairo_fill(sc);
    cairo_destroy(sc);
    cairo_surface_t* soft = cairo_support::blurSurface(shape, sigma, 3);
    cairo_surface_destroy(shape);
    if (!soft)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    // Places the bitmap's margin around the offset rectangle and undoes the scale, so one bitmap
    // pixel lands on one device pixel; with margin 26 at scale 2 the origin moves back 13 points.
    cairo_translate(cr, rect.x + offset.width - margin / scale, rect.y + offset.height - margin / scale);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_support::setSourceColor(cr, color);
    cairo_mask_surface(cr, soft, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(soft);
}

bool CairoCanvas::isClippedOut(const Rect& rect) const
{
    double x1, y1, x2, y2;
    // The extents are the clip's bounding box in current user coordinates, so the test is
    // conservative: true only when the rectangle lies entirely outside that box.
    cairo_clip_extents(impl_->cr, &x1, &y1, &x2, &y2);
    if (x2 <= x1 || y2 <= y1)
        return true;
    // Strict comparisons keep a rectangle that only touches the clip edge counted as visible.
    return rect.maxX() < x1 || rect.x > x2 || rect.maxY() < y1 || rect.y > y2;
}

RenderedImage CairoCanvas::pixels() const
{
    RenderedImage image;
    if (!impl_->surface)
        return image;
    // Flushing makes pending cairo drawing land in memory before the bytes are copied.
    cairo_surface_flush(impl_->surface);
    image.width = cairo_image_surface_get_width(impl_->surface);
    image.height = cairo_image_surface_get_height(impl_->surface);
    image.stride = cairo_image_surface_get_stride(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    // Copies stride times height bytes, row padding included, in cairo's premultiplied ARGB32
    // layout.
    image.pixels.assign(data, data + std::size_t(image.stride) * image.height);
    return image;
}

bool CairoCanvas::writePNG(const std::string& path) const
{
    return pixels().writePNG(path);
}

void* CairoCanvas::nativeContext() const
{
    // The context is returned without handing over ownership; a wrapped one stays the caller's.
    return impl_->cr;
}

} // namespace ui
