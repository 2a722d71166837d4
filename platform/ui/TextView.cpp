/*
 * A multi-line text view that wraps, scrolls and can be edited. TextView holds the text, its style
 * and the caret, and relayout builds a TextLayout at the view's width less insets and padding,
 * then sizes the inner TextViewContent and the scroll content size to fit it. The content view
 * draws that layout with a caret bar while editing, and hands taps back to the owner, which moves
 * the caret. Typing, deleting and Return all go through replace, which only acts while editing and
 * asks the delegate first. Becoming or resigning first responder asks the delegate first and tells
 * the shared keyboard last.
 */
#include "platform/ui/TextView.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Added to x in textOrigin and subtracted twice from the layout width in relayout, so the lines
// keep this gap on both sides.
constexpr double kLinePadding = 5;   // between the lines and the sides
const Color kCaretColor = Color::rgb255(0, 122, 255);

} // namespace

// The text itself, as tall as its lines, scrolled by the text view.
class TextViewContent : public View {
public:
    // Draws at textOrigin, the same origin that tapAt subtracts and replace adds, so taps and
    // caret rects line up with the drawn glyphs. When the caret rect has no height, the bar falls
    // back to 1.2 times the font size (12 points gives 14.4).
    void draw(Canvas& canvas, const Rect&) override
    {
        if (!owner_->layout_)
            return;
        Point origin = owner_->textOrigin();
        canvas.drawText(*owner_->layout_, origin);
        if (owner_->editing_) {
            Rect caret = owner_->layout_->characterRect(owner_->caret_);
            double height = caret.height > 0 ? caret.height : owner_->font_.size * 1.2;
            canvas.fillRect({origin.x + caret.x, origin.y + caret.y, 2, height}, kCaretColor);
        }
    }

    std::string typeName() const override { return "TextViewContent"; }

protected:
    explicit TextViewContent(TextView* owner) : owner_(owner) {}

    // A touch the owner reports as no tap is ignored. The content view sits at 0,0, so its
    // coordinates are content coordinates.
    void touchesEnded(const std::vector<Touch>& touches) override
    {
        if (!touches.empty() && !owner_->touchWasNoTap())
            owner_->tapAt(touches.front().locationInView(this));
    }

private:
    TextView* owner_;   // owns this view
};

TextView::TextView() = default;
TextView::~TextView() = default;

// The content view has to exist before relayout, which otherwise returns early. Its frame is then
// resized to fit the text.
void TextView::initWithFrame(const Rect& frame)
{
    ScrollView::initWithFrame(frame);
    setBackgroundColor(Color::white());
    setShowsHorizontalScrollIndicator(false);
    contentView_ = create<TextViewContent>({0, 0, frame.width, frame.height}, this);
    addSubview(contentView_);
    relayout();
}

// Only the left and top insets place the text; the right and bottom insets enter the width and
// height in relayout.
Point TextView::textOrigin() const
{
    return {textContainerInset_.left + kLinePadding, textContainerInset_.top};
}

// The caret goes to the end, counted in characters rather than bytes.
void TextView::setText(const std::string& text)
{
    text_ = text;
    attributedText_.reset();
    caret_ = TextEditing::length(text_);
    relayout();
}

void TextView::setAttributedText(const AttributedString& text)
{
    attributedText_ = text;
    text_ = text.text;
    caret_ = TextEditing::length(text_);
    relayout();
}

void TextView::setFont(const Font& font)
{
    font_ = font;
    relayout();
}

void TextView::setTextColor(const Color& color)
{
    textColor_ = color;
    relayout();
}

void TextView::setTextAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    relayout();
}

void TextView::setTextContainerInset(const EdgeInsets& insets)
{
    textContainerInset_ = insets;
    relayout();
}

// Turning editing on does not start editing; only a tap or becomeFirstResponder does that.
void TextView::setEditable(bool editable)
{
    editable_ = editable;
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

// Clamped to the character count: for "héllo" a position of 9 becomes 5.
void TextView::setCaretPosition(std::size_t position)
{
    caret_ = std::min(position, TextEditing::length(text_));
}

// Lays out again on a width change. It also lays out when the view grows taller than the content
// view, because relayout keeps the content view at least as tall as the bounds.
void TextView::setFrame(const Rect& frame)
{
    ScrollView::setFrame(frame);
    if (bounds().width != laidOutWidth_ || (contentView_ && contentView_->frame().height < bounds().height))
        relayout();
}

// A bounds change that keeps the width, such as a moved origin, lays nothing out again.
void TextView::setBounds(const Rect& bounds)
{
    ScrollView::setBounds(bounds);
    if (this->bounds().width != laidOutWidth_)
        relayout();
}

// laidOutWidth_ lets setFrame and setBounds skip needless layouts. With bounds 320 wide and no
// side insets, the lines get 320 − 10 = 310 points; the floor of 1 keeps the width positive in
// narrow views. Empty text still takes one line: a 12-point font gives ceil(14.4) = 15, and with
// the default insets the height is 8 + 15 + 8 = 31. The content view is at least the view's
// height, so taps below short text still reach it. The content size is the text height alone.
void TextView::relayout()
{
    if (!contentView_)
        return;
    laidOutWidth_ = bounds().width;
    TextLayout::Options options;
    options.font = font_;
    options.color = textColor_;
    options.width = std::max(1.0, laidOutWidth_ - textContainerInset_.left - textContainerInset_.right - 2 * kLinePadding);
    options.numberOfLines = 0;
    options.lineBreak = LineBreakMode::WordWrap;
    options.alignment = alignment_;
    layout_ = attributedText_ ? TextLayout::make(*attributedText_, options) : TextLayout::make(text_, options);
    double textHeight = text_.empty() ? std::ceil(font_.size * 1.2) : layout_->size().height;
    double height = std::ceil(textContainerInset_.top + textHeight + textContainerInset_.bottom);
    contentView_->setFrame({0, 0, laidOutWidth_, std::max(height, bounds().height)});
    setContentSize({laidOutWidth_, height});
}

// A delegate veto comes before any change. editing_ is set only once ScrollView accepts, and the
// keyboard is told last.
bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!editable_)
        return false;
    auto delegate = textDelegate_.lock();
    if (delegate && !delegate->textViewShouldBeginEditing(*this))
        return false;
    // The keyboard stays up while the previous input hands over to this one.
    Keyboard::Handover handover;
    if (!ScrollView::becomeFirstResponder())
        return false;
    editing_ = true;
    if (delegate)
        delegate->textViewDidBeginEditing(*this);
    Keyboard::shared().inputDidBeginEditing(shared_from_this());
    return true;
}

// Without editing under way, this only forwards. editing_ is cleared before the base class resigns
// and restored if it refuses, so the view never claims to edit while not first responder.
bool TextView::resignFirstResponder()
{
    if (!editing_)
        return ScrollView::resignFirstResponder();
    auto delegate = textDelegate_.lock();
    if (delegate && !delegate->textViewShouldEndEditing(*this))
        return false;
    editing_ = false;
    if (!ScrollView::resignFirstResponder()) {
        editing_ = true;
        return false;
    }
    if (delegate)
        delegate->textViewDidEndEditing(*this);
    Keyboard::shared().inputDidEndEditing(this);
    return true;
}

// The range is in characters. Replacing {3, 2} with "xy" leaves the caret at 5. The relayout comes
// before the scroll and before textViewDidChange, so both see the new layout. The caret box is at
// least the font size tall.
void TextView::replace(TextRange range, const std::string& replacement)
{
    if (!editing_)
        return;
    if (auto delegate = textDelegate_.lock(); delegate && !delegate->textViewShouldChangeText(*this, range, replacement))
        return;
    text_ = TextEditing::replace(text_, range, replacement);
    attributedText_.reset();
    caret_ = range.location + TextEditing::length(replacement);
    relayout();
    if (layout_) {
        Rect caret = layout_->characterRect(caret_);
        Point origin = textOrigin();
        scrollRectToVisible({origin.x + caret.x, origin.y + caret.y, 2, std::max(caret.height, font_.size)}, false);
    }
    if (auto delegate = textDelegate_.lock())
        delegate->textViewDidChange(*this);
}

// Empty text is skipped, so the delegate is not asked about it.
void TextView::insertText(const std::string& text)
{
    if (!text.empty())
        replace({caret_, 0}, text);
}

// At caret 0 the range before is empty and nothing happens.
void TextView::deleteBackward()
{
    TextRange range = TextEditing::characterRangeBefore(text_, caret_);
    if (range.length > 0)
        replace(range, "");
}

void TextView::pressReturn() { insertText("\n"); }

// On a view that is not yet first responder, a tap first tries to become one; a delegate veto
// leaves the caret where it was. The point moves from content to layout coordinates by subtracting
// textOrigin.
void TextView::tapAt(Point contentPoint)
{
    if (!editable_)
        return;
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    if (layout_ && !text_.empty()) {
        Point origin = textOrigin();
        setCaretPosition(layout_->characterIndexAt({contentPoint.x - origin.x, contentPoint.y - origin.y}));
    }
}

} // namespace ui
