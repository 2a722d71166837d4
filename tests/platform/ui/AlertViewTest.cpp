/*
 * Tests AlertView and SystemAlertView inside a sandbox fixture whose clock moves only through
 * advance and runUntilIdle. Each test builds a 320 by 568 key window, shows alerts on it, and
 * checks their theme, layout, modality, behaviour when the window is shown turned, and the order
 * of dismissal, callbacks and button actions. Taps go through the window's touch entry points at
 * points in window coordinates, so they pass through the same hit testing as real touches.
 * TearDown dismisses any alert still visible and drains pending work before the window is
 * released, so the shared list of visible alerts starts empty in the next test.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemAlertView.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

class AlertViewTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the window is made, and TearDown releases the window
        // before tearing the base down, so the window lives entirely inside the sandbox.
        SandboxTest::SetUp();
        window = Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Dismissing without animation takes each alert off the window at once; runUntilIdle then
        // lets their deferred didDismiss callbacks run while the window still exists.
        for (const auto& alert : AlertView::visibleAlerts())
            alert->dismiss(false);
        runUntilIdle();
        window.reset();
        SandboxTest::TearDown();
    }

    void tap(Point windowPoint)
    {
        window->sendTouchBegan(windowPoint);
        window->sendTouchEnded(windowPoint);
    }
    void tapButton(const std::shared_ptr<Button>& button)
    {
        // Converting to nullptr gives window coordinates, so the tap lands on the button's centre
        // and must reach it through every superview in the hit test.
        tap(button->convertPointToView(button->bounds().center(), nullptr));
    }
    // Buttons among the alert's subviews and theirs, as the screens look for them.
    static std::vector<std::shared_ptr<Button>> buttonsTwoLevelsDown(const AlertView& alert)
    {
        std::vector<std::shared_ptr<Button>> found;
        for (const auto& sub : alert.subviews()) {
            if (auto b = std::dynamic_pointer_cast<Button>(sub))
                found.push_back(b);
            // Only one level below each direct subview is searched, and results keep subview
            // order; the tests rely on that order matching the order the buttons were added.
            for (const auto& subsub : sub->subviews())
                if (auto b = std::dynamic_pointer_cast<Button>(subsub))
                    found.push_back(b);
        }
        return found;
    }

    std::shared_ptr<Window> window;
};

TEST_F(AlertViewTest, ThemeReachesTheBoxLabelsAndButtons)
{
    auto alert = AlertView::make("Invalid Email", "Please enter a valid email address");
    alert->addButton("OK");
    alert->addButton("Cancel", AlertView::ButtonKind::Cancel);
    alert->addButton("Delete", AlertView::ButtonKind::Destructive);
    alert->show();

    auto box = alert->box();
    EXPECT_EQ(box->backgroundColor(), Color::rgb255(76, 134, 180));
    EXPECT_EQ(box->layer().cornerRadius, 10);
    EXPECT_EQ(box->layer().shadowRadius, 8);
    EXPECT_TRUE(box->layer().shadowColor.has_value());
    EXPECT_EQ(alert->titleLabel()->font(), (Font{"HelveticaNeue-Light", 21}));
    EXPECT_EQ(alert->titleLabel()->textColor(), Color::white());
    EXPECT_EQ(alert->titleLabel()->displayedText(), "Invalid Email");
    EXPECT_EQ(alert->messageLabel()->font(), (Font{"HelveticaNeue-Light", 15}));
    EXPECT_EQ(alert->messageLabel()->textColor(), Color::white());

    auto buttons = buttonsTwoLevelsDown(*alert);
    ASSERT_EQ(buttons.size(), 3u);
    // Title colours by the order the buttons were added: the default button black, the cancel and
    // destructive buttons white.
    const Color expected[] = {Color::black(), Color::white(), Color::white()};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->titleLabel()->font(), (Font{"HelveticaNeue", 17}));
        EXPECT_EQ(buttons[i]->titleColorForState(ControlState::Normal), expected[i]) << i;
    }
    EXPECT_EQ(buttons[0]->displayedText(), "OK");

    // The box is 270 wide in the middle; three buttons stand one above the other.
    EXPECT_EQ(box->frame().width, 270);
    // 160 and 284 are half of the window's 320 by 568, so the box is centred both ways.
    EXPECT_NEAR(box->frame().midX(), 160, 0.5);
    EXPECT_NEAR(box->frame().midY(), 284, 0.5);
    // Buttons are stacked in the order they were added, all below the message and inside the box.
    EXPECT_LT(buttons[0]->frame().maxY(), buttons[1]->frame().y);
    EXPECT_LT(buttons[1]->frame().maxY(), buttons[2]->frame().y);
    EXPECT_LE(buttons[2]->frame().maxY(), box->bounds().height);
    EXPECT_GT(buttons[0]->frame().y, alert->messageLabel()->frame().maxY());

    // The plain system alert: white box, blue titles, two buttons side by side.
    auto plain = SystemAlertView::make("Sorry", "Your device is not configured to send email", "OK", {"Settings"});
    EXPECT_EQ(plain->typeName(), "SystemAlertView");
    // Equal red and blue with red above 0.9 checks for a light grey box without fixing its exact
    // colour.
    EXPECT_EQ(plain->box()->backgroundColor()->r, plain->box()->backgroundColor()->b);
    EXPECT_GT(plain->box()->backgroundColor()->r, 0.9);
    auto plainButtons = plain->buttons();
    ASSERT_EQ(plainButtons.size(), 2u);
    // The cancel title passed to make becomes button 0, ahead of the other titles.
    EXPECT_EQ(plain->buttonKindAtIndex(0), AlertView::ButtonKind::Cancel);
    EXPECT_EQ(plainButtons[0]->titleColorForState(ControlState::Normal), Color::rgb255(0, 122, 255));
    plain->show();
    EXPECT_EQ(plainButtons[0]->frame().y, plainButtons[1]->frame().y);
    // The +1 lets the two buttons touch or overlap by less than a point and still count as side by
    // side.
    EXPECT_LT(plainButtons[0]->frame().maxX(), plainButtons[1]->frame().x + 1);
}

TEST_F(AlertViewTest, ShownOverTheWholeWindowAndModal)
{
    int behindTaps = 0;
    auto behind = Button::create(ButtonType::Custom, {0, 0, 320, 100});
    behind->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++behindTaps; });
    window->addSubview(behind);

    auto alert = AlertView::make("Required Fields", "Please fill in all required fields.");
    alert->addButton("OK");
    // Making an alert and adding buttons registers nothing; only show adds it to the visible list.
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    alert->show();
    EXPECT_EQ(alert->superview(), window);
    EXPECT_EQ(alert->frame(), window->bounds());
    ASSERT_TRUE(alert->backgroundColor());
    EXPECT_GT(alert->backgroundColor()->a, 0) << "the backdrop dims the screen";
    EXPECT_EQ(AlertView::visibleAlerts(), std::vector<std::shared_ptr<AlertView>>{alert});

    // (160, 50) lies inside the behind button's 320 by 100 frame, but the full-window alert is hit
    // first.
    tap({160, 50});
    EXPECT_EQ(behindTaps, 0) << "the backdrop takes touches meant for what is behind";
    EXPECT_TRUE(alert->isVisible());

    // Dismissed from code: gone at once, the callback on a later turn.
    std::vector<int> dismissed;
    alert->setDidDismiss([&](int index) { dismissed.push_back(index); });
    alert->dismiss(false);
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_TRUE(dismissed.empty());
    runUntilIdle();
    // -1 is passed because the alert was closed from code rather than by a button.
    EXPECT_EQ(dismissed, std::vector<int>{-1});
}

TEST_F(AlertViewTest, OverAScreenShownTurnedTheAlertIsLaidOutSidewaysToReadUpright)
{
    // From here the window shows its content a quarter turn round.
    window->setShownTurned(true);
    auto alert = AlertView::make("Error", "The video cannot be played.");
    bool ran = false;
    alert->addButton("OK", AlertView::ButtonKind::Default, [&] { ran = true; });
    alert->show();
    // Lets the show fade end before frames are read and the button is tapped.
    advance(AlertView::kFadeDuration);
    // Landscape bounds, a quarter turn, still over the whole window.
    EXPECT_EQ(alert->bounds().size(), (Size{568, 320}));
    const Rect frame = alert->frame();
    // Tolerances absorb rounding from the rotation in the frame calculation.
    EXPECT_NEAR(frame.x, 0, 1e-9);
    EXPECT_NEAR(frame.y, 0, 1e-9);
    EXPECT_NEAR(frame.width, 320, 1e-9);
    EXPECT_NEAR(frame.height, 568, 1e-9);
    // The box's long side runs along the window's height: sideways in the
    // portrait canvas, upright once the window shows it turned back.
    const auto box = alert->buttons()[0]->superview();
    ASSERT_TRUE(box);
    const Rect onWindow = box->convertRectToView(box->bounds(), nullptr);
    EXPECT_GT(onWindow.height, onWindow.width);
    EXPECT_NEAR(onWindow.center().x, 160, 1);
    EXPECT_NEAR(onWindow.center().y, 284, 1);
    tapButton(alert->buttons()[0]);
    // The extra 0.05 carries the clock past the dismissal fade, after which the action runs.
    advance(AlertView::kFadeDuration + 0.05);
    EXPECT_TRUE(ran) << "its buttons take taps where they are drawn";

    // Back in portrait, the next alert is upright as usual.
    window->setShownTurned(false);
    auto next = AlertView::make("Error", "Unknown error");
    next->addButton("OK");
    next->show();
    // With the window upright the new alert gets no turn: bounds and frame are both the window's
    // 320 by 568.
    EXPECT_EQ(next->bounds().size(), (Size{320, 568}));
    EXPECT_EQ(next->frame(), window->bounds());
}

TEST_F(AlertViewTest, AnAlertUpWhileTheWindowTurnsTurnsWithIt)
{
    auto alert = AlertView::make("Error", "The video could not be loaded.");
    bool ran = false;
    alert->addButton("OK", AlertView::ButtonKind::Default, [&] { ran = true; });
    alert->show();
    const auto box = alert->box();
    // The box as the window shows it: in the window's coordinates, then in
    // the picture the window shows.
    auto shownBox = [&] { return window->shownTransform().apply(box->convertRectToView(box->bounds(), nullptr)); };
    EXPECT_GT(shownBox().height, 100);
    EXPECT_LT(shownBox().width, 300);

    struct Step {
        bool turned;
        Size shown;
    } steps[] = {{true, {568, 320}}, {false, {320, 568}}, {true, {568, 320}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.turned ? "turned" : "upright");
        window->setShownTurned(step.turned);
        // Upright in the picture: 270 wide, centred, whichever way the
        // window is shown.
        const Rect shown = shownBox();
        // kWidth is the 270 that the theme test checks on the box frame.
        EXPECT_NEAR(shown.width, AlertView::kWidth, 1e-6);
        EXPECT_LT(shown.height, shown.width);
        EXPECT_NEAR(shown.center().x, step.shown.width / 2, 1);
        EXPECT_NEAR(shown.center().y, step.shown.height / 2, 1);
        // The backdrop still covers the whole picture.
        const Rect backdrop = window->shownTransform().apply(alert->frame());
        EXPECT_NEAR(backdrop.x, 0, 1e-6);
        EXPECT_NEAR(backdrop.y, 0, 1e-6);
        EXPECT_NEAR(backdrop.width, step.shown.width, 1e-6);
        EXPECT_NEAR(backdrop.height, step.shown.height, 1e-6);
    }
    // Its button takes the tap where the turned picture shows it.
    const auto ok = alert->buttons()[0];
    const Point onPicture = window->shownTransform().apply(ok->convertPointToView(ok->bounds().center(), nullptr));
    // canvasPoint maps a picture point back to window coordinates; the hit test there must find
    // the same button.
    EXPECT_EQ(window->hitTest(window->canvasPoint(onPicture)), ok);
    tap(window->canvasPoint(onPicture));
    advance(AlertView::kFadeDuration + 0.05);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(alert->superview());

    // Gone, it no longer follows the window.
    window->setShownTurned(false);
    // After removal, turning the window no longer resizes the alert, so it keeps the 568 by 320
    // bounds from its last turned step.
    EXPECT_EQ(alert->bounds().size(), (Size{568, 320}));
}

TEST_F(AlertViewTest, TappedButtonDismissesThenRunsItsAction)
{
    auto alert = AlertView::make("Error", "Unknown error");
    struct Seen {
        bool ran = false;
        bool alertStillInWindow = true;
        // 99 is a sentinel, so the later check proves the action overwrote it.
        std::size_t visibleAlerts = 99;
    } seen;
    int otherActions = 0;
    alert->addButton("OK", AlertView::ButtonKind::Default, [&] {
        seen.ran = true;
        // These are read at the moment the action runs, to show that dismissal has already
        // finished by then.
        seen.alertStillInWindow = alert->window() != nullptr;
        seen.visibleAlerts = AlertView::visibleAlerts().size();
    });
    alert->addButton("Cancel", AlertView::ButtonKind::Cancel, [&] { ++otherActions; });
    std::vector<int> dismissed;
    alert->setDidDismiss([&](int index) { dismissed.push_back(index); });
    alert->show();
    advance(AlertView::kFadeDuration);

    auto buttons = alert->buttons();
    tapButton(buttons[0]);
    // The tap begins the dismissal: the visible list empties at once, but the action waits for the
    // fade.
    EXPECT_FALSE(seen.ran) << "the action waits for the dismissal";
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    tapButton(buttons[1]);   // during the fade: ignored
    advance(AlertView::kFadeDuration + 0.05);
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(seen.alertStillInWindow);
    EXPECT_EQ(seen.visibleAlerts, 0u);
    EXPECT_EQ(otherActions, 0);
    // Only the tapped button's index 0 is reported; the ignored second tap adds nothing.
    EXPECT_EQ(dismissed, std::vector<int>{0});
    EXPECT_EQ(alert->superview(), nullptr);
}

} // namespace
