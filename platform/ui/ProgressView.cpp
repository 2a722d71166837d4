/*
 * Keeps a progress value clamped to 0..1 and draws it as a track with a fill from the left. An
 * animated setProgress records the value shown at that moment and the run loop time, and
 * presentationProgress then eases from there to the model value each time draw asks for it.
 * clampProgress, slide and keepRedrawingDuringSlide are static so that RoundProgressView can reuse
 * them.
 */
#include "platform/ui/ProgressView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace ui {

double ProgressView::clampProgress(double progress)
{
    // NaN is caught first because std::clamp passes NaN through unchanged, as every comparison
    // with it is false.
    if (std::isnan(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}

double ProgressView::slide(double from, double to, double start)
{
    // A negative start means no slide is running, so the target shows at once.
    if (start < 0)
        return to;
    double t = (foundation::RunLoop::main().now() - start) / kAnimationDuration;
    if (t >= 1)
        return to;
    // A negative elapsed time is held at 0 so the result never eases to the far side of `from`.
    t = std::max(0.0, t);
    // Quadratic ease-out: at t = 0.5 eased is 0.75, so a slide from 0 to 1 shows 0.75 halfway
    // through.
    double eased = 1 - (1 - t) * (1 - t);
    return from + (to - from) * eased;
}

void ProgressView::keepRedrawingDuringSlide()
{
    double end = foundation::RunLoop::main().now() + kAnimationDuration;
    // The repeating 1/60 s timer's block only checks the clock and invalidates the timer once the
    // slide has had its full duration. Each slide schedules a timer of its own.
    foundation::Timer::scheduled(1.0 / 60, true, [end](foundation::Timer& timer) {
        if (foundation::RunLoop::main().now() >= end)
            timer.invalidate();
    });
}

ProgressView::ProgressView()
    : progressTint_(Color::rgb255(0, 122, 255)), trackTint_(Color::rgb255(183, 183, 183))
{
}

ProgressView::~ProgressView() = default;

void ProgressView::initWithFrame(const Rect& frame)
{
    // Without a height the bar is the usual 2 points thin.
    Rect f = frame;
    if (f.height <= 0)
        f.height = 2;
    View::initWithFrame(f);
}

void ProgressView::setProgress(double progress)
{
    setProgress(progress, animatesProgress_);
}

void ProgressView::setProgress(double progress, bool animated)
{
    double value = clampProgress(progress);
    if (animated && View::areAnimationsEnabled()) {
        // The slide starts from what is shown now, so a change made during a slide carries on from
        // the fill's current place.
        animatedFrom_ = presentationProgress();
        animationStart_ = foundation::RunLoop::main().now();
        keepRedrawingDuringSlide();
    } else {
        // -1 ends any slide in flight, so the next draw shows the new value directly.
        animationStart_ = -1;
    }
    progress_ = value;
}

double ProgressView::presentationProgress() const
{
    return slide(animatedFrom_, progress_, animationStart_);
}

void ProgressView::draw(Canvas& canvas, const Rect& rect)
{
    Rect b = bounds();
    double radius = flat_ ? 0 : b.height / 2;
    double fill = b.width * presentationProgress();
    if (flat_) {
        canvas.fillRect(b, trackTint_);
        if (fill > 0)
            canvas.fillRect({b.x, b.y, fill, b.height}, progressTint_);
        return;
    }
    canvas.fillRoundedRect(b, radius, trackTint_);
    if (fill > 0) {
        canvas.save();
        canvas.clipRoundedRect(b, radius);
        // The clip keeps the fill inside the track's round ends. The radius is capped at half the
        // fill so a short fill stays valid: height 4 gives radius 2, but a fill of 3 uses 1.5.
        canvas.fillRoundedRect({b.x, b.y, fill, b.height}, std::min(radius, fill / 2), progressTint_);
        canvas.restore();
    }
}

} // namespace ui
