/*
 * Exercises ALNavigationController, a container that keeps a stack of view controllers, slides
 * screens in and out of its content view and animates a bar of titles and bar-button views. Each
 * Screen and the RecordingDelegate write their callbacks to one shared log, so tests compare the
 * order of appearance and delegate notices through takeLog, which also empties it. A transition
 * ends only when the fixture's clock passes its duration, so advance(kSlide) separates a call from
 * its completion. While one transition runs, further pushes and pops change nothing. container()
 * attaches the delegate and then clears the log, so setup entries never reach the assertions.
 */
#include "app/ALNavigationController.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/support/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using ui::Rect;
using Controllers = std::vector<std::shared_ptr<ui::ViewController>>;

// A little more than the 0.3 s of the slides and bar animations, which are
// kept as the single-precision 0.3 (0.30000001...).
constexpr double kSlide = 0.31;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// Writes its appearance callbacks to a shared log ("B willAppear 1").
class Screen : public ui::ViewController {
public:
    void viewWillAppear(bool animated) override { note("willAppear", animated); }
    void viewDidAppear(bool animated) override { note("didAppear", animated); }
    void viewWillDisappear(bool animated) override { note("willDisappear", animated); }
    void viewDidDisappear(bool animated) override { note("didDisappear", animated); }

protected:
    // Takes the shared log, so every screen's notices interleave with the delegate's in a single
    // sequence.
    Screen(std::string name, Log log) : name_(std::move(name)), log_(std::move(log)) {}

private:
    void note(const char* what, bool animated)
    {
        log_->push_back(name_ + " " + what + " " + (animated ? "1" : "0"));
    }
    std::string name_;
    Log log_;
};

// Logs the delegate's will-show and did-show notices to the shared log, with the controller's
// title and 1 or 0 for animated.
class RecordingDelegate : public ALNavigationControllerDelegate {
public:
    explicit RecordingDelegate(Log log) : log_(std::move(log)) {}
    void navigationControllerWillShowViewController(ALNavigationController&,
                                                    const std::shared_ptr<ui::ViewController>& controller,
                                                    bool animated) override
    {
        log_->push_back("delegate willShow " + controller->title() + (animated ? " 1" : " 0"));
    }
    void navigationControllerDidShowViewController(ALNavigationController&,
                                                   const std::shared_ptr<ui::ViewController>& controller,
                                                   bool animated) override
    {
        // Guards against a null controller, logging "-" in place of its title.
        log_->push_back("delegate didShow " + (controller ? controller->title() : "-") + (animated ? " 1" : " 0"));
    }

private:
    Log log_;
};

} // namespace

class ALNavigationControllerTest : public AppTest {
protected:
    // Each test starts with an empty log, created before any screen, since screen() hands this log
    // to every Screen it makes.
    void SetUp() override
    {
        AppTest::SetUp();
        log = std::make_shared<std::vector<std::string>>();
    }

    // Titles each screen with its name, which is what the delegate logs and what the bar's title
    // label shows.
    std::shared_ptr<Screen> screen(const std::string& name)
    {
        auto controller = ui::makeController<Screen>(name, log);
        controller->setTitle(name);
        return controller;
    }

    // Replaces the delegate for each new container and clears the log after attaching it, so
    // notices sent while setting up never appear in a test.
    std::shared_ptr<ALNavigationController> container(std::shared_ptr<ui::ViewController> root)
    {
        auto nav = ALNavigationController::create(std::move(root));
        delegate = std::make_shared<RecordingDelegate>(log);
        nav->setDelegate(delegate);
        log->clear();
        return nav;
    }

    // A controller counts as on screen only if its view is loaded and hangs directly in the
    // content view. The isViewLoaded check comes first, so view() is only called on a controller
    // that already has a view.
    static bool inContent(ALNavigationController& nav, const std::shared_ptr<ui::ViewController>& controller)
    {
        return controller->isViewLoaded() && controller->view()->superview() == nav.contentView();
    }

    // Returns the entries so far and empties the log, so each comparison sees only what happened
    // since the previous one.
    std::vector<std::string> takeLog()
    {
        auto out = *log;
        log->clear();
        return out;
    }

    Log log;
    std::shared_ptr<RecordingDelegate> delegate;
};

// With a root, the stack holds that one controller, shown at once, inside a clipping view. A
// 35-point bar is drawn above the content at zPosition 1000, and the content fills the rest. Both
// durations are the single-precision 0.3 widened to double.
TEST_F(ALNavigationControllerTest, InitialLayoutWithARootAndWithout)
{
    auto a = screen("A");
    auto nav = container(a);
    const Rect bounds = nav->view()->bounds();
    ASSERT_EQ(bounds.width, 320);

    EXPECT_EQ(nav->viewControllers(), Controllers{a});
    EXPECT_EQ(nav->visibleViewController(), a);
    EXPECT_TRUE(inContent(*nav, a));
    EXPECT_TRUE(nav->view()->clipsToBounds());
    EXPECT_EQ(nav->navigationBarHeight(), 35);
    EXPECT_EQ(nav->pushAndPopAnimationDuration(), static_cast<double>(0.3f));
    EXPECT_EQ(nav->showAndHideAnimationDuration(), static_cast<double>(0.3f));

    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->frame(), (Rect{0, 0, 320, 35}));
    EXPECT_EQ(bar->layer().zPosition, 1000);
    EXPECT_EQ(nav->contentView()->frame(), (Rect{0, 35, 320, bounds.height - 35}));
    // Tag 101 is the outgoing title label and 102 the incoming one; the incoming one holds the
    // current title.
    EXPECT_EQ(bar->viewWithTag(101), nav->outTitleLabel());
    EXPECT_EQ(bar->viewWithTag(102), nav->inTitleLabel());
    // The root's title arrived at once, centred.
    EXPECT_EQ(nav->inTitleLabel()->text(), "A");
    // Centred in 320: (320 - 160) / 2 = 80.
    EXPECT_EQ(nav->inTitleLabel()->frame(), (Rect{80, 0, 160, 35}));
    EXPECT_EQ(nav->inTitleLabel()->alpha(), 1);
    EXPECT_EQ(nav->outTitleLabel()->alpha(), 0);
    EXPECT_EQ(nav->inTitleLabel()->textColor(), ui::Color::white());
    EXPECT_EQ(nav->inTitleLabel()->textAlignment(), ui::TextAlignment::Center);
    EXPECT_TRUE(log->empty()) << "setting up the root sends no appearance callbacks";

    // Changing the bar height re-lays both title labels, the bar and the content view; at 45 the
    // content starts at y 45 and loses 45 points of height.
    nav->setNavigationBarHeight(45);
    EXPECT_EQ(nav->outTitleLabel()->frame(), (Rect{80, 0, 160, 45}));
    EXPECT_EQ(nav->inTitleLabel()->frame(), (Rect{80, 0, 160, 45}));
    EXPECT_EQ(bar->frame(), (Rect{0, 0, 320, 45}));
    EXPECT_EQ(nav->contentView()->frame(), (Rect{0, 45, 320, bounds.height - 45}));

    // Without a root nothing is visible, and both pops answer falsy.
    auto empty = container(nullptr);
    EXPECT_TRUE(empty->viewControllers().empty());
    EXPECT_FALSE(empty->visibleViewController());
    EXPECT_FALSE(empty->popViewControllerAnimated(true));
    EXPECT_FALSE(empty->popToRootViewControllerAnimated(false));
    // The first push into an empty container fills the content view.
    auto b = screen("B");
    empty->pushViewController(b, false);
    // Even an unanimated push needs a tick of the clock before it finishes.
    advance(0.01);
    EXPECT_EQ(empty->visibleViewController(), b);
    EXPECT_EQ(b->view()->frame(), (Rect{0, 0, 320, empty->contentView()->bounds().height}));
}

// The will-notices come at once, in the order delegate, leaving screen, arriving screen. The
// did-notices come at the end, in the order leaving screen, arriving screen, delegate.
TEST_F(ALNavigationControllerTest, AnimatedPushSlidesAndCallsBackInOrder)
{
    auto a = screen("A");
    auto b = screen("B");
    auto nav = container(a);
    a->view()->setFrame({0, 0, 320, 400});

    nav->pushViewController(b, true);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"delegate willShow B 1", "A willDisappear 1", "B willAppear 1"}));
    // The stack grows at once; the old screen stays visible until the slide ends.
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b}));
    EXPECT_EQ(nav->visibleViewController(), a);
    EXPECT_EQ(b->view()->frame(), (Rect{0, 0, 320, 400})) << "model frame: the slide's end, visible size";
    // Model frames already hold the slide's end, with A at -320, while B's presentation frame
    // still starts one width to the right at 320.
    EXPECT_EQ(a->view()->frame().x, -320);
    EXPECT_EQ(b->view()->presentationFrame().x, 320);

    advance(0.15);
    // Half way through, B lies between 0 and 320, and A stays exactly one width to its left.
    const double bx = b->view()->presentationFrame().x, ax = a->view()->presentationFrame().x;
    EXPECT_GT(bx, 0);
    EXPECT_LT(bx, 320);
    EXPECT_NEAR(ax, bx - 320, 1e-9) << "both views move together";
    EXPECT_EQ(nav->visibleViewController(), a);
    EXPECT_TRUE(log->empty());

    advance(kSlide - 0.15);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"A didDisappear 1", "B didAppear 1", "delegate didShow B 1"}));
    EXPECT_EQ(nav->visibleViewController(), b);
    EXPECT_EQ(b->view()->presentationFrame().x, 0);
    // After the slide A's view has left the content view and only B's remains.
    EXPECT_FALSE(inContent(*nav, a));
    EXPECT_TRUE(inContent(*nav, b));
}

// Shows that no second transition starts while one runs, and that a push of a controller already
// on the stack is ignored.
TEST_F(ALNavigationControllerTest, TransitionsDoNotOverlap)
{
    auto a = screen("A");
    auto b = screen("B");
    auto c = screen("C");
    auto nav = container(a);

    nav->pushViewController(b, true);
    takeLog();
    // A second push is refused after its will-notices.
    nav->pushViewController(c, true);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"delegate willShow C 1", "A willDisappear 1", "C willAppear 1"}));
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b}));
    EXPECT_FALSE(inContent(*nav, c));
    // A pop answers the controller coming on screen and changes nothing.
    EXPECT_EQ(nav->popViewControllerAnimated(true), b);
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b}));
    EXPECT_TRUE(log->empty());
    // So do the animated pops to a controller.
    auto removed = nav->popToRootViewControllerAnimated(true);
    ASSERT_TRUE(removed);
    // The refused pop-to-root answers an empty list, not a null one.
    EXPECT_TRUE(removed->empty());
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b}));

    advance(kSlide);
    EXPECT_EQ(nav->visibleViewController(), b);
    // Once the slide ended, the next push goes through.
    nav->pushViewController(c, true);
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b, c}));
    advance(kSlide);
    EXPECT_EQ(nav->visibleViewController(), c);

    // A controller already on the stack is not pushed again.
    nav->pushViewController(b, false);
    advance(0.01);
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b, c}));
    EXPECT_EQ(nav->visibleViewController(), c);
    EXPECT_TRUE(inContent(*nav, c));
}

TEST_F(ALNavigationControllerTest, UnanimatedPushStillEndsOnTheRunLoop)
{
    auto a = screen("A");
    auto b = screen("B");
    auto nav = container(a);

    nav->pushViewController(b, false);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"delegate willShow B 0", "A willDisappear 0", "B willAppear 0"}));
    runUntilIdle();
    EXPECT_EQ(nav->visibleViewController(), a) << "the 0.01 s slide has not ended";
    advance(0.005);
    EXPECT_EQ(nav->visibleViewController(), a);
    advance(0.005);
    EXPECT_EQ(nav->visibleViewController(), b);
    // The end always reports did-appear with YES and the running flag.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"A didDisappear 1", "B didAppear 1", "delegate didShow B 1"}));
}

// With only the root, every pop answers falsy. Even a second of clock later, the stack, the
// content view and the log are untouched.
TEST_F(ALNavigationControllerTest, PopOfARootAloneAnswersNothing)
{
    auto a = screen("A");
    auto nav = container(a);
    EXPECT_FALSE(nav->popViewControllerAnimated(true));
    EXPECT_FALSE(nav->popViewControllerAnimated(false));
    EXPECT_FALSE(nav->popToRootViewControllerAnimated(true));
    advance(1);
    EXPECT_EQ(nav->viewControllers(), Controllers{a});
    EXPECT_EQ(nav->visibleViewController(), a);
    EXPECT_TRUE(inContent(*nav, a));
    EXPECT_TRUE(log->empty());
}

// After the inner scope ends only the container holds B, so the weak pointer shows when the
// container lets B go.
TEST_F(ALNavigationControllerTest, AnimatedPopSlidesRightAndLetsTheTopGo)
{
    auto a = screen("A");
    auto nav = container(a);
    std::weak_ptr<ui::ViewController> weakB;
    {
        auto b = screen("B");
        weakB = b;
        nav->pushViewController(b, false);
        advance(0.01);
    }
    takeLog();

    auto shown = nav->popViewControllerAnimated(true);
    EXPECT_EQ(shown, a);
    // A pop's will-notices come in the order leaving screen, arriving screen, then delegate. A
    // push sends the delegate's first.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"B willDisappear 1", "A willAppear 1", "delegate willShow A 1"}));
    EXPECT_EQ(nav->viewControllers(), Controllers{a}) << "the top leaves the stack at once";
    ASSERT_FALSE(weakB.expired()) << "the container keeps it until the slide ends";
    EXPECT_EQ(nav->visibleViewController(), weakB.lock());
    // A starts one width to the left and slides right into place.
    EXPECT_EQ(a->view()->presentationFrame().x, -320);

    advance(0.15);
    const double ax = a->view()->presentationFrame().x;
    EXPECT_GT(ax, -320);
    EXPECT_LT(ax, 0);
    // B stays exactly one width to A's right while both move.
    EXPECT_NEAR(weakB.lock()->view()->presentationFrame().x, ax + 320, 1e-9);

    advance(kSlide - 0.15);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"B didDisappear 1", "A didAppear 1", "delegate didShow A 1"}));
    EXPECT_EQ(nav->visibleViewController(), a);
    EXPECT_EQ(a->view()->frame().x, 0);
    EXPECT_TRUE(inContent(*nav, a));
    // The release is checked only after runUntilIdle, so B must be gone once any queued work has
    // run.
    runUntilIdle();
    EXPECT_TRUE(weakB.expired()) << "nothing in the container holds the popped screen";
}

// Covers popToViewController and popToRootViewControllerAnimated. A target that is off the stack
// or null answers falsy, the top itself answers an empty list, and any other target removes the
// controllers above it in stack order.
TEST_F(ALNavigationControllerTest, PopToAndPopToRoot)
{
    auto a = screen("A"), b = screen("B"), c = screen("C"), d = screen("D");
    auto nav = container(a);
    for (const auto& next : {b, c, d}) {
        nav->pushViewController(next, false);
        advance(0.01);
    }
    takeLog();

    EXPECT_FALSE(nav->popToViewController(screen("X"), false)) << "not on the stack";
    EXPECT_FALSE(nav->popToViewController(nullptr, true));
    auto none = nav->popToViewController(d, true);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "nothing above the top";
    advance(kSlide);
    EXPECT_EQ(nav->visibleViewController(), d);
    EXPECT_TRUE(inContent(*nav, d));

    // Without animation the target takes over at once.
    auto removed = nav->popToViewController(b, false);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (Controllers{c, d}));
    EXPECT_EQ(nav->viewControllers(), (Controllers{a, b}));
    EXPECT_EQ(nav->visibleViewController(), b);
    EXPECT_TRUE(inContent(*nav, b));
    EXPECT_FALSE(inContent(*nav, d));
    EXPECT_EQ(b->view()->frame().x, 0);
    // An unanimated pop-to sends no appearance notices, only the delegate's did-show with 0, and
    // the title label switches at once.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"delegate didShow B 0"}));
    EXPECT_EQ(nav->inTitleLabel()->text(), "B");

    // Animated, the target slides in from the left and shows at the end.
    nav->pushViewController(c, false);
    advance(0.01);
    takeLog();
    // Animated, the stack shrinks to the root at once, but C stays visible and A starts at -320
    // until the slide ends.
    auto toRoot = nav->popToRootViewControllerAnimated(true);
    ASSERT_TRUE(toRoot);
    EXPECT_EQ(*toRoot, (Controllers{b, c}));
    EXPECT_EQ(nav->viewControllers(), Controllers{a});
    EXPECT_EQ(nav->visibleViewController(), c);
    EXPECT_EQ(a->view()->presentationFrame().x, -320);
    advance(kSlide);
    EXPECT_EQ(nav->visibleViewController(), a);
    EXPECT_TRUE(inContent(*nav, a));
    EXPECT_FALSE(inContent(*nav, c));
    // Taken since before the pop, the log holds only did-notices. This pop-to-root therefore sends
    // no will-notices, and nothing for B, which was never on screen.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"C didDisappear 1", "A didAppear 1", "delegate didShow A 1"}));
    EXPECT_FALSE(nav->popToRootViewControllerAnimated(true)) << "a stack of one";
}

// Hiding moves the bar one bar height above the top, y -45 at height 45, and gives the content the
// full height; showing reverses both.
TEST_F(ALNavigationControllerTest, BarShowAndHide)
{
    auto nav = container(screen("A"));
    const double height = nav->view()->bounds().height;
    nav->setNavigationBarHeight(45);

    // Without animation: the content view takes the whole height at once.
    nav->toggleNavigationBarVisibilityAnimated(false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(nav->contentView()->frame(), (Rect{0, 0, 320, height}));
    EXPECT_EQ(nav->navigationBar()->frame(), (Rect{0, -45, 320, 45}));
    EXPECT_FALSE(nav->navigationBar()->hasRunningAnimations());

    nav->toggleNavigationBarVisibilityAnimated(false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(nav->contentView()->frame(), (Rect{0, 45, 320, height - 45}));
    EXPECT_EQ(nav->navigationBar()->frame(), (Rect{0, 0, 320, 45}));

    // Animated hide: hidden as far as callers know while it runs; a second
    // animated toggle meanwhile is ignored.
    nav->toggleNavigationBarVisibilityAnimated(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->navigationBar()->isHidden()) << "the bar is seen sliding away";
    // Ignored: had it been applied, the bar would end up shown instead of hidden.
    nav->toggleNavigationBarVisibilityAnimated(true);
    advance(0.15);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // Mid-slide the bar lies between its shown y of 0 and its hidden y of -45.
    const double midY = nav->navigationBar()->presentationFrame().y;
    EXPECT_LT(midY, 0);
    EXPECT_GT(midY, -45);
    advance(kSlide - 0.15);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(nav->contentView()->frame(), (Rect{0, 0, 320, height}));

    // Animated show: visible from the start, YES until it ended.
    nav->toggleNavigationBarVisibilityAnimated(true);
    EXPECT_FALSE(nav->navigationBar()->isHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    advance(kSlide);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(nav->navigationBar()->frame(), (Rect{0, 0, 320, 45}));
    EXPECT_EQ(nav->contentView()->frame(), (Rect{0, 45, 320, height - 45}));
}

// Follows the bar through push, push, pop, pop. B carries a title view plus left and right views;
// C has neither those nor a title, since it is made without setTitle.
TEST_F(ALNavigationControllerTest, TitlesSlideAndTitleViewsComeAndGo)
{
    auto a = screen("A");
    auto nav = container(a);
    auto bar = nav->navigationBar();

    // A screen with a custom title view and bar buttons.
    auto b = screen("B");
    // These views take tags on entering the bar: 100 for the title view, 103 for left and 104 for
    // right.
    auto titleView = ui::create<ui::View>({0, 5, 100, 25});
    auto right = ui::create<ui::View>({0, 0, 40, 35});
    auto left = ui::create<ui::View>({50, 0, 30, 35});
    b->navigationItem().titleView = titleView;
    b->navigationItem().rightBarButtonView = right;
    b->navigationItem().leftBarButtonView = left;

    nav->pushViewController(b, true);
    // The leaving title moves one width to the left, the arriving one comes
    // in from the right to the centre.
    EXPECT_EQ(nav->outTitleLabel()->text(), "A");
    // The outgoing label's centre moves from 160 to 0, one label width of 160 to the left. Its
    // model alpha is already 0, while its presentation alpha still starts at 1.
    EXPECT_EQ(nav->outTitleLabel()->center().x, 160 - 160);
    EXPECT_EQ(nav->outTitleLabel()->alpha(), 0);
    EXPECT_EQ(nav->outTitleLabel()->presentationAlpha(), 1);
    // With a title view present, the incoming label stays empty.
    EXPECT_EQ(nav->inTitleLabel()->text(), "");
    EXPECT_EQ(titleView->superview(), bar);
    EXPECT_EQ(titleView->tag(), 100);
    EXPECT_EQ(titleView->center().x, 160);
    // The title view's centre ends at 160, but its presentation starts at x 260, which is the
    // centre plus its 100-point width.
    EXPECT_EQ(titleView->presentationFrame().x, 160 + 100);
    EXPECT_EQ(right->tag(), 104);
    // The right view is right-aligned at 320 - 40 = 280 and the left one sits at x 0; the right
    // view fades in from alpha 0.
    EXPECT_EQ(right->frame().x, 320 - 40);
    EXPECT_EQ(left->tag(), 103);
    EXPECT_EQ(left->frame().x, 0);
    EXPECT_EQ(right->presentationAlpha(), 0);
    advance(0.15);
    EXPECT_GT(right->presentationAlpha(), 0);
    EXPECT_LT(right->presentationAlpha(), 1);
    advance(kSlide - 0.15);
    EXPECT_EQ(titleView->alpha(), 1);
    EXPECT_EQ(right->superview(), bar);

    // The next screen has neither a title nor a title view: the bar's title
    // stays empty and B's items leave once they faded out.
    auto c = ui::makeController<Screen>("C", log);
    nav->pushViewController(c, true);
    EXPECT_EQ(titleView->superview(), bar) << "still fading out";
    // Leaving, B's title view moves one of its widths to the left, to centre 60, and is removed
    // only after it has faded out.
    EXPECT_EQ(titleView->center().x, 160 - 100);
    advance(kSlide);
    EXPECT_FALSE(titleView->superview());
    EXPECT_FALSE(right->superview());
    EXPECT_FALSE(left->superview());
    EXPECT_EQ(nav->inTitleLabel()->text(), "");
    EXPECT_EQ(nav->outTitleLabel()->superview(), bar);
    EXPECT_EQ(nav->inTitleLabel()->superview(), bar);

    // Back to B: its items return; the pop brings the title from the left.
    nav->popViewControllerAnimated(true);
    EXPECT_EQ(titleView->superview(), bar);
    // Popping brings B's title view back in from the left, starting at x 60.
    EXPECT_EQ(titleView->presentationFrame().x, 160 - 100);
    advance(kSlide);
    EXPECT_EQ(titleView->superview(), bar);
    EXPECT_EQ(right->superview(), bar);

    // Back to A: its title arrives from the left while B's leave to the right.
    nav->popViewControllerAnimated(true);
    EXPECT_EQ(nav->inTitleLabel()->text(), "A");
    // On the pop to A, B's title view leaves to the right (centre 260), while A's label starts at
    // x 0, left of its centred x of 80.
    EXPECT_EQ(titleView->center().x, 160 + 100);
    EXPECT_EQ(nav->inTitleLabel()->presentationFrame().x, 160 - 160);
    advance(kSlide);
    EXPECT_FALSE(titleView->superview());
    EXPECT_EQ(nav->inTitleLabel()->frame(), (Rect{80, 0, 160, 35}));
    EXPECT_EQ(nav->inTitleLabel()->alpha(), 1);
}

// Two animated updates for the same screen in a row. The first one's fade-out ends after the
// second has re-added the right view, and it must neither remove nor dim that view.
TEST_F(ALNavigationControllerTest, ItemsBroughtBackByALaterUpdateStay)
{
    auto a = screen("A");
    auto right = ui::create<ui::View>({0, 0, 40, 35});
    a->navigationItem().rightBarButtonView = right;
    auto nav = container(a);
    ASSERT_EQ(right->superview(), nav->navigationBar());

    // The same screen's items again, animated: the fade-out of the first
    // update ends after the second brought the button back.
    nav->updateNavigationBarWithViewController(a, ALNavigationController::TransitionNone, true);
    nav->updateNavigationBarWithViewController(a, ALNavigationController::TransitionNone, true);
    advance(kSlide);
    EXPECT_EQ(right->superview(), nav->navigationBar());
    EXPECT_EQ(right->alpha(), 1);
    EXPECT_EQ(nav->inTitleLabel()->text(), "A");
}

// Resizing a bar re-lays its views by tag. Views 100 and 102 are re-centred at (240, 22.5), half
// of 480 by 45, and 103 keeps its frame. View 104 keeps its gap to the right edge, 320 - 280 - 40
// = 0, so it moves to x 440. An untagged view is left alone.
TEST_F(ALNavigationControllerTest, BarFrameKeepsItemsInPlace)
{
    auto bar = ui::create<ALNavigationBar>({0, 0, 320, 35});
    auto title = ui::create<ui::View>({0, 0, 100, 25});
    title->setTag(100);
    auto label = ui::create<ui::View>({10, 0, 160, 35});
    label->setTag(102);
    auto left = ui::create<ui::View>({0, 0, 30, 35});
    left->setTag(103);
    auto right = ui::create<ui::View>({280, 0, 40, 35});
    right->setTag(104);
    auto plain = ui::create<ui::View>({7, 3, 10, 10});
    for (const auto& v : {title, label, left, right, plain})
        bar->addSubview(v);

    bar->setFrame({0, 0, 480, 45});
    EXPECT_EQ(title->center(), (ui::Point{240, 22.5}));
    EXPECT_EQ(label->center(), (ui::Point{240, 22.5}));
    EXPECT_EQ(left->frame(), (Rect{0, 0, 30, 35}));
    EXPECT_EQ(right->frame().x, 480 - 40) << "keeps its distance from the right edge";
    EXPECT_EQ(plain->frame(), (Rect{7, 3, 10, 10}));
}

// The background view goes first among the bar's subviews, with the bar's frame and centred
// content, so every item is drawn over it; the incoming title label stays last.
TEST_F(ALNavigationControllerTest, BackgroundImageSitsBehindTheItems)
{
    auto nav = container(screen("A"));
    auto bar = nav->navigationBar();
    nav->setBackgroundImage(ui::Image::withColor(ui::Color::black(), {320, 35}));
    auto first = nav->backgroundView();
    ASSERT_TRUE(first);
    EXPECT_EQ(bar->subviews().front(), first);
    EXPECT_EQ(first->frame(), bar->frame());
    EXPECT_EQ(first->contentMode(), ui::ContentMode::Center);
    EXPECT_EQ(bar->subviews().back(), nav->inTitleLabel());

    // The background survives the bar's updates.
    nav->pushViewController(screen("B"), false);
    advance(kSlide);
    EXPECT_EQ(first->superview(), bar);
    EXPECT_EQ(first->alpha(), 1);

    // A new image replaces the old one; none takes it away.
    nav->setBackgroundImage(ui::Image::withColor(ui::Color::white(), {320, 35}));
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(bar->subviews().front(), nav->backgroundView());
    nav->setBackgroundImage(nullptr);
    EXPECT_FALSE(nav->backgroundView());
}
