/*
 * Exercises a scroll view inside a 320 by 568 window through program and animated offsets, finger
 * drags, flings with deceleration, paging and scrollRectToVisible. It also covers how touches pass
 * between the scroll view and controls or recognizers in its content, and the bottom inset that a
 * covered window bottom adds. A Recorder delegate logs each callback in order, and most checks
 * compare only the milestones, with the did-scroll reports filtered out. Touches and time are both
 * synthetic, so every fling, animation and deceleration moves only when a test calls advance().
 */
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ui::Point;
using ui::Rect;
using ui::ScrollView;

// Writes down what the scroll view says, with the offset at that moment.
class Recorder : public ui::ScrollViewDelegate {
public:
    // Callback names in the order they arrive, with "scroll" reports mixed in among the
    // milestones.
    std::vector<std::string> events;
    // The offset at each did-scroll report, one entry for each "scroll" in events.
    std::vector<Point> scrolledTo;

    void scrollViewDidScroll(ScrollView& s) override
    {
        events.push_back("scroll");
        scrolledTo.push_back(s.contentOffset());
    }
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("beginDrag"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override
    {
        events.push_back(decelerate ? "endDrag+decelerate" : "endDrag");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { events.push_back("beginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("endDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("endAnimation"); }

    // How many times one callback name appears in the log.
    long count(const std::string& name) const { return std::count(events.begin(), events.end(), name); }
    // Everything but the did-scroll reports.
    std::vector<std::string> milestones() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e != "scroll")
                out.push_back(e);
        return out;
    }
};

class ScrollViewTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        window = ui::Window::create({0, 0, 320, 568});
        // The view spans y 100 to 500 over content 2000 high, so the largest offset reachable by
        // dragging is 2000 - 400 = 1600.
        scroll = ui::create<ScrollView>({0, 100, 320, 400});
        scroll->setContentSize({320, 2000});
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }

    // A finger moving in steps of one frame, as a person drags.
    void drag(Point from, Point to, int steps = 10, double stepSeconds = 1.0 / 60)
    {
        // Each step advances 1/60 s and then moves one equal fraction of the way; the touch is
        // left down so a test can pause before lifting.
        window->sendTouchBegan(from);
        for (int i = 1; i <= steps; ++i) {
            advance(stepSeconds);
            window->sendTouchMoved({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(ScrollViewTest, ProgramOffsetMovesBoundsAndSubviewsAndReportsOnlyDidScroll)
{
    // The child sits at y 500 in content coordinates.
    auto child = ui::create<ui::View>({0, 500, 320, 50});
    scroll->addSubview(child);

    scroll->setContentOffset({0, 450});
    EXPECT_EQ(scroll->bounds().origin(), (Point{0, 450}));
    // The child now shows 50 points below the scroll view's top.
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), (Point{0, 150}));
    // Program offsets are taken as given, beyond the content too.
    scroll->setContentOffset({0, 5000});
    // Setting the same offset again reports nothing, so the three calls give only two scroll
    // events.
    scroll->setContentOffset({0, 5000});

    EXPECT_EQ(recorder->events, (std::vector<std::string>{"scroll", "scroll"}));
    EXPECT_EQ(recorder->scrolledTo.back(), (Point{0, 5000}));
}

TEST_F(ScrollViewTest, AnimatedOffsetReportsEveryStepOnTheManualClockThenEndsTheAnimation)
{
    scroll->setContentOffset({0, 300}, true);
    // The animated call leaves the offset at 0 until the clock moves.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_TRUE(scroll->isScrollingAnimated());

    advance(0.15);
    double midway = scroll->contentOffset().y;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 300);
    // After 0.15 s of manual clock there are several in-between reports and no end yet.
    EXPECT_GE(recorder->count("scroll"), 3);
    EXPECT_EQ(recorder->count("endAnimation"), 0);

    advance(0.2);
    // By 0.35 s in total the 300-point animation is done.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
    EXPECT_FALSE(scroll->isScrollingAnimated());
    EXPECT_EQ(recorder->milestones(), (std::vector<std::string>{"endAnimation"}));
    EXPECT_EQ(recorder->events.back(), "endAnimation");
    // Reported offsets only ever grow towards the target.
    EXPECT_TRUE(std::is_sorted(recorder->scrolledTo.begin(), recorder->scrolledTo.end(),
                               [](Point a, Point b) { return a.y < b.y; }));

    // A newer offset replaces an animation under way; only the last one ends.
    recorder->events.clear();
    scroll->setContentOffset({0, 0}, true);
    advance(0.1);
    // A new animation started 0.1 s into the one back to 0 replaces it, and the replaced one
    // reports no end.
    scroll->setContentOffset({0, 600}, true);
    advance(0.5);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
    EXPECT_EQ(recorder->count("endAnimation"), 1);
}

TEST_F(ScrollViewTest, DragFollowsTheFingerInsideTheContentAndOnlyUserDragsBeginDragging)
{
    // Within the threshold nothing moves.
    window->sendTouchBegan({160, 400});
    // An 8-point move stays under the drag threshold, so nothing moves and nothing is reported.
    window->sendTouchMoved({160, 392});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_TRUE(recorder->events.empty());

    window->sendTouchMoved({160, 300});
    EXPECT_TRUE(scroll->isDragging());
    // Once dragging, the offset equals the whole finger travel from where the touch began, 400 -
    // 300 = 100; the threshold is not subtracted.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
    // The content cannot scroll sideways.
    window->sendTouchMoved({60, 250});
    // The 100-point move to the left is ignored and only y counts: 400 - 250 = 150.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 150}));
    // Kept inside the content at both ends.
    window->sendTouchMoved({160, -3000});
    // The finger far above would ask for more than 1600, so the offset stops at 1600; far below,
    // it stops at 0.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 1600}));
    window->sendTouchMoved({160, 3000});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // Resting before lifting: no fling.
    advance(0.5);
    // Holding still for 0.5 s before lifting leaves no speed, so endDrag comes without decelerate.
    window->sendTouchEnded({160, 3000});
    advance(1);
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_EQ(recorder->milestones(), (std::vector<std::string>{"beginDrag", "endDrag"}));
}

TEST_F(ScrollViewTest, FlingDeceleratesAndEndsDeceleratingOnce)
{
    // 10 steps of 1/60 s each.
    drag({160, 450}, {160, 250});   // 200 points in a sixth of a second
    Point atRelease = scroll->contentOffset();
    window->sendTouchEnded({160, 250});
    // Lifting at speed starts decelerating at once.
    EXPECT_TRUE(scroll->isDecelerating());

    advance(0.1);
    EXPECT_GT(scroll->contentOffset().y, atRelease.y);
    advance(10);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_LE(scroll->contentOffset().y, 1600);
    EXPECT_EQ(recorder->milestones(),
              (std::vector<std::string>{"beginDrag", "endDrag+decelerate", "beginDecelerating", "endDecelerating"}));

    // A finger on moving content stops it; that touch is no fling.
    recorder->events.clear();
    scroll->setContentOffset({0, 0});
    drag({160, 450}, {160, 250});
    window->sendTouchEnded({160, 250});
    advance(0.05);
    // This touch lands 0.05 s into the deceleration and catches the content; the offset stays put
    // through the hold and the lift.
    window->sendTouchBegan({160, 300});
    Point held = scroll->contentOffset();
    advance(1);
    window->sendTouchEnded({160, 300});
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), held);
    // A deceleration stopped by a finger ends without endDecelerating.
    EXPECT_EQ(recorder->count("endDecelerating"), 0);
}

TEST_F(ScrollViewTest, PagingSnapsToTheNearestPageOrOnePageInTheFlingDirection)
{
    struct Case {
        const char* name;
        int startPage;
        double dx;         // finger movement (negative: to the left)
        double seconds;    // how long the drag takes
        int expectedPage;
        bool moves;        // whether the content moves after the finger left
    };
    const Case cases[] = {
        {"short slow drag goes back", 0, -100, 2.0, 0, true},
        {"past half way goes on", 0, -200, 2.0, 1, true},
        {"quick short flick goes on", 1, -60, 0.1, 2, true},
        {"quick flick back", 1, 60, 0.1, 0, true},
        {"no page beyond the last", 2, -200, 0.1, 2, false},
        {"long flick moves one page only", 0, -300, 0.1, 1, true},
    };
    // A 320 by 200 view over content 960 wide gives pages at offsets 0, 320 and 640.
    scroll->setFrame({0, 100, 320, 200});
    scroll->setContentSize({320 * 3, 200});
    scroll->setPagingEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({320.0 * c.startPage, 0});
        recorder->events.clear();
        // Leftward drags start near the right edge at x 300 and rightward ones near the left at x
        // 20, so the finger stays inside the view.
        Point from{c.dx < 0 ? 300.0 : 20.0, 200};
        // Drag time becomes frames at 60 a second, at least one: 2.0 s gives 120 steps and 0.1 s
        // gives 6.
        int steps = std::max(1, static_cast<int>(c.seconds * 60));
        drag(from, {from.x + c.dx, 200}, steps);
        window->sendTouchEnded({from.x + c.dx, 200});
        advance(1);
        // A slow 100-point drag, under half of 320, snaps back; 200 points passes half way; a
        // quick 60-point flick goes one page its way; a 300-point flick still moves just one page.
        EXPECT_EQ(scroll->contentOffset(), (Point{320.0 * c.expectedPage, 0}));
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_EQ(recorder->count("beginDrag"), 1);
        // When the snap target is the offset already shown, as past the last page, no deceleration
        // is reported.
        EXPECT_EQ(recorder->count("endDecelerating"), c.moves ? 1 : 0);
    }
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeastAndStaysInsideTheContent)
{
    struct Case {
        const char* name;
        double startY;
        Rect rect;
        double expectedY;
    };
    // For a 400-high view, a rect ending at 1050 gives 1050 - 400 = 650; one ending at 2090 would
    // need 1690 but is held at 1600; one 900 high shows its top at 800.
    const Case cases[] = {
        {"already visible", 100, {0, 150, 320, 50}, 100},
        {"below: its bottom at the bottom", 0, {0, 1000, 320, 50}, 650},
        {"above: its top at the top", 900, {0, 300, 320, 50}, 300},
        {"past the end: the last offset", 0, {0, 1990, 320, 100}, 1600},
        {"taller than the view: its top", 0, {0, 800, 320, 900}, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({0, c.startY});
        scroll->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(scroll->contentOffset().y, c.expectedY);
    }

    scroll->setContentOffset({0, 0});
    recorder->events.clear();
    // The animated form reaches the same 650 and reports only endAnimation.
    scroll->scrollRectToVisible({0, 1000, 320, 50}, true);
    advance(0.5);
    EXPECT_EQ(scroll->contentOffset().y, 650);
    EXPECT_EQ(recorder->milestones(), (std::vector<std::string>{"endAnimation"}));
}

TEST_F(ScrollViewTest, ControlInsideTakesTapsButADragCancelsItsTouchAndScrolls)
{
    auto control = ui::create<ui::Control>({20, 20, 100, 44});
    std::vector<std::string> sent;
    control->addTarget(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { sent.push_back("up"); });
    control->addTarget(ui::ControlEvent::TouchCancel, [&](ui::Control&) { sent.push_back("cancel"); });
    scroll->addSubview(control);

    // Control at (20, 120) in the window.
    window->sendTouchBegan({50, 140});
    // The control is at (20, 120) in the window; a move of about 5 points stays a tap.
    window->sendTouchMoved({52, 135});
    window->sendTouchEnded({52, 135});
    EXPECT_EQ(sent, (std::vector<std::string>{"up"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    sent.clear();
    window->sendTouchBegan({50, 140});
    // A 40-point drag cancels the control's touch and scrolls by 40; the 0.5 s pause before
    // lifting keeps it from being a fling.
    window->sendTouchMoved({50, 120});
    window->sendTouchMoved({50, 100});
    advance(0.5);
    window->sendTouchEnded({50, 100});
    EXPECT_EQ(sent, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 40}));
    EXPECT_EQ(recorder->milestones(), (std::vector<std::string>{"beginDrag", "endDrag"}));

    // With scrolling off the control keeps its touch.
    sent.clear();
    scroll->setScrollEnabled(false);
    // With scrolling off, the same kind of drag stays with the control and ends inside it, at its
    // window span y 80 to 124 under offset 40, so it sends TouchUpInside.
    window->sendTouchBegan({50, 100});
    window->sendTouchMoved({50, 60});
    window->sendTouchEnded({50, 100});
    EXPECT_EQ(sent, (std::vector<std::string>{"up"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 40}));
}

TEST_F(ScrollViewTest, TapTakenByARecognizerInTheContentLeavesNoTouchBehind)
{
    auto tile = ui::create<ui::View>({0, 0, 320, 100});
    int taps = 0;
    tile->addGestureRecognizer(ui::TapGestureRecognizer::create([&](ui::TapGestureRecognizer&) { ++taps; }));
    scroll->addSubview(tile);

    window->sendTouchBegan({100, 150});
    // The scroll view tracks a touch in its content even when a recognizer there will take it.
    EXPECT_TRUE(scroll->isTracking());
    window->sendTouchEnded({100, 150});
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(scroll->isTracking());

    // A drag from the tile still scrolls, and is no tap.
    drag({100, 150}, {100, 50});
    advance(0.5);
    window->sendTouchEnded({100, 50});
    // The 100-point drag from the tile scrolls by 100 and does not count as a tap.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
    EXPECT_EQ(taps, 1);
}

TEST_F(ScrollViewTest, WithThePanRecognizerOffTheViewsOwnTouchesDragIt)
{
    // With its pan recognizer disabled, the scroll view's own touches still drag it: 100 points
    // give an offset of 100 and the usual begin and end of a drag.
    scroll->panGestureRecognizer()->setEnabled(false);
    window->sendTouchBegan({100, 400});
    window->sendTouchMoved({100, 380});
    window->sendTouchMoved({100, 300});
    advance(0.5);
    window->sendTouchEnded({100, 300});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
    EXPECT_EQ(recorder->milestones(), (std::vector<std::string>{"beginDrag", "endDrag"}));
}

} // namespace

TEST_F(ScrollViewTest, ABarOverTheWindowsBottomLetsTheContentScrollAboveIt)
{
    // The scroll view from y 100 to 500 in a 568-point window, content 2000 high.
    const struct {
        double bar;        // the window's covered bottom
        double viewBottom; // where the scroll view ends
        double inset;      // the extra bottom inset it gets
    } cases[] = {
        {0, 500, 0},      // no bar
        {40, 568, 40},    // ends at the window's bottom: the whole bar
        {40, 562, 34},    // ends inside the bar: the part it covers
        {40, 500, 0},     // ends above the bar
    };
    // The bar covers y 528 to 568, so the inset is the part of it that the view overlaps: a view
    // ending at 562 overlaps 34 points.
    for (const auto& c : cases) {
        window->setCoveredBottom(c.bar);
        scroll->setFrame({0, 100, 320, c.viewBottom - 100});
        EXPECT_DOUBLE_EQ(scroll->adjustedContentInset().bottom, c.inset) << c.bar << " " << c.viewBottom;
        // The largest offset grows by the inset: with a 40 bar and a view ending at 568, 2000 + 40
        // - 468 = 1572.
        EXPECT_DOUBLE_EQ(scroll->maximumContentOffset().y, 2000 + c.inset - (c.viewBottom - 100));
    }

    // The last of the content scrolled into view comes out above the bar.
    window->setCoveredBottom(40);
    scroll->setFrame({0, 100, 320, 468});
    scroll->scrollRectToVisible({0, 1950, 320, 50}, false);
    // The rect's bottom lands at 568 - 40 = 528, the top edge of the bar.
    EXPECT_DOUBLE_EQ(scroll->convertRectToView({0, 1950, 320, 50}, nullptr).maxY(), 568 - 40);
    window->setCoveredBottom(0);
    // Clearing the bar drops the inset at once, with no new frame.
    EXPECT_DOUBLE_EQ(scroll->adjustedContentInset().bottom, 0);
}
