/*
 * Tests the view animation system: block and begin/commit animations on View, the timing curve in
 * Animator, and keyed LayerAnimation on a view's layer. Every check relies on the split between
 * model values, which setters change at once, and presentation values, which follow the sandbox
 * clock as advance moves it. The tests expect completion callbacks on a later turn, delivered by
 * advance or runUntilIdle. recorder collects each completion's finished flag in order, so a test
 * can check both whether and how an animation ended. TearDown turns animations back on because
 * that switch is global and one test turns it off.
 */
#include "platform/ui/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace ui;

namespace {

class AnimationTest : public testsupport::SandboxTest {
protected:
    void TearDown() override
    {
        // Animations are re-enabled before the base teardown, so a failing test cannot leave the
        // global switch off for later tests.
        View::setAnimationsEnabled(true);
        SandboxTest::TearDown();
    }

    // Records each completion as it runs.
    std::function<void(bool)> recorder(std::vector<bool>& into)
    {
        // The vector is captured by reference, so it must outlive every animation given this
        // recorder.
        return [&into](bool finished) { into.push_back(finished); };
    }

    AnimationOptions linear()
    {
        AnimationOptions options;
        // A linear curve makes presentation values proportional to elapsed time, so midpoints can
        // be checked exactly.
        options.curveLinear = true;
        return options;
    }
};

TEST_F(AnimationTest, ModelChangesAtOnceAndThePresentationMovesOnTheClock)
{
    auto view = create({0, 0, 100, 100});
    view->setAlpha(0);
    std::vector<bool> done;
    View::animate(
        1.0, 0, linear(),
        [&] {
            view->setAlpha(1);
            view->setFrame({100, 0, 200, 100});
        },
        recorder(done));

    EXPECT_EQ(view->alpha(), 1);
    EXPECT_EQ(view->frame(), (Rect{100, 0, 200, 100}));
    EXPECT_EQ(view->presentationAlpha(), 0);
    EXPECT_EQ(view->presentationFrame(), (Rect{0, 0, 100, 100}));
    EXPECT_TRUE(view->hasRunningAnimations());

    advance(0.25);
    // A quarter of the way through 1 s on a linear curve: alpha 0 to 1 gives 0.25, x 0 to 100
    // gives 25, width 100 to 200 gives 125.
    EXPECT_NEAR(view->presentationAlpha(), 0.25, 1e-9);
    Rect mid = view->presentationFrame();
    EXPECT_NEAR(mid.x, 25, 1e-9);
    EXPECT_NEAR(mid.width, 125, 1e-9);
    EXPECT_TRUE(done.empty());

    // At 0.95 s the animation is still running; the last 0.05 s brings it to 1 s, where it
    // completes with finished true.
    advance(0.7);
    EXPECT_TRUE(done.empty());
    advance(0.05);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(view->presentationAlpha(), 1);
    EXPECT_EQ(view->presentationFrame(), view->frame());
    EXPECT_FALSE(view->hasRunningAnimations());
}

TEST_F(AnimationTest, EaseInOutIsSlowAtTheEndsAndHalfWayInTheMiddle)
{
    EXPECT_NEAR(Animator::curve(false, 0.5), 0.5, 1e-6);
    EXPECT_LT(Animator::curve(false, 0.1), 0.1 / 2);
    EXPECT_GT(Animator::curve(false, 0.9), 1 - 0.1 / 2);
    // The ease-in-out curve is symmetric about the midpoint, so values at 0.25 and 0.75 sum to 1.
    EXPECT_NEAR(Animator::curve(false, 0.25) + Animator::curve(false, 0.75), 1, 1e-6);

    auto view = create({0, 0, 10, 10});
    View::animate(2.0, [&] { view->setCenter({100, 0}); });
    advance(1.0);
    // With the default curve, half the time gives half the change: 5 + (100 - 5) / 2 = 52.5.
    EXPECT_NEAR(view->presentationCenter().x, 52.5, 1e-6);   // from 5 to 100, half-way
}

TEST_F(AnimationTest, ANewerAnimationOfTheSamePropertyEndsTheOlderOneUnfinished)
{
    auto view = create({0, 0, 10, 10});
    std::vector<bool> first, second;
    View::animate(1.0, [&] { view->setAlpha(0); }, recorder(first));
    advance(0.5);
    View::animate(1.0, [&] { view->setAlpha(0.5); }, recorder(second));
    // The replaced animation's completion is not run inside the new animate call.
    EXPECT_TRUE(first.empty());   // never inline
    runUntilIdle();
    // false marks the older alpha animation as replaced rather than run to its end.
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_TRUE(second.empty());

    advance(1.0);
    EXPECT_EQ(second, std::vector<bool>{true});
    // The replaced animation reports exactly once, even after the newer one ends.
    EXPECT_EQ(first.size(), 1u);
}

TEST_F(AnimationTest, AGroupFinishesWhenOnlySomeOfItsPropertiesWereReplaced)
{
    auto view = create({0, 0, 10, 10});
    std::vector<bool> group, newer;
    View::animate(
        1.0,
        [&] {
            view->setAlpha(0);
            view->setCenter({50, 50});
        },
        recorder(group));
    advance(0.2);
    // Only alpha is replaced. The newer animation starts at 0.2 s and ends at 0.4 s; the group's
    // centre still runs until 1.0 s.
    View::animate(0.2, [&] { view->setAlpha(1); }, recorder(newer));
    advance(0.3);
    EXPECT_EQ(newer, std::vector<bool>{true});
    EXPECT_TRUE(group.empty());
    advance(0.5);
    // The group reports finished true because its centre animation ran its full course.
    EXPECT_EQ(group, std::vector<bool>{true});
}

TEST_F(AnimationTest, BeginningFromTheCurrentStateStartsWhereTheViewIsShown)
{
    auto plain = create({0, 0, 10, 10});
    auto current = create({0, 0, 10, 10});
    for (const auto& v : {plain, current})
        View::animate(1.0, 0, linear(), [&] { v->setCenter({105, 5}); });
    advance(0.5);   // both shown at x 55

    View::animate(1.0, 0, linear(), [&] { plain->setCenter({5, 5}); });
    AnimationOptions fromCurrent = linear();
    fromCurrent.beginFromCurrentState = true;
    View::animate(1.0, 0, fromCurrent, [&] { current->setCenter({5, 5}); });

    // Without the option the new animation starts from the old model value, 105, so the view jumps
    // back from 55.
    EXPECT_NEAR(plain->presentationCenter().x, 105, 1e-9);   // from the old model value
    EXPECT_NEAR(current->presentationCenter().x, 55, 1e-9);
    advance(0.5);
    // From 55 to 5 linearly over 1 s: after 0.5 s, 55 - 25 = 30.
    EXPECT_NEAR(current->presentationCenter().x, 30, 1e-9);
}

TEST_F(AnimationTest, ZeroDurationAndEmptyBlocksCompleteOnALaterTurn)
{
    auto view = create({0, 0, 10, 10});
    std::vector<bool> zero, empty, tiny;
    // A zero duration shows the new value at once, but the completion still waits for a later
    // turn.
    View::animate(0, [&] { view->setAlpha(0.5); }, recorder(zero));
    // A block that changes nothing still completes, with finished true, on a later turn.
    View::animate(0.3, [] {}, recorder(empty));
    EXPECT_TRUE(zero.empty());
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(view->presentationAlpha(), 0.5);
    runUntilIdle();
    EXPECT_EQ(zero, std::vector<bool>{true});
    EXPECT_EQ(empty, std::vector<bool>{true});

    View::animate(0.01, [&] { view->setAlpha(1); }, recorder(tiny));
    runUntilIdle();
    // runUntilIdle does not move the clock far enough for even a 0.01 s animation to end; only
    // advance does.
    EXPECT_TRUE(tiny.empty());
    advance(0.01);
    EXPECT_EQ(tiny, std::vector<bool>{true});
}

TEST_F(AnimationTest, DelayShowsTheOldValueUntilTheStart)
{
    auto view = create({0, 0, 10, 10});
    std::vector<bool> done;
    // Duration 1 s after a 0.5 s delay, so the run goes from 0.5 s to 1.5 s while the model value
    // is already 0.
    View::animate(1.0, 0.5, linear(), [&] { view->setAlpha(0); }, recorder(done));
    EXPECT_EQ(view->alpha(), 0);
    advance(0.4);
    EXPECT_EQ(view->presentationAlpha(), 1);
    advance(0.6);
    // At 1.0 s the run is halfway, so a linear curve from 1 to 0 shows 0.5.
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    advance(0.45);
    EXPECT_TRUE(done.empty());
    // The completion arrives at 1.5 s, delay plus duration, and not at 1.45 s.
    advance(0.05);
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(AnimationTest, DisabledAnimationsApplyAtOnceButStillCompleteLater)
{
    auto view = create({0, 0, 10, 10});
    std::vector<bool> done;
    View::setAnimationsEnabled(false);
    EXPECT_FALSE(View::areAnimationsEnabled());
    View::animate(1.0, [&] { view->setAlpha(0); }, recorder(done));
    // With animations disabled the change shows at once and nothing runs, yet the completion is
    // still deferred.
    EXPECT_EQ(view->presentationAlpha(), 0);
    EXPECT_FALSE(view->hasRunningAnimations());
    EXPECT_TRUE(done.empty());
    runUntilIdle();
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(AnimationTest, SettingAPropertyWithoutAnimationShowsItAtOnce)
{
    auto view = create({0, 0, 10, 10});
    std::vector<bool> done;
    View::animate(1.0, [&] { view->setAlpha(0); }, recorder(done));
    advance(0.5);
    // Setting the property outside an animation shows the new value immediately, overriding the
    // running presentation.
    view->setAlpha(0.7);
    EXPECT_EQ(view->presentationAlpha(), 0.7);
    advance(0.5);
    // The interrupted animation still reports finished true at its original end time.
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST_F(AnimationTest, BackgroundColourFadesInFromNone)
{
    auto view = create({0, 0, 10, 10});
    View::animate(1.0, 0, linear(), [&] { view->setBackgroundColor(Color{1, 0, 0, 1}); });
    advance(0.5);
    auto shown = view->presentationBackgroundColor();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->r, 1, 1e-9);
    // At the midpoint red is already full and only alpha is halfway, so no colour fades in as if
    // it were the target colour at zero alpha.
    EXPECT_NEAR(shown->a, 0.5, 1e-9);
    advance(0.5);
    EXPECT_EQ(view->presentationBackgroundColor(), (Color{1, 0, 0, 1}));
}

TEST_F(AnimationTest, BeginCommitFormCallsDidStopWithItsName)
{
    auto view = create({0, 0, 10, 10});
    std::vector<std::pair<std::string, bool>> stops;
    auto didStop = [&](const std::string& name, bool finished) { stops.emplace_back(name, finished); };

    View::beginAnimations("slide");
    View::setAnimationDuration(0.5);
    View::setAnimationCurveLinear(true);
    View::setAnimationDidStop(didStop);
    view->setCenter({105, 5});
    View::commitAnimations();
    EXPECT_EQ(view->center(), (Point{105, 5}));
    advance(0.25);
    // From 5 to 105 linearly over 0.5 s: after 0.25 s the centre is shown at 55.
    EXPECT_NEAR(view->presentationCenter().x, 55, 1e-9);

    View::beginAnimations("back");
    View::setAnimationDuration(0.5);
    View::setAnimationDidStop(didStop);
    view->setCenter({5, 5});
    // The second commit animates the same centre, which stops "slide" early.
    View::commitAnimations();
    runUntilIdle();
    ASSERT_EQ(stops.size(), 1u);
    // didStop gets the name given to beginAnimations and finished false for the replaced
    // animation.
    EXPECT_EQ(stops[0], (std::pair<std::string, bool>{"slide", false}));
    advance(0.5);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1], (std::pair<std::string, bool>{"back", true}));
}

TEST_F(AnimationTest, KeyedRotationRepeatsUntilRemoved)
{
    auto view = create({0, 0, 20, 20});
    // Moving the clock first shows that a keyed animation's time starts when it is added, not at
    // zero.
    advance(3);   // the animation's clock starts when it is added
    LayerAnimation spin;
    spin.property = LayerAnimation::Property::Rotation;
    spin.from = 0;
    spin.to = 2 * std::numbers::pi;
    spin.duration = 0.7;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    view->layer().addAnimation("360", spin);

    EXPECT_EQ(view->layer().animationKeys(), std::vector<std::string>{"360"});
    EXPECT_NEAR(*view->layer().presentationValue(LayerAnimation::Property::Rotation), 0, 1e-9);
    advance(0.35);
    // 0.35 s is half of the 0.7 s period, so the rotation is halfway from 0 to 2π.
    EXPECT_NEAR(*view->layer().presentationValue(LayerAnimation::Property::Rotation), std::numbers::pi, 1e-9);
    Transform t = view->presentationTransform();
    // A rotation by π has cosine -1, which lands in the transform's a entry.
    EXPECT_NEAR(t.a, -1, 1e-9);
    EXPECT_EQ(view->transform(), Transform::identity());   // the model does not turn
    // Ten whole periods later the rotation is back at the same phase; an infinite repeat count
    // keeps it running.
    advance(0.7 * 10);
    EXPECT_NEAR(*view->layer().presentationValue(LayerAnimation::Property::Rotation), std::numbers::pi, 1e-6);
    EXPECT_TRUE(view->hasRunningAnimations());

    view->layer().removeAnimation("360");
    EXPECT_FALSE(view->layer().presentationValue(LayerAnimation::Property::Rotation));
    EXPECT_EQ(view->layer().animation("360"), nullptr);
    EXPECT_EQ(view->presentationTransform(), Transform::identity());

    // One run that removes itself at its end.
    spin.repeatCount = 0;
    view->layer().addAnimation("once", spin);
    advance(0.69);
    EXPECT_NE(view->layer().animation("once"), nullptr);
    advance(0.02);
    // The single run ends at 0.7 s, between the checks at 0.69 s and 0.71 s.
    EXPECT_EQ(view->layer().animation("once"), nullptr);
    EXPECT_FALSE(view->layer().presentationValue(LayerAnimation::Property::Rotation));
    EXPECT_FALSE(view->hasRunningAnimations());
}

TEST_F(AnimationTest, AnAnimatingViewTakesTouchesOnlyWhenItsAnimationAllowsThem)
{
    // A button inside a panel; one animation of 1 s (after `delay`) runs on
    // the panel or on the button itself while taps arrive.
    enum class Form { Block, BeginCommit, Keyed };
    struct Case {
        const char* what;
        Form form;
        bool onButton;
        bool allow;
        double delay;
        bool landsWhileAnimating;
    };
    const Case cases[] = {
        {"panel without the option", Form::Block, false, false, 0, false},
        {"button without the option", Form::Block, true, false, 0, false},
        {"delayed: the wait counts", Form::Block, false, false, 0.5, false},
        {"with the option", Form::Block, false, true, 0, true},
        {"begin/commit form", Form::BeginCommit, false, false, 0, false},
        {"keyed layer animation", Form::Keyed, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh window and views, so no animation or tap count carries over
        // between cases.
        auto window = Window::create({0, 0, 320, 480});
        auto panel = create({0, 100, 320, 200});
        auto button = Button::create(ButtonType::Custom, {20, 20, 100, 44});
        int taps = 0;
        button->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++taps; });
        panel->addSubview(button);
        window->addSubview(panel);
        auto tap = [&] {
            const Point p = button->convertPointToView(button->bounds().center(), nullptr);
            window->sendTouchBegan(p);
            window->sendTouchEnded(p);
        };

        auto animated = c.onButton ? std::static_pointer_cast<View>(button) : panel;
        switch (c.form) {
        case Form::Block: {
            AnimationOptions options;
            options.allowUserInteraction = c.allow;
            // In the delayed case taps at 0 s and 1.0 s are both refused: the waiting time counts
            // as animating.
            View::animate(1.0, c.delay, options, [&] { animated->setAlpha(0.5); });
            break;
        }
        case Form::BeginCommit:
            View::beginAnimations("fade");
            View::setAnimationDuration(1.0);
            animated->setAlpha(0.5);
            View::commitAnimations();
            break;
        case Form::Keyed: {
            LayerAnimation spin;
            spin.property = LayerAnimation::Property::Rotation;
            spin.to = 2 * std::numbers::pi;
            spin.duration = 1.0;
            // With no from set, the keyed rotation runs 1 s and, per its case, does not block
            // taps.
            animated->layer().addAnimation("360", spin);
            break;
        }
        }

        // Taps landed while animating: 0 or 1 each for the first two taps, and the last tap always
        // lands.
        const int whileAnimating = c.landsWhileAnimating ? 1 : 0;
        tap();
        EXPECT_EQ(taps, whileAnimating) << "at the start";
        // delay + 0.5 puts the second tap halfway through the 1 s run for every case.
        advance(c.delay + 0.5);
        tap();
        EXPECT_EQ(taps, 2 * whileAnimating) << "half-way";
        advance(0.5);
        tap();
        EXPECT_EQ(taps, 2 * whileAnimating + 1) << "once it has ended";
        // Drains pending completions before this case's window and views go out of scope.
        runUntilIdle();
    }
}

} // namespace
