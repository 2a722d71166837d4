#pragma once

#include "platform/foundation/Object.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// What a navigation container shows for a controller in its bar.
struct NavigationItem {
    std::string title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<View> leftBarButtonView;
    std::shared_ptr<View> rightBarButtonView;
    bool hidesBackButton = false;
};

// Owns one screenful of views. Made in two phases: the (protected)
// constructor only sets fields, `init()` does the rest;
// `makeController<T>(args...)` does both and is the way to make one.
// The view loads the first time it is asked for: `loadView`, then
// `viewDidLoad`, once. The appearance callbacks come only from containers
// (which call them on their children) and from modal present / dismiss.
class ViewController : public foundation::Object, public foundation::SharedSelf<ViewController> {
public:
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The second phase of creation (see makeController).
    virtual void init() {}

    // --- the view ---
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Makes the view; the default is a plain view the size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // Around the root view's layoutSubviews.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Runs before layout after `view()->setNeedsUpdateConstraints()`.
    virtual void updateViewConstraints() {}
    // The height of bars over the top of the view: none here.
    double topLayoutGuideLength() const { return 0; }

    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    virtual void setTitle(const std::string& title);
    NavigationItem& navigationItem() { return navigationItem_; }

    // --- modal presentation ---
    // Shows `controller`'s view over the window's root (the presenting
    // controller is this one's topmost parent); animated, it slides up from
    // the bottom in 0.3 s. The presenter's view leaves the window while it
    // is covered. Order: presenter viewWillDisappear, presented
    // viewWillAppear, (slide), presenter viewDidDisappear, presented
    // viewDidAppear, completion. Without animation everything runs at once.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presented, or else this controller
    // (or its topmost parent) when it was presented; the mirror order of
    // presenting.
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingDismissed() const { return beingDismissed_; }
    static constexpr double kPresentationDuration = 0.3;

    // --- status bar ---
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // A container names the child that decides the status bar.
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
    // Asks the deciding controller (the top of the presentation chain of the
    // root, through the children containers name) and applies its answer to
    // the application.
    void setNeedsStatusBarAppearanceUpdate();

    // --- children (containers) ---
    // Calls the child's willMoveToParentViewController(this); the container
    // calls didMoveToParentViewController itself once the view is in.
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Calls didMoveToParentViewController(nullptr); the container calls
    // willMoveToParentViewController(nullptr) before.
    void removeFromParentViewController();
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    virtual void willMoveToParentViewController(ViewController* parent) {}
    virtual void didMoveToParentViewController(ViewController* parent) {}

protected:
    ViewController();

    // --- responder: touches the root view did not handle go to the view's superview ---
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);

private:
    friend class View;   // passes its root view's touches on
    std::shared_ptr<ViewController> topmostParent();
    void coverPresenterView();
    void uncoverPresenterView();

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    std::string title_;
    NavigationItem navigationItem_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool beingDismissed_ = false;
    // Where this controller's view was before a presentation covered it.
    std::weak_ptr<View> coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
};

// The door for controllers: construct with the arguments, then `init()`.
// (Not a static `create`: inside a controller that name would hide
// `ui::create` for views.)
template <class T = ViewController, class... Args>
std::shared_ptr<T> makeController(Args&&... args)
{
    auto controller = foundation::construct<T>(std::forward<Args>(args)...);
    controller->init();
    return controller;
}

} // namespace ui
