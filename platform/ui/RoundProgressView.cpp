/*
 * Keeps a clamped progress value and draws it either as a ring with an arc or as an outlined pill
 * holding a fill. It reuses ProgressView's static clamp, easing and redraw timer with its own
 * value, start value and start time, so its slides behave the same way. draw reads
 * presentationProgress on each frame.
 */
#include "platform/ui/RoundProgressView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CairoCanvas.h"
#include "platform/ui/ProgressView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

RoundProgressView::RoundProgressView()
    : trackTint_(Color::rgb255(128, 128, 128)), progressTint_(Color::rgb255(170, 170, 170))
{
}

RoundProgressView::~RoundProgressView() = default;

void RoundProgressView::setProgress(double progress)
{
    // Plain setProgress never animates here, unlike ProgressView, which has no setting for it.
    setProgress(progress, false);
}

void RoundProgressView::setProgress(double progress, bool animated)
{
    double value = ProgressView::clampProgress(progress);
    if (animated && View::areAnimationsEnabled()) {
        // Starting from the shown value lets a new change pick up in the middle of a slide.
        animatedFrom_ = presentationProgress();
        animationStart_ = foundation::RunLoop::main().now();
        ProgressView::keepRedrawingDuringSlide();
    } else {
        animationStart_ = -1;
    }
    progress_ = value;
}

double RoundProgressView::presentationProgress() const
{
    return ProgressView::slide(animatedFrom_, progress_, animationStart_);
}

namespace {

// An arc of a circle, clockwise from the top, `fraction` of the way round.
void strokeArc(Canvas& canvas, Point center, double radius, double fraction, double lineWidth, const Color& color)
{
    const double start = -std::numbers::pi / 2;
    const double end = start + 2 * std::numbers::pi * fraction;
    // On a Cairo canvas the arc is stroked natively with butt caps, so its ends are cut square at
    // the exact angles. save/restore keeps the path, source and width out of the canvas's state.
    if (auto* cairoCanvas = dynamic_cast<CairoCanvas*>(&canvas)) {
        auto* cr = static_cast<cairo_t*>(cairoCanvas->nativeContext());
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_arc(cr, center.x, center.y, radius, start, end);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    // Other canvases: short straight segments.
    int segments = std::max(1, static_cast<int>(std::ceil(fraction * 90)));
    Point previous{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
    for (int i = 1; i <= segments; ++i) {
        double angle = start + (end - start) * i / segments;
        Point next{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
        canvas.drawLine(previous, next, lineWidth, color);
        previous = next;
    }
}

} // namespace

void RoundProgressView::draw(Canvas& canvas, const Rect& rect)
{
    Rect b = bounds();
    double progress = presentationProgress();
    if (shape_ == Shape::Ring) {
        // Subtracting the line width keeps the centred stroke inside the bounds: 40×30 bounds with
        // width 3 give a 27-point circle.
        double diameter = std::min(b.width, b.height) - lineWidth_;
        if (diameter <= 0)
            return;
        Rect circle{b.midX() - diameter / 2, b.midY() - diameter / 2, diameter, diameter};
        canvas.strokeEllipse(circle, lineWidth_, trackTint_);
        // Complete progress covers the whole track as an ellipse; anything between 0 and 1 draws
        // the arc from the top.
        if (progress >= 1)
            canvas.strokeEllipse(circle, lineWidth_, progressTint_);
        else if (progress > 0)
            strokeArc(canvas, b.center(), diameter / 2, progress, lineWidth_, progressTint_);
        return;
    }
    // Bar: the outline inside the bounds, the fill inside the outline.
    Rect outline = b.insetBy(lineWidth_ / 2, lineWidth_ / 2);
    if (outline.isEmpty())
        return;
    if (lineWidth_ > 0)
        canvas.strokeRoundedRect(outline, outline.height / 2, lineWidth_, trackTint_);
    // The fill sits inside the whole stroke plus the spacing: width 3 with spacing 1 insets each
    // side by 4.
    Rect inner = b.insetBy(lineWidth_ + innerSpacing_, lineWidth_ + innerSpacing_);
    if (inner.isEmpty() || progress <= 0)
        return;
    double radius = inner.height / 2;
    // The fill is at least as long as it is high, so it stays a pill with round ends. An inner
    // 100×6 at progress 0.02 gives 6 rather than 2, and the width is then capped at the inner
    // width.
    Rect fill{inner.x, inner.y, std::max(inner.height, inner.width * progress), inner.height};
    fill.width = std::min(fill.width, inner.width);
    canvas.fillRoundedRect(fill, radius, progressTint_);
}

} // namespace ui
