/*
 * Tests the text field, the text view and the shared keyboard in a sandbox window, recording what
 * happens in one ordered journal. Journal answers the delegate questions and writes each one down.
 * The fixture also observes the four keyboard notifications and adds control-event targets that
 * write into the same entries, so a test can check how delegate calls, control events and
 * notifications interleave. RecordingCanvas keeps only drawn text and filled rectangles, letting
 * tests check what is drawn, where, and whether a caret is filled in. Each test starts from a
 * reset shared keyboard and a key window holding one field tagged 1011.
 */
#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardView.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

// Remembers the text drawn and where; everything else is ignored.
class RecordingCanvas : public Canvas {
public:
    // One drawText call: the laid-out string, its origin and its colour.
    struct TextDraw {
        std::string text;
        Point origin;
        Color color;
    };
    std::vector<TextDraw> texts;
    // Rectangles from fillRect; the tests take a caret from these.
    std::vector<Rect> filled;

    void save() override {}
    void restore() override {}
    void translate(double, double) override {}
    void concat(const Transform&) override {}
    void clipRect(const Rect&) override {}
    void clipRoundedRect(const Rect&, double) override {}
    void beginTransparency(double) override {}
    void endTransparency() override {}
    void fillRect(const Rect& rect, const Color&) override { filled.push_back(rect); }
    void fillRoundedRect(const Rect&, double, const Color&) override {}
    void strokeRoundedRect(const Rect&, double, double, const Color&) override {}
    void fillEllipse(const Rect&, const Color&) override {}
    void strokeEllipse(const Rect&, double, const Color&) override {}
    void drawLine(Point, Point, double, const Color&) override {}
    void drawImage(const Image&, const Rect&, double) override {}
    void drawText(const TextLayout& layout, Point origin) override
    {
        // Stores the layout's text rather than the field's, so a secure field's bullets are what
        // gets recorded.
        texts.push_back({layout.text().text, origin, layout.options().color});
    }
    void drawShadow(const Rect&, double, const Color&, double, Size) override {}
};

// Writes down every question and event in order.
struct Journal : TextFieldDelegate {
    // Shared with the fixture's notification and control-event observers, so all three kinds of
    // record form one timeline.
    std::vector<std::string> entries;
    // Each allow flag is the answer to the matching question; all start true.
    bool allowBegin = true;
    bool allowReturn = true;
    bool allowChange = true;
    // The ranges asked about, in order; the replacement strings aren't kept.
    std::vector<TextRange> ranges;

    bool textFieldShouldBeginEditing(TextField&) override
    {
        entries.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { entries.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override
    {
        entries.push_back("shouldEnd");
        return true;
    }
    void textFieldDidEndEditing(TextField&) override { entries.push_back("didEnd"); }
    bool textFieldShouldReturn(TextField&) override
    {
        entries.push_back("shouldReturn");
        return allowReturn;
    }
    bool textFieldShouldChangeCharacters(TextField&, TextRange range, const std::string&) override
    {
        ranges.push_back(range);
        return allowChange;
    }
};

Rect rectFrom(const foundation::Value& value)
{
    // A missing key gives -1, so a notification without that field fails the rect comparison
    // instead of matching zeros.
    auto field = [&](const char* key) { return value.find(key) ? value.find(key)->doubleValue() : -1; };
    return {field("x"), field("y"), field("width"), field("height")};
}

class TextFieldTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The keyboard is shared across tests, so it is reset before anything is built and again
        // in TearDown.
        Keyboard::shared().reset();
        window = Window::create({0, 0, 320, 568});
        // Key and visible, so fields in it can become first responder; a field outside a window
        // can't, as one test checks.
        window->makeKeyAndVisible();
        field = create<TextField>({10, 100, 300, 44});
        // Tag 1011 lets the Return test find the next field by tag + 1.
        field->setTag(1011);
        window->addSubview(field);
        // Each of the four notifications goes to entries by name and to notes whole, with its user
        // info.
        for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                 kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
            tokens.push_back(foundation::NotificationCenter::defaultCenter().observe(
                name, [this](const foundation::Notification& n) {
                    journal->entries.push_back(n.name);
                    notes.push_back(n);
                }));
        }
        field->setDelegate(journal);
        // Makes a target that writes a fixed name. The names passed are string literals, so the
        // captured pointer stays valid.
        auto record = [this](const char* what) {
            return [this, what](Control&) { journal->entries.push_back(what); };
        };
        field->addTarget(ControlEvent::EditingDidBegin, record("EditingDidBegin"));
        field->addTarget(ControlEvent::EditingChanged, record("EditingChanged"));
        field->addTarget(ControlEvent::EditingDidEndOnExit, record("EditingDidEndOnExit"));
        field->addTarget(ControlEvent::EditingDidEnd, record("EditingDidEnd"));
    }
    void TearDown() override
    {
        // Resets the keyboard and drops the observers before releasing the views and the sandbox.
        Keyboard::shared().reset();
        tokens.clear();
        field.reset();
        window.reset();
        SandboxTest::TearDown();
    }

    // runUntilIdle after the touch lets work queued by it finish before the test checks.
    void tap(Point windowPoint)
    {
        window->sendTouchBegan(windowPoint);
        window->sendTouchEnded(windowPoint);
        runUntilIdle();
    }
    // Taps the centre of the view's bounds, converted to window coordinates.
    void tapField(const std::shared_ptr<View>& view) { tap(view->convertPointToView(view->bounds().center(), nullptr)); }

    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::vector<std::shared_ptr<foundation::ObserverToken>> tokens;
    std::vector<foundation::Notification> notes;
};

TEST_F(TextFieldTest, ReturnAsksThenEndsOnExitThenResignsAndTheKeyboardGoes)
{
    tapField(field);
    ASSERT_TRUE(field->isFirstResponder());
    // Begin order: delegate asked, delegate told, then the control event, then will-show. Did-show
    // waits for the slide, so it isn't listed yet.
    EXPECT_EQ(journal->entries,
              (std::vector<std::string>{"shouldBegin", "didBegin", "EditingDidBegin", kKeyboardWillShowNotification}));
    EXPECT_TRUE(Keyboard::shared().isVisible());

    journal->entries.clear();
    // Return runs shouldReturn, then the on-exit event, then the same ending as a resign, then
    // will-hide.
    field->pressReturn();
    EXPECT_EQ(journal->entries, (std::vector<std::string>{"shouldReturn", "EditingDidEndOnExit", "shouldEnd", "didEnd",
                                                          "EditingDidEnd", kKeyboardWillHideNotification}));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    // Slightly past the animation length, so did-hide has been posted.
    advance(Keyboard::kAnimationDuration + 0.05);
    EXPECT_EQ(journal->entries.back(), kKeyboardDidHideNotification);
    EXPECT_EQ(Keyboard::shared().view(), nullptr) << "the keyboard view left the window";
}

TEST_F(TextFieldTest, ReturnRefusedOrMovedOnByItsActionKeepsTheKeyboardUp)
{
    // The delegate says no: nothing else happens.
    tapField(field);
    journal->allowReturn = false;
    journal->entries.clear();
    field->pressReturn();
    // A refused Return fires no event and doesn't end editing.
    EXPECT_EQ(journal->entries, std::vector<std::string>{"shouldReturn"});
    EXPECT_TRUE(field->isFirstResponder());

    // The sign-in form's way: Return moves to the field tagged one higher.
    auto next = create<TextField>({10, 144, 300, 44});
    next->setTag(1012);
    window->addSubview(next);
    // Added after the fixture's recorder; it moves focus to the field tagged 1012 by looking it up
    // through the superview.
    field->addTarget(ControlEvent::EditingDidEndOnExit, [](Control& sender) {
        if (auto following = sender.superview()->viewWithTag(sender.tag() + 1))
            following->becomeFirstResponder();
    });
    journal->allowReturn = true;
    journal->entries.clear();
    field->pressReturn();
    EXPECT_TRUE(next->isFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    // Focus goes straight from one field to the next, so the keyboard stays up and its input is
    // the new field.
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(Keyboard::shared().input(), next);
    for (const std::string& entry : journal->entries)
        EXPECT_NE(entry, kKeyboardWillHideNotification) << "the keyboard stays up between fields" << ::testing::PrintToString(journal->entries);
    // A second later it is still up, so no delayed hide was queued.
    advance(1);
    EXPECT_TRUE(Keyboard::shared().isVisible());
}

TEST_F(TextFieldTest, FieldsThatMayNotEditNeverBecomeFirstResponder)
{
    journal->allowBegin = false;
    tapField(field);
    EXPECT_FALSE(field->isFirstResponder());
    // A refused begin leaves only the question: no events, no keyboard.
    EXPECT_EQ(journal->entries, std::vector<std::string>{"shouldBegin"});
    EXPECT_FALSE(Keyboard::shared().isVisible());
    field->insertText("x");
    EXPECT_EQ(field->text(), "") << "typing reaches only the first responder";

    journal->allowBegin = true;
    // A disabled field isn't focused by a tap even though the delegate now allows it.
    field->setEnabled(false);
    tapField(field);
    EXPECT_FALSE(field->isFirstResponder());

    auto loose = create<TextField>({0, 0, 100, 30});
    EXPECT_FALSE(loose->becomeFirstResponder()) << "outside a window";
}

TEST_F(TextFieldTest, TypingAndDeletingWorkOnWholeCharacters)
{
    struct Case {
        std::string typed;
        std::string afterOneDelete;
    };
    const Case cases[] = {
        {"caf\u00e9", "caf"},                                  // precomposed accent
        {"cafe\u0301", "caf"},                                 // letter + combining accent
        {"ok\U0001F44D\U0001F3FD", "ok"},                      // emoji with skin tone
        {"a\U0001F468\u200D\U0001F469\u200D\U0001F467", "a"},  // joined family
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"},   // two flags
        {"\u65e5\u672c", "\u65e5"},
        {"", ""},
    };
    // Each case clears the field and types the whole string at once. One delete must then remove
    // one whole character: the accent with its letter, the emoji with its modifier, the joined
    // family, one flag of two.
    tapField(field);
    for (const Case& c : cases) {
        field->setText("");
        field->insertText(c.typed);
        EXPECT_EQ(field->text(), c.typed);
        field->deleteBackward();
        EXPECT_EQ(field->text(), c.afterOneDelete) << c.typed;
        // The caret ends at the end, counted in characters by TextEditing::length.
        EXPECT_EQ(field->caretPosition(), TextEditing::length(c.afterOneDelete));
    }

    // Ranges are characters, not bytes; a refused change leaves the text.
    field->setText("\u00e9t\u00e9");
    journal->ranges.clear();
    field->deleteBackward();
    field->insertText("\u00e9!");
    EXPECT_EQ(journal->ranges, (std::vector<TextRange>{{2, 1}, {2, 0}}));
    EXPECT_EQ(field->text(), "\u00e9t\u00e9!");
    // Refused changes leave both the delete and the insert without effect.
    journal->allowChange = false;
    field->deleteBackward();
    field->insertText("x");
    EXPECT_EQ(field->text(), "\u00e9t\u00e9!");

    // A caret in the middle deletes before itself.
    journal->allowChange = true;
    field->setText("abc\u00e9");
    // The caret sits after 'a', so the delete removes 'a' and ü goes in at 0.
    field->setCaretPosition(1);
    field->deleteBackward();
    field->insertText("\u00fc");
    EXPECT_EQ(field->text(), "\u00fcbc\u00e9");
    // Malformed bytes count as characters of their own.
    EXPECT_EQ(TextEditing::length("a\xff\xc3"), 3u);
    // The character before position 2 is the single byte at 1.
    EXPECT_EQ(TextEditing::characterRangeBefore("a\xff", 2), (TextRange{1, 1}));
}

TEST_F(TextFieldTest, SecureTextIsNeverShownDrawnOrLogged)
{
    testsupport::LogCapture log;
    field->setSecureTextEntry(true);
    field->setPlaceholder("Password");
    // The field is empty, so the placeholder shows as is.
    EXPECT_EQ(field->displayedText(), "Password");

    tapField(field);
    // Six characters typed, the last one deleted, two added: "s3créT!" has 7 characters.
    field->insertText("s3cr\u00e9t");
    field->deleteBackward();
    field->insertText("T!");
    EXPECT_EQ(field->text(), "s3cr\u00e9T!");
    // One bullet per character, not per byte: 7, though é takes two bytes.
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

    RecordingCanvas canvas;
    field->draw(canvas, field->bounds());
    // Drawn once while editing and once after Return ended editing; both draws must show only
    // bullets.
    field->pressReturn();
    field->draw(canvas, field->bounds());
    ASSERT_EQ(canvas.texts.size(), 2u);
    for (const auto& drawn : canvas.texts)
        EXPECT_EQ(drawn.text, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    advance(1);
    // No line logged up to a second later may hold parts of the typed text.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
        EXPECT_EQ(line.find("T!"), std::string::npos) << line;
    }
}

// The inset field of the sign-in forms: text and placeholder rectangles
// moved in, and its own placeholder drawing.
class InsetField : public TextField {
public:
    // Takes 30 points off the left of the base text rect.
    EdgeInsets insets{0, 30, 0, 0};
    std::vector<Rect> placeholderRects;

    Rect textRectForBounds(const Rect& bounds) const override
    {
        return insetRect(TextField::textRectForBounds(bounds), insets);
    }
    // Editing uses the same rect, so the text keeps its place when editing starts.
    Rect editingRectForBounds(const Rect& bounds) const override { return textRectForBounds(bounds); }
    Rect clearButtonRectForBounds(const Rect& bounds) const override
    {
        // Moved 40 points left of where the base class puts the clear button.
        return TextField::clearButtonRectForBounds(bounds).offsetBy(-40, 0);
    }
    void drawPlaceholderInRect(Canvas& canvas, const Rect& rect) override
    {
        // Records the rect it was given but draws at a fixed {0, 10, 200, 40}, so the drawn origin
        // x is 0.
        placeholderRects.push_back(rect);
        TextField::drawPlaceholderInRect(canvas, {0, 10, 200, 40});
    }

protected:
    InsetField() = default;
};

TEST_F(TextFieldTest, OverriddenRectanglesPlaceTextPlaceholderAndClearButton)
{
    auto inset = create<InsetField>({10, 200, 300, 44});
    inset->setFont(Font{"HelveticaNeue-Light", 15});
    inset->setPlaceholder("E-mail address");
    auto glyph = create<View>({0, 0, 21, 41});
    inset->setLeftView(glyph);
    inset->setLeftViewMode(TextFieldViewMode::Always);
    window->addSubview(inset);
    inset->layoutIfNeeded();
    // A 41-tall view in a 44-tall field: (44 - 41) / 2 = 1.5.
    EXPECT_EQ(glyph->frame(), (Rect{0, 1.5, 21, 41})) << "left view centred at the left edge";

    RecordingCanvas empty;
    inset->draw(empty, inset->bounds());
    ASSERT_EQ(inset->placeholderRects.size(), 1u);
    // Left view width 21 plus the 30-point inset gives 51.
    EXPECT_EQ(inset->placeholderRects[0].x, 21 + 30) << "placeholder rectangle comes from textRectForBounds";
    ASSERT_EQ(empty.texts.size(), 1u);
    EXPECT_EQ(empty.texts[0].text, "E-mail address");
    EXPECT_EQ(empty.texts[0].origin.x, 0);
    EXPECT_EQ(empty.texts[0].color, Color::white(0.7));

    inset->setText("me@example.com");
    RecordingCanvas resting;
    inset->draw(resting, inset->bounds());
    ASSERT_EQ(resting.texts.size(), 1u);
    EXPECT_EQ(resting.texts[0].text, "me@example.com");
    // At rest the text starts at the same 51.
    EXPECT_DOUBLE_EQ(resting.texts[0].origin.x, 51);
    EXPECT_GT(resting.texts[0].origin.y, 5) << "vertically centred";
    EXPECT_LT(resting.texts[0].origin.y, 22);

    tapField(inset);
    ASSERT_TRUE(inset->isFirstResponder());
    RecordingCanvas editing;
    inset->draw(editing, inset->bounds());
    ASSERT_EQ(editing.texts.size(), 1u);
    EXPECT_DOUBLE_EQ(editing.texts[0].origin.x, 51) << "editing rectangle from the subclass";
    EXPECT_FALSE(editing.filled.empty()) << "a caret while editing";

    // An empty field's caret sits where a line of text would, centred.
    inset->setText("");
    RecordingCanvas emptyEditing;
    inset->draw(emptyEditing, inset->bounds());
    // Exactly one filled rect, the caret, centred within half a point of the bounds' middle and at
    // x 51.
    ASSERT_EQ(emptyEditing.filled.size(), 1u);
    EXPECT_NEAR(emptyEditing.filled[0].midY(), inset->bounds().midY(), 0.5);
    EXPECT_DOUBLE_EQ(emptyEditing.filled[0].x, 51);
    inset->setText("me@example.com");

    // A tap in the moved clear button's place clears the field.
    inset->setClearButtonMode(TextFieldViewMode::WhileEditing);
    // The rect comes from the override, 40 points left of the base place. The field is still first
    // responder, so WhileEditing shows the button there.
    Rect clearRect = inset->clearButtonRectForBounds(inset->bounds());
    tap(inset->convertPointToView(clearRect.center(), nullptr));
    EXPECT_EQ(inset->text(), "");
}

TEST_F(TextFieldTest, OverlayViewsFollowTheirModes)
{
    struct Case {
        TextFieldViewMode mode;
        bool atRest, whileEditing;
    };
    const Case cases[] = {
        {TextFieldViewMode::Never, false, false},
        {TextFieldViewMode::WhileEditing, false, true},
        {TextFieldViewMode::UnlessEditing, true, false},
        {TextFieldViewMode::Always, true, true},
    };
    auto right = create<View>({0, 0, 20, 40});
    field->setRightView(right);
    field->setText("abc");
    for (const Case& c : cases) {
        field->setRightViewMode(c.mode);
        field->setClearButtonMode(c.mode);
        // In every case, the field resigns first to check the at-rest state, then becomes first
        // responder to check the editing state.
        field->resignFirstResponder();
        EXPECT_EQ(field->isRightViewVisible(), c.atRest);
        EXPECT_EQ(!right->isHidden(), c.atRest);
        EXPECT_EQ(field->isClearButtonVisible(), c.atRest);
        field->becomeFirstResponder();
        EXPECT_EQ(!right->isHidden(), c.whileEditing);
        EXPECT_EQ(field->isClearButtonVisible(), c.whileEditing);
        Rect text = field->editingRectForBounds(field->bounds());
        // While editing with the right view and clear button shown, the editing rect ends at least
        // 20 + 19 + 2 = 41 points before the right edge at 300.
        double expectedRight = 300 - (c.whileEditing ? 20 + 19 + 2 : 0);
        EXPECT_LE(text.maxX(), expectedRight + 0.01);
    }
}

TEST_F(TextFieldTest, KeyboardSlidesUpAtTheBottomWithItsNotifications)
{
    field->becomeFirstResponder();
    // becomeFirstResponder without a tap: will-show is posted at once.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].name, kKeyboardWillShowNotification);
    // Starts just below the 568-point window and ends 216 up: 568 - 216 = 352.
    EXPECT_EQ(rectFrom(notes[0].userInfo.at(kKeyboardFrameBeginUserInfoKey)), (Rect{0, 568, 320, 216}));
    EXPECT_EQ(rectFrom(notes[0].userInfo.at(kKeyboardFrameEndUserInfoKey)), (Rect{0, 352, 320, 216}));
    // 0.25 seconds, so did-show comes after 0.1 and before 0.3.
    EXPECT_DOUBLE_EQ(notes[0].userInfo.at(kKeyboardAnimationDurationUserInfoKey).doubleValue(), 0.25);
    EXPECT_EQ(Keyboard::shared().frame(), (Rect{0, 352, 320, 216}));

    advance(0.1);
    EXPECT_EQ(notes.size(), 1u) << "did-show waits for the slide";
    advance(0.2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].name, kKeyboardDidShowNotification);
    auto keyboardView = Keyboard::shared().view();
    ASSERT_TRUE(keyboardView);
    // The keyboard view sits in the same window, so its keys receive the window's touches.
    EXPECT_EQ(keyboardView->superview(), window);
    EXPECT_EQ(keyboardView->frame(), (Rect{0, 352, 320, 216}));

    // Its keys type into the field through the window's touches.
    const KeyboardView::Key* key = nullptr;
    // Finds the key labelled q; if several match, the last one wins.
    for (const auto& k : keyboardView->keys())
        if (k.label == "q")
            key = &k;
    ASSERT_TRUE(key);
    tap(keyboardView->convertPointToView(key->frame.center(), nullptr));
    EXPECT_EQ(field->text(), "q");

    field->resignFirstResponder();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].name, kKeyboardWillHideNotification);
    // Hiding ends back at 568, just below the window.
    EXPECT_EQ(rectFrom(notes[2].userInfo.at(kKeyboardFrameEndUserInfoKey)), (Rect{0, 568, 320, 216}));
    advance(0.3);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[3].name, kKeyboardDidHideNotification);
}

TEST_F(TextFieldTest, RemovingTheEditingFieldTakesTheKeyboardAway)
{
    tapField(field);
    ASSERT_TRUE(Keyboard::shared().isVisible());
    // Removing the field ends editing and hides the keyboard without a resign call.
    field->removeFromSuperview();
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(TextFieldTest, TextViewsEditOnlyWhenEditable)
{
    auto textView = create<TextView>({0, 300, 320, 60});
    window->addSubview(textView);
    textView->setText("Line");
    tapField(textView);
    ASSERT_TRUE(textView->isFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    // Return inserts a newline at the caret, and the delete takes the whole ï-free last character,
    // leaving "Line\nnaïv".
    textView->moveCaretToEnd();
    textView->pressReturn();
    textView->insertText("na\u00efve");
    textView->deleteBackward();
    EXPECT_EQ(textView->displayedText(), "Line\nna\u00efv");

    // Long text scrolls; a read-only view takes no typing.
    for (int i = 0; i < 10; ++i)
        textView->pressReturn();
    EXPECT_GT(textView->contentSize().height, 60);
    EXPECT_GT(textView->contentOffset().y, 0) << "the caret stays in view";
    // Turning editing off resigns first responder and hides the keyboard.
    textView->setEditable(false);
    EXPECT_FALSE(textView->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_FALSE(textView->becomeFirstResponder());
    textView->insertText("x");
    // The insert is ignored: the text still ends with the last newline.
    EXPECT_EQ(textView->text().back(), '\n');
}

} // namespace
