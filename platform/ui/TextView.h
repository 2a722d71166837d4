#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class TextView;

// What a text view asks and tells while it is edited. Every method has a
// default: allow, and do nothing.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    // `range` is in characters; an empty replacement deletes.
    virtual bool textViewShouldChangeText(TextView&, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

// Several lines of text, wrapped at words, scrolled vertically when taller
// than the view. Editable ones become first responder on a tap and take
// typing (TextInput) with the caret; read-only ones only show their text.
class TextView : public ScrollView, public TextInput {
public:
    // Data detectors (links, phone numbers) are accepted and ignored.
    enum DataDetectorTypes : unsigned { DataDetectorNone = 0, DataDetectorAll = ~0u };

    ~TextView() override;

    void initWithFrame(const Rect& frame) override;

    const std::string& text() const { return text_; }
    // Plain text: forgets any attributed text; the caret goes to the end.
    void setText(const std::string& text);
    // Ranges without a font or colour take the view's own.
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(const AttributedString& text);
    Font font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // Space around the text (the lines also keep 5 points from the sides).
    EdgeInsets textContainerInset() const { return textContainerInset_; }
    void setTextContainerInset(const EdgeInsets& insets);

    bool isEditable() const { return editable_; }
    // Turning editing off ends editing under way.
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned types) { dataDetectorTypes_ = types; }

    std::weak_ptr<TextViewDelegate> textViewDelegate() const { return textDelegate_; }
    void setTextViewDelegate(std::weak_ptr<TextViewDelegate> delegate) { textDelegate_ = std::move(delegate); }

    // The caret, in characters from the start.
    std::size_t caretPosition() const { return caret_; }
    void setCaretPosition(std::size_t position);
    void moveCaretToEnd() { setCaretPosition(TextEditing::length(text_)); }

    // --- editing (TextInput) ---
    // Typing changes the text only while the view is the first responder;
    // it drops attributed styling (the view's font and colour remain).
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // A new line.
    void pressReturn() override;
    bool hasText() const override { return !text_.empty(); }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const { return editing_; }

    // The laid-out text and where it starts (content coordinates).
    std::shared_ptr<TextLayout> textLayout() const { return layout_; }
    Point textOrigin() const;

    std::optional<std::string> displayedText() const override { return text_; }
    std::string typeName() const override { return "TextView"; }
    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;

protected:
    TextView();

private:
    friend class TextViewContent;
    void relayout();
    void replace(TextRange range, const std::string& replacement);
    void tapAt(Point contentPoint);

    std::string text_;
    std::optional<AttributedString> attributedText_;
    Font font_{"HelveticaNeue", 12};
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    EdgeInsets textContainerInset_{8, 0, 8, 0};
    bool editable_ = true;
    bool selectable_ = true;
    unsigned dataDetectorTypes_ = DataDetectorNone;
    std::weak_ptr<TextViewDelegate> textDelegate_;
    std::size_t caret_ = 0;
    bool editing_ = false;

    std::shared_ptr<View> contentView_;
    std::shared_ptr<TextLayout> layout_;
    double laidOutWidth_ = -1;
};

} // namespace ui
