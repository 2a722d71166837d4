/*
 * Implements View: it stores bounds, centre and transform, and derives the frame from them. It
 * keeps the subview tree, its window pointer and the first responder consistent. It converts
 * points and rects by composing per-level transforms, hit-tests and forwards touches, and gives
 * the entry points for animations. Every animatable setter reports its old and new value to the
 * shared Animator, and the presentation getters read in-flight values back from the Animator and
 * the layer. Requests for layout or constraint updates only set flags and schedule one shared
 * timer; the pass it triggers runs through Window::layoutAllWindows, and layoutIfNeeded runs the
 * constraint pass before the layout pass.
 */
#include "platform/ui/View.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ui {

namespace {

// One layout pass per turn of the run loop, whoever asked.
void scheduleLayoutPass()
{
    // One timer shared by all views: while it is still valid, further requests are dropped, so any
    // number of setNeedsLayout calls in one turn cost one pass.
    static std::shared_ptr<foundation::Timer> pending;
    if (pending && pending->isValid())
        return;
    // Interval 0 and no repeat, so it fires on the next turn. It is reset before layoutAllWindows,
    // so a setNeedsLayout made during that pass schedules a fresh timer instead of being
    // swallowed.
    pending = foundation::Timer::scheduled(0, false, [](foundation::Timer&) {
        pending.reset();
        Window::layoutAllWindows();
    });
}

// Windows are views too; hierarchy walks and window propagation stop at them, so a nested window
// keeps its own window pointer.
bool isWindow(const View* view) { return dynamic_cast<const Window*>(view) != nullptr; }

// Where sibling stands among subviews, positions counted without view itself,
// which may move; nullopt when sibling is not there.
std::optional<std::size_t> siblingPosition(const std::vector<std::shared_ptr<View>>& subviews,
                                           const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    // Example: subviews [A, V, B] with view V and sibling B gives 1, which is B's index once V has
    // been erased on the reorder path of insertSubviewAt.
    std::size_t i = 0;
    for (const auto& sub : subviews) {
        if (sub == view)
            continue;
        if (sub == sibling)
            return i;
        ++i;
    }
    return std::nullopt;
}

} // namespace

// ---- Touch ----

Point Touch::locationInView(const View* view) const
{
    // With no view the window location is returned unchanged; otherwise it is converted from
    // window coordinates into the view's bounds coordinates.
    return view ? view->convertPointFromView(windowLocation, nullptr) : windowLocation;
}

// ---- View: creation ----

View::View() = default;

View::~View() { Animator::shared().forget(this); }

void View::initWithFrame(const Rect& frame)
{
    // The bounds origin is reset and the position lives only in the centre. Example: frame
    // {10,20,100,50} gives bounds {0,0,100,50} and centre (60,45).
    bounds_ = {0, 0, frame.width, frame.height};
    center_ = frame.center();
    setNeedsLayout();
}

// ---- geometry ----

Rect View::frame() const
{
    // Identity case: centre minus half the size. Otherwise the bounds, centred on the origin, go
    // through the transform and are then shifted onto the centre.
    if (transform_.isIdentity())
        return {center_.x - bounds_.width / 2, center_.y - bounds_.height / 2, bounds_.width, bounds_.height};
    Rect local{-bounds_.width / 2, -bounds_.height / 2, bounds_.width, bounds_.height};
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

// With a transform other than identity only the centre moves: the bounds
// keep their size (the frame is then the bounding box of the turned bounds).
void View::setFrame(const Rect& frame)
{
    setCenter(frame.center());
    if (transform_.isIdentity())
        setBounds({bounds_.x, bounds_.y, frame.width, frame.height});
}

void View::setBounds(const Rect& bounds)
{
    // The Animator gets both values on every call, even when they are equal.
    Rect old = bounds_;
    bounds_ = bounds;
    Animator::shared().record(*this, Animator::Property::Bounds, Animator::pack(old), Animator::pack(bounds));
    // A size change first moves autoresizing subviews against the old size, then flags layout. An
    // origin-only change keeps sizes but still needs layout, because the origin shifts the content
    // inside the bounds.
    if (old.size() != bounds.size()) {
        resizeSubviews(old.size());
        setNeedsLayout();
    } else if (old.origin() != bounds.origin()) {
        setNeedsLayout();
    }
}

void View::setCenter(Point center)
{
    Point old = center_;
    center_ = center;
    Animator::shared().record(*this, Animator::Property::Center, Animator::pack(old), Animator::pack(center));
}

void View::setTransform(const Transform& transform)
{
    Transform old = transform_;
    transform_ = transform;
    Animator::shared().record(*this, Animator::Property::Transform, Animator::pack(old), Animator::pack(transform));
}

void View::setAlpha(double alpha)
{
    double old = alpha_;
    // NaN becomes 0 and other values are clamped, so 1.5 becomes 1 and -0.2 becomes 0. The
    // Animator records the clamped value.
    alpha_ = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0);
    Animator::shared().record(*this, Animator::Property::Alpha, Animator::pack(old), Animator::pack(alpha_));
}

// Unlike the other setters, this one reports nothing to the Animator.
void View::setHidden(bool hidden) { hidden_ = hidden; }

void View::setBackgroundColor(std::optional<Color> color)
{
    std::optional<Color> old = backgroundColor_;
    backgroundColor_ = color;
    Animator::shared().record(*this, Animator::Property::BackgroundColor, Animator::pack(old), Animator::pack(color));
}

// The platform's rule: along each axis the change of the superview's size is
// shared by the flexible parts (left margin, width, right margin) in
// proportion to their current sizes, or equally when they are all zero.
void View::resizeSubviews(Size oldSize)
{
    if (!autoresizesSubviews_)
        return;
    auto resizeAxis = [](double& origin, double& size, double oldSuper, double delta, bool flexMin, bool flexSize,
                         bool flexMax) {
        // The number of flexible parts on this axis, used for the equal split.
        int count = int(flexMin) + int(flexSize) + int(flexMax);
        // No size change, or nothing flexible: the subview keeps its frame on this axis.
        if (delta == 0 || count == 0)
            return;
        // Negative margins and sizes count as zero weight; the right or bottom margin is never
        // stored and follows from origin plus size.
        double minMargin = std::max(0.0, origin);
        double maxMargin = std::max(0.0, oldSuper - (origin + size));
        double length = std::max(0.0, size);
        // Example: old width 300, subview x=50 w=100, flexible left and right margins; weights 50
        // and 150 give a total of 200. Growing by 100 moves x by 25, so the right margin grows by
        // 75.
        double total = (flexMin ? minMargin : 0) + (flexSize ? length : 0) + (flexMax ? maxMargin : 0);
        // When every flexible weight is zero, each flexible part takes delta/count.
        auto share = [&](double part) { return total > 0 ? delta * part / total : delta / count; };
        double dOrigin = flexMin ? share(minMargin) : 0;
        double dSize = flexSize ? share(length) : 0;
        origin += dOrigin;
        size += dSize;
    };
    Size newSize = bounds_.size();
    // The loop runs over a copy, so callbacks fired by setFrame may change subviews_ without
    // breaking it.
    auto subviews = subviews_;
    for (const auto& sub : subviews) {
        unsigned mask = sub->autoresizingMask_;
        if (mask == AutoresizingNone)
            continue;
        // Works on the frame. With a transform other than identity, setFrame moves only the
        // centre, so only the position adapts.
        Rect f = sub->frame();
        resizeAxis(f.x, f.width, oldSize.width, newSize.width - oldSize.width, mask & AutoresizingFlexibleLeftMargin,
                   mask & AutoresizingFlexibleWidth, mask & AutoresizingFlexibleRightMargin);
        resizeAxis(f.y, f.height, oldSize.height, newSize.height - oldSize.height, mask & AutoresizingFlexibleTopMargin,
                   mask & AutoresizingFlexibleHeight, mask & AutoresizingFlexibleBottomMargin);
        sub->setFrame(f);
    }
}

// ---- hierarchy ----

void View::addSubview(const std::shared_ptr<View>& view)
{
    insertSubviewAt(view, subviews_.size());
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index)
{
    insertSubviewAt(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    if (!view || view == sibling)
        return;
    // A sibling that is not a subview puts the view at the end, which is frontmost in drawing
    // order.
    auto position = siblingPosition(subviews_, view, sibling);
    insertSubviewAt(view, position ? *position : subviews_.size());
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    if (!view || view == sibling)
        return;
    auto position = siblingPosition(subviews_, view, sibling);
    insertSubviewAt(view, position ? *position + 1 : subviews_.size());
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index)
{
    // Null, the view itself, and any ancestor of this view are refused, since inserting an
    // ancestor would make a cycle.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    // Holds the view while it moves; the reference passed in may be an element of the old parent's
    // subviews_, which the erase below destroys.
    std::shared_ptr<View> keep = view;
    // A pure reorder sends no move callbacks and flags no layout; the index is clamped after the
    // erase.
    if (view->superview().get() == this) {
        // Already ours: only the order changes.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
        return;
    }
    view->willMoveToSuperview(this);
    if (auto old = view->superview()) {
        if (auto w = old->window()) {
            // A first responder inside the moving subtree is asked to resign. If it stays first
            // responder anyway, the window's responder is cleared directly, so focus never stays
            // on a view leaving the window.
            if (auto responder = w->firstResponder();
                responder && (responder == view || responder->isDescendantOf(view.get()))) {
                responder->resignFirstResponder();
                if (w->firstResponder() == responder)
                    w->setFirstResponderView(nullptr);
            }
        }
        old->willRemoveSubview(view.get());
        std::erase(old->subviews_, view);
        old->setNeedsLayout();
    }
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
    view->superview_ = weak_from_this();
    // Nested windows keep their own pointer, and the subtree is walked only when the window
    // actually changes.
    if (!isWindow(view.get()) && view->window_.lock() != window_.lock())
        view->setWindowRecursively(window_);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    setNeedsLayout();
}

std::shared_ptr<foundation::Timer> View::scheduleTicks(double interval, std::function<void(View&)> tick)
{
    // Captures the view weakly, so the timer does not keep it alive; the first tick after the view
    // is gone invalidates the timer. The caller owns the returned timer and can stop it earlier.
    std::weak_ptr<View> weak = weak_from_this();
    return foundation::Timer::scheduled(interval, true, [weak, tick = std::move(tick)](foundation::Timer& timer) {
        auto self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        tick(*self);
    });
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view)
{
    // The last subview is drawn last and is hit-tested first, so moving it to the back of the
    // vector brings it to the front. No layout is flagged.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end())
        return;
    std::shared_ptr<View> keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end())
        return;
    std::shared_ptr<View> keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void View::removeFromSuperview()
{
    auto parent = superview();
    if (!parent)
        return;
    // Holds this view alive, since erasing it from the parent may drop its last owner.
    std::shared_ptr<View> self = shared_from_this();
    if (auto w = window()) {
        if (auto responder = w->firstResponder(); responder && (responder.get() == this || responder->isDescendantOf(this))) {
            responder->resignFirstResponder();
            if (w->firstResponder() == responder)
                w->setFirstResponderView(nullptr);
        }
    }
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(this);
    std::erase(parent->subviews_, self);
    superview_.reset();
    // Only a view that was in a window walks its subtree, so didMoveToWindow fires only on a real
    // change.
    if (!window_.expired())
        setWindowRecursively({});
    didMoveToSuperview();
    parent->setNeedsLayout();
}

std::shared_ptr<View> View::viewWithTag(int tag)
{
    // Depth-first pre-order search that starts with the view itself, so a matching tag on this
    // view, or on an earlier subtree, wins.
    if (tag_ == tag)
        return shared_from_this();
    for (const auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

bool View::isDescendantOf(const View* view) const
{
    if (!view)
        return false;
    // The walk starts at this view, so a view counts as its own descendant; insertSubviewAt relies
    // on that to refuse inserting a view into itself.
    for (const View* v = this; v;) {
        if (v == view)
            return true;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<Window> View::window() const { return window_.lock(); }

void View::setWindowRecursively(const std::weak_ptr<Window>& window)
{
    // Computed before the assignment; each subtree is updated before this view's didMoveToWindow,
    // so callbacks see children already moved.
    bool changed = window_.lock() != window.lock();
    window_ = window;
    auto subviews = subviews_;
    for (const auto& sub : subviews) {
        if (!isWindow(sub.get()))
            sub->setWindowRecursively(window);
    }
    if (changed)
        didMoveToWindow();
}

// ---- layout ----

void View::setNeedsLayout()
{
    needsLayout_ = true;
    scheduleLayoutPass();
}

void View::layoutIfNeeded()
{
    // Keeps the view alive if a layout callback removes it. The lock yields null instead of
    // throwing when no shared_ptr owns the view.
    std::shared_ptr<View> keep = weak_from_this().lock();
    updateConstraintsSubtree();
    layoutSubtree();
}

void View::layoutSubtree()
{
    // The flag is cleared first, so a setNeedsLayout from inside layoutSubviews marks the view
    // again and schedules another pass. The order is controller will-layout, constraints,
    // layoutSubviews, controller did-layout.
    if (needsLayout_) {
        needsLayout_ = false;
        auto controller = owningViewController();
        if (controller)
            controller->viewWillLayoutSubviews();
        LayoutConstraint::apply(*this);
        layoutSubviews();
        if (controller)
            controller->viewDidLayoutSubviews();
    }
    // The walk always descends, so a flagged subview is laid out even when its parent was not.
    auto subviews = subviews_;
    for (const auto& sub : subviews)
        sub->layoutSubtree();
}

void View::sizeToFit()
{
    // Fits against the current size and keeps the frame's origin.
    Size size = sizeThatFits(bounds_.size());
    Rect f = frame();
    setFrame({f.x, f.y, size.width, size.height});
}

// ---- constraints ----

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    // Null and duplicate constraints are ignored; the holder is set so the constraint knows which
    // view owns it.
    if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end())
        return;
    constraints_.push_back(constraint);
    constraint->setHolder(weak_from_this());
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& c : constraints)
        addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end())
        return;
    (*it)->setHolder({});
    constraints_.erase(it);
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& c : constraints)
        removeConstraint(c);
}

void View::setNeedsUpdateConstraints()
{
    needsUpdateConstraints_ = true;
    scheduleLayoutPass();
}

void View::updateConstraintsIfNeeded()
{
    std::shared_ptr<View> keep = weak_from_this().lock();
    updateConstraintsSubtree();
}

void View::updateConstraintsSubtree()
{
    // Bottom-up: subviews update their constraints before this view. A root view's controller
    // handles the update in place of the view itself, and layout is flagged so the new constraints
    // get applied.
    auto subviews = subviews_;
    for (const auto& sub : subviews)
        sub->updateConstraintsSubtree();
    if (!needsUpdateConstraints_)
        return;
    needsUpdateConstraints_ = false;
    if (auto controller = owningViewController())
        controller->updateViewConstraints();
    else
        updateConstraints();
    setNeedsLayout();
}

// ---- coordinates ----

// From the view's bounds coordinates to its superview's: about the bounds'
// centre, through the transform, onto the centre.
Transform View::toSuperviewTransform() const
{
    // Example: bounds {0,0,100,50}, centre (200,100), identity: (0,0) goes to (-50,-25) and then
    // to (150,75), the frame's origin. A bounds origin of x=20 shifts the content 20 to the left.
    return Transform::translation(-(bounds_.x + bounds_.width / 2), -(bounds_.y + bounds_.height / 2))
        .concat(transform_)
        .concat(Transform::translation(center_.x, center_.y));
}

// To the window's coordinates; a tree outside any window counts its topmost
// view's frame as the window.
Transform View::toRootTransform() const
{
    // Composes leaf first, up to but not including the window, so the window's own geometry is
    // never applied. hold keeps each parent alive while the walk steps through it.
    Transform t;
    const View* v = this;
    std::shared_ptr<View> hold;
    while (v) {
        if (isWindow(v))
            break;
        t = t.concat(v->toSuperviewTransform());
        hold = v->superview_.lock();
        v = hold.get();
    }
    return t;
}

Point View::convertPointToView(Point point, const View* view) const
{
    Point inRoot = toRootTransform().apply(point);
    // A null view means window coordinates: both views go through the window and one inverse.
    return view ? view->toRootTransform().inverted().apply(inRoot) : inRoot;
}

Point View::convertPointFromView(Point point, const View* view) const
{
    Point inRoot = view ? view->toRootTransform().apply(point) : point;
    return toRootTransform().inverted().apply(inRoot);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const
{
    Transform t = toRootTransform();
    // Rects go through the same chain as points: up to the window, then down into the target.
    if (view)
        t = t.concat(view->toRootTransform().inverted());
    return t.apply(rect);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const
{
    Transform t = view ? view->toRootTransform() : Transform{};
    t = t.concat(toRootTransform().inverted());
    return t.apply(rect);
}

// ---- touches ----

std::shared_ptr<View> View::hitTest(Point point)
{
    // A hidden, nearly transparent, disabled or missed view returns nothing and its subtree is
    // never searched, so subviews sticking out of the bounds cannot be touched.
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_ || !pointInside(point))
        return nullptr;
    // While it animates the view takes no touches, unless the animation
    // allows them.
    if (Animator::shared().blocksTouches(*this))
        return nullptr;
    auto subviews = subviews_;
    // Frontmost first; the point is converted into each subview's bounds coordinates by inverting
    // that subview's transform to its superview.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        Transform toSub = (*it)->toSuperviewTransform();
        if (toSub.a * toSub.d - toSub.b * toSub.c == 0)
            continue;   // squashed flat: nothing to touch
        if (auto hit = (*it)->hitTest(toSub.inverted().apply(point)))
            return hit;
    }
    // No subview took the point, so this view is the hit.
    return shared_from_this();
}

bool View::pointInside(Point point) const { return bounds_.contains(point); }

// A view that does not handle touches passes them on: to its controller when
// it is one's root view, else to its superview.
void View::touchesBegan(const std::vector<Touch>& touches)
{
    // The controller is tried first, and then the superview chain.
    if (auto controller = owningViewController())
        controller->touchesBegan(touches);
    else if (auto parent = superview())
        parent->touchesBegan(touches);
}

void View::touchesMoved(const std::vector<Touch>& touches)
{
    if (auto controller = owningViewController())
        controller->touchesMoved(touches);
    else if (auto parent = superview())
        parent->touchesMoved(touches);
}

void View::touchesEnded(const std::vector<Touch>& touches)
{
    if (auto controller = owningViewController())
        controller->touchesEnded(touches);
    else if (auto parent = superview())
        parent->touchesEnded(touches);
}

void View::touchesCancelled(const std::vector<Touch>& touches)
{
    if (auto controller = owningViewController())
        controller->touchesCancelled(touches);
    else if (auto parent = superview())
        parent->touchesCancelled(touches);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer)
{
    if (!recognizer)
        return;
    // A recognizer attached elsewhere is moved here. If it is already on this view, the duplicate
    // check below leaves everything as it was.
    if (auto old = recognizer->view(); old && old.get() != this)
        old->removeGestureRecognizer(recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end())
        return;
    recognizer->setView(weak_from_this());
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end())
        return;
    (*it)->setView({});
    recognizers_.erase(it);
}

bool View::becomeFirstResponder()
{
    // Fails for views that cannot take focus or are not in a window. The current responder must
    // resign first, and its refusal leaves focus where it was.
    if (!canBecomeFirstResponder())
        return false;
    auto w = window();
    if (!w)
        return false;
    auto current = w->firstResponder();
    if (current.get() == this)
        return true;
    if (current && !current->resignFirstResponder())
        return false;
    w->setFirstResponderView(shared_from_this());
    return true;
}

bool View::resignFirstResponder()
{
    auto w = window();
    // The base version never refuses.
    if (w && w->firstResponder().get() == this)
        w->setFirstResponderView(nullptr);
    return true;
}

void View::releaseSubview(const std::shared_ptr<View>& old, const std::shared_ptr<View>& replacement)
{
    // Only a real subview that differs from its replacement is removed.
    if (old && old != replacement && old->superview().get() == this)
        old->removeFromSuperview();
}

bool View::endEditing(bool force)
{
    auto window = this->window();
    auto responder = window ? window->firstResponder() : nullptr;
    // Returns true when no responder sits in this subtree. force changes only the return value and
    // does not clear a responder that refused to resign.
    if (!responder || !(responder.get() == this || responder->isDescendantOf(this)))
        return true;
    return responder->resignFirstResponder() || force;
}

bool View::isFirstResponder() const
{
    auto w = window();
    return w && w->firstResponder().get() == this;
}

// ---- animations ----

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion)
{
    Animator& animator = Animator::shared();
    // Setter calls made inside animations are reported to the Animator while this block is open.
    animator.beginBlock({duration, delay, options, std::move(completion)});
    if (animations)
        animations();
    animator.commitBlock();
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion)
{
    animate(duration, 0, {}, animations, std::move(completion));
}

namespace {
// The named blocks of the begin/commit form that are still open.
struct NamedBlock {
    std::string name;
    std::function<void(const std::string&, bool)> didStop;
};
std::vector<std::shared_ptr<NamedBlock>>& namedBlocks()
{
    // A stack of open named blocks: nested begins push onto it, and setAnimationDidStop targets
    // the innermost one.
    static std::vector<std::shared_ptr<NamedBlock>> blocks;
    return blocks;
}
} // namespace

void View::beginAnimations(const std::string& name)
{
    auto block = std::make_shared<NamedBlock>();
    block->name = name;
    namedBlocks().push_back(block);
    Animator::BlockSettings settings;
    // The completion shares the block, so a didStop set after begin, or firing after commit has
    // popped the block, is still called with its name.
    settings.completion = [block](bool finished) {
        if (block->didStop)
            block->didStop(block->name, finished);
    };
    Animator::shared().beginBlock(std::move(settings));
}

void View::setAnimationDuration(double seconds)
{
    // Changes the innermost open Animator block and does nothing when none is open.
    if (auto* settings = Animator::shared().openBlock())
        settings->duration = seconds;
}

void View::setAnimationDelay(double seconds)
{
    if (auto* settings = Animator::shared().openBlock())
        settings->delay = seconds;
}

void View::setAnimationCurveLinear(bool linear)
{
    if (auto* settings = Animator::shared().openBlock())
        settings->options.curveLinear = linear;
}

void View::setAnimationBeginsFromCurrentState(bool on)
{
    if (auto* settings = Animator::shared().openBlock())
        settings->options.beginFromCurrentState = on;
}

void View::setAnimationDidStop(std::function<void(const std::string& name, bool finished)> callback)
{
    if (!namedBlocks().empty())
        namedBlocks().back()->didStop = std::move(callback);
}

void View::commitAnimations()
{
    // A commit with no matching begin is ignored; otherwise both the named block and the Animator
    // block are closed.
    if (namedBlocks().empty())
        return;
    namedBlocks().pop_back();
    Animator::shared().commitBlock();
}

void View::setAnimationsEnabled(bool enabled) { Animator::shared().setEnabled(enabled); }
bool View::areAnimationsEnabled() { return Animator::shared().isEnabled(); }

Point View::presentationCenter() const
{
    // Model value first, then the Animator's in-flight centre; layer position animations override
    // each axis separately.
    Point c = center_;
    if (auto v = Animator::shared().presentation(*this, Animator::Property::Center))
        c = Animator::unpackPoint(*v);
    if (auto x = layer_.presentationValue(LayerAnimation::Property::PositionX))
        c.x = *x;
    if (auto y = layer_.presentationValue(LayerAnimation::Property::PositionY))
        c.y = *y;
    return c;
}

Rect View::presentationBounds() const
{
    if (auto v = Animator::shared().presentation(*this, Animator::Property::Bounds))
        return Animator::unpackRect(*v);
    return bounds_;
}

// A keyed rotation turns the view on top of its transform.
Transform View::presentationTransform() const
{
    Transform t = transform_;
    if (auto v = Animator::shared().presentation(*this, Animator::Property::Transform))
        t = Animator::unpackTransform(*v);
    // The keyed rotation is applied before the transform, whether that transform is the model
    // value or the Animator's in-flight one.
    if (auto angle = layer_.presentationValue(LayerAnimation::Property::Rotation))
        t = Transform::rotation(*angle).concat(t);
    return t;
}

Rect View::presentationFrame() const
{
    Rect b = presentationBounds();
    Point c = presentationCenter();
    // Same formula as frame(), always taken through the transform; with identity it gives the same
    // rect.
    Rect local{-b.width / 2, -b.height / 2, b.width, b.height};
    return presentationTransform().apply(local).offsetBy(c.x, c.y);
}

double View::presentationAlpha() const
{
    // A layer opacity animation takes precedence over an Animator alpha animation.
    if (auto opacity = layer_.presentationValue(LayerAnimation::Property::Opacity))
        return *opacity;
    if (auto v = Animator::shared().presentation(*this, Animator::Property::Alpha))
        return (*v)[0];
    return alpha_;
}

std::optional<Color> View::presentationBackgroundColor() const
{
    if (auto v = Animator::shared().presentation(*this, Animator::Property::BackgroundColor))
        return Animator::unpackColor(*v);
    return backgroundColor_;
}

bool View::hasRunningAnimations() const
{
    if (Animator::shared().hasRunningAnimations(*this))
        return true;
    // Either source counts, Animator records or keyed layer animations.
    return !layer_.animationKeys().empty();
}

} // namespace ui
