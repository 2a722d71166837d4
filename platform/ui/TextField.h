#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class Image;
class TextField;

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
// When an overlay view (left, right, clear button) shows.
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
// Which keys the keyboard offers. Kept for the screens and the driver; the
// simulated keyboard has one layout.
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
};
enum class ReturnKeyType { Default, Go, Join, Next, Route, Search, Send, Done, EmergencyCall };
enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class AutocorrectionType { Default, No, Yes };

// What a text field asks and tells. Every method has a default: allow, and
// do nothing.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // Before the field becomes first responder; false keeps it from editing.
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // Before typed text replaces `range` (characters); false drops the change.
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange range, const std::string& replacement)
    {
        return true;
    }
    // Before the clear button empties the field.
    virtual bool textFieldShouldClear(TextField&) { return true; }
    // On the Return key; see `pressReturn`.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// One line of editable text.
//
// Editing: a tap makes the field first responder when its delegate allows
// (EditingDidBegin); while it is, typing arrives through TextInput
// (EditingChanged after each accepted change) and the simulated keyboard is
// up; resigning sends EditingDidEnd. Setting the text from code sends
// nothing.
//
// Drawing, inside the bounds: the border (or the background image), then the
// text in `textRectForBounds` (`editingRectForBounds` while editing) aligned
// by `contentVerticalAlignment`, or, while the text is empty, the placeholder
// through `drawPlaceholderInRect` with `placeholderRectForBounds`; a caret
// while editing; the clear button in `clearButtonRectForBounds`. The left and
// right views are subviews placed by `leftViewRectForBounds` and
// `rightViewRectForBounds`. Subclasses may override any of these.
//
// Secure entry draws a bullet for each character; `displayedText` answers
// the bullets too, and the text never goes to a log.
class TextField : public Control, public TextInput {
public:
    ~TextField() override;

    void initWithFrame(const Rect& frame) override;

    // --- text ---
    const std::string& text() const { return text_; }
    // Moves the caret to the end; sends no event.
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    Font font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // Empties the field whenever editing begins.
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }

    // --- keyboard traits ---
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    AutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(AutocapitalizationType type) { autocapitalization_ = type; }
    AutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(AutocorrectionType type) { autocorrection_ = type; }

    // --- look ---
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    // Drawn stretched over the bounds instead of a border (not with the
    // rounded-rectangle style, which draws its own).
    std::shared_ptr<Image> background() const { return background_; }
    void setBackground(std::shared_ptr<Image> image) { background_ = std::move(image); }
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    std::shared_ptr<View> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> view);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode mode);
    std::shared_ptr<View> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> view);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode mode);
    // The grey of placeholders (70 % grey unless set).
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(const Color& color) { placeholderColor_ = color; }

    // --- geometry, overridable ---
    // Where the text goes: the bounds less the border's padding and the
    // overlay views shown.
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect editingRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const;
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    virtual Rect leftViewRectForBounds(const Rect& bounds) const;
    virtual Rect rightViewRectForBounds(const Rect& bounds) const;
    // Draws the placeholder in the rectangle: the field's font and alignment
    // in the placeholder colour, one line truncated at the tail, placed in
    // the rectangle by the vertical alignment.
    virtual void drawPlaceholderInRect(Canvas& canvas, const Rect& rect);
    // Draws the (masked) text in the rectangle the same way.
    virtual void drawTextInRect(Canvas& canvas, const Rect& rect);

    // Whether the overlay views and clear button show now.
    bool isClearButtonVisible() const;
    bool isLeftViewVisible() const;
    bool isRightViewVisible() const;

    // --- delegate and editing ---
    std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return editing_; }
    // In characters from the start.
    std::size_t caretPosition() const { return caret_; }
    void setCaretPosition(std::size_t position);
    void moveCaretToEnd() { setCaretPosition(TextEditing::length(text_)); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    // Asks `textFieldShouldBeginEditing`, takes over from the previous first
    // responder, then tells `textFieldDidBeginEditing`, sends EditingDidBegin
    // and brings up the keyboard.
    bool becomeFirstResponder() override;
    // Asks `textFieldShouldEndEditing`, then tells `textFieldDidEndEditing`,
    // sends EditingDidEnd, and lets the keyboard go.
    bool resignFirstResponder() override;

    // --- typing (TextInput) ---
    // Only while first responder; each change is offered to
    // `textFieldShouldChangeCharacters` first.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // Return: asks `textFieldShouldReturn`; when it answers true, sends
    // EditingDidEndOnExit and then, if the field is still first responder
    // (the action may have moved on to another field), resigns.
    void pressReturn() override;
    bool hasText() const override { return !text_.empty(); }
    // The clear button: asks `textFieldShouldClear`, then empties the field
    // (EditingChanged while editing).
    void clear();

    // The text as shown: masked for secure entry; the placeholder while empty.
    std::optional<std::string> displayedText() const override;
    std::string typeName() const override { return "TextField"; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    TextField();

    void touchesEnded(const std::vector<Touch>& touches) override;

    // The text drawn: bullets for secure entry.
    std::string visibleText() const;
    // A one-line layout of the text in the field's font and colour.
    std::shared_ptr<TextLayout> layoutText(const std::string& text, const Font& font, const Color& color) const;
    // Where a layout of that height sits in the rectangle, by the vertical
    // alignment.
    Point textOrigin(const Rect& rect, Size textSize) const;

private:
    bool showsOverlay(TextFieldViewMode mode) const;
    void replace(TextRange range, const std::string& replacement);
    void placeOverlayViews();
    void tapAt(Point point);

    std::string text_;
    std::string placeholder_;
    Font font_{"HelveticaNeue", 17};
    Color textColor_ = Color::black();
    Color placeholderColor_ = Color::white(0.7);
    TextAlignment alignment_ = TextAlignment::Left;
    bool clearsOnBeginEditing_ = false;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    AutocapitalizationType autocapitalization_ = AutocapitalizationType::Sentences;
    AutocorrectionType autocorrection_ = AutocorrectionType::Default;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    std::shared_ptr<Image> background_;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<View> rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    std::size_t caret_ = 0;
};

} // namespace ui
