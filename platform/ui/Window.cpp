/*
 * Window keeps a process-wide list of weak references to the windows it creates, plus a weak
 * reference to the key window, so neither registry keeps a window alive. The root controller's
 * view goes in at index 0, under everything added later. The shown-picture methods map between the
 * canvas and its quarter-turned display. Touches are tracked one at a time: sendTouchBegan
 * hit-tests and gathers gesture recognizers from the hit view upward. Every phase then goes
 * through deliver, which offers the touch to the recognizers first and to the view after that,
 * unless a winning recognizer cancelled the view's touches.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Two taps count as one double tap when this close in time and place.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 20;

std::vector<std::weak_ptr<Window>>& allWindows()
{
    static std::vector<std::weak_ptr<Window>> windows;
    return windows;
}

std::weak_ptr<Window>& theKeyWindow()
{
    static std::weak_ptr<Window> window;
    return window;
}

// Only these three states count as recognition; a recognizer in any other state keeps watching
// without winning.
bool isRecognized(GestureRecognizer::State state)
{
    using State = GestureRecognizer::State;
    return state == State::Began || state == State::Changed || state == State::Ended;
}

} // namespace

std::shared_ptr<Window> Window::create(const Rect& frame)
{
    auto window = foundation::construct<Window>();
    window->initWithFrame(frame);
    // This is set only after construct returns, because only then does a shared pointer exist to
    // store.
    window->window_ = window;
    auto& list = allWindows();
    // Expired entries are pruned on each create, so the list holds only live windows plus those
    // that died since the last create.
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    list.push_back(window);
    return window;
}

Window::Window() = default;
Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    // Passing the current controller again does nothing; its view is neither removed nor
    // reinserted.
    if (controller == rootViewController_)
        return;
    // Checking isViewLoaded first means an old controller whose view was never loaded is not asked
    // for it.
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        auto old = rootViewController_->view();
        // The old view leaves only while it is still a direct subview of this window; a view
        // already moved elsewhere stays where it is.
        if (old->superview().get() == this)
            old->removeFromSuperview();
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_)
        return;
    auto view = rootViewController_->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Index 0 keeps the root view below overlays, bars and presented views, even ones added before
    // it.
    insertSubviewAtIndex(view, 0);
    rootViewController_->setNeedsStatusBarAppearanceUpdate();
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow()
{
    // Because the reference is weak, keyWindow() returns null once the key window is destroyed.
    theKeyWindow() = weakSelf<Window>();
}

bool Window::isKeyWindow() const { return theKeyWindow().lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return theKeyWindow().lock(); }

std::vector<std::shared_ptr<Window>> Window::windows()
{
    std::vector<std::shared_ptr<Window>> result;
    for (const auto& weak : allWindows()) {
        if (auto w = weak.lock())
            result.push_back(std::move(w));
    }
    return result;
}

void Window::layoutAllWindows()
{
    for (const auto& window : windows())
        window->layoutIfNeeded();
}

// ---- how the window is shown ----

void Window::setShownTurned(bool turned)
{
    // Setting the same value posts nothing.
    if (turned == shownTurned_)
        return;
    shownTurned_ = turned;
    foundation::NotificationCenter::defaultCenter().post(kShownTurnedDidChangeNotification, shared_from_this());
}

Size Window::shownSize() const
{
    const Size size = bounds().size();
    // For example, bounds of 390×844 give 844×390 while turned.
    return shownTurned_ ? Size{size.height, size.width} : size;
}

Transform Window::shownTransform() const
{
    if (!shownTurned_)
        return Transform::identity();
    // A quarter turn counter-clockwise: the canvas's right edge becomes the
    // top, its top edge the left.
    return {0, -1, 1, 0, 0, bounds().width};
}

// When not turned the transform is the identity, so the point comes back unchanged.
Point Window::canvasPoint(Point shownPoint) const { return shownTransform().inverted().apply(shownPoint); }

// ---- touches ----

void Window::sendTouchBegan(Point windowPoint)
{
    // Only one touch is tracked, so a new one first cancels the old one through every phase of
    // deliver.
    if (touch_)
        sendTouchCancelled();
    auto hit = hitTest(windowPoint);
    // When nothing is hit, no touch starts, isTracking stays false, and later moves and ends are
    // ignored.
    if (!hit)
        return;
    double now = foundation::RunLoop::main().now();
    // For example, a tap that ended at t=10.0 at (100,100) followed by a begin at t=10.2 at
    // (110,105) is about 11.2 apart, within 20 and 0.35, so tapCount becomes the last count plus
    // one. The initial lastTapEnd_ of -1e9 keeps the first touch from ever repeating.
    bool repeat = now - lastTapEnd_ <= kMultiTapInterval &&
                  std::hypot(windowPoint.x - lastTapPoint_.x, windowPoint.y - lastTapPoint_.y) <= kMultiTapDistance;

    Touch touch;
    touch.windowLocation = windowPoint;
    touch.previousWindowLocation = windowPoint;
    touch.phase = TouchPhase::Began;
    touch.timestamp = now;
    touch.tapCount = repeat ? lastTapCount_ + 1 : 1;
    touch.view = hit;
    touch_ = touch;
    touchView_ = hit;
    viewTouchesCancelled_ = false;

    // The recognisers of the view and its ancestors; above an enabled
    // control, tap recognisers stand aside so that the control gets the tap.
    touchRecognizers_.clear();
    bool insideControl = false;
    // insideControl is set only after v's own recognizers are collected, so a control's own tap
    // recognizers still see the touch; only its ancestors' tap recognizers are skipped.
    for (auto v = hit; v; v = v->superview()) {
        for (const auto& recognizer : v->gestureRecognizers()) {
            if (!recognizer->isEnabled())
                continue;
            if (insideControl && dynamic_cast<TapGestureRecognizer*>(recognizer.get()))
                continue;
            if (!recognizer->shouldReceiveTouch(touch))
                continue;
            recognizer->reset();
            touchRecognizers_.push_back(recognizer);
        }
        if (auto* control = dynamic_cast<Control*>(v.get()); control && control->isEnabled())
            insideControl = true;
    }
    deliver(TouchPhase::Began, windowPoint);
}

void Window::sendTouchMoved(Point windowPoint)
{
    if (touch_)
        deliver(TouchPhase::Moved, windowPoint);
}

void Window::sendTouchEnded(Point windowPoint)
{
    if (!touch_)
        return;
    deliver(TouchPhase::Ended, windowPoint);
}

void Window::sendTouchCancelled()
{
    if (!touch_)
        return;
    deliver(TouchPhase::Cancelled, touch_->windowLocation);
}

void Window::deliver(TouchPhase phase, Point windowPoint)
{
    // This holds the window alive while recognizer and view callbacks run, even if they drop its
    // other owners.
    std::shared_ptr<View> keep = shared_from_this();
    // Began already set both locations in sendTouchBegan; later phases shift the current location
    // into previous.
    if (phase != TouchPhase::Began) {
        touch_->previousWindowLocation = touch_->windowLocation;
        touch_->windowLocation = windowPoint;
        touch_->timestamp = foundation::RunLoop::main().now();
    }
    touch_->phase = phase;
    const Touch touch = *touch_;
    std::vector<Touch> touches{touch};
    auto view = touchView_.lock();

    // The loop runs over a copy because touchRecognizers_ is reassigned below.
    auto recognizers = touchRecognizers_;
    std::shared_ptr<GestureRecognizer> winner;
    // Recognizers are ordered from the hit view outward, so the nearest one to reach a recognized
    // state wins, and those after it get no call for this phase.
    for (const auto& r : recognizers) {
        if (r->state() == GestureRecognizer::State::Failed)
            continue;
        switch (phase) {
        case TouchPhase::Began: r->touchesBegan(touches); break;
        case TouchPhase::Moved: r->touchesMoved(touches); break;
        case TouchPhase::Ended: r->touchesEnded(touches); break;
        case TouchPhase::Cancelled: r->touchesCancelled(touches); break;
        }
        if (isRecognized(r->state())) {
            winner = r;
            break;
        }
    }
    if (winner) {
        // One recogniser wins; the others stop watching this touch.
        touchRecognizers_ = {winner};
        // The view is cancelled at most once per touch; in the Cancelled phase it instead receives
        // the cancel from the switch below.
        if (winner->cancelsTouchesInView() && !viewTouchesCancelled_ && phase != TouchPhase::Cancelled) {
            viewTouchesCancelled_ = true;
            if (view) {
                Touch cancelled = touch;
                cancelled.phase = TouchPhase::Cancelled;
                view->touchesCancelled({cancelled});
            }
        }
    }

    if (view && !viewTouchesCancelled_) {
        switch (phase) {
        case TouchPhase::Began: view->touchesBegan(touches); break;
        case TouchPhase::Moved: view->touchesMoved(touches); break;
        case TouchPhase::Ended: view->touchesEnded(touches); break;
        case TouchPhase::Cancelled: view->touchesCancelled(touches); break;
        }
    }

    // Only an ended touch is recorded for multi-tap counting. A cancelled one leaves the previous
    // tap's time, place and count as they were. In both cases every remaining recognizer is reset
    // and tracking stops.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        if (phase == TouchPhase::Ended) {
            lastTapEnd_ = touch.timestamp;
            lastTapPoint_ = touch.windowLocation;
            lastTapCount_ = touch.tapCount;
        }
        for (const auto& r : touchRecognizers_)
            r->reset();
        touchRecognizers_.clear();
        touch_.reset();
        touchView_.reset();
    }
}

} // namespace ui
