/*
 * Runs a custom navigation stack: a 35-point bar above a content view that holds the shown
 * controller's view, with pushes and pops done as horizontal slides. Push and the pop methods
 * change viewControllers_, put the arriving view just off one side and start a slide in
 * beginSlide. animationDidStop ends each slide by removing the leaving view, making the arriving
 * controller visible and clearing animatingController_, which blocks other pushes and pops until
 * then. updateNavigationBarWithViewController fades the old bar items out and the new title and
 * buttons in, and the same stop handler cleans up after it. The bar can also slide up out of sight
 * and back.
 */
#include "app/ALNavigationController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace {

// animationDidStop tells which transition ended by comparing the animation's name with these.
constexpr const char* kPushAnimation = "push";
constexpr const char* kPopAnimation = "pop";
constexpr const char* kShowBarAnimation = "showBar";
constexpr const char* kHideBarAnimation = "hideBar";
constexpr const char* kNavBarOutAnimation = "navBarOut";
constexpr const char* kNavBarInAnimation = "navBarIn";

void setCenterX(ui::View& view, double x) { view.setCenter({x, view.center().y}); }

} // namespace

// The controller is built through foundation::construct and then given its root; a null root
// leaves the stack empty.
std::shared_ptr<ALNavigationController> ALNavigationController::create(std::shared_ptr<ui::ViewController> root)
{
    auto controller = foundation::construct<ALNavigationController>();
    controller->initWithRootViewController(std::move(root));
    return controller;
}

void ALNavigationController::init()
{
    ui::ViewController::init();
    initialize();
}

// Calls init first so that the bar and content view exist before the root's view goes into the
// content view; the root's bar items are placed without animation.
void ALNavigationController::initWithRootViewController(std::shared_ptr<ui::ViewController> root)
{
    init();
    if (!root)
        return;
    viewControllers_ = {root};
    visibleViewController_ = root;
    contentView_->addSubview(root->view());
    updateNavigationBarWithViewController(root, TransitionNone, false);
}

void ALNavigationController::initialize()
{
    auto container = view();
    container->setAutoresizesSubviews(true);
    container->setClipsToBounds(true);
    animatingController_ = false;
    animatingBar_ = false;
    navigationBarHeight_ = 35;
    showAndHideAnimationDuration_ = static_cast<double>(0.3f);
    pushAndPopAnimationDuration_ = static_cast<double>(0.3f);

    const ui::Rect bounds = container->bounds();
    navigationBar_ = ui::create<ALNavigationBar>({0, 0, bounds.width, 35});
    navigationBar_->setBackgroundColor(std::nullopt);
    navigationBar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleLeftMargin
                                        | ui::AutoresizingFlexibleRightMargin);
    navigationBar_->setAutoresizesSubviews(true);

    // Both labels start at the bar's horizontal middle and are half the bar wide; on a 320-wide
    // bar that is x 160 and width 160, until setNavigationBarHeight moves them to the middle half.
    auto makeTitleLabel = [this](int tag) {
        const ui::Rect barBounds = navigationBar_->bounds();
        auto label = ui::create<ui::Label>({barBounds.midX(), 0, barBounds.width / 2, 35});
        label->setTag(tag);
        label->setBackgroundColor(std::nullopt);
        label->setTextColor(ui::Color::white());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setAdjustsFontSizeToFitWidth(true);
        // As small as the width needs.
        label->setMinimumScaleFactor(0.01);
        navigationBar_->addSubview(label);
        return label;
    };
    outTitleLabel_ = makeTitleLabel(ALNavigationBar::kOutTitleLabelTag);
    inTitleLabel_ = makeTitleLabel(ALNavigationBar::kInTitleLabelTag);

    // Keeps the bar drawn above the content view while pages slide under it.
    navigationBar_->layer().zPosition = 1000;
    container->addSubview(navigationBar_);

    // The content view begins under the 35-point bar and fills the rest of the container.
    contentView_ = ui::create<ui::View>({0, 35, bounds.width, bounds.height - 35});
    contentView_->setBackgroundColor(std::nullopt);
    contentView_->setAutoresizesSubviews(true);
    contentView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight
                                      | ui::AutoresizingFlexibleBottomMargin);
    container->addSubview(contentView_);
}

// --- stack ---

void ALNavigationController::setFrameX(ui::View& view, double x)
{
    ui::Rect frame = view.frame();
    frame.x = x;
    view.setFrame(frame);
}

// The arriving view takes the shown view's frame, or the content bounds when nothing is shown,
// moved to x. Pushes pass the content width so the view starts off the right edge; pops pass its
// negative so it starts off the left.
ui::Rect ALNavigationController::arrivingFrame(double x) const
{
    ui::Rect frame;
    if (visibleViewController_)
        frame = visibleViewController_->view()->frame();
    else
        frame = contentView_->bounds();
    frame.x = x;
    return frame;
}

void ALNavigationController::tellWillShow(const std::shared_ptr<ui::ViewController>& viewController, bool animated)
{
    if (auto delegate = delegate_.lock())
        delegate->navigationControllerWillShowViewController(*this, viewController, animated);
}

// Passes animatingController_ as the animated flag: it is true at the end of a slide, because
// animationDidStop clears it only afterwards, and false from the unanimated popToViewController.
void ALNavigationController::tellDidShow()
{
    if (auto delegate = delegate_.lock())
        delegate->navigationControllerDidShowViewController(*this, visibleViewController_, animatingController_);
}

// Moves the leaving view to leavingX and the arriving view to 0 in one named animation block. An
// unanimated change still goes through the block with kUnanimatedTransitionDuration, so the stack
// switches only when animationDidStop runs.
void ALNavigationController::beginSlide(const std::string& name, const std::shared_ptr<ui::View>& leaving,
                                        const std::shared_ptr<ui::View>& arriving, double leavingX, bool animated)
{
    auto weakSelf = this->weakSelf<ALNavigationController>();
    ui::View::beginAnimations(name);
    ui::View::setAnimationDuration(animated ? pushAndPopAnimationDuration_ : kUnanimatedTransitionDuration);
    ui::View::setAnimationDidStop([weakSelf](const std::string& animationName, bool finished) {
        if (auto self = weakSelf.lock())
            self->animationDidStop(animationName, finished, nullptr);
    });
    if (leaving)
        setFrameX(*leaving, leavingX);
    setFrameX(*arriving, 0);
    ui::View::commitAnimations();
}

void ALNavigationController::pushViewController(std::shared_ptr<ui::ViewController> viewController, bool animated)
{
    if (!viewController)
        return;
    tellWillShow(viewController, animated);
    if (visibleViewController_)
        visibleViewController_->viewWillDisappear(animated);
    viewController->viewWillAppear(animated);

    // A push during a running slide is dropped; nothing is queued for later.
    if (animatingController_)
        return;
    // A controller already on the stack would slide its own view away.
    if (std::find(viewControllers_.begin(), viewControllers_.end(), viewController) != viewControllers_.end()) {
        DIAG("Refusing to push a controller that is already on the stack");
        return;
    }

    // Set before the slide begins, so a second push or pop is ignored until animationDidStop
    // clears the flag.
    animatingController_ = true;
    nextViewController_ = viewController;
    viewControllers_.push_back(viewController);

    const double width = contentView_->frame().width;
    auto arriving = viewController->view();
    // Example: with content 320 wide the new view starts at x 320 and slides to 0, while the old
    // view slides to -320.
    arriving->setFrame(arrivingFrame(width));
    contentView_->addSubview(arriving);

    auto leaving = visibleViewController_ ? visibleViewController_->view() : nullptr;
    beginSlide(kPushAnimation, leaving, arriving, -width, animated);

    updateNavigationBarWithViewController(viewController, TransitionPush, animated);
}

std::shared_ptr<ui::ViewController> ALNavigationController::popViewControllerAnimated(bool animated)
{
    // The root is never popped; a stack of zero or one controller gives nothing.
    if (viewControllers_.size() <= 1)
        return nullptr;
    // During a slide nothing is popped; the caller gets the controller the running transition
    // brings in, or nothing if that controller is gone.
    if (animatingController_)
        return nextViewController_.lock();

    animatingController_ = true;
    // The controller just under the top one is the one to show.
    auto next = viewControllers_[viewControllers_.size() - 2];
    nextViewController_ = next;
    if (visibleViewController_)
        visibleViewController_->viewWillDisappear(animated);
    next->viewWillAppear(animated);
    tellWillShow(next, animated);

    // The container's own reference keeps the leaving controller until the
    // slide has ended.
    viewControllers_.pop_back();

    const double width = contentView_->frame().width;
    auto arriving = next->view();
    // Starts off the left edge at -width and slides right to 0 while the leaving view moves out to
    // +width.
    arriving->setFrame(arrivingFrame(-width));
    contentView_->addSubview(arriving);

    auto leaving = visibleViewController_ ? visibleViewController_->view() : nullptr;
    beginSlide(kPopAnimation, leaving, arriving, width, animated);

    updateNavigationBarWithViewController(next, TransitionPop, animated);
    return next;
}

std::optional<std::vector<std::shared_ptr<ui::ViewController>>>
ALNavigationController::popToViewController(const std::shared_ptr<ui::ViewController>& viewController, bool animated)
{
    auto position = std::find(viewControllers_.begin(), viewControllers_.end(), viewController);
    // A null or unknown target gives nothing at all, while a busy stack or the top controller as
    // target gives an empty list.
    if (!viewController || position == viewControllers_.end())
        return std::nullopt;
    std::vector<std::shared_ptr<ui::ViewController>> removed;
    // While a transition runs its end still has to hand the screen over; a
    // second change of screen now would leave the wrong view on show. Asked
    // for the controller already on top, there is nothing to do.
    if (animatingController_ || position + 1 == viewControllers_.end())
        return removed;

    // The controllers above the target are copied before they are erased, so the caller gets them
    // in stack order, lowest first.
    removed.assign(position + 1, viewControllers_.end());
    viewControllers_.erase(position + 1, viewControllers_.end());

    const double width = contentView_->frame().width;
    auto arriving = viewController->view();
    auto leaving = visibleViewController_ ? visibleViewController_->view() : nullptr;
    // Only the animated branch goes through the slide and animationDidStop; the unanimated one
    // swaps the views and tells the delegate at once.
    if (animated) {
        animatingController_ = true;
        nextViewController_ = viewController;
        arriving->setFrame(arrivingFrame(-width));
        contentView_->addSubview(arriving);
        beginSlide(kPopAnimation, leaving, arriving, width, true);
    } else {
        arriving->setFrame(arrivingFrame(0));
        contentView_->addSubview(arriving);
        // The leaving view stays in place when it is the same view as the arriving one.
        if (leaving && leaving != arriving)
            leaving->removeFromSuperview();
        visibleViewController_ = viewController;
        tellDidShow();
    }
    updateNavigationBarWithViewController(viewController, TransitionPop, animated);
    return removed;
}

std::optional<std::vector<std::shared_ptr<ui::ViewController>>>
ALNavigationController::popToRootViewControllerAnimated(bool animated)
{
    // With only the root there is nothing to pop, so this gives nothing instead of an empty list.
    if (viewControllers_.size() <= 1)
        return std::nullopt;
    return popToViewController(viewControllers_.front(), animated);
}

// --- bar ---

void ALNavigationController::setNavigationBarHeight(int height)
{
    // The stored height is also what toggleNavigationBarVisibilityAnimated moves by. Example:
    // height 50 in a 480-high container puts content at y 50, 430 high, and on a 320-wide bar both
    // labels get x 80 and width 160.
    navigationBarHeight_ = height;
    ui::Rect barFrame = navigationBar_->frame();
    barFrame.height = height;
    navigationBar_->setFrame(barFrame);

    const ui::Rect content = contentView_->frame();
    contentView_->setFrame({0, static_cast<double>(height), content.width, view()->frame().height - height});

    barFrame = navigationBar_->frame();
    const ui::Rect labelFrame{barFrame.width * 0.25, 0, barFrame.width * 0.5, static_cast<double>(height)};
    outTitleLabel_->setFrame(labelFrame);
    inTitleLabel_->setFrame(labelFrame);
    DIAG_NOTE("Navigation bar at (%g, %g)", barFrame.x, barFrame.y);
}

void ALNavigationController::toggleNavigationBarVisibilityAnimated(bool animated)
{
    // Shows the bar when it is hidden and hides it otherwise. Showing moves content down by the
    // stored height and shrinks it by that much; hiding moves the bar to y -h and grows the
    // content by h.
    const double h = navigationBarHeight_;
    const bool show = navigationBar_->isHidden();
    const ui::Rect content = contentView_->frame();
    const ui::Rect bar = navigationBar_->frame();
    auto applyFrames = [&] {
        if (show) {
            contentView_->setFrame({0, h, content.width, content.height - h});
            navigationBar_->setFrame({0, 0, bar.width, h});
        } else {
            contentView_->setFrame({0, 0, content.width, content.height + h});
            navigationBar_->setFrame({0, -h, bar.width, h});
        }
    };

    if (!animated) {
        navigationBar_->setHidden(!show);
        applyFrames();
        return;
    }
    // A second animated toggle while one is running is dropped.
    if (animatingBar_)
        return;
    animatingBar_ = true;
    // Unhidden before the slide so the bar is seen coming in; when hiding, it stays visible until
    // animationDidStop hides it.
    if (show)
        navigationBar_->setHidden(false);
    auto weakSelf = this->weakSelf<ALNavigationController>();
    ui::View::beginAnimations(show ? kShowBarAnimation : kHideBarAnimation);
    ui::View::setAnimationDuration(showAndHideAnimationDuration_);
    ui::View::setAnimationDidStop([weakSelf](const std::string& name, bool finished) {
        if (auto self = weakSelf.lock())
            self->animationDidStop(name, finished, nullptr);
    });
    applyFrames();
    ui::View::commitAnimations();
}

// Counts as hidden for as long as any show or hide animation runs, including a show.
bool ALNavigationController::isNavigationBarHidden() const { return animatingBar_ || navigationBar_->isHidden(); }

void ALNavigationController::setBackgroundImage(std::shared_ptr<ui::Image> image)
{
    // The old image leaves the bar with the reference: left there it would
    // cover the new one.
    if (backgroundView_)
        backgroundView_->removeFromSuperview();
    backgroundView_.reset();
    if (!image)
        return;
    // The image view copies the bar's frame and resizing mask and goes in at index 0, under every
    // item; the two title labels are then brought to the front.
    backgroundView_ = ui::create<ui::ImageView>(navigationBar_->frame());
    backgroundView_->setImage(std::move(image));
    backgroundView_->setContentMode(ui::ContentMode::Center);
    backgroundView_->setBackgroundColor(std::nullopt);
    backgroundView_->setAutoresizingMask(navigationBar_->autoresizingMask());
    navigationBar_->insertSubviewAtIndex(backgroundView_, 0);
    navigationBar_->bringSubviewToFront(outTitleLabel_);
    navigationBar_->bringSubviewToFront(inTitleLabel_);
}

// Wraps changes in a named animation. The context view is held weakly until the stop handler runs
// and is passed on only if it still exists then.
void ALNavigationController::commitBarItemAnimation(const std::string& name, const std::shared_ptr<ui::View>& context,
                                                    const std::function<void()>& changes)
{
    auto weakSelf = this->weakSelf<ALNavigationController>();
    std::weak_ptr<ui::View> weakContext = context;
    ui::View::beginAnimations(name);
    ui::View::setAnimationDuration(pushAndPopAnimationDuration_);
    ui::View::setAnimationDidStop([weakSelf, weakContext](const std::string& animationName, bool finished) {
        if (auto self = weakSelf.lock())
            self->animationDidStop(animationName, finished, weakContext.lock());
    });
    changes();
    ui::View::commitAnimations();
}

// Called on every push and pop. mode picks the direction: a push sends the old title left and
// brings the new one from the right, and a pop does the reverse.
void ALNavigationController::updateNavigationBarWithViewController(
    const std::shared_ptr<ui::ViewController>& viewController, int mode, bool animated)
{
    // The bar's centre in its own coordinates, where its items live.
    const double centerX = navigationBar_->bounds().midX();

    // 1. The out label shows the leaving title.
    outTitleLabel_->setAlpha(1);
    // The out label takes the in label's old text and frame, so the current title can leave while
    // inTitleLabel_ is reused for the new one.
    outTitleLabel_->setText(inTitleLabel_->text());
    outTitleLabel_->setFrame(inTitleLabel_->frame());

    // 2. Every item leaves.
    arrivingBarItems_.clear();
    // A copy of the subviews, because the unanimated path removes items from the bar during this
    // loop.
    const std::vector<std::shared_ptr<ui::View>> items = navigationBar_->subviews();
    for (const auto& item : items) {
        // The background image never fades.
        if (item == backgroundView_)
            continue;
        if (animated) {
            commitBarItemAnimation(kNavBarOutAnimation, item, [&] {
                item->setAlpha(0);
                // Only the title view and the out label slide: a push moves their centre one own
                // width left of the bar's centre, a pop one width to the right.
                if (item->tag() == ALNavigationBar::kTitleViewTag || item->tag() == ALNavigationBar::kOutTitleLabelTag) {
                    if (mode == TransitionPush)
                        setCenterX(*item, centerX - item->frame().width);
                    else if (mode == TransitionPop)
                        setCenterX(*item, centerX + item->frame().width);
                }
            });
        } else {
            item->setAlpha(0);
            // Without animation the stop handler runs at once, so leaving items are removed right
            // away.
            animationDidStop(kNavBarOutAnimation, true, item);
        }
    }

    // 3. Nothing arrives without a controller.
    if (!viewController)
        return;
    ui::NavigationItem& item = viewController->navigationItem();

    // 4. The arriving title.
    std::shared_ptr<ui::View> arrivingTitle;
    // A custom title view takes priority over the text title and blanks the in label; an empty
    // title with no view shows no title.
    if (item.titleView) {
        inTitleLabel_->setText("");
        item.titleView->setTag(ALNavigationBar::kTitleViewTag);
        navigationBar_->addSubview(item.titleView);
        arrivingTitle = item.titleView;
    } else if (item.title.empty()) {
        inTitleLabel_->setText("");
    } else {
        inTitleLabel_->setText(item.title);
        arrivingTitle = inTitleLabel_;
    }

    auto fadeIn = [&](const std::shared_ptr<ui::View>& view, bool toCenter) {
        // Recorded so that an out-animation that stops later does not remove an item that is
        // arriving again, such as a button shared by both controllers.
        arrivingBarItems_.push_back(view);
        auto changes = [&] {
            if (toCenter)
                setCenterX(*view, centerX);
            view->setAlpha(1);
        };
        if (animated)
            commitBarItemAnimation(kNavBarInAnimation, view, changes);
        else
            changes();
    };

    // 5. It comes from the side the screen comes from, to the centre.
    if (arrivingTitle) {
        // Starts transparent, one own width from the centre on the side the new screen comes from.
        // With the bar centre at 160 and a 100-wide title, a push sets its x to 260, and the
        // fade-in brings its centre back to 160.
        arrivingTitle->setAlpha(0);
        if (mode == TransitionPush)
            setFrameX(*arrivingTitle, centerX + arrivingTitle->frame().width);
        else if (mode == TransitionPop)
            setFrameX(*arrivingTitle, centerX - arrivingTitle->frame().width);
        fadeIn(arrivingTitle, true);
    }

    // 6-7. Bar buttons only fade.
    const double barWidth = navigationBar_->frame().width;
    if (item.rightBarButtonView) {
        auto right = item.rightBarButtonView;
        right->setTag(ALNavigationBar::kRightItemTag);
        navigationBar_->addSubview(right);
        // Flush with the right edge: a 60-wide button on a 320-wide bar sits at x 260.
        setFrameX(*right, barWidth - right->frame().width);
        right->setAlpha(0);
        fadeIn(right, false);
    }
    if (item.leftBarButtonView) {
        auto left = item.leftBarButtonView;
        left->setTag(ALNavigationBar::kLeftItemTag);
        navigationBar_->addSubview(left);
        setFrameX(*left, 0);
        left->setAlpha(0);
        fadeIn(left, false);
    }
}

// One stop handler serves all six animations and tells them apart by name. finished is ignored, so
// an interrupted animation is finished off the same way as a completed one.
void ALNavigationController::animationDidStop(const std::string& animationName, bool finished,
                                              const std::shared_ptr<ui::View>& context)
{
    (void)finished;
    if (animationName == kPushAnimation || animationName == kPopAnimation) {
        // nextViewController_ is weak; if the arriving controller is already gone, the stack ends
        // with nothing visible.
        auto next = nextViewController_.lock();
        if (visibleViewController_) {
            // The leaving view goes unless it is also the arriving one.
            if (!next || next->view() != visibleViewController_->view())
                visibleViewController_->view()->removeFromSuperview();
            visibleViewController_->viewDidDisappear(true);
        }
        visibleViewController_ = next;
        nextViewController_.reset();
        if (visibleViewController_)
            visibleViewController_->viewDidAppear(true);
        tellDidShow();
        // Cleared only after the delegate has been told, so a push or pop started from that
        // delegate call is still ignored.
        animatingController_ = false;
    } else if (animationName == kShowBarAnimation || animationName == kHideBarAnimation) {
        animatingBar_ = false;
        // The bar is marked hidden only now, once it has slid out of view.
        navigationBar_->setHidden(animationName == kHideBarAnimation);
    } else if (animationName == kNavBarOutAnimation) {
        // An item faded without a context cannot be cleaned up here.
        if (!context)
            return;
        // An item that the latest update brought back in stays.
        for (const auto& arriving : arrivingBarItems_)
            if (arriving.lock() == context)
                return;
        if (context->tag() == ALNavigationBar::kTitleViewTag)
            setFrameX(*context, navigationBar_->bounds().midX() + context->frame().width);
        // The two title labels stay on the bar for reuse; every other leaving item, whether a
        // title view or a button, is taken off the bar.
        if (context->tag() != ALNavigationBar::kOutTitleLabelTag && context->tag() != ALNavigationBar::kInTitleLabelTag)
            context->removeFromSuperview();
    }
}
