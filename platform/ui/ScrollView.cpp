/*
 * Scrolls by moving its bounds origin, and tracks one finger either directly or, through a gesture
 * recogniser, while the touch lies over a subview. A touch starts tracking and becomes a drag once
 * it passes a threshold. The drag maps finger distance to an offset within the content range, and
 * on release the recent touch samples decide between a page snap, a decaying fling or nothing.
 * Program animations, flings and snaps share one Motion and one 60-per-second tick timer, which
 * moves the offset until the motion ends and then tells the delegate. Every offset change goes
 * through setBounds, which reports scrolls to the delegate.
 */
#include "platform/ui/ScrollView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
// Velocity left after one second of a fling (the "normal" deceleration).
constexpr double kDecelerationPerSecond = 0.135;   // 0.998 per millisecond
// Below this speed (points per second) a released drag does not fling and a
// fling comes to rest.
constexpr double kMinimumFlingSpeed = 60;
constexpr double kRestSpeed = 8;
// A page snap follows the fling's direction above this speed.
constexpr double kPageFlickSpeed = 150;
constexpr double kSnapDuration = 0.3;
// Only the last moments of a drag count for its release velocity.
constexpr double kVelocityWindow = 0.1;

double now()
{
    return foundation::RunLoop::main().now();
}

double easeInOut(double t)
{
    // Quadratic ease-in-out for program animations: t = 0.25 gives 0.125, and t = 0.75 gives 1 −
    // 0.25/2 = 0.875.
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

double easeOut(double t)
{
    // Cubic ease-out for page snaps: t = 0.5 already gives 0.875, so most of the move happens
    // early.
    return 1 - std::pow(1 - t, 3);
}

Point lerp(Point a, Point b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

} // namespace

// Feeds the window's touches of the scroll view's subtree to the drag
// tracking; it recognises (and so takes the touch from the view under the
// finger) once the touch became a drag.
class ScrollView::DragRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<DragRecognizer> create() { return foundation::construct<DragRecognizer>(); }

protected:
    DragRecognizer() = default;

    void touchesBegan(const std::vector<Touch>& touches) override
    {
        GestureRecognizer::touchesBegan(touches);
        // Only the first touch is tracked.
        if (auto scroll = scrollView(); scroll && !touches.empty())
            scroll->watchTouchBegan(touches.front());
    }
    void touchesMoved(const std::vector<Touch>& touches) override
    {
        GestureRecognizer::touchesMoved(touches);
        auto scroll = scrollView();
        if (!scroll || touches.empty())
            return;
        // The recogniser stays Possible until the touch becomes a drag, which leaves the touch
        // with the view under the finger. It then reports Began once and Changed after that.
        if (scroll->watchTouchMoved(touches.front()))
            setState(state() == State::Possible ? State::Began : State::Changed);
    }
    void touchesEnded(const std::vector<Touch>& touches) override
    {
        GestureRecognizer::touchesEnded(touches);
        auto scroll = scrollView();
        if (scroll && !touches.empty())
            scroll->watchTouchEnded(touches.front());
        // A touch that never became a drag ends the recogniser as Failed.
        if (state() == State::Began || state() == State::Changed)
            setState(State::Ended);
        else
            setState(State::Failed);
    }
    void touchesCancelled(const std::vector<Touch>& touches) override
    {
        GestureRecognizer::touchesCancelled(touches);
        if (auto scroll = scrollView(); scroll && !touches.empty())
            scroll->watchTouchCancelled(touches.front());
    }
    // A recogniser nearer the finger that won the touch leaves this one
    // without an end; the touch counts as cancelled when the next begins.
    void reset() override
    {
        GestureRecognizer::reset();
        if (auto scroll = scrollView())
            scroll->watchTouchCancelled(Touch{});
    }

    void fireAction() override {}

private:
    std::shared_ptr<ScrollView> scrollView() const { return std::dynamic_pointer_cast<ScrollView>(view()); }
};

ScrollView::ScrollView() = default;

ScrollView::~ScrollView()
{
    // The tick timer is invalidated along with the view.
    if (timer_)
        timer_->invalidate();
}

void ScrollView::initWithFrame(const Rect& frame)
{
    View::initWithFrame(frame);
    // Content is clipped to the visible area, and the drag recogniser is attached to watch touches
    // that land in subviews.
    setClipsToBounds(true);
    dragRecognizer_ = DragRecognizer::create();
    addGestureRecognizer(dragRecognizer_);
}

std::shared_ptr<GestureRecognizer> ScrollView::panGestureRecognizer() const
{
    return dragRecognizer_;
}

void ScrollView::setContentSize(Size size)
{
    contentSize_ = size;
}

void ScrollView::setContentInset(const EdgeInsets& insets)
{
    contentInset_ = insets;
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    // Any motion stops before the jump, so no later tick moves the offset again.
    if (!animated || !View::areAnimationsEnabled()) {
        stopMotion();
        applyOffset(offset);
        return;
    }
    if (offset == contentOffset()) {
        // Nothing to move; a motion under way stops where it is.
        stopMotion();
        return;
    }
    Motion motion;
    motion.kind = MotionKind::Animation;
    motion.from = contentOffset();
    motion.to = offset;
    motion.start = now();
    motion.duration = kAnimationDuration;
    startMotion(motion);
}

EdgeInsets ScrollView::adjustedContentInset() const
{
    EdgeInsets insets = contentInset_;
    auto win = window();
    // Only a window with a positive covered bottom adds to the inset.
    if (!win || !(win->coveredBottom() > 0))
        return insets;
    const Rect inWindow = convertRectToView(bounds(), win.get());
    const double barTop = win->bounds().height - win->coveredBottom();
    // Adds the part of the view that lies under the bar, at most the bar's height or the view's
    // height. A window 568 high with a 49-point bar puts the bar top at 519, so a view bottom at
    // 560 adds 41.
    insets.bottom += std::clamp(inWindow.maxY() - barTop, 0.0, std::min(win->coveredBottom(), inWindow.height));
    return insets;
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated)
{
    Rect visible = bounds();
    // What a bar over the window's bottom covers does not count as shown.
    visible.height = std::max(0.0, visible.height - (adjustedContentInset().bottom - contentInset_.bottom));
    Point target = visible.origin();
    // The least move along each axis; a rectangle larger than the view shows
    // its top-left part.
    if (rect.maxX() > visible.maxX())
        target.x = rect.maxX() - visible.width;
    // This check comes after the right edge, so a rectangle wider than the view ends at its left:
    // a visible width of 100 and a rect spanning 0..250 give first 150 and then 0.
    if (rect.x < target.x)
        target.x = rect.x;
    if (rect.maxY() > visible.maxY())
        target.y = rect.maxY() - visible.height;
    if (rect.y < target.y)
        target.y = rect.y;
    // The target is kept within the scrollable range before any move.
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    target.x = std::clamp(target.x, lo.x, hi.x);
    target.y = std::clamp(target.y, lo.y, hi.y);
    setContentOffset(target, animated);
}

Point ScrollView::minimumContentOffset() const
{
    // The smallest offset shows the top and left insets; no range lies beyond it.
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const
{
    Point lo = minimumContentOffset();
    Size size = bounds().size();
    const EdgeInsets insets = adjustedContentInset();
    // The result is never below the minimum, so content smaller than the view cannot scroll:
    // content 300 high in a view 400 high gives −100, which is raised to 0.
    return {std::max(lo.x, contentSize_.width + insets.right - size.width),
            std::max(lo.y, contentSize_.height + insets.bottom - size.height)};
}

bool ScrollView::isDecelerating() const
{
    // Flings and snaps both count as decelerating; only program animations count as scrolling
    // animated.
    return motion_ && motion_->kind != MotionKind::Animation;
}

bool ScrollView::isScrollingAnimated() const
{
    return motion_ && motion_->kind == MotionKind::Animation;
}

// --- offset changes ---

void ScrollView::applyOffset(Point offset)
{
    Rect b = bounds();
    // An unchanged origin sets nothing, so no scroll is reported.
    if (b.origin() == offset)
        return;
    setBounds({offset.x, offset.y, b.width, b.height});
}

void ScrollView::setBounds(const Rect& newBounds)
{
    Rect old = bounds();
    View::setBounds(newBounds);
    // Only a real change goes on. A size change alone updates the visible rect without counting as
    // a scroll.
    if (bounds() == old)
        return;
    visibleRectDidChange();
    if (bounds().origin() != old.origin())
        notifyDidScroll();
}

void ScrollView::notifyDidScroll()
{
    if (auto d = delegate_.lock())
        d->scrollViewDidScroll(*this);
}

// --- animations and decelerations ---

void ScrollView::startMotion(const Motion& motion)
{
    motion_ = motion;
    // A running timer is reused when a new motion replaces the old one, so ticks are never
    // doubled.
    if (!timer_ || !timer_->isValid())
        timer_ = scheduleTicks(kFrameInterval, [](View& self) { static_cast<ScrollView&>(self).tick(); });
}

void ScrollView::stopMotion()
{
    motion_.reset();
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void ScrollView::tick()
{
    if (!motion_) {
        stopMotion();
        return;
    }
    // The motion is copied so that stopping it during applyOffset or finishMotion leaves these
    // values intact.
    Motion m = *motion_;
    double elapsed = now() - m.start;
    if (m.kind == MotionKind::Fling) {
        // Exponential slowing: v(t) = v0 k^t, x(t) = x0 + v0 (k^t - 1) / ln k.
        double lnk = std::log(kDecelerationPerSecond);
        double decay = std::pow(kDecelerationPerSecond, elapsed);
        // With v0 = 1000 points per second, after 1 s the decay is 0.135 and ln k ≈ −2.0. The
        // offset has then moved 1000 × (0.135 − 1) / −2.0 ≈ 432 points, and the whole glide tends
        // toward v0 / −ln k ≈ 499.
        Point p{m.from.x + m.velocity.x * (decay - 1) / lnk, m.from.y + m.velocity.y * (decay - 1) / lnk};
        Point clamped = clampToContent(p);
        double speed = std::max(std::abs(m.velocity.x), std::abs(m.velocity.y)) * decay;
        // A fling stops once it is slow enough or has reached a content edge, where it rests
        // without a bounce.
        bool atRest = speed < kRestSpeed || clamped != p;
        applyOffset(clamped);
        if (atRest)
            finishMotion(m.kind);
        return;
    }
    // A zero duration jumps straight to the end.
    double t = m.duration > 0 ? std::min(1.0, elapsed / m.duration) : 1.0;
    double eased = m.kind == MotionKind::Snap ? easeOut(t) : easeInOut(t);
    // The end value is set exactly rather than interpolated, so rounding leaves no gap.
    applyOffset(t >= 1 ? m.to : lerp(m.from, m.to, eased));
    if (t >= 1)
        finishMotion(m.kind);
}

void ScrollView::finishMotion(MotionKind kind)
{
    // The motion stops before the delegate hears, so the delegate sees no motion running and may
    // start a new one.
    stopMotion();
    auto d = delegate_.lock();
    if (!d)
        return;
    if (kind == MotionKind::Animation)
        d->scrollViewDidEndScrollingAnimation(*this);
    else
        d->scrollViewDidEndDecelerating(*this);
}

// --- fingers ---

bool ScrollView::canScrollHorizontally() const
{
    if (!scrollEnabled_)
        return false;
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Content that fits still counts as scrollable with bounce and always-bounce set, so such a
    // touch can become a drag.
    return hi.x > lo.x || (bounces_ && alwaysBounceHorizontal_);
}

bool ScrollView::canScrollVertically() const
{
    if (!scrollEnabled_)
        return false;
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return hi.y > lo.y || (bounces_ && alwaysBounceVertical_);
}

Point ScrollView::clampToContent(Point offset) const
{
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

Point ScrollView::pointInSuperview(const Touch& touch) const
{
    // The superview's coordinates do not move with the offset.
    if (auto parent = superview())
        return parent->convertPointFromView(touch.windowLocation, nullptr);
    return touch.windowLocation;
}

void ScrollView::beginTracking(const Touch& touch)
{
    tracking_ = true;
    dragging_ = false;
    touchDragged_ = false;
    touchStoppedMotion_ = false;
    // touchStoppedMotion_ records that this touch caught moving content.
    if (motion_) {
        // A finger on moving content holds it where it is.
        touchStoppedMotion_ = true;
        stopMotion();
    }
    touchStart_ = pointInSuperview(touch);
    offsetAtTouch_ = contentOffset();
    samples_.clear();
    // The touch-down point is the first sample, so even a quick flick has two samples by release.
    samples_.push_back({now(), touchStart_});
}

bool ScrollView::moveTracking(const Touch& touch)
{
    if (!tracking_)
        return false;
    Point p = pointInSuperview(touch);
    double t = now();
    samples_.push_back({t, p});
    // Old samples are dropped, but at least two stay, and so does the last one before the window:
    // samples_[0] goes only when samples_[1] is also too old.
    while (samples_.size() > 2 && t - samples_[1].time > kVelocityWindow)
        samples_.erase(samples_.begin());

    bool horizontal = canScrollHorizontally(), vertical = canScrollVertically();
    double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    if (!dragging_) {
        // Only an axis that can scroll counts toward the threshold, so a vertical list ignores
        // sideways movement.
        bool beyond = (horizontal && std::abs(dx) > kDragThreshold) || (vertical && std::abs(dy) > kDragThreshold);
        if (!beyond)
            return false;
        dragging_ = true;
        touchDragged_ = true;
        draggingDidBegin();
        if (auto d = delegate_.lock())
            d->scrollViewWillBeginDragging(*this);
    }
    // The offset follows the total distance from touch-down rather than the last step, so no error
    // builds up.
    Point target = offsetAtTouch_;
    if (horizontal)
        target.x -= dx;
    if (vertical)
        target.y -= dy;
    // Only offsets inside the content, but the start may lie outside it (a
    // program offset); then the drag may not pull it further out.
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // With an offset set to 500 beyond a maximum of 400, a drag can move it back toward 400 or
    // below but never past 500.
    target.x = std::clamp(target.x, std::min(lo.x, offsetAtTouch_.x), std::max(hi.x, offsetAtTouch_.x));
    target.y = std::clamp(target.y, std::min(lo.y, offsetAtTouch_.y), std::max(hi.y, offsetAtTouch_.y));
    applyOffset(target);
    return true;
}

Point ScrollView::releaseVelocity(double at) const
{
    if (samples_.size() < 2)
        return {};
    const Sample& last = samples_.back();
    // A finger that rested before lifting flings nothing.
    if (at - last.time > kVelocityWindow)
        return {};
    const Sample* first = &samples_.front();
    // Picks the oldest sample still within the window before the last one.
    for (const Sample& s : samples_) {
        if (last.time - s.time <= kVelocityWindow) {
            first = &s;
            break;
        }
    }
    double dt = last.time - first->time;
    // Samples at the same time give no velocity rather than a division by zero.
    if (dt <= 0)
        return {};
    // The offset moves against the finger.
    Point v{-(last.point.x - first->point.x) / dt, -(last.point.y - first->point.y) / dt};
    if (!canScrollHorizontally())
        v.x = 0;
    if (!canScrollVertically())
        v.y = 0;
    return v;
}

Point ScrollView::pageTarget(Point velocity) const
{
    Size page = bounds().size();
    Point offset = contentOffset();
    // Pages are the view's size. Above the flick speed the target is the next page in the fling's
    // direction, but never more than one page from where the touch began; otherwise it is the
    // nearest page. With page 320, offset 400, start 320 and v = 200: floor(1.25) + 1 = 2 and
    // startPage + 1 = 2, giving 640.
    auto axis = [](double pos, double start, double size, double v, double maxPos) {
        if (size <= 0)
            return pos;
        double current = pos / size;
        double startPage = std::round(start / size);
        double target;
        if (v > kPageFlickSpeed)
            target = std::min(std::floor(current) + 1, startPage + 1);
        else if (v < -kPageFlickSpeed)
            target = std::max(std::ceil(current) - 1, startPage - 1);
        else
            target = std::round(current);
        // The epsilon stops an exact multiple from rounding up a page: maxPos 640 over 320-point
        // pages gives a last page of 2, while 700 gives 3.
        double lastPage = std::max(0.0, std::ceil(maxPos / size - 1e-9));
        target = std::clamp(target, 0.0, lastPage);
        // A partial last page snaps to the maximum offset: maxPos 700 puts page 3 at 700, not 960.
        return std::min(target * size, std::max(maxPos, 0.0));
    };
    Point hi = maximumContentOffset();
    Point target = offset;
    if (canScrollHorizontally())
        target.x = axis(offset.x, offsetAtTouch_.x, page.width, velocity.x, hi.x);
    if (canScrollVertically())
        target.y = axis(offset.y, offsetAtTouch_.y, page.height, velocity.y, hi.y);
    return target;
}

void ScrollView::endTracking(const Touch& touch, bool cancelled)
{
    if (!tracking_)
        return;
    // The release point counts as a final move, so it also adds a velocity sample.
    if (!cancelled)
        moveTracking(touch);
    tracking_ = false;
    if (!dragging_)
        return;
    dragging_ = false;
    double t = now();
    // A cancelled touch has no velocity; with paging on, it still snaps to the nearest page.
    Point velocity = cancelled ? Point{} : releaseVelocity(t);
    samples_.clear();

    std::optional<Motion> next;
    if (pagingEnabled_) {
        Point target = pageTarget(velocity);
        if (target != contentOffset())
            next = Motion{MotionKind::Snap, contentOffset(), target, {}, t, kSnapDuration};
    } else if (std::max(std::abs(velocity.x), std::abs(velocity.y)) >= kMinimumFlingSpeed) {
        Point clamped = clampToContent(contentOffset());
        // A fling against an edge the content already rests on goes nowhere.
        bool blockedX = velocity.x == 0 || (velocity.x < 0 && clamped.x <= minimumContentOffset().x) ||
                        (velocity.x > 0 && clamped.x >= maximumContentOffset().x);
        bool blockedY = velocity.y == 0 || (velocity.y < 0 && clamped.y <= minimumContentOffset().y) ||
                        (velocity.y > 0 && clamped.y >= maximumContentOffset().y);
        // A fling starts unless both axes are blocked.
        if (!(blockedX && blockedY))
            next = Motion{MotionKind::Fling, contentOffset(), {}, velocity, t, 0};
    }
    auto d = delegate_.lock();
    if (d)
        d->scrollViewDidEndDragging(*this, next.has_value());
    if (!next)
        return;
    if (d)
        d->scrollViewWillBeginDecelerating(*this);
    startMotion(*next);
}

void ScrollView::watchTouchBegan(const Touch& touch)
{
    watched_ = true;
    beginTracking(touch);
}

bool ScrollView::watchTouchMoved(const Touch& touch)
{
    // Without the right to cancel the subview's touch, the subview keeps it.
    if (!watched_ || !canCancelContentTouches_)
        return false;
    return moveTracking(touch);
}

void ScrollView::watchTouchEnded(const Touch& touch)
{
    if (!watched_)
        return;
    endTracking(touch, false);
    // watched_ is cleared only after endTracking, so the direct touch handlers keep ignoring this
    // touch until tracking is done.
    watched_ = false;
}

void ScrollView::watchTouchCancelled(const Touch& touch)
{
    if (!watched_)
        return;
    endTracking(touch, true);
    watched_ = false;
}

void ScrollView::touchesBegan(const std::vector<Touch>& touches)
{
    // Touches are the scroll view's own: they go no further up.
    if (touches.empty() || watched_)
        return;
    beginTracking(touches.front());
}

void ScrollView::touchesMoved(const std::vector<Touch>& touches)
{
    // While a touch is watched, the recogniser feeds its events, so the direct path ignores them
    // to avoid tracking the touch twice.
    if (touches.empty() || watched_)
        return;
    moveTracking(touches.front());
}

void ScrollView::touchesEnded(const std::vector<Touch>& touches)
{
    if (touches.empty() || watched_)
        return;
    endTracking(touches.front(), false);
}

void ScrollView::touchesCancelled(const std::vector<Touch>& touches)
{
    if (touches.empty())
        return;
    if (watched_) {
        // Cancelled for the drag, the touch is the scroll view's now; cancelled
        // before any drag, a recogniser in the content took it.
        if (!dragging_)
            watchTouchCancelled(touches.front());
        return;
    }
    endTracking(touches.front(), true);
}

// --- drawing ---

void ScrollView::draw(Canvas& canvas, const Rect& rect)
{
    // Indicators show while the content moves.
    if (!dragging_ && !motion_)
        return;
    Rect b = bounds();
    const Color color = Color::black().withAlpha(0.35);
    constexpr double thickness = 2.5, inset = 3, minLength = 36;
    if (showsVerticalIndicator_ && contentSize_.height > b.height && b.height > 0) {
        double track = b.height - 2 * inset;
        // The thumb's length is the visible share of the track, at least 36: a 400-point view over
        // 1600 points of content gives 394 × 0.25 = 98.5.
        double length = std::max(minLength, track * b.height / contentSize_.height);
        double range = std::max(1.0, contentSize_.height - b.height);
        // The offset's share of the scrollable range maps onto the track's free space. The thumb
        // is placed from b.y because the canvas is already shifted by the bounds origin, which
        // keeps the indicator in view.
        double pos = std::clamp(b.y / range, 0.0, 1.0) * (track - length);
        canvas.fillRoundedRect({b.maxX() - inset - thickness, b.y + inset + pos, thickness, length}, thickness / 2,
                               color);
    }
    if (showsHorizontalIndicator_ && contentSize_.width > b.width && b.width > 0) {
        double track = b.width - 2 * inset;
        double length = std::max(minLength, track * b.width / contentSize_.width);
        double range = std::max(1.0, contentSize_.width - b.width);
        double pos = std::clamp(b.x / range, 0.0, 1.0) * (track - length);
        canvas.fillRoundedRect({b.x + inset + pos, b.maxY() - inset - thickness, length, thickness}, thickness / 2,
                               color);
    }
}

} // namespace ui
