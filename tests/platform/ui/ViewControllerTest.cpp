/*
 * Checks view controller behaviour through a Logging subclass that writes each callback as
 * "name.callback" into a log shared by a test's controllers. The fixture puts a root controller in
 * a 320 by 480 window, makes it visible, runs the run loop and clears the log, so each test sees
 * only what its own calls cause. take drains the log, and takeAppearance also drops layout
 * entries. Tests cover lazy view loading, the order of appearance callbacks when presenting and
 * dismissing, which controller presents, status bar style, parent links, constraint and layout
 * order, and titles.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Writes every callback down as "name.callback".
class Logging : public ViewController {
public:
    void init() override { note("init"); }
    void loadView() override
    {
        note("loadView");
        // With customView set, loadView supplies a 100 by 100 view; otherwise it sets none here,
        // and the view that results matches the screen bounds in the tests.
        if (customView)
            setView(create<View>({0, 0, 100, 100}));
    }
    void viewDidLoad() override
    {
        note("viewDidLoad");
        // Records the top layout guide length during loading; it stays -1 if viewDidLoad never
        // ran.
        guideAtLoad = topLayoutGuideLength();
    }
    void viewWillAppear(bool animated) override { note(animated ? "willAppear(animated)" : "willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool animated) override { note(animated ? "willDisappear(animated)" : "willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void updateViewConstraints() override { note("updateViewConstraints"); }
    void viewWillLayoutSubviews() override { note("willLayoutSubviews"); }
    void viewDidLayoutSubviews() override { note("didLayoutSubviews"); }
    void willMoveToParentViewController(ViewController* parent) override { note(parent ? "willMove" : "willMove(none)"); }
    void didMoveToParentViewController(ViewController* parent) override { note(parent ? "didMove" : "didMove(none)"); }
    StatusBarStyle preferredStatusBarStyle() const override { return style; }
    bool prefersStatusBarHidden() const override { return statusBarHidden; }

    bool customView = false;
    double guideAtLoad = -1;
    StatusBarStyle style = StatusBarStyle::Default;
    bool statusBarHidden = false;

protected:
    // Protected, so tests build controllers through makeController, after which the log already
    // holds "init".
    Logging(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}

private:
    // Appends "name.what" to the shared log, e.g. "root.willAppear(animated)".
    void note(const std::string& what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    std::shared_ptr<Log> log_;
};

class ViewControllerTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        log_ = std::make_shared<Log>();
        window_ = Window::create({0, 0, 320, 480});
        root_ = makeController<Logging>("root", log_);
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        runUntilIdle();
        // Drops setup's own callbacks so each test's log starts empty.
        log_->clear();
    }
    void TearDown() override
    {
        // The application's status bar state is shared, so it is reset after tests that change it.
        Application::shared().setStatusBarStyle(StatusBarStyle::Default);
        Application::shared().setStatusBarHidden(false);
        SandboxTest::TearDown();
    }
    Log take()
    {
        Log out = *log_;
        log_->clear();
        return out;
    }
    // Without the layout callbacks, which new views add on the run loop.
    Log takeAppearance()
    {
        Log out;
        for (const auto& entry : take())
            if (entry.find("Layout") == std::string::npos)
                out.push_back(entry);
        return out;
    }

    std::shared_ptr<Log> log_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Logging> root_;
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnce)
{
    auto controller = makeController<Logging>("c", log_);
    EXPECT_EQ(take(), Log{"c.init"});
    EXPECT_FALSE(controller->isViewLoaded());

    auto view = controller->view();
    EXPECT_EQ(controller->view(), view);
    EXPECT_TRUE(controller->isViewLoaded());
    // The second view() call returns the same view and logs nothing new: loading happens once, on
    // first access.
    EXPECT_EQ(take(), (Log{"c.loadView", "c.viewDidLoad"}));
    // The default view has the window's size and knows its controller.
    EXPECT_EQ(view->frame(), Screen::main().bounds());
    EXPECT_EQ(view->owningViewController(), controller);
    // 0 rather than the starting -1 shows viewDidLoad ran and read a guide length of zero.
    EXPECT_EQ(controller->guideAtLoad, 0);

    auto custom = makeController<Logging>("d", log_);
    custom->customView = true;
    EXPECT_EQ(custom->view()->frame(), (Rect{0, 0, 100, 100}));
}

TEST_F(ViewControllerTest, AnimatedPresentAndDismissSendAppearanceCallbacksInOrder)
{
    auto modal = makeController<Logging>("modal", log_);
    // Discards the init entry so the log holds only the presentation's callbacks.
    take();
    int presented = 0, dismissed = 0;
    root_->presentViewController(modal, true, [&] { ++presented; });

    // Presenting loads the modal's view first, then sends both will-callbacks at once; the
    // did-callbacks wait for the animation.
    EXPECT_EQ(take(), (Log{"modal.loadView", "modal.viewDidLoad", "root.willDisappear(animated)",
                           "modal.willAppear(animated)"}));
    EXPECT_EQ(root_->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root_);
    EXPECT_EQ(window_->subviews().back(), modal->view());
    EXPECT_EQ(modal->view()->frame(), window_->bounds());   // the model is already there
    // The frame is already final while the drawn position starts at y 480, the window's bottom.
    // 0.15 s into the 0.3 s animation it is at 240, halfway to 0.
    EXPECT_EQ(modal->view()->presentationFrame().y, 480);   // shown below the screen
    advance(0.15);
    EXPECT_NEAR(modal->view()->presentationFrame().y, 240, 1e-6);
    EXPECT_EQ(presented, 0);
    advance(0.15);
    EXPECT_EQ(takeAppearance(), (Log{"root.didDisappear", "modal.didAppear"}));
    EXPECT_EQ(presented, 1);
    // The covered root view left the window.
    EXPECT_EQ(root_->view()->window(), nullptr);

    modal->dismissViewController(true, [&] { ++dismissed; });
    EXPECT_EQ(take(), (Log{"modal.willDisappear(animated)", "root.willAppear(animated)"}));
    EXPECT_EQ(window_->subviews().front(), root_->view());
    // The presented link stays until the dismiss animation ends; then both links clear and the
    // modal's view leaves the window.
    EXPECT_EQ(root_->presentedViewController(), modal);   // until the end
    advance(0.3);
    EXPECT_EQ(takeAppearance(), (Log{"modal.didDisappear", "root.didAppear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_EQ(window_->subviews().size(), 1u);
}

TEST_F(ViewControllerTest, PresentingWithoutAnimationRunsEverythingAtOnce)
{
    auto modal = makeController<Logging>("modal", log_);
    // Loads the modal's view beforehand so the log during presentation holds only appearance
    // callbacks.
    modal->view();
    take();
    Log order;
    root_->presentViewController(modal, false, [&] { order = take(); });
    // Without animation, all four callbacks have run by the time the completion is called: will
    // before did, the disappearing controller before the appearing one.
    EXPECT_EQ(order, (Log{"root.willDisappear", "modal.willAppear", "root.didDisappear", "modal.didAppear"}));
    modal->dismissViewController(false, [&] { order = take(); });
    EXPECT_EQ(order, (Log{"modal.willDisappear", "root.willAppear", "modal.didDisappear", "root.didAppear"}));
    EXPECT_EQ(window_->subviews().front(), root_->view());
}

TEST_F(ViewControllerTest, PresentsFromTheTopmostParentAndRefusesASecondPresentation)
{
    auto child = makeController<Logging>("child", log_);
    root_->addChildViewController(child);
    auto modal = makeController<Logging>("modal", log_);
    auto another = makeController<Logging>("another", log_);
    child->presentViewController(modal, false);
    // The child hands the presentation up to its top parent, so root becomes the presenter.
    EXPECT_EQ(modal->presentingViewController(), root_);
    EXPECT_EQ(root_->presentedViewController(), modal);

    // root already presents modal, so this second presentation has no effect and another gets no
    // presenting controller.
    child->presentViewController(another, false);
    EXPECT_EQ(another->presentingViewController(), nullptr);

    // A controller inside the presented one dismisses it.
    auto inner = makeController<Logging>("inner", log_);
    modal->addChildViewController(inner);
    // inner presents nothing itself; the dismissal reaches the modal it sits in, which root
    // presented.
    inner->dismissViewController(false);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, StatusBarFollowsTheControllerOnTop)
{
    auto modal = makeController<Logging>("modal", log_);
    modal->style = StatusBarStyle::LightContent;
    modal->statusBarHidden = true;
    Application& app = Application::shared();
    // An update request on the root keeps the default style, since root's preferences are the
    // defaults.
    root_->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::Default);

    root_->presentViewController(modal, false);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::LightContent);
    EXPECT_TRUE(app.isStatusBarHidden());
    modal->dismissViewController(false);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::Default);
    EXPECT_FALSE(app.isStatusBarHidden());

    class Container : public Logging {
    public:
        std::shared_ptr<ViewController> shown;
        // The container defers its status bar style to shown, so making it the root controller
        // applies the modal's LightContent.
        std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const override { return shown; }

    protected:
        using Logging::Logging;
    };
    auto container = makeController<Container>("container", log_);
    container->shown = modal;
    window_->setRootViewController(container);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::LightContent);
}

TEST_F(ViewControllerTest, ChildControllersKnowTheirParent)
{
    auto child = makeController<Logging>("child", log_);
    take();
    root_->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), root_);
    EXPECT_EQ(root_->childViewControllers().size(), 1u);
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(root_->childViewControllers().empty());
    // Adding logs only willMove, and removing logs only didMove with no parent.
    EXPECT_EQ(take(), (Log{"child.willMove", "child.didMove(none)"}));
}

TEST_F(ViewControllerTest, ConstraintUpdatesComeBeforeLayout)
{
    root_->view()->setNeedsUpdateConstraints();
    // Marking constraints calls nothing at once; the work waits for the run loop.
    EXPECT_TRUE(log_->empty());
    runUntilIdle();
    // Constraints update before layout, and a second run with nothing marked logs nothing.
    EXPECT_EQ(take(), (Log{"root.updateViewConstraints", "root.willLayoutSubviews", "root.didLayoutSubviews"}));
    runUntilIdle();
    EXPECT_TRUE(log_->empty());
}

TEST_F(ViewControllerTest, TitleIsAlsoTheNavigationItemsTitle)
{
    root_->setTitle("Classes");
    EXPECT_EQ(root_->title(), "Classes");
    // Setting the title also sets the navigation item's title.
    EXPECT_EQ(root_->navigationItem().title, "Classes");
    root_->navigationItem().rightBarButtonView = create<View>({0, 0, 44, 44});
    EXPECT_NE(root_->navigationItem().rightBarButtonView, nullptr);
}

} // namespace
