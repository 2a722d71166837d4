#pragma once

#include "app/ALNavigationBar.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ALNavigationController;
namespace ui {
class Image;
class ImageView;
class Label;
} // namespace ui

// Told of the container's transitions. Both have empty defaults.
class ALNavigationControllerDelegate {
public:
    virtual ~ALNavigationControllerDelegate() = default;
    // Before a push or pop, with the controller coming on screen.
    virtual void navigationControllerWillShowViewController(ALNavigationController& navigationController,
                                                            const std::shared_ptr<ui::ViewController>& viewController,
                                                            bool animated)
    {
    }
    // After the slide, with the new visible controller.
    virtual void navigationControllerDidShowViewController(ALNavigationController& navigationController,
                                                           const std::shared_ptr<ui::ViewController>& viewController,
                                                           bool animated)
    {
    }
};

// A stack of screens under a bar of our own: the top screen slides in from
// the right on a push and out to the right on a pop, while the bar's title
// slides and cross-fades and its buttons fade.
//
// A push or pop is one transition: from the call until its slide has ended
// (0.3 s, or 0.01 s without animation, so the end always comes later from
// the run loop). During it the old screen is still `visibleViewController`;
// further pushes are refused and pops answer the controller coming on screen.
class ALNavigationController : public ui::ViewController {
public:
    // Bar update modes.
    enum TransitionMode { TransitionNone = 0, TransitionPush = 1, TransitionPop = 2 };

    // Made with a root (which may be absent: an empty stack).
    static std::shared_ptr<ALNavigationController> create(std::shared_ptr<ui::ViewController> root);
    // Runs `init` and sets the root up: the only controller on the stack and
    // on show, its view in the content view, the bar showing its item.
    void initWithRootViewController(std::shared_ptr<ui::ViewController> root);
    // The plain initialiser: `initialize`, with an empty stack.
    void init() override;
    // Builds the container's views; once, from the initialiser.
    void initialize();

    // --- stack ---
    void pushViewController(std::shared_ptr<ui::ViewController> viewController, bool animated);
    // The controller that comes on screen; nullptr for a stack of one or none.
    std::shared_ptr<ui::ViewController> popViewControllerAnimated(bool animated);
    // The removed controllers, bottom first; nothing when the controller is
    // not on the stack; an empty list while a transition runs or when nothing
    // lies above it.
    std::optional<std::vector<std::shared_ptr<ui::ViewController>>>
    popToViewController(const std::shared_ptr<ui::ViewController>& viewController, bool animated);
    // The same down to the first controller; nothing for a stack of one or none.
    std::optional<std::vector<std::shared_ptr<ui::ViewController>>> popToRootViewControllerAnimated(bool animated);

    const std::vector<std::shared_ptr<ui::ViewController>>& viewControllers() const { return viewControllers_; }
    std::shared_ptr<ui::ViewController> visibleViewController() const { return visibleViewController_; }

    // --- bar ---
    std::shared_ptr<ALNavigationBar> navigationBar() const { return navigationBar_; }
    std::shared_ptr<ui::Label> outTitleLabel() const { return outTitleLabel_; }
    std::shared_ptr<ui::Label> inTitleLabel() const { return inTitleLabel_; }
    std::shared_ptr<ui::ImageView> backgroundView() const { return backgroundView_; }
    // The content view: the screens' views live in it.
    std::shared_ptr<ui::View> contentView() const { return contentView_; }

    int navigationBarHeight() const { return navigationBarHeight_; }
    // Lays out bar, content and title labels for the height.
    void setNavigationBarHeight(int height);
    // Shows a hidden bar or hides a shown one; the content view takes or
    // gives back the bar's height.
    void toggleNavigationBarVisibilityAnimated(bool animated);
    // True while an animated show or hide runs; else whether the bar is hidden.
    bool isNavigationBarHidden() const;
    // A centred image behind the bar's items; nullptr takes it away.
    void setBackgroundImage(std::shared_ptr<ui::Image> image);

    // Changes the bar's items to those of the controller's navigation item.
    void updateNavigationBarWithViewController(const std::shared_ptr<ui::ViewController>& viewController, int mode,
                                               bool animated);
    // The end of every animation the container starts, by name: "push",
    // "pop", "showBar", "hideBar", "navBarOut", "navBarIn".
    void animationDidStop(const std::string& animationName, bool finished, const std::shared_ptr<ui::View>& context);

    double showAndHideAnimationDuration() const { return showAndHideAnimationDuration_; }
    void setShowAndHideAnimationDuration(double seconds) { showAndHideAnimationDuration_ = seconds; }
    double pushAndPopAnimationDuration() const { return pushAndPopAnimationDuration_; }
    void setPushAndPopAnimationDuration(double seconds) { pushAndPopAnimationDuration_ = seconds; }

    std::shared_ptr<ALNavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ALNavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The duration of a transition without animation.
    static constexpr double kUnanimatedTransitionDuration = 0.01;

protected:
    ALNavigationController() = default;

private:
    void beginSlide(const std::string& name, const std::shared_ptr<ui::View>& leaving,
                    const std::shared_ptr<ui::View>& arriving, double leavingX, bool animated);
    // A view's frame with a new x.
    static void setFrameX(ui::View& view, double x);
    void commitBarItemAnimation(const std::string& name, const std::shared_ptr<ui::View>& context,
                                const std::function<void()>& changes);
    void tellWillShow(const std::shared_ptr<ui::ViewController>& viewController, bool animated);
    void tellDidShow();
    // Where the arriving screen's view goes: the visible view's y and size,
    // or the content view's bounds when nothing is on show.
    ui::Rect arrivingFrame(double x) const;

    int navigationBarHeight_ = 35;
    std::vector<std::shared_ptr<ui::ViewController>> viewControllers_;
    std::shared_ptr<ui::ImageView> backgroundView_;
    std::shared_ptr<ui::ViewController> visibleViewController_;
    double showAndHideAnimationDuration_ = static_cast<double>(0.3f);
    std::shared_ptr<ui::Label> outTitleLabel_;
    std::shared_ptr<ui::Label> inTitleLabel_;
    std::weak_ptr<ALNavigationControllerDelegate> delegate_;
    std::shared_ptr<ALNavigationBar> navigationBar_;
    std::shared_ptr<ui::View> contentView_;
    bool animatingController_ = false;
    bool animatingBar_ = false;
    std::weak_ptr<ui::ViewController> nextViewController_;
    double pushAndPopAnimationDuration_ = static_cast<double>(0.3f);
    // Views the latest bar update brought in; a fade-out of an earlier update
    // that ends late leaves them in the bar.
    std::vector<std::weak_ptr<ui::View>> arrivingBarItems_;
};
