/*
 * Lazily loads a controller's root view, presents and dismisses controllers modally, picks the
 * controller that sets the status bar, manages child controllers and continues the responder chain
 * for touches. A presented controller's view is added to the window and slides up from below. Once
 * the slide finishes, the presenter's own view leaves its superview; its superview and index are
 * remembered so dismissal can put it back at the same depth before the presented view slides down.
 * Presenter and presented point at each other through `presented_` and `presenting_`, and every
 * walk over presentations, dismissals and the status bar follows those links together with
 * `parent_`.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view()
{
    if (!view_) {
        // Guards re-entry: a call made while `loadView` is still running gets null and a
        // diagnostic instead of recursing.
        if (loadingView_) {
            DIAG("view asked for while it loads");
            return nullptr;
        }
        loadingView_ = true;
        loadView();
        // An override that set no view falls back to the base version, which the qualified call
        // reaches without virtual dispatch.
        if (!view_)
            ViewController::loadView();
        loadingView_ = false;
        // Runs after the flag is cleared, so `viewDidLoad` can call `view()` and get the new view.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // Clears the old view's back-link only when it still names this controller, so a view since
    // given to another controller keeps its link.
    if (view_ && view_->viewController_.lock().get() == this)
        view_->viewController_.reset();
    view_ = std::move(view);
    if (view_)
        view_->viewController_ = weak_from_this();
}

void ViewController::loadView()
{
    auto view = ui::create<View>(Screen::main().bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    setView(std::move(view));
}

void ViewController::setTitle(const std::string& title)
{
    title_ = title;
    navigationItem_.title = title;
}

// ---- modal presentation ----

std::shared_ptr<ViewController> ViewController::topmostParent()
{
    // Presentations start from the outermost container, not from a child inside it.
    auto top = shared_from_this();
    while (auto parent = top->parentViewController())
        top = parent;
    return top;
}

void ViewController::coverPresenterView()
{
    if (!view_)
        return;
    auto parent = view_->superview();
    if (!parent)
        return;
    const auto& siblings = parent->subviews();
    coveredSuperview_ = parent;
    // The index is the view's position among its siblings, so uncovering restores the same
    // stacking order.
    coveredIndex_ = std::size_t(std::find(siblings.begin(), siblings.end(), view_) - siblings.begin());
    view_->removeFromSuperview();
}

void ViewController::uncoverPresenterView()
{
    auto parent = coveredSuperview_.lock();
    coveredSuperview_.reset();
    // Skips the restore when the old superview is gone, there is no view, or the view has already
    // been attached somewhere else.
    if (!parent || !view_ || view_->superview())
        return;
    parent->insertSubviewAtIndex(view_, coveredIndex_);
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion)
{
    if (!controller)
        return;
    auto presenter = topmostParent();
    // A presenter shows at most one controller at a time.
    if (presenter->presented_) {
        DIAG("already presenting a controller");
        return;
    }
    if (controller->presentingViewController() || controller->parentViewController()) {
        DIAG("the controller is already shown elsewhere");
        return;
    }
    // Checks `isViewLoaded` so that finding a window never forces the presenter's view to load;
    // otherwise the key window is used.
    std::shared_ptr<Window> window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!window)
        window = Window::keyWindow();

    // The links are set before `view()` loads the presented view, so `viewDidLoad` can already see
    // its presenter.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    auto shown = controller->view();
    Rect full = window ? window->bounds() : Screen::main().bounds();
    shown->setFrame(full);
    shown->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);

    presenter->viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    if (window)
        window->addSubview(shown);

    // Covers the presenter only while this presentation is still current; a dismissal that starts
    // during the slide resets `presented_`, and the presenter's view then stays in place.
    auto finish = [presenter, controller, animated, completion = std::move(completion)]() {
        if (presenter->presented_ == controller)
            presenter->coverPresenterView();
        presenter->viewDidDisappear(animated);
        controller->viewDidAppear(animated);
        controller->setNeedsStatusBarAppearanceUpdate();
        if (completion)
            completion();
    };
    if (!animated) {
        finish();
        return;
    }
    // Starts one full height lower: with full = (0,0,320,480) the view begins at (0,480) and
    // animates to (0,0).
    shown->setFrame(full.offsetBy(0, full.height));
    View::animate(
        kPresentationDuration, 0, {}, [&] { shown->setFrame(full); },
        [finish = std::move(finish)](bool) { finish(); });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    std::shared_ptr<ViewController> presenter;
    // Climbs from the receiver through its parents. The first controller that presents something
    // is the presenter; a controller that was presented leads to its presenter. Dismissal
    // therefore works when called on either side or on a child of either.
    for (auto c = shared_from_this(); c; c = c->parentViewController()) {
        if (c->presented_) {
            presenter = c;
            break;
        }
        if (auto p = c->presentingViewController()) {
            presenter = p;
            break;
        }
    }
    if (!presenter || !presenter->presented_) {
        DIAG("nothing to dismiss");
        return;
    }
    auto presented = presenter->presented_;
    // A second dismiss during an ongoing one is ignored.
    if (presented->beingDismissed_)
        return;
    // Whatever the presented controller itself presents goes first.
    if (presented->presented_)
        presented->dismissViewController(false);
    presented->beingDismissed_ = true;

    presented->viewWillDisappear(animated);
    presenter->viewWillAppear(animated);
    // The presenter's view returns before the slide, so it shows beneath the departing view.
    presenter->uncoverPresenterView();

    auto finish = [presenter, presented, animated, completion = std::move(completion)]() {
        if (presented->isViewLoaded())
            presented->view()->removeFromSuperview();
        presenter->presented_.reset();
        presented->presenting_.reset();
        presented->beingDismissed_ = false;
        presented->viewDidDisappear(animated);
        presenter->viewDidAppear(animated);
        presenter->setNeedsStatusBarAppearanceUpdate();
        if (completion)
            completion();
    };
    auto shown = presented->view();
    // A view outside any window is not animated, and the cleanup runs at once.
    if (!animated || !shown->window()) {
        finish();
        return;
    }
    Rect full = shown->frame();
    // Slides down by the superview's height: a 480-high superview moves the frame (0,0,320,480) to
    // (0,480).
    Rect below = full.offsetBy(0, shown->superview() ? shown->superview()->bounds().height : full.height);
    View::animate(
        kPresentationDuration, 0, {}, [&] { shown->setFrame(below); },
        [finish = std::move(finish)](bool) { finish(); });
}

// ---- status bar ----

void ViewController::setNeedsStatusBarAppearanceUpdate()
{
    // Up to the root of the presentations, then down to the one on top.
    auto c = shared_from_this();
    // Climbs through parents and presenters to the root of the presentations.
    for (;;) {
        if (auto parent = c->parentViewController())
            c = parent;
        else if (auto presenting = c->presentingViewController())
            c = presenting;
        else
            break;
    }
    // Descends to the controller on top, skipping one that is being dismissed, then follows the
    // child each controller names for the status bar.
    for (;;) {
        if (c->presented_ && !c->presented_->beingDismissed_)
            c = c->presented_;
        else if (auto child = c->childViewControllerForStatusBarStyle())
            c = child;
        else
            break;
    }
    Application& app = Application::shared();
    app.setStatusBarStyle(c->preferredStatusBarStyle());
    app.setStatusBarHidden(c->prefersStatusBarHidden());
}

// ---- children ----

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    if (!child || child.get() == this)
        return;
    // Adding a controller that is already a child of this one does nothing.
    if (child->parentViewController().get() == this)
        return;
    // Detaches the child from any previous parent before `willMoveToParentViewController` and the
    // new link.
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->parent_ = weak_from_this();
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController()
{
    auto parent = parentViewController();
    if (!parent)
        return;
    auto self = shared_from_this();
    std::erase(parent->children_, self);
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// ---- responder ----

void ViewController::touchesBegan(const std::vector<Touch>& touches)
{
    // Forwards to the superview of the root view, continuing the chain past the controller;
    // without a view or a superview the touches are dropped.
    if (auto parent = view_ ? view_->superview() : nullptr)
        parent->touchesBegan(touches);
}

void ViewController::touchesMoved(const std::vector<Touch>& touches)
{
    if (auto parent = view_ ? view_->superview() : nullptr)
        parent->touchesMoved(touches);
}

void ViewController::touchesEnded(const std::vector<Touch>& touches)
{
    if (auto parent = view_ ? view_->superview() : nullptr)
        parent->touchesEnded(touches);
}

void ViewController::touchesCancelled(const std::vector<Touch>& touches)
{
    if (auto parent = view_ ? view_->superview() : nullptr)
        parent->touchesCancelled(touches);
}

} // namespace ui
