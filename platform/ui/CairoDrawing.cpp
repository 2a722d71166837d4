/*
 * Cairo helpers shared by the canvas and the image code: colour and path setup, the device scale
 * of the current matrix, image drawing that splits stretchable images into nine slices, and a CPU
 * blur of ARGB32 surfaces. drawImage runs capSplit once per axis to map source pixels onto
 * destination points and paints each piece with drawSlice. blurSurface copies the pixels into a
 * packed vector, runs a horizontal and a vertical boxPass per radius, and returns a new surface
 * that the caller must destroy.
 */
#include "platform/ui/CairoDrawing.h"

#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ui::cairo_support {

void setSourceColor(cairo_t* cr, const Color& color)
{
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
}

void roundedRectPath(cairo_t* cr, const Rect& rect, double radius)
{
    // The radius is limited to half the shorter side so opposite arcs never overlap: 100x30 with
    // radius 20 uses 15, giving fully round ends.
    double r = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        return;
    }
    cairo_new_sub_path(cr);
    // Four arcs clockwise in cairo's y-down space, starting at the top-right corner; cairo joins
    // each arc to the previous one with a line.
    cairo_arc(cr, rect.maxX() - r, rect.y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, rect.maxX() - r, rect.maxY() - r, r, 0, M_PI / 2);
    cairo_arc(cr, rect.x + r, rect.maxY() - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, rect.x + r, rect.y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void topRoundedRectPath(cairo_t* cr, const Rect& rect, double radius)
{
    // With square bottom corners the radius may reach the full height, but only half the width.
    double r = std::clamp(radius, 0.0, std::min(rect.width / 2, rect.height));
    cairo_new_sub_path(cr);
    cairo_arc(cr, rect.maxX() - r, rect.y + r, r, -M_PI / 2, 0);
    cairo_line_to(cr, rect.maxX(), rect.maxY());
    cairo_line_to(cr, rect.x, rect.maxY());
    cairo_arc(cr, rect.x + r, rect.y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

double deviceScale(cairo_t* cr)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Square root of the absolute determinant, the geometric mean of the axis scales: scale(2, 2)
    // gives 2, scale(2, 3) about 2.45.
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

namespace {

// One region of a surface (in pixels) stretched into a rectangle (in points).
void drawSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, const Rect& dest,
               double alpha)
{
    if (sw <= 0 || sh <= 0 || dest.width <= 0 || dest.height <= 0)
        return;
    // A view onto the part of the image being drawn, so its edges are the slice's edges.
    cairo_surface_t* region = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
    cairo_save(cr);
    cairo_rectangle(cr, dest.x, dest.y, dest.width, dest.height);
    // The clip keeps the scaled slice inside its destination when filtering spreads past the edge.
    cairo_clip(cr);
    cairo_translate(cr, dest.x, dest.y);
    cairo_scale(cr, dest.width / sw, dest.height / sh);
    cairo_set_source_surface(cr, region, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Padding repeats the slice's edge pixels, so filtering at slice borders does not fade to
    // transparent and show seams.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(region);
}

// Splits [0, pixels] at the caps and [from, from + length] to match; caps
// shrink together when the destination is smaller than both.
void capSplit(double pixels, double scale, double capPoints, double from, double length, double src[4], double dst[4])
{
    // The leading cap in pixels, rounded and clamped to the image. The trailing cap is what
    // remains after the lead and one point of stretchable middle. Example at scale 1, 21 pixels,
    // cap 10: src 0, 10, 11, 21; into 100 points, dst x, x+10, x+90, x+100. Into 10 points the
    // caps shrink by half and the middle has zero width, so drawSlice skips it. A cap of 0
    // stretches the whole image.
    double lead = std::clamp(std::round(capPoints * scale), 0.0, pixels);
    double trail = capPoints > 0 ? std::max(0.0, pixels - lead - scale) : 0;
    double leadPts = lead / scale, trailPts = trail / scale;
    double shrink = leadPts + trailPts > length && leadPts + trailPts > 0 ? length / (leadPts + trailPts) : 1;
    src[0] = 0, src[1] = lead, src[2] = pixels - trail, src[3] = pixels;
    dst[0] = from, dst[1] = from + leadPts * shrink, dst[2] = from + length - trailPts * shrink, dst[3] = from + length;
}

// Box blur of premultiplied ARGB words along rows or columns, edges clamped.
void boxPass(std::vector<std::uint32_t>& pixels, int width, int height, int radius, bool horizontal)
{
    // A radius of 0 leaves the pixels unchanged.
    if (radius <= 0)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        std::uint32_t* base = pixels.data() + (horizontal ? std::size_t(l) * width : std::size_t(l));
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = base[std::size_t(i) * step];
        // Indices outside the line repeat its end pixels.
        auto at = [&](int i) { return line[std::size_t(std::clamp(i, 0, length - 1))]; };
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            std::uint32_t p = at(i);
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (8 * c)) & 0xff;
        }
        for (int i = 0; i < length; ++i) {
            std::uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |= ((sum[c] + window / 2) / window) << (8 * c);
            base[std::size_t(i) * step] = out;
            std::uint32_t add = at(i + radius + 1), remove = at(i - radius);
            for (int c = 0; c < 4; ++c)
                sum[c] += ((add >> (8 * c)) & 0xff) - ((remove >> (8 * c)) & 0xff);
        }
    }
}

} // namespace

void drawImage(cairo_t* cr, const Image& image, const Rect& rect, double alpha)
{
    const auto& backing = image.backing();
    // Without decoded pixels, or with an empty rectangle or zero alpha, nothing is drawn.
    if (!backing || rect.isEmpty() || alpha <= 0)
        return;
    const double pw = backing->width(), ph = backing->height();
    if (!image.isStretchable()) {
        // Non-stretchable images are scaled as a whole.
        drawSlice(cr, backing->surface, 0, 0, pw, ph, rect, alpha);
        return;
    }
    double sx[4], dx[4], sy[4], dy[4];
    capSplit(pw, image.scale(), image.leftCapWidth(), rect.x, rect.width, sx, dx);
    capSplit(ph, image.scale(), image.topCapHeight(), rect.y, rect.height, sy, dy);
    // Nine slices: corners keep their size, edges stretch along one axis, the centre along both.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            drawSlice(cr, backing->surface, sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row],
                      {dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]}, alpha);
}

cairo_surface_t* blurSurface(cairo_surface_t* source, double radiusPixels, int passes)
{
    // Flushing makes the surface's memory current before it is read.
    cairo_surface_flush(source);
    const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
    const int stride = cairo_image_surface_get_stride(source);
    // Empty surfaces or formats other than ARGB32 give null.
    if (width <= 0 || height <= 0 || cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(source);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[std::size_t(y) * width], data + std::size_t(y) * stride, std::size_t(width) * 4);

    // Box widths whose repeated passes approximate a Gaussian of this deviation.
    std::vector<int> radii;
    double sigma = std::max(0.0, radiusPixels);
    if (passes <= 1) {
        radii.push_back(static_cast<int>(std::lround(sigma)));
    } else if (sigma > 0) {
        // Picks odd box widths whose repeated passes match the variance of the Gaussian. For sigma
        // 8 and 3 passes, ideal is about 16.03, lower is 15, upper 17, m is 1.5, rounded to 2, so
        // the widths are 15, 15 and 17 and the radii 7, 7 and 8.
        double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
        int lower = static_cast<int>(std::floor(ideal));
        if (lower % 2 == 0)
            --lower;
        int upper = lower + 2;
        double m = (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4);
        int smaller = static_cast<int>(std::lround(m));
        for (int i = 0; i < passes; ++i)
            radii.push_back(((i < smaller ? lower : upper) - 1) / 2);
    }
    // Each radius blurs rows and then columns; with sigma 0 and several passes the list is empty
    // and the copy is unchanged.
    for (int r : radii) {
        boxPass(pixels, width, height, r, true);
        boxPass(pixels, width, height, r, false);
    }

    cairo_surface_t* result = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(result) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(result);
        return nullptr;
    }
    // Flush before writing the data directly, then mark_dirty afterwards so cairo picks up the new
    // pixels.
    cairo_surface_flush(result);
    unsigned char* out = cairo_image_surface_get_data(result);
    const int outStride = cairo_image_surface_get_stride(result);
    for (int y = 0; y < height; ++y)
        std::memcpy(out + std::size_t(y) * outStride, &pixels[std::size_t(y) * width], std::size_t(width) * 4);
    cairo_surface_mark_dirty(result);
    return result;
}

} // namespace ui::cairo_support
