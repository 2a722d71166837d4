/*
 * Exercises ui::View geometry, subview order, hit testing, layout and Window behaviour through
 * gtest cases built on the sandbox fixture. Each test builds views with create, joins them into a
 * tree with addSubview, and checks frames, subview order or responders. The geometry cases trace
 * centre, bounds origin and transform by hand, so every expected number can be worked out again
 * from the inputs. The layout and responder cases put views in a Window and call runUntilIdle
 * between steps, so each expectation sees the state after deferred work has run.
 */
#include "platform/ui/View.h"

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace ui;

namespace {

class ViewTest : public testsupport::SandboxTest {};

// Compares all four fields within a tolerance instead of exactly, for frames that pass through
// sine and cosine, where rotation leaves rounding error in the last bits.
void expectRectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

// Drops ownership and keeps the order, so a subview list can be compared by identity as a vector
// of plain pointers.
std::vector<View*> raw(const std::vector<std::shared_ptr<View>>& views)
{
    std::vector<View*> out;
    for (const auto& v : views)
        out.push_back(v.get());
    return out;
}

// ---- geometry ----

TEST_F(ViewTest, FrameBoundsAndCentreFollowEachOther)
{
    // The centre is the frame origin plus half the size, (10 + 50, 20 + 25) = (60, 45); the bounds
    // keep the size with a zero origin.
    auto view = create({10, 20, 100, 50});
    EXPECT_EQ(view->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(view->center(), (Point{60, 45}));

    view->setCenter({0, 0});
    // Moving the centre to (0, 0) puts the frame origin at minus half the size.
    EXPECT_EQ(view->frame(), (Rect{-50, -25, 100, 50}));

    // The bounds origin scrolls the content; the frame does not move.
    view->setBounds({30, 40, 80, 60});
    // A new bounds size keeps the centre at (0, 0), so the 80 by 60 frame starts at (-40, -30).
    EXPECT_EQ(view->frame(), (Rect{-40, -30, 80, 60}));
    view->setFrame({0, 0, 10, 10});
    // Setting the frame changes only the size of the bounds; the scroll origin (30, 40) is kept.
    EXPECT_EQ(view->bounds(), (Rect{30, 40, 10, 10}));
}

TEST_F(ViewTest, RotatedViewFrameIsTheBoundingBoxAndSettingItMovesTheCentre)
{
    auto view = create({10, 20, 100, 50});
    // A quarter turn about the centre (60, 45) swaps width and height, so the 50 by 100 box starts
    // at (60 - 25, 45 - 50) = (35, -5).
    view->setTransform(Transform::rotation(std::numbers::pi / 2));
    // Bounds and centre stay; the frame is the turned box.
    EXPECT_EQ(view->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(view->center(), (Point{60, 45}));
    expectRectNear(view->frame(), {35, -5, 50, 100});

    view->setTransform(Transform::rotation(std::numbers::pi / 4));
    // At an eighth of a turn each side of the bounding box is (100 + 50) times cos 45 degrees,
    // that is 150 / sqrt 2, about 106.07, still centred on (60, 45).
    double side = 150 / std::sqrt(2.0);
    expectRectNear(view->frame(), {60 - side / 2, 45 - side / 2, side, side});

    // Setting the frame of a turned view moves it; its bounds keep their size.
    view->setFrame({100, 100, 10, 10});
    // On a turned view the 10 by 10 frame only gives a new centre, (100 + 5, 100 + 5).
    EXPECT_EQ(view->center(), (Point{105, 105}));
    EXPECT_EQ(view->bounds().size(), (Size{100, 50}));

    view->setTransform(Transform::identity());
    // Without the turn, the 100 by 50 box around (105, 105) starts at (55, 80).
    EXPECT_EQ(view->frame(), (Rect{55, 80, 100, 50}));
}

TEST_F(ViewTest, ConvertsPointsThroughOffsetsScrollingAndTransforms)
{
    auto root = create({0, 0, 320, 480});
    auto outer = create({10, 20, 200, 200});
    auto inner = create({5, 5, 40, 40});
    root->addSubview(outer);
    outer->addSubview(inner);
    // Frame origins add up along the chain: inner's (5, 5) plus outer's (10, 20) gives (15, 25),
    // and the reverse conversions subtract them.
    EXPECT_EQ(inner->convertPointToView({0, 0}, root.get()), (Point{15, 25}));
    EXPECT_EQ(root->convertPointToView({15, 25}, inner.get()), (Point{0, 0}));
    EXPECT_EQ(inner->convertPointFromView({15, 25}, root.get()), (Point{0, 0}));

    outer->setBounds({0, 100, 200, 200});   // scrolled down by 100
    // A bounds origin with y 100 moves outer's content up, so y becomes 5 - 100 + 20 = -75.
    EXPECT_EQ(inner->convertPointToView({0, 0}, root.get()), (Point{15, -75}));

    outer->setBounds({0, 0, 200, 200});
    outer->setTransform(Transform::rotation(std::numbers::pi));   // upside down about its centre (110, 120)
    Point p = inner->convertPointToView({0, 0}, root.get());
    // Inner's (0, 0) is (5, 5) in outer, which is (-95, -95) from outer's bounds centre (100,
    // 100); a half turn gives (95, 95), and adding the centre (110, 120) gives (205, 215).
    EXPECT_NEAR(p.x, 205, 1e-9);
    EXPECT_NEAR(p.y, 215, 1e-9);
    Rect r = inner->convertRectToView(inner->bounds(), root.get());
    // The far corner (40, 40) maps to (165, 175), so the converted rect is the box that spans both
    // corners, still 40 by 40.
    expectRectNear(r, {165, 175, 40, 40});
}

// ---- hierarchy ----

TEST_F(ViewTest, AddingAPresentSubviewBringsItToTheFront)
{
    auto parent = create();
    auto a = create(), b = create(), c = create();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    // Adding a subview that is already present moves it to the end of the list, the top of the
    // drawing order, and does not add it twice.
    parent->addSubview(a);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{b.get(), c.get(), a.get()}));

    // Moving to another superview leaves the first one.
    auto other = create();
    // Adding b to another view takes it out of parent first.
    other->addSubview(b);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{c.get(), a.get()}));
    EXPECT_EQ(b->superview(), other);

    // An ancestor cannot become a subview.
    a->addSubview(parent);
    // parent is a's superview, so adding it under a would form a cycle; the call leaves a with no
    // subviews.
    EXPECT_TRUE(a->subviews().empty());
}

TEST_F(ViewTest, RemoveFromSuperviewWithoutOneDoesNothing)
{
    auto lonely = create({1, 2, 3, 4});
    // With no superview the call returns and leaves the frame as it was.
    lonely->removeFromSuperview();
    EXPECT_EQ(lonely->superview(), nullptr);
    EXPECT_EQ(lonely->frame(), (Rect{1, 2, 3, 4}));

    auto parent = create();
    parent->addSubview(lonely);
    lonely->removeFromSuperview();
    // Removing a second time, after the view has already left, also does nothing.
    lonely->removeFromSuperview();
    EXPECT_TRUE(parent->subviews().empty());
}

TEST_F(ViewTest, ReordersSubviews)
{
    auto parent = create();
    auto a = create(), b = create(), c = create(), d = create();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);

    // Subviews run back to front: index 0 is drawn first and the last element is on top.
    parent->bringSubviewToFront(a);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{b.get(), c.get(), a.get()}));
    parent->sendSubviewToBack(a);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{a.get(), b.get(), c.get()}));
    parent->bringSubviewToFront(d);   // not a subview: nothing happens
    EXPECT_EQ(parent->subviews().size(), 3u);

    parent->insertSubviewAtIndex(d, 1);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{a.get(), d.get(), b.get(), c.get()}));
    // The index counts positions after a is taken out: [d, b, c] with a put at 2 gives [d, b, a,
    // c].
    parent->insertSubviewAtIndex(a, 2);   // a present view moves
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{d.get(), b.get(), a.get(), c.get()}));
    parent->insertSubviewAtIndex(d, 99);   // past the end: on top
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{b.get(), a.get(), c.get(), d.get()}));

    // Below b means at b's index, so d leaves the end and lands first.
    parent->insertSubviewBelow(d, b);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{d.get(), b.get(), a.get(), c.get()}));
    parent->insertSubviewAbove(d, c);
    EXPECT_EQ(raw(parent->subviews()), (std::vector<View*>{b.get(), a.get(), c.get(), d.get()}));
}

TEST_F(ViewTest, ViewWithTagSearchesTheReceiverFirstThenDepthFirst)
{
    //  root(7)
    //   ├─ first(1)
    //   │   └─ deep(5)
    //   └─ second(5)
    //       └─ deeper(7)
    auto root = create(), first = create(), deep = create(), second = create(), deeper = create();
    root->setTag(7);
    first->setTag(1);
    deep->setTag(5);
    second->setTag(5);
    deeper->setTag(7);
    root->addSubview(first);
    first->addSubview(deep);
    root->addSubview(second);
    second->addSubview(deeper);

    // The receiver's own tag is checked before any of its subviews.
    EXPECT_EQ(root->viewWithTag(7), root);
    EXPECT_EQ(root->viewWithTag(5), deep);   // inside the first subview before the second one
    // A search from second sees only its own subtree, so root's matching tag is never reached.
    EXPECT_EQ(second->viewWithTag(7), deeper);
    EXPECT_EQ(root->viewWithTag(42), nullptr);
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts)
{
    // Superview 200 wide grows to 300; the subview sits at x 20, 100 wide
    // (left margin 20, right margin 80) unless the case says otherwise.
    struct Case {
        unsigned mask;
        double x, width;
        // These defaults give the usual starting frame; only the last case overrides them.
        double fromX = 20, fromWidth = 100;
    };
    // The width grows by 300 - 200 = 100, shared among the flexible parts in proportion to their
    // current sizes (left 20, width 100, right 80). For width plus right margin, width gets 100 *
    // 100 / 180, about 55.56, giving 155.56. With all three flexible, the left margin gets 100 *
    // 20 / 200 = 10, so x is 30 and the width is 150.
    const Case cases[] = {
        {AutoresizingNone, 20, 100},
        {AutoresizingFlexibleWidth, 20, 200},
        {AutoresizingFlexibleLeftMargin, 120, 100},
        {AutoresizingFlexibleRightMargin, 20, 100},
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, 40, 100},   // 20:80 of 100
        {AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin, 20, 155.555555555555557},
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin, 30, 150},
        // Every flexible part is zero wide: they share the change equally.
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth, 50, 50, 0, 0},
    };
    for (const Case& c : cases) {
        auto parent = create({0, 0, 200, 100});
        auto child = create({c.fromX, 10, c.fromWidth, 30});
        // Flexible height is added to every case, so vertically the height alone takes the
        // 50-point growth: 30 + 50 = 80.
        child->setAutoresizingMask(c.mask | AutoresizingFlexibleHeight);
        parent->addSubview(child);
        parent->setFrame({0, 0, 300, 150});
        SCOPED_TRACE(c.mask);
        EXPECT_NEAR(child->frame().x, c.x, 1e-9);
        EXPECT_NEAR(child->frame().width, c.width, 1e-9);
        EXPECT_NEAR(child->frame().height, 80, 1e-9);   // the only flexible part vertically
    }

    auto parent = create({0, 0, 200, 100});
    auto child = create({20, 10, 100, 30});
    child->setAutoresizingMask(AutoresizingFlexibleWidth);
    parent->addSubview(child);
    // With autoresizing turned off on the parent, the child's flexible width does not follow the
    // resize.
    parent->setAutoresizesSubviews(false);
    parent->setFrame({0, 0, 300, 100});
    EXPECT_EQ(child->frame().width, 100);
}

// ---- hit testing ----

TEST_F(ViewTest, HitTestFindsTheDeepestVisibleViewThatTakesTouches)
{
    auto root = create({0, 0, 320, 480});
    auto clear = create({0, 0, 100, 100});   // no background colour: still takes touches
    auto off = create({100, 0, 100, 100});
    off->setUserInteractionEnabled(false);
    auto underOff = create({0, 0, 50, 50});   // inside the view with interaction off
    off->addSubview(underOff);
    auto hidden = create({200, 0, 100, 100});
    hidden->setHidden(true);
    hidden->addSubview(create({0, 0, 50, 50}));
    auto faint = create({0, 100, 100, 100});
    // 0.009 is below the 0.01 cut-off, while justVisible at exactly 0.01 still counts.
    faint->setAlpha(0.009);
    faint->addSubview(create({0, 0, 50, 50}));
    auto justVisible = create({100, 100, 100, 100});
    justVisible->setAlpha(0.01);
    auto parentOfOverhang = create({200, 100, 50, 50});
    auto overhang = create({40, 40, 40, 40});   // sticks out of its parent
    parentOfOverhang->addSubview(overhang);
    auto turned = create({0, 300, 100, 20});   // a bar turned upright about (50, 310)
    turned->setTransform(Transform::rotation(std::numbers::pi / 2));
    for (const auto& v : {clear, off, hidden, faint, justVisible, parentOfOverhang, turned})
        root->addSubview(v);

    struct Case {
        Point point;
        View* expected;
    };
    // Points are in root coordinates. The overhang covers x 240 to 280 and y 140 to 180 there,
    // while its parent spans only x 200 to 250 and y 100 to 150. The turned bar covers x 40 to 60
    // and y 260 to 360.
    const Case cases[] = {
        {{10, 10}, clear.get()},
        {{110, 10}, root.get()},   // interaction off: the parent takes it, subviews included
        {{210, 10}, root.get()},   // hidden, with its subtree
        {{10, 110}, root.get()},   // alpha below 0.01, with its subtree
        {{110, 110}, justVisible.get()},
        {{245, 145}, overhang.get()},
        {{270, 170}, root.get()},   // outside the parent's bounds: never reaches the overhang
        {{50, 270}, turned.get()},   // inside the turned bar, outside its untransformed frame
        {{90, 310}, root.get()},     // inside the untransformed frame only
        {{400, 10}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        // hitTest returns a shared pointer; get() makes it comparable with the plain pointers in
        // the table, nullptr included.
        EXPECT_EQ(root->hitTest(c.point).get(), c.expected);
    }
}

// ---- layout ----

class CountingView : public View {
public:
    // Counts calls to the override instead of laying anything out, so the test can see how often
    // layout ran.
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }

protected:
    CountingView() = default;
};

TEST_F(ViewTest, LayoutRunsOnceOnTheNextTurnForViewsInAWindow)
{
    auto window = Window::create({0, 0, 320, 480});
    auto view = create<CountingView>({0, 0, 100, 100});
    window->addSubview(view);
    // Draining the work queued by adding to the window, then zeroing the count, gives a clean
    // baseline.
    runUntilIdle();
    view->layouts = 0;

    view->setNeedsLayout();
    // Two requests in the same turn are merged into one layout, and none runs before the loop
    // turns.
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, 0);
    runUntilIdle();
    EXPECT_EQ(view->layouts, 1);

    view->setFrame({0, 0, 200, 100});   // a new size lays out again
    runUntilIdle();
    EXPECT_EQ(view->layouts, 2);
    view->setFrame({50, 50, 200, 100});   // moving does not
    runUntilIdle();
    EXPECT_EQ(view->layouts, 2);

    // Outside a window only layoutIfNeeded lays out.
    auto loose = create<CountingView>({0, 0, 10, 10});
    runUntilIdle();
    EXPECT_EQ(loose->layouts, 0);
    loose->layoutIfNeeded();
    // The first call lays out the new view's pending request and clears it, so the second has
    // nothing to do.
    loose->layoutIfNeeded();
    EXPECT_EQ(loose->layouts, 1);
}

// ---- window ----

TEST_F(ViewTest, WindowPutsTheRootBelowWhatIsAddedAndTracksTheKeyWindow)
{
    auto window = Window::create({0, 0, 320, 480});
    auto overlay = create({0, 0, 10, 10});
    window->addSubview(overlay);
    auto root = makeController();
    // The root controller's view goes to index 0, below the overlay added before it, and views
    // added later go on top.
    window->setRootViewController(root);
    auto docked = create({0, 400, 320, 80});
    window->addSubview(docked);

    EXPECT_EQ(raw(window->subviews()), (std::vector<View*>{root->view().get(), overlay.get(), docked.get()}));
    // The root view is sized to fill the window's bounds.
    EXPECT_EQ(root->view()->frame(), window->bounds());
    EXPECT_EQ(root->view()->window(), window);
    // A window reports itself as its own window.
    EXPECT_EQ(window->window(), window);

    auto next = makeController();
    // Replacing the root controller detaches the old root view from the window completely.
    window->setRootViewController(next);
    EXPECT_EQ(root->view()->superview(), nullptr);
    EXPECT_EQ(root->view()->window(), nullptr);
    EXPECT_EQ(window->subviews().front(), next->view());

    EXPECT_FALSE(window->isKeyWindow());
    window->makeKeyAndVisible();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), window);
    auto second = Window::create({0, 0, 320, 480});
    // Making second key clears the key flag on the first window.
    second->makeKeyAndVisible();
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), second);
}

class Field : public View {
public:
    // When set, resignFirstResponder refuses before the base class is reached, so the view keeps
    // the role.
    bool refuseToResign = false;
    int resigned = 0;
    bool canBecomeFirstResponder() const override { return true; }
    bool resignFirstResponder() override
    {
        if (refuseToResign)
            return false;
        // Counts only resignations that go on to View.
        ++resigned;
        return View::resignFirstResponder();
    }

protected:
    Field() = default;
};

TEST_F(ViewTest, FirstResponderGoesThroughTheWindow)
{
    auto window = Window::create({0, 0, 320, 480});
    auto a = create<Field>(), b = create<Field>();
    auto plain = create();
    auto container = create();
    container->addSubview(b);
    window->addSubview(a);
    window->addSubview(container);
    window->addSubview(plain);

    // plain keeps the base canBecomeFirstResponder, and the request fails.
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_FALSE(create<Field>()->becomeFirstResponder());   // not in a window

    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    // Taking the role asks the current holder, a, to resign first.
    EXPECT_TRUE(b->becomeFirstResponder());   // a resigns
    EXPECT_EQ(a->resigned, 1);
    EXPECT_EQ(window->firstResponder(), b);

    b->refuseToResign = true;
    // When the current responder refuses to resign, the request fails and b keeps the role.
    EXPECT_FALSE(a->becomeFirstResponder());
    EXPECT_EQ(window->firstResponder(), b);

    // Leaving the window ends it, even for a view that refuses.
    container->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    // b itself also stops reporting the role once its subtree has left the window.
    EXPECT_FALSE(b->isFirstResponder());
}

} // namespace
