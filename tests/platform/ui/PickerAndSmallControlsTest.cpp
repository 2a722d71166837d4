/*
 * Drives the picker, page control, progress views, slider and activity indicator with synthetic
 * touches and a manual clock. The tests check that values are clamped, which changes reach
 * delegates or targets, and how animations unfold over time. Changes made by the program are
 * expected to stay silent, and only user touches report. The picker tells its delegate only once
 * the wheel rests, so tests advance the clock before reading what was chosen.
 */
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/RoundProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using ui::Point;
using ui::Rect;

class SmallControlsTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Each test gets a fresh 320 by 568 window for the controls that take touches.
        window = ui::Window::create({0, 0, 320, 568});
    }

    void tap(Point p)
    {
        // A tap is a began and an ended at the same point, with no clock advance between them.
        window->sendTouchBegan(p);
        window->sendTouchEnded(p);
    }

    std::shared_ptr<ui::Window> window;
};

// --- picker ---

class Options : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    // Row 0 has a blank title, and the picker starts on it.
    std::vector<std::string> titles{" ", "Fitness professional", "Healthcare professional", "Home Fitness"};
    // Each delegate selection is logged as "component:row", e.g. "0:2".
    std::vector<std::string> chosen;

    int numberOfRowsInComponent(ui::PickerView&, int) override { return static_cast<int>(titles.size()); }
    std::optional<std::string> titleForRow(ui::PickerView&, int row, int) override
    {
        return titles[static_cast<std::size_t>(row)];
    }
    void didSelectRow(ui::PickerView&, int row, int component) override
    {
        chosen.push_back(std::to_string(component) + ":" + std::to_string(row));
    }
};

class PickerViewTest : public SmallControlsTest {
protected:
    void SetUp() override
    {
        SmallControlsTest::SetUp();
        // Created with zero height; the first test expects kDefaultHeight afterwards.
        picker = ui::create<ui::PickerView>({0, 300, 320, 0});
        options = std::make_shared<Options>();
        picker->setDataSource(options);
        picker->setDelegate(options);
        window->addSubview(picker);
        // Lets pending work run before a test reads the rows or the band.
        runUntilIdle();
    }

    // The window point of the middle of the band, `rows` rows below it.
    Point band(double rows = 0)
    {
        Rect b = picker->selectionBand();
        // Each step of rows moves by one band height, which these tests use as the height of one
        // row; nullptr gives window coordinates.
        return picker->convertPointToView({b.midX(), b.midY() + rows * b.height}, nullptr);
    }

    std::shared_ptr<ui::PickerView> picker;
    std::shared_ptr<Options> options;
};

TEST_F(PickerViewTest, ShowsTheRowsWithoutTellingTheDelegateAndProgramChoicesStaySilent)
{
    EXPECT_EQ(picker->frame().height, ui::PickerView::kDefaultHeight);
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 4);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    auto labels = picker->rowLabels(0);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[3]->text(), "Home Fitness");

    // Neither the plain nor the animated call reaches the delegate; advance lets the animated move
    // finish.
    picker->selectRow(2, 0, false);
    picker->selectRow(3, 0, true);
    advance(1);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    // The chosen row sits in the band.
    Rect row = labels[3]->convertRectToView(labels[3]->bounds(), picker.get());
    EXPECT_DOUBLE_EQ(row.midY(), picker->selectionBand().midY());
    EXPECT_TRUE(options->chosen.empty());

    // Rows out of range stay inside the wheel; a wheel that does not exist is -1.
    picker->selectRow(99, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    EXPECT_EQ(picker->selectedRowInComponent(1), -1);
    EXPECT_TRUE(options->chosen.empty());
}

TEST_F(PickerViewTest, TheUserChoosesByTurningTheWheelOrTappingARow)
{
    // Turning the wheel up by two rows.
    Point start = band();
    window->sendTouchBegan(start);
    window->sendTouchMoved({start.x, start.y - 40});
    // The finger ends 2 * 44 - 3 = 85 points above where it began, just short of two rows, and the
    // wheel still rests on row 2 after starting on row 0.
    window->sendTouchMoved({start.x, start.y - 2 * 44 + 3});
    window->sendTouchEnded({start.x, start.y - 2 * 44 + 3});
    EXPECT_TRUE(options->chosen.empty());   // told once the wheel rests
    advance(1);
    EXPECT_EQ(options->chosen, (std::vector<std::string>{"0:2"}));
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);

    // A tap on the row below the band.
    tap(band(1));
    advance(1);
    // Tapping the row under the band, just below row 2, selects row 3.
    EXPECT_EQ(options->chosen, (std::vector<std::string>{"0:2", "0:3"}));

    // A tap on the chosen row, or a drag back to it, changes nothing.
    tap(band());
    start = band();
    window->sendTouchBegan(start);
    window->sendTouchMoved({start.x, start.y + 30});
    window->sendTouchMoved({start.x, start.y + 5});
    window->sendTouchEnded({start.x, start.y + 5});
    advance(1);
    // Still only the two earlier selections: reselecting row 3 or dragging 30 points and back to 5
    // is not reported.
    EXPECT_EQ(options->chosen.size(), 2u);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
}

// --- page control ---

TEST_F(SmallControlsTest, PageControlKeepsTheCurrentPageInRange)
{
    struct Case {
        int pages;
        int page;
        int expected;
    };
    // Each case is {pages, requested, expected}: 7 of 5 pages clamps to the last page, 4; -3
    // clamps to 0; with 0 or 1 pages the page is 0.
    const Case cases[] = {{5, 2, 2}, {5, 7, 4}, {5, -3, 0}, {0, 2, 0}, {1, 1, 0}};
    auto control = ui::create<ui::PageControl>({0, 0, 100, 30});
    for (const Case& c : cases) {
        control->setNumberOfPages(c.pages);
        control->setCurrentPage(c.page);
        EXPECT_EQ(control->currentPage(), c.expected) << c.pages << " pages, page " << c.page;
    }
    control->setNumberOfPages(5);
    control->setCurrentPage(4);
    control->setNumberOfPages(3);
    // Shrinking to 3 pages pulls page 4 back to the new last page, 2.
    EXPECT_EQ(control->currentPage(), 2);

    // Five 6-point dots with four 8-point gaps: 30 + 32 = 62; neighbouring dots start 6 + 8 = 14
    // apart.
    EXPECT_EQ(control->sizeForNumberOfPages(5).width, 5 * 6 + 4 * 8);
    EXPECT_EQ(control->rectForDot(1).x - control->rectForDot(0).x, 6 + 8);
    control->setNumberOfPages(1);
    EXPECT_TRUE(control->showsDots());
    control->setHidesForSinglePage(true);
    EXPECT_FALSE(control->showsDots());
}

TEST_F(SmallControlsTest, PageControlTapLeftOrRightOfTheCurrentDotMovesOnePage)
{
    auto control = ui::create<ui::PageControl>({110, 200, 100, 30});
    control->setNumberOfPages(3);
    control->setCurrentPage(1);
    std::vector<int> changes;
    control->addTarget(ui::ControlEvent::ValueChanged,
                       [&](ui::Control& c) { changes.push_back(static_cast<ui::PageControl&>(c).currentPage()); });
    window->addSubview(control);

    // The control spans x 110 to 210, so 205 lies right of its middle and 112 lies left of it.
    tap({205, 215});   // right
    tap({205, 215});   // right again: already the last page
    tap({112, 215});   // left
    tap({112, 215});
    tap({112, 215});   // already the first page
    // Five taps give three changes, 1 to 2 and then 2 to 1 to 0; taps at either end send no
    // ValueChanged.
    EXPECT_EQ(changes, (std::vector<int>{2, 1, 0}));

    // Deferred: the page changes at once, the dots when told.
    control->setDefersCurrentPageDisplay(true);
    tap({205, 215});
    // The page was 0 after the taps above, so the model moves to 1 at once while the dots still
    // show 0.
    EXPECT_EQ(control->currentPage(), 1);
    EXPECT_EQ(control->displayedPage(), 0);
    control->updateCurrentPageDisplay();
    EXPECT_EQ(control->displayedPage(), 1);
}

// --- progress ---

TEST_F(SmallControlsTest, ProgressIsClampedAndNotANumberIsZeroInBothKinds)
{
    struct Case {
        double given;
        double expected;
    };
    const Case cases[] = {{0.25, 0.25},
                          {1.5, 1},
                          {-0.2, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 1}};
    auto flat = ui::create<ui::ProgressView>({0, 0, 320, 4});
    auto round = ui::create<ui::RoundProgressView>({0, 0, 55, 22});
    for (const Case& c : cases) {
        // Resetting both views to 0.5 first means each case starts from the same known value.
        flat->setProgress(0.5);
        flat->setProgress(c.given);
        round->setProgress(0.5);
        round->setProgress(c.given, true);
        // NaN becomes 0 and infinity 1, the same clamp to [0, 1] that turns 1.5 into 1 and -0.2
        // into 0.
        EXPECT_EQ(flat->progress(), c.expected) << c.given;
        EXPECT_EQ(round->progress(), c.expected) << c.given;
    }
}

TEST_F(SmallControlsTest, AnimatedProgressSlidesOnTheClockWhileTheModelChangesAtOnce)
{
    auto bar = ui::create<ui::ProgressView>({0, 0, 320, 4});
    bar->setAnimatesProgress(true);
    bar->setProgress(0.8);
    EXPECT_EQ(bar->progress(), 0.8);
    // The model holds 0.8 at once, while the drawn value starts from the previous 0 and slides
    // over kAnimationDuration.
    EXPECT_EQ(bar->presentationProgress(), 0);
    advance(ui::ProgressView::kAnimationDuration / 2);
    EXPECT_GT(bar->presentationProgress(), 0);
    EXPECT_LT(bar->presentationProgress(), 0.8);
    advance(ui::ProgressView::kAnimationDuration);
    // One and a half durations have now passed, so the drawn value has reached the model.
    EXPECT_EQ(bar->presentationProgress(), 0.8);
    bar->setProgress(0.1, false);
    // Passing false jumps straight to the value, even though animatesProgress is on.
    EXPECT_EQ(bar->presentationProgress(), 0.1);
}

// --- slider ---

class SliderTest : public SmallControlsTest {
protected:
    void SetUp() override
    {
        SmallControlsTest::SetUp();
        slider = ui::create<ui::Slider>({10, 100, 300, 40});
        // The minimum keeps its default, which the -5 case shows is 0, so values run from 0 to
        // 100.
        slider->setMaximumValue(100);
        slider->addTarget(ui::ControlEvent::ValueChanged,
                          [this](ui::Control& c) { values.push_back(static_cast<ui::Slider&>(c).value()); });
        window->addSubview(slider);
    }

    // The thumb's centre in the window.
    Point thumb()
    {
        Rect r = slider->thumbRect();
        return slider->convertPointToView({r.midX(), r.midY()}, nullptr);
    }

    std::shared_ptr<ui::Slider> slider;
    std::vector<double> values;
};

TEST_F(SliderTest, ValueIsKeptBetweenMinimumAndMaximum)
{
    struct Case {
        double given;
        double expected;
    };
    // NaN is taken as the minimum, 0.
    for (const Case& c : {Case{50, 50}, Case{-5, 0}, Case{250, 100}, Case{std::nan(""), 0}}) {
        slider->setValue(c.given);
        EXPECT_EQ(slider->value(), c.expected) << c.given;
    }
    slider->setValue(80);
    slider->setMaximumValue(60);
    // Lowering the maximum below the value pulls the value down to 60.
    EXPECT_EQ(slider->value(), 60);
    slider->setMinimumValue(70);
    EXPECT_EQ(slider->maximumValue(), 70);
    // A minimum of 70, above the maximum of 60, raises the maximum to 70, and the value with it.
    EXPECT_EQ(slider->value(), 70);
    // None of these program changes reach the ValueChanged target.
    EXPECT_TRUE(values.empty());
}

TEST_F(SliderTest, ContinuousSlidersReportEveryMoveTheOthersOnlyTheEnd)
{
    // The distance the thumb centre can travel, so half of it is half of the 0 to 100 range: 50.
    const double travel = slider->trackRect().width - slider->thumbRect().width;
    for (bool continuous : {true, false}) {
        SCOPED_TRACE(continuous ? "continuous" : "not continuous");
        slider->setContinuous(continuous);
        slider->setValue(0);
        values.clear();
        Point p = thumb();
        window->sendTouchBegan(p);
        window->sendTouchMoved({p.x + travel / 4, p.y});
        // This move also drifts 30 points down, yet the value still ends at 50.
        window->sendTouchMoved({p.x + travel / 2, p.y + 30});
        EXPECT_EQ(values.size(), continuous ? 2u : 0u);
        window->sendTouchEnded({p.x + travel / 2, p.y + 30});
        EXPECT_NEAR(slider->value(), 50, 1e-9);
        if (continuous) {
            // A continuous slider sends nothing more when the finger lifts.
            EXPECT_EQ(values.size(), 2u);
        } else {
            ASSERT_EQ(values.size(), 1u);
            // A slider that is not continuous reports once, on lift, with the final value.
            EXPECT_NEAR(values[0], 50, 1e-9);
        }
    }

    // A touch on the track away from the thumb moves nothing.
    values.clear();
    // 5 points in from the slider's right end in its own coordinates; y 20 is the middle of its
    // 40-point height.
    Point far = slider->convertPointToView({slider->bounds().width - 5, 20}, nullptr);
    window->sendTouchBegan(far);
    window->sendTouchMoved({far.x - 50, far.y});
    window->sendTouchEnded({far.x - 50, far.y});
    EXPECT_NEAR(slider->value(), 50, 1e-9);
    EXPECT_TRUE(values.empty());
}

TEST_F(SliderTest, ImagesPerStateFallBackToTheNormalOne)
{
    auto normal = ui::Image::circle(8, ui::Color::white());
    auto pressed = ui::Image::circle(12, ui::Color::white());
    slider->setThumbImage(normal);
    slider->setThumbImage(pressed, ui::ControlState::Highlighted);
    slider->setMinimumTrackImage(ui::Image::withColor(ui::Color::white(), {1, 3})->stretchable(2, 0));
    EXPECT_EQ(slider->currentThumbImage(), normal);
    // Disabled has no image of its own, so it falls back to the normal one.
    EXPECT_EQ(slider->thumbImageForState(ui::ControlState::Disabled), normal);
    // The thumb takes the 8-point image's size, and the track takes the 3-point height of the
    // minimum track image.
    EXPECT_EQ(slider->thumbRect().size(), (ui::Size{8, 8}));
    EXPECT_EQ(slider->trackRect().height, 3);

    window->sendTouchBegan(thumb());
    // While the touch is down the thumb shows the Highlighted image.
    EXPECT_EQ(slider->currentThumbImage(), pressed);
    window->sendTouchEnded(thumb());
    EXPECT_EQ(slider->currentThumbImage(), normal);
}

// --- activity indicator ---

TEST_F(SmallControlsTest, ActivityIndicatorSpinsWhileAnimatingAndHidesWhenStopped)
{
    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // The WhiteLarge style fixes a 37 by 37 frame; a new spinner is hidden because it is not
    // animating.
    EXPECT_EQ(spinner->frame().size(), (ui::Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());

    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    advance(0.25);
    // The rotation after a quarter second comes from the layer's presentation value; a positive
    // angle shows the spin has begun.
    auto angle = spinner->layer().presentationValue(ui::LayerAnimation::Property::Rotation);
    ASSERT_TRUE(angle.has_value());
    EXPECT_GT(*angle, 0);
    advance(100);
    // After 100 seconds the animation under kSpinKey is still there, so it repeats rather than
    // ends.
    EXPECT_NE(spinner->layer().animation(ui::ActivityIndicatorView::kSpinKey), nullptr);

    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->layer().animation(ui::ActivityIndicatorView::kSpinKey), nullptr);

    spinner->setHidesWhenStopped(false);
    // Turning hidesWhenStopped off shows a stopped spinner at once, and later stops leave it
    // showing.
    EXPECT_FALSE(spinner->isHidden());
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

} // namespace
