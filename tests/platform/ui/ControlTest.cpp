/*
 * Exercises touch tracking and target dispatch on Control, then Button's per-state values and
 * layout, and ImageView's fitting. The ControlTest fixture puts a control into a key window and
 * registers one target per touch event, each appending the event's name to events_. A test then
 * drives touches through the window and compares the sequence. The sandbox clock, moved with
 * advance, decides whether a touch-down counts as a repeat, so tests step it between taps that
 * must stay separate.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ui;

namespace {

// A plain view that writes down the touches it is given.
class TouchLog : public View {
public:
    std::vector<std::string> log;

protected:
    TouchLog() = default;

    void touchesBegan(const std::vector<Touch>&) override { log.push_back("began"); }
    void touchesMoved(const std::vector<Touch>&) override { log.push_back("moved"); }
    void touchesEnded(const std::vector<Touch>&) override { log.push_back("ended"); }
    void touchesCancelled(const std::vector<Touch>&) override { log.push_back("cancelled"); }
};

class ControlTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        window_ = Window::create({0, 0, 320, 480});
        window_->makeKeyAndVisible();
        control_ = create<Control>({100, 100, 100, 50});
        window_->addSubview(control_);
        const std::pair<ControlEvent, const char*> names[] = {
            {ControlEvent::TouchDown, "down"},          {ControlEvent::TouchDownRepeat, "repeat"},
            {ControlEvent::TouchDragInside, "drag-in"}, {ControlEvent::TouchDragOutside, "drag-out"},
            {ControlEvent::TouchDragEnter, "enter"},    {ControlEvent::TouchDragExit, "exit"},
            {ControlEvent::TouchUpInside, "up-in"},     {ControlEvent::TouchUpOutside, "up-out"},
            {ControlEvent::TouchCancel, "cancel"},
        };
        for (const auto& [event, name] : names)
            control_->addTarget(event, [this, name = std::string(name)](Control& c) {
                events_.push_back(name + (c.isHighlighted() ? "*" : ""));
            });
    }

    void tap(Point p)
    {
        // Begins and ends at the same point with no moves in between.
        window_->sendTouchBegan(p);
        window_->sendTouchEnded(p);
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<Control> control_;
    std::vector<std::string> events_;   // "*": the control was highlighted when it was sent
};

TEST_F(ControlTest, TrackingSendsEventsInOrderWithSeventyPointsOfSlop)
{
    // The control spans x 100..200, y 100..150.
    struct Case {
        const char* name;
        std::vector<Point> moves;
        bool cancel;
        std::vector<std::string> expected;
    };
    // The slop grows the control's rectangle by 70 on each side, to x 30..270 and y 30..220. So
    // (265, 215) is still inside, while (275, 125) and (150, 300) are outside. Leaving sends
    // drag-out then exit and drops the highlight; coming back sends drag-in then enter and
    // restores it. Up and cancel are sent with the highlight already off.
    const Case cases[] = {
        {"tap", {}, false, {"down*", "up-in"}},
        {"drag within", {{150, 140}}, false, {"down*", "drag-in*", "up-in"}},
        {"slip off within the slop", {{265, 215}}, false, {"down*", "drag-in*", "up-in"}},
        {"out and back", {{275, 125}, {150, 125}}, false, {"down*", "drag-out", "exit", "drag-in*", "enter*", "up-in"}},
        {"up outside", {{150, 300}}, false, {"down*", "drag-out", "exit", "up-out"}},
        {"cancelled", {{160, 125}}, true, {"down*", "drag-in*", "cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        advance(1);   // no double taps
        window_->sendTouchBegan({150, 125});
        EXPECT_TRUE(control_->isTracking());
        for (Point p : c.moves)
            window_->sendTouchMoved(p);
        if (c.cancel)
            window_->sendTouchCancelled();
        else
            window_->sendTouchEnded(c.moves.empty() ? Point{150, 125} : c.moves.back());
        EXPECT_EQ(events_, c.expected);
        EXPECT_FALSE(control_->isHighlighted());
        EXPECT_FALSE(control_->isTracking());
    }
}

TEST_F(ControlTest, QuickSecondTapRepeatsTouchDown)
{
    tap({150, 125});
    // A second touch-down two points away, 0.2 seconds later, is sent as both down and repeat.
    // After a full second it is a plain down again.
    advance(0.2);
    tap({152, 126});
    EXPECT_EQ(events_, (std::vector<std::string>{"down*", "up-in", "down*", "repeat*", "up-in"}));
    events_.clear();
    advance(1);
    tap({150, 125});
    EXPECT_EQ(events_, (std::vector<std::string>{"down*", "up-in"}));
}

TEST_F(ControlTest, StatesCombine)
{
    EXPECT_EQ(control_->state(), ControlState::Normal);
    control_->setSelected(true);
    control_->setEnabled(false);
    EXPECT_EQ(control_->state(), ControlState::Selected | ControlState::Disabled);
    control_->setEnabled(true);
    window_->sendTouchBegan({150, 125});
    // A touch adds Highlighted to Selected, and ending the touch removes only Highlighted.
    EXPECT_EQ(control_->state(), ControlState::Selected | ControlState::Highlighted);
    window_->sendTouchEnded({150, 125});
    EXPECT_EQ(control_->state(), ControlState::Selected);
}

TEST_F(ControlTest, DisabledControlSwallowsTouchesAndSendsNothing)
{
    auto behind = create<TouchLog>({0, 0, 320, 480});
    // Index 0 puts the log view beneath the control, so it would receive the touch if the disabled
    // control passed it on.
    window_->insertSubviewAtIndex(behind, 0);
    control_->setEnabled(false);
    tap({150, 125});
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(behind->log.empty());
    // A disabled control still wins the hit test and so keeps the touch from the view behind it.
    EXPECT_EQ(window_->hitTest({150, 125}), control_);
}

TEST_F(ControlTest, OverriddenPointInsideWidensTheTouchArea)
{
    // A small control that takes touches up to 20 points around it.
    class Roomy : public Control {
    public:
        // insetBy with negative amounts grows the bounds: 20 by 20 becomes -20..40 on both axes in
        // the control's coordinates.
        bool pointInside(Point p) const override { return bounds().insetBy(-20, -20).contains(p); }

    protected:
        Roomy() = default;
    };
    auto roomy = create<Roomy>({10, 300, 20, 20});
    window_->addSubview(roomy);
    int ups = 0;
    roomy->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++ups; });
    // The frame starts at (10, 300), so (45, 335) is (35, 35) locally. That is inside the widened
    // area, though outside the frame.
    tap({45, 335});
    EXPECT_EQ(ups, 1);
    advance(1);
    // (55, 335) is (45, 35) locally, beyond the 40 limit, so no up-inside is sent.
    tap({55, 335});
    EXPECT_EQ(ups, 1);
}

TEST_F(ControlTest, TargetsRunInOrderAndCanBeRemovedMidway)
{
    auto button = create<Control>({0, 0, 50, 50});
    window_->addSubview(button);
    std::vector<int> ran;
    int second = 0;
    // A target removed while the list is running does not run in that same dispatch, as ran shows.
    button->addTarget(ControlEvent::TouchUpInside, [&](Control& c) {
        ran.push_back(1);
        // second is captured by reference and read only when the tap runs, after it has been
        // assigned.
        c.removeTarget(second);
    });
    second = button->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ran.push_back(2); });
    // A target registered for several events runs for any one of them.
    button->addTarget(ControlEvent::TouchUpInside | ControlEvent::ValueChanged, [&](Control&) { ran.push_back(3); });
    tap({25, 25});
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));

    ran.clear();
    button->sendActionsForControlEvents(ControlEvent::ValueChanged);
    EXPECT_EQ(ran, std::vector<int>{3});

    // After removal by event, only TouchUpInside remains among the events any target listens for.
    button->removeTargets(ControlEvent::ValueChanged);
    EXPECT_EQ(button->allControlEvents(), ControlEvent::TouchUpInside);
}

TEST_F(ControlTest, ControlTakesTheTapAheadOfAnAncestorsTapRecogniser)
{
    auto container = create<View>({0, 0, 320, 480});
    window_->addSubview(container);
    auto inner = create<Control>({10, 10, 50, 50});
    container->addSubview(inner);
    auto plain = create<TouchLog>({100, 100, 50, 50});
    container->addSubview(plain);
    int recognised = 0;
    auto tapRecognizer = TapGestureRecognizer::create([&](TapGestureRecognizer&) { ++recognised; });
    container->addGestureRecognizer(tapRecognizer);
    int upInside = 0;
    inner->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++upInside; });

    // Inside the inner control, the control takes the tap and the container's recogniser does not
    // fire.
    tap({30, 30});
    EXPECT_EQ(upInside, 1);
    EXPECT_EQ(recognised, 0);

    // Elsewhere the recogniser fires, and the view under the touch sees it cancelled.
    advance(1);
    tap({120, 120});
    EXPECT_EQ(recognised, 1);
    EXPECT_EQ(plain->log, (std::vector<std::string>{"began", "cancelled"}));

    // A touch that wanders more than ten points is no tap.
    advance(1);
    plain->log.clear();
    window_->sendTouchBegan({120, 120});
    // (120, 120) to (135, 120) is 15 points, so the recogniser fails and the view receives the
    // full began, moved, ended sequence.
    window_->sendTouchMoved({135, 120});
    window_->sendTouchEnded({135, 120});
    EXPECT_EQ(recognised, 1);
    EXPECT_EQ(plain->log, (std::vector<std::string>{"began", "moved", "ended"}));

    // Without cancelling, the view's touch ends normally.
    advance(1);
    plain->log.clear();
    tapRecognizer->setCancelsTouchesInView(false);
    tap({120, 120});
    EXPECT_EQ(recognised, 2);
    EXPECT_EQ(plain->log, (std::vector<std::string>{"began", "ended"}));

    // A disabled control does not hold the recogniser back.
    advance(1);
    inner->setEnabled(false);
    tap({30, 30});
    EXPECT_EQ(recognised, 3);
    // upInside stays at 1, so the disabled control sent nothing for this tap.
    EXPECT_EQ(upInside, 1);
}

TEST_F(ControlTest, UnhandledTouchesTravelUpTheResponderChain)
{
    class Controller : public ViewController {
    public:
        int began = 0;

    protected:
        Controller() = default;

        // Counts the touch, then calls the base class, which passes it on so catcher still logs
        // it.
        void touchesBegan(const std::vector<Touch>& touches) override
        {
            ++began;
            ViewController::touchesBegan(touches);
        }
    };
    // The chain built here runs leaf, root, controller, catcher, because root is the controller's
    // view and is placed inside catcher.
    auto catcher = create<TouchLog>({0, 0, 320, 480});
    window_->addSubview(catcher);
    auto controller = makeController<Controller>();
    auto root = controller->view();
    root->setFrame({0, 0, 320, 480});
    catcher->addSubview(root);
    auto leaf = create<View>({0, 0, 40, 40});
    root->addSubview(leaf);
    auto label = create<Label>({50, 0, 40, 40});   // interaction off: the touch lands on the root
    root->addSubview(label);

    // (10, 10) lands on leaf, a plain View, so the touch goes up to the controller and from there
    // to catcher. The cancel follows the same path to catcher.
    window_->sendTouchBegan({10, 10});
    window_->sendTouchCancelled();
    window_->sendTouchBegan({60, 10});
    // Hitting the label makes root the touched view, so the controller counts a second began and
    // catcher logs it again.
    EXPECT_EQ(window_->touchedView(), root);
    EXPECT_EQ(controller->began, 2);
    EXPECT_EQ(catcher->log, (std::vector<std::string>{"began", "cancelled", "began"}));
}

// ---- Button ----

class ButtonTest : public testsupport::SandboxTest {};

TEST_F(ButtonTest, PerStateValuesFallBackToNormal)
{
    auto button = Button::create(ButtonType::Custom, {0, 0, 200, 40});
    auto normalImage = Image::withColor(Color::black(), {10, 10});
    auto selectedImage = Image::withColor(Color::white(), {10, 10});
    button->setTitle("Play");
    button->setTitle("Hold", ControlState::Highlighted);
    button->setTitleColor(Color{1, 0, 0, 1}, ControlState::Selected);
    button->setImage(normalImage);
    button->setImage(selectedImage, ControlState::Selected);

    // Only a normal title is set, so every state without its own title falls back to Play. A
    // Custom button's title colour is white when none is set.
    EXPECT_EQ(button->currentTitle(), "Play");
    EXPECT_EQ(button->displayedText(), "Play");
    EXPECT_EQ(button->currentTitleColor(), Color::white());
    EXPECT_EQ(button->titleForState(ControlState::Disabled), "Play");

    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "Hold");
    EXPECT_EQ(button->titleLabel()->text(), "Hold");
    // No highlighted image was set, so the normal image stays current while highlighted.
    EXPECT_EQ(button->currentImage(), normalImage);
    EXPECT_LT(button->imageView()->alpha(), 1);   // no highlighted image: the normal one fades
    button->setHighlighted(false);
    EXPECT_EQ(button->imageView()->alpha(), 1);

    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Play");
    EXPECT_EQ(button->currentTitleColor(), (Color{1, 0, 0, 1}));
    // Selected has its own image and title colour, so both replace the normal ones, and the image
    // view shows the selected image.
    EXPECT_EQ(button->currentImage(), selectedImage);
    EXPECT_EQ(button->imageView()->image(), selectedImage);
    // Selected and highlighted together have nothing of their own.
    button->setHighlighted(true);
    EXPECT_EQ(button->currentImage(), normalImage);

    // Clearing the normal title with nullopt leaves nothing to fall back on, so the title label is
    // hidden.
    button->setTitle(std::nullopt);
    button->setHighlighted(false);
    EXPECT_EQ(button->currentTitle(), std::nullopt);
    EXPECT_TRUE(button->titleLabel()->isHidden());

    auto system = Button::create(ButtonType::System);
    // A System button's title takes the system tint, and highlighting lowers its alpha.
    EXPECT_EQ(system->currentTitleColor(), Button::systemTint());
    system->setHighlighted(true);
    EXPECT_LT(system->currentTitleColor().a, 1);
}

TEST_F(ButtonTest, TitleAndImageFollowAlignmentAndInsets)
{
    auto button = Button::create(ButtonType::Custom, {0, 0, 200, 40});
    button->setTitle("Go");
    button->setImage(Image::withColor(Color::black(), {20, 20}));
    // The insets are top, left, bottom, right: 5 on the left and 7 on the right leave 188 of the
    // 200 points for content.
    button->setContentEdgeInsets({0, 5, 0, 7});
    Size text = button->titleLabel()->sizeThatFits({0, 0});
    ASSERT_GT(text.width, 0);

    struct Case {
        ContentHorizontalAlignment alignment;
        EdgeInsets titleInsets;
        double imageX, titleX;
    };
    // block is the image followed directly by the title. Centring places it in the middle of the
    // 188 points between the insets.
    double block = 20 + text.width;
    double centred = 5 + (188 - block) / 2;
    // Left puts the image at 5 and the title right after its 20 points. Right ends the block at
    // 193, which is 200 minus 7. A title left inset of 10 moves the title 10 when aligned left but
    // only 5 when centred. A right inset of 4 moves a right-aligned title 4 to the left. The image
    // stays put in every case.
    const Case cases[] = {
        {ContentHorizontalAlignment::Left, {}, 5, 25},
        {ContentHorizontalAlignment::Left, {0, 10, 0, 0}, 5, 35},
        {ContentHorizontalAlignment::Right, {}, 193 - block, 193 - text.width},
        {ContentHorizontalAlignment::Right, {0, 0, 0, 4}, 193 - block, 189 - text.width},
        {ContentHorizontalAlignment::Center, {}, centred, centred + 20},
        {ContentHorizontalAlignment::Center, {0, 10, 0, 0}, centred, centred + 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        button->setContentHorizontalAlignment(c.alignment);
        button->setTitleEdgeInsets(c.titleInsets);
        EXPECT_NEAR(button->imageRect().x, c.imageX, 1e-9);
        EXPECT_NEAR(button->titleRect().x, c.titleX, 1e-9);
        EXPECT_NEAR(button->imageRect().y, 10, 1e-9);   // centred vertically
    }

    button->layoutIfNeeded();
    EXPECT_EQ(button->titleLabel()->frame(), button->titleRect());
    EXPECT_EQ(button->imageView()->frame(), button->imageRect());

    button->sizeToFit();
    // The fitted width is the horizontal insets plus image plus text: 5 + 20 + text width + 7. The
    // height is the taller of image and text, since the top and bottom insets are 0.
    EXPECT_NEAR(button->frame().width, 5 + 20 + text.width + 7, 1e-9);
    EXPECT_NEAR(button->frame().height, std::max(20.0, text.height), 1e-9);
}

TEST_F(ButtonTest, TouchHighlightsTheButtonAndShowsTheHighlightedTitle)
{
    auto window = Window::create({0, 0, 320, 480});
    auto button = Button::create(ButtonType::Custom, {0, 0, 100, 44});
    button->setTitle("Play");
    button->setTitle("Hold", ControlState::Highlighted);
    window->addSubview(button);
    std::vector<std::string> seen;
    button->addTarget(ControlEvent::TouchDown | ControlEvent::TouchUpInside, [&](Control& c) {
        seen.push_back(*static_cast<Button&>(c).currentTitle());
    });
    // The title label does not take touches: the button does.
    EXPECT_EQ(window->hitTest({50, 22}), button);
    window->sendTouchBegan({50, 22});
    window->sendTouchEnded({50, 22});
    // Hold is read at TouchDown, while the button is highlighted. Play is read at TouchUpInside,
    // by which time the highlight has gone.
    EXPECT_EQ(seen, (std::vector<std::string>{"Hold", "Play"}));
}

// ---- ImageView ----

class ImageViewTest : public testsupport::SandboxTest {};

TEST_F(ImageViewTest, FitsTheImageByContentMode)
{
    Size image{40, 20};
    Rect bounds{0, 0, 100, 100};
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    // Fitting 40 by 20 into 100 by 100: aspect fit scales by min(100/40, 100/20) = 2.5, giving 100
    // by 50 centred at y 25. Aspect fill scales by 5, giving 200 by 100 at x -50. Center places
    // the image at (30, 40) and BottomRight at (60, 80), both unscaled.
    const Case cases[] = {
        {ContentMode::ScaleToFill, {0, 0, 100, 100}},  {ContentMode::ScaleAspectFit, {0, 25, 100, 50}},
        {ContentMode::ScaleAspectFill, {-50, 0, 200, 100}}, {ContentMode::Center, {30, 40, 40, 20}},
        {ContentMode::TopLeft, {0, 0, 40, 20}},        {ContentMode::BottomRight, {60, 80, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(ImageView::fittedRect(image, bounds, c.mode), c.expected);
    }
    auto view = ImageView::createWithImage(Image::withColor(Color::black(), {30, 12}));
    // A view made from an image takes the image's size as its frame and does not take touches.
    EXPECT_EQ(view->frame(), (Rect{0, 0, 30, 12}));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->typeName(), "ImageView");
}

} // namespace
