/*
 * Tests for view helpers: a button whose touch area follows hit-test insets, a callback run after
 * a delay, a retry helper that counts attempts, a one-pixel colour image, and a text field whose
 * rectangles and placeholder follow its insets. Timing is simulated through the fixture's advance
 * and runUntilIdle, so delays never wait in real time. The text field tests change a global system
 * version override, which TearDown clears for later tests.
 */
#include "app/SSTextField.h"
#include "app/ViewExtensions.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "tests/support/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using ui::EdgeInsets;
using ui::Point;
using ui::Rect;

class ViewExtensionsTest : public AppTest {};

// --- button touch area ---

TEST_F(ViewExtensionsTest, HitTestInsetsDecideTheTouchArea)
{
    struct Case {
        const char* name;
        EdgeInsets insets;
        bool enabled, hidden;
        Point point;
        bool inside;
    };
    // In top, left, bottom, right order, wider pushes the left and right edges out by 20 and the
    // top and bottom by 10. Narrower pulls the left and right in by 10 and the top and bottom by
    // 5.
    const EdgeInsets wider{-10, -20, -10, -20};
    const EdgeInsets narrower{5, 10, 5, 10};
    // Points are in the button's own 100 by 40 bounds. Wider accepts x in [-20,120) and y in
    // [-10,50), so (50,50) misses. Narrower accepts x in [10,90), so (5,20) misses. Disabled or
    // hidden buttons use plain bounds.
    const Case cases[] = {
        {"zero insets: the plain test", {}, true, false, {50, 20}, true},
        {"zero insets: the plain test", {}, true, false, {-1, 20}, false},
        {"zero insets: far edge excluded", {}, true, false, {100, 20}, false},
        {"negative insets widen", wider, true, false, {-20, -10}, true},
        {"negative insets widen", wider, true, false, {119, 49}, true},
        {"negative insets widen only so far", wider, true, false, {-21, 20}, false},
        {"negative insets widen only so far", wider, true, false, {50, 50}, false},
        {"positive insets shrink", narrower, true, false, {5, 20}, false},
        {"positive insets shrink", narrower, true, false, {50, 20}, true},
        {"disabled: the plain test", wider, false, false, {-5, 20}, false},
        {"disabled: the plain test", narrower, false, false, {5, 20}, true},
        {"hidden: the plain test", wider, true, true, {-5, 20}, false},
        {"hidden: the plain test", narrower, true, true, {5, 20}, true},
    };
    for (const Case& c : cases) {
        auto button = ui::create<HitTestButton>({30, 40, 100, 40});
        button->setHitTestEdgeInsets(c.insets);
        button->setEnabled(c.enabled);
        button->setHidden(c.hidden);
        EXPECT_EQ(button->pointInside(c.point), c.inside)
            << c.name << " at (" << c.point.x << ", " << c.point.y << ")";
    }

    auto plain = ui::create<HitTestButton>({0, 0, 100, 40});
    EXPECT_TRUE(plain->hitTestEdgeInsets().isZero()) << "a new button has no insets";
    plain->setHitTestEdgeInsets(wider);
    EXPECT_EQ(plain->hitTestEdgeInsets(), wider);
    // Setting hit-test insets also writes the same value into the content insets.
    EXPECT_EQ(plain->contentEdgeInsets(), wider) << "the content insets follow";
}

TEST_F(ViewExtensionsTest, WidenedButtonTakesTouchesBesideIt)
{
    auto window = ui::Window::create({0, 0, 320, 568});
    auto button = ui::create<HitTestButton>({100, 100, 44, 30});
    button->setHitTestEdgeInsets({-10, -10, -10, -10});
    int taps = 0;
    button->addTarget(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++taps; });
    window->addSubview(button);

    // The frame spans 100 to 144 by 100 to 130. Widened by 10, it becomes 90 to 154 by 90 to 140,
    // so (153,139) hits and (89,115) does not.
    EXPECT_EQ(window->hitTest({95, 95}), button);
    EXPECT_EQ(window->hitTest({153, 139}), button);
    EXPECT_NE(window->hitTest({89, 115}), button);

    // A touch in the widened band at x 92 still completes a tap on the button.
    window->sendTouchBegan({92, 115});
    window->sendTouchEnded({92, 115});
    EXPECT_EQ(taps, 1);

    button->setEnabled(false);
    EXPECT_NE(window->hitTest({95, 95}), button) << "a disabled button keeps to its frame";
}

// --- delayed callback ---

TEST_F(ViewExtensionsTest, BlockRunsOnceAfterItsDelayAndIsKeptUntilThen)
{
    int runs = 0;
    // The closure holds the only remaining owner of the int once the local is reset, so the weak
    // pointer tracks the closure's lifetime.
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    PerformBlockAfterDelay::performBlock([&runs, captured] { runs += *captured > 0 ? 1 : 0; }, 1.0);
    captured.reset();

    EXPECT_FALSE(watch.expired()) << "the callback's captures live until it ran";
    // At 0.99 seconds nothing has run. The extra 0.01 reaches exactly 1.0 and fires the callback
    // once, and later time never fires it again.
    advance(0.99);
    EXPECT_EQ(runs, 0);
    advance(0.01);
    EXPECT_EQ(runs, 1);
    advance(5);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(watch.expired()) << "and are let go afterwards";

    // Even with zero delay the callback is queued on the run loop, not called before performBlock
    // returns.
    PerformBlockAfterDelay::performBlock([&runs] { ++runs; }, 0);
    EXPECT_EQ(runs, 1) << "never inline";
    runUntilIdle();
    EXPECT_EQ(runs, 2);

    // Null callbacks are passed to both entry points. The test only requires that draining the run
    // loop afterwards completes.
    PerformBlockAfterDelay::performBlock(nullptr, 0);
    PerformBlockAfterDelay::fireBlockAfterDelay(nullptr);
    runUntilIdle();
}

// --- retry ---

namespace {

// The attempt number lets the test tell which attempt's error reached the final callback.
struct Failure : foundation::Object {
    explicit Failure(int n) : attempt(n) {}
    int attempt;
};

} // namespace

TEST_F(ViewExtensionsTest, RetryCountsAttemptsAndHandsOnTheLastError)
{
    struct Case {
        int count;
        int failuresBeforeSuccess;   // -1: every attempt fails
        int attempts;
        int errorOfAttempt;          // 0: success
    };
    // Trace {5,2,3,0}: attempts 1 and 2 fail and attempt 3 succeeds, so the final callback gets
    // null. In {2,5,2,2} the count runs out first, so attempt 2's error is handed on. Counts of 1
    // or less allow one attempt.
    const Case cases[] = {
        {3, -1, 3, 3},   // three failures: the third error
        {3, 0, 1, 0},    // success at once: one attempt
        {0, -1, 1, 1},   // 0 and 1 mean one attempt
        {1, -1, 1, 1},
        {-4, -1, 1, 1},
        {5, 2, 3, 0},    // two failures, then success
        {2, 5, 2, 2},
    };
    for (const Case& c : cases) {
        int attempts = 0, finals = 0;
        // Starting from a Failure of -1 makes a final callback that delivers null distinguishable
        // from one that never ran.
        std::shared_ptr<foundation::Object> last = std::make_shared<Failure>(-1);
        SQBlockRetry::forTimesTryBlock(
            c.count,
            [&](SQBlockRetry::Completion done) {
                ++attempts;
                // Negative means never succeed. Otherwise attempts up to the limit fail and the
                // next one succeeds.
                bool fails = c.failuresBeforeSuccess < 0 || attempts <= c.failuresBeforeSuccess;
                done(fails ? std::make_shared<Failure>(attempts) : nullptr);
            },
            [&](SQBlockRetry::Error error) {
                ++finals;
                last = std::move(error);
            });
        SCOPED_TRACE("count " + std::to_string(c.count));
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(finals, 1);
        if (c.errorOfAttempt == 0) {
            EXPECT_EQ(last, nullptr);
        } else {
            auto failure = std::dynamic_pointer_cast<Failure>(last);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->attempt, c.errorOfAttempt);
        }
    }
}

// The next attempt starts only when the previous completion fires. The advance of 2.0 covers
// attempt 2 ending at 2 seconds and attempt 3 ending at 3, after which the final callback runs
// once.
TEST_F(ViewExtensionsTest, RetryWorksWhenAttemptsEndLater)
{
    // Each attempt ends on the run loop, after the call that started it returned.
    int attempts = 0, finals = 0;
    SQBlockRetry::Error last;
    SQBlockRetry::forTimesTryBlock(
        3,
        [&](SQBlockRetry::Completion done) {
            ++attempts;
            int n = attempts;
            foundation::performAfterDelay(1.0, [done, n] { done(std::make_shared<Failure>(n)); });
        },
        [&](SQBlockRetry::Error error) {
            ++finals;
            last = std::move(error);
        });
    EXPECT_EQ(attempts, 1);
    advance(1.0);
    EXPECT_EQ(attempts, 2);
    advance(2.0);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(finals, 1);
    ASSERT_TRUE(std::dynamic_pointer_cast<Failure>(last));
    EXPECT_EQ(std::dynamic_pointer_cast<Failure>(last)->attempt, 3);

    // Without a final callback, and without a try callback.
    attempts = 0;
    // Without a final callback, both attempts still run.
    SQBlockRetry::forTimesTryBlock(2, [&](SQBlockRetry::Completion done) {
        ++attempts;
        done(std::make_shared<Failure>(attempts));
    });
    EXPECT_EQ(attempts, 2);
    bool called = false;
    // Without a try callback, the final callback runs with a null error.
    SQBlockRetry::forTimesTryBlock(3, nullptr, [&](SQBlockRetry::Error error) { called = !error; });
    EXPECT_TRUE(called);
}

// --- colour image ---

TEST_F(ViewExtensionsTest, ColourImageIsOnePointOfTheColour)
{
    // Half-transparent pure red is used. Only red, green and alpha of the single pixel are
    // checked, within 0.01.
    const ui::Color colour = ui::Color::rgb255(255, 0, 0, 0.5);
    auto image = OXImageWithColor::oxp_imageWithColor(colour);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{1, 1}));
    ui::Color pixel = image->pixelAt(0, 0);
    EXPECT_NEAR(pixel.r, 1, 0.01);
    EXPECT_NEAR(pixel.g, 0, 0.01);
    EXPECT_NEAR(pixel.a, 0.5, 0.01);
}

// --- SSTextField ---

namespace {

// Keeps what was drawn as text; everything else is ignored.
class RecordingCanvas : public ui::Canvas {
public:
    struct Text {
        ui::TextLayout::Options options;
        Point origin;
    };
    std::vector<Text> texts;

    void save() override {}
    void restore() override {}
    void translate(double, double) override {}
    void concat(const ui::Transform&) override {}
    void clipRect(const Rect&) override {}
    void clipRoundedRect(const Rect&, double) override {}
    void beginTransparency(double) override {}
    void endTransparency() override {}
    void fillRect(const Rect&, const ui::Color&) override {}
    void fillRoundedRect(const Rect&, double, const ui::Color&) override {}
    void strokeRoundedRect(const Rect&, double, double, const ui::Color&) override {}
    void fillEllipse(const Rect&, const ui::Color&) override {}
    void strokeEllipse(const Rect&, double, const ui::Color&) override {}
    void drawLine(Point, Point, double, const ui::Color&) override {}
    void drawImage(const ui::Image&, const Rect&, double) override {}
    void drawText(const ui::TextLayout& layout, Point origin) override { texts.push_back({layout.options(), origin}); }
    void drawShadow(const Rect&, double, const ui::Color&, double, ui::Size) override {}
};

} // namespace

class SSTextFieldTest : public AppTest {
protected:
    void TearDown() override
    {
        // The version override is global, so it is cleared even when a test fails partway.
        SSTextField::setSystemVersionOverride(std::nullopt);
        AppTest::TearDown();
    }
};

TEST_F(SSTextFieldTest, RectanglesFollowTheInsets)
{
    auto field = ui::create<SSTextField>({20, 100, 280, 44});
    EXPECT_TRUE(field->textEdgeInsets().isZero());
    EXPECT_TRUE(field->clearButtonEdgeInsets().isZero());
    EXPECT_FALSE(field->placeholderTextColor());

    const Rect bounds = field->bounds();
    struct Case {
        ui::TextBorderStyle border;
        ui::TextFieldViewMode clearMode;
    };
    // Both a borderless field with no clear button and a rounded one with an always-shown clear
    // button are checked, since the toolkit's base rectangles differ between them.
    for (Case c : {Case{ui::TextBorderStyle::None, ui::TextFieldViewMode::Never},
                   Case{ui::TextBorderStyle::RoundedRect, ui::TextFieldViewMode::Always}}) {
        field->setBorderStyle(c.border);
        field->setClearButtonMode(c.clearMode);
        field->setText("abc");

        field->setTextEdgeInsets({});
        field->setClearButtonEdgeInsets({});
        const Rect plainText = field->textRectForBounds(bounds);
        const Rect plainClear = field->clearButtonRectForBounds(bounds);
        EXPECT_EQ(plainText, field->ui::TextField::textRectForBounds(bounds)) << "zero insets change nothing";

        field->setTextEdgeInsets({4, 12, 6, 8});
        // For the clear button only the top (3) and right (-7) insets apply: y moves by +3 and x
        // by -7. Left, bottom and size are ignored.
        field->setClearButtonEdgeInsets({3, 100, 50, -7});
        const Rect clear = field->clearButtonRectForBounds(bounds);
        EXPECT_EQ(clear, (Rect{plainClear.x - 7, plainClear.y + 3, plainClear.width, plainClear.height}))
            << "moved by the right and top insets only";
        // The toolkit's text rectangle (which steps aside for the moved clear
        // button) inset by the text insets.
        const Rect base = field->ui::TextField::textRectForBounds(bounds);
        const Rect text = field->textRectForBounds(bounds);
        // With text insets {4,12,6,8}, x grows by 12 and y by 4, while the width shrinks by
        // 12+8=20 and the height by 4+6=10.
        EXPECT_EQ(text, (Rect{base.x + 12, base.y + 4, base.width - 20, base.height - 10}));
        EXPECT_EQ(field->editingRectForBounds(bounds), text);
        EXPECT_EQ(field->placeholderRectForBounds(bounds), text);
    }
}

TEST_F(SSTextFieldTest, PlaceholderStyle)
{
    auto field = ui::create<SSTextField>({0, 0, 280, 44});
    field->setFont(ui::Font::named("Helvetica", 20));
    field->setTextAlignment(ui::TextAlignment::Right);
    field->setPlaceholder("Email");
    const Rect given{12, 7, 250, 30};

    // Without a colour: the fixed grey style, whatever the rectangle and the
    // field's own font and alignment.
    SSTextField::PlaceholderStyle fixed = field->placeholderStyleForRect(given);
    // Without a colour the placeholder box is fixed at 200 by 40 and 10 down. At 6.1 it sits at y
    // 0. At 7.0, which matches the default, it sits at 10.
    EXPECT_EQ(fixed.rect, (Rect{0, 10, 200, 40}));
    EXPECT_EQ(fixed.font, ui::Font::named("HelveticaNeue-Light", 15));
    EXPECT_EQ(fixed.color, (ui::Color{0.8, 0.8, 0.8, 1}));
    EXPECT_EQ(fixed.alignment, ui::TextAlignment::Left);
    SSTextField::setSystemVersionOverride(6.1);
    EXPECT_EQ(field->placeholderStyleForRect(given).rect, (Rect{0, 0, 200, 40}));
    SSTextField::setSystemVersionOverride(7.0);
    EXPECT_EQ(field->placeholderStyleForRect(given).rect, (Rect{0, 10, 200, 40}));

    // With a colour: the field's font and alignment in the given rectangle.
    field->setPlaceholderTextColor(ui::Color::rgb255(10, 20, 30));
    // Once a colour is set, the given rectangle, the field's font and alignment, and tail
    // truncation are used.
    SSTextField::PlaceholderStyle coloured = field->placeholderStyleForRect(given);
    EXPECT_EQ(coloured.rect, given);
    EXPECT_EQ(coloured.font, ui::Font::named("Helvetica", 20));
    EXPECT_EQ(coloured.color, ui::Color::rgb255(10, 20, 30));
    EXPECT_EQ(coloured.alignment, ui::TextAlignment::Right);
    EXPECT_EQ(coloured.lineBreak, ui::LineBreakMode::TruncateTail);
}

TEST_F(SSTextFieldTest, FixedPlaceholderStartsWhereTypedTextDoes)
{
    // The sign-in form's fields: inset 30 after a 21-point left view.
    auto root = ui::create<ui::View>({0, 0, 300, 44});
    root->setBackgroundColor(ui::Color::white());
    auto field = ui::create<SSTextField>({0, 0, 300, 44});
    field->setBackgroundColor(ui::Color::white());
    field->setTextEdgeInsets({0, 30, 0, 0});
    field->setLeftView(ui::create<ui::View>({0, 0, 21, 41}));
    field->setLeftViewMode(ui::TextFieldViewMode::Always);
    field->setPlaceholder("E-mail address");
    root->addSubview(field);

    // The 30-point inset plus the 21-point left view puts the placeholder at x 51.
    const double textX = field->placeholderRectForBounds(field->bounds()).x;
    ASSERT_EQ(textX, 51);
    const ui::RenderedImage image = ui::Renderer::renderToARGB(*root, 1);
    // A pixel counts as ink when its red channel falls below 0.95 on the white background. The
    // placeholder must leave x 0 to 50 blank and draw somewhere from 51 onwards.
    auto inked = [&](int x0, int x1) {
        for (int y = 0; y < image.height; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.pixelAt(x, y).r < 0.95)
                    return true;
        return false;
    };
    EXPECT_FALSE(inked(0, static_cast<int>(textX)));
    EXPECT_TRUE(inked(static_cast<int>(textX), 300));
}

TEST_F(SSTextFieldTest, EmptyFieldDrawsThePlaceholderInTheFixedStyle)
{
    auto field = ui::create<SSTextField>({20, 100, 280, 44});
    field->setTextEdgeInsets({0, 15, 0, 15});
    field->setPlaceholder("Password");

    RecordingCanvas canvas;
    // An empty field draws exactly one text: its placeholder, in the fixed style.
    field->draw(canvas, field->bounds());
    ASSERT_EQ(canvas.texts.size(), 1u);
    const Rect place = field->placeholderRectForBounds(field->bounds());
    // The fixed rectangle, measured from where the placeholder goes.
    EXPECT_EQ(canvas.texts[0].origin, (Point{place.x, place.y + 10}));
    EXPECT_EQ(canvas.texts[0].options.font, ui::Font::named("HelveticaNeue-Light", 15));
    EXPECT_EQ(canvas.texts[0].options.color, (ui::Color{0.8, 0.8, 0.8, 1}));
    EXPECT_EQ(canvas.texts[0].options.width, 200);
    EXPECT_EQ(canvas.texts[0].options.height, 40);

    // Insets reaching above and below the field (the sign-up's name field)
    // leave the box where a field without them has it.
    auto tall = ui::create<SSTextField>({10, 100, 300, 40});
    // Negative top and bottom insets still give an origin y of 10, the same as with no vertical
    // inset.
    tall->setTextEdgeInsets({-10, 30, -10, -10});
    tall->setPlaceholder("Name");
    canvas.texts.clear();
    tall->draw(canvas, tall->bounds());
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].origin.y, 10);

    // With a colour it goes where the toolkit places placeholders.
    field->setPlaceholderTextColor(ui::Color::white());
    canvas.texts.clear();
    field->draw(canvas, field->bounds());
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].origin, place.origin());
    EXPECT_EQ(canvas.texts[0].options.color, ui::Color::white());
    EXPECT_EQ(canvas.texts[0].options.font, field->font());

    // With text there is no placeholder.
    field->setPlaceholderTextColor(std::nullopt);
    field->setText("secret");
    canvas.texts.clear();
    field->draw(canvas, field->bounds());
    for (const auto& drawn : canvas.texts)
        EXPECT_NE(drawn.options.font, ui::Font::named("HelveticaNeue-Light", 15));
}
