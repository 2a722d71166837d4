/*
 * Implements a single-line editable text control with an optional border, left and right overlay
 * views, a clear button, a caret and secure masking. Text is held as UTF-8, and caret_ is a
 * code-point index kept between 0 and the text's length. Geometry comes from the *RectForBounds
 * methods, which take into account which overlays are visible given editing_ and the view modes.
 * draw and tapAt both rely on that geometry. Editing starts in becomeFirstResponder, where a
 * delegate can veto it. It ends in resignFirstResponder or when the field leaves its window. Each
 * path notifies the delegate, sends control events and tells the shared Keyboard.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

namespace {

constexpr double kClearButtonSize = 19;
constexpr double kClearButtonMargin = 6;
const Color kCaretColor = Color::rgb255(0, 122, 255);

// Space between the border and the text.
double borderPadding(TextBorderStyle style)
{
    switch (style) {
    case TextBorderStyle::None:
        return 0;
    case TextBorderStyle::Line:
        return 2;
    case TextBorderStyle::Bezel:
        return 3;
    case TextBorderStyle::RoundedRect:
        return 7;
    }
    return 0;
}

// Puts view in slot and among owner's subviews, taking the view it replaces
// out of owner.
void replaceSubview(View& owner, std::shared_ptr<View>& slot, std::shared_ptr<View> view)
{
    // Only removes the old view if it is still this field's subview. A view already moved
    // elsewhere is left where it is.
    if (slot && slot->superview().get() == &owner)
        slot->removeFromSuperview();
    slot = std::move(view);
    if (slot)
        owner.addSubview(slot);
}

} // namespace

TextField::TextField() = default;
TextField::~TextField() = default;

void TextField::initWithFrame(const Rect& frame) { Control::initWithFrame(frame); }

// ---- properties ----

void TextField::setText(const std::string& text)
{
    // Line breaks are stripped so the text stays on one line. The caret then moves to the end.
    std::string single = text;
    std::erase_if(single, [](char c) { return c == '\n' || c == '\r'; });
    text_ = std::move(single);
    caret_ = TextEditing::length(text_);
    placeOverlayViews();
}

void TextField::setPlaceholder(const std::string& placeholder) { placeholder_ = placeholder; }
void TextField::setFont(const Font& font) { font_ = font; }
void TextField::setTextColor(const Color& color) { textColor_ = color; }
void TextField::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
void TextField::setSecureTextEntry(bool secure) { secure_ = secure; }

void TextField::setBorderStyle(TextBorderStyle style)
{
    borderStyle_ = style;
    placeOverlayViews();
}

void TextField::setClearButtonMode(TextFieldViewMode mode)
{
    clearButtonMode_ = mode;
    placeOverlayViews();
}

void TextField::setLeftView(std::shared_ptr<View> view)
{
    replaceSubview(*this, leftView_, std::move(view));
    placeOverlayViews();
}

void TextField::setRightView(std::shared_ptr<View> view)
{
    replaceSubview(*this, rightView_, std::move(view));
    placeOverlayViews();
}

void TextField::setLeftViewMode(TextFieldViewMode mode)
{
    leftViewMode_ = mode;
    placeOverlayViews();
}

void TextField::setRightViewMode(TextFieldViewMode mode)
{
    rightViewMode_ = mode;
    placeOverlayViews();
}

// Clamped so the caret can never point past the last character.
void TextField::setCaretPosition(std::size_t position) { caret_ = std::min(position, TextEditing::length(text_)); }

// ---- geometry ----

bool TextField::showsOverlay(TextFieldViewMode mode) const
{
    switch (mode) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return editing_;
    case TextFieldViewMode::UnlessEditing:
        return !editing_;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

// The clear button also needs non-empty text, so it disappears once the field is emptied.
bool TextField::isClearButtonVisible() const { return !text_.empty() && showsOverlay(clearButtonMode_); }
bool TextField::isLeftViewVisible() const { return leftView_ && showsOverlay(leftViewMode_); }
bool TextField::isRightViewVisible() const { return rightView_ && showsOverlay(rightViewMode_); }

Rect TextField::leftViewRectForBounds(const Rect& bounds) const
{
    if (!leftView_)
        return {bounds.x, bounds.y, 0, 0};
    Size size = leftView_->bounds().size();
    return {bounds.x, bounds.y + (bounds.height - size.height) / 2, size.width, size.height};
}

Rect TextField::rightViewRectForBounds(const Rect& bounds) const
{
    if (!rightView_)
        return {bounds.maxX(), bounds.y, 0, 0};
    Size size = rightView_->bounds().size();
    return {bounds.maxX() - size.width, bounds.y + (bounds.height - size.height) / 2, size.width, size.height};
}

Rect TextField::clearButtonRectForBounds(const Rect& bounds) const
{
    // Keeps the button at least 6 points from the edge even when the border padding is smaller. A
    // visible right view pushes the button to that view's left.
    double right = bounds.maxX() - std::max(kClearButtonMargin, borderPadding(borderStyle_));
    if (isRightViewVisible())
        right = rightViewRectForBounds(bounds).x;
    return {right - kClearButtonSize, bounds.y + (bounds.height - kClearButtonSize) / 2, kClearButtonSize,
            kClearButtonSize};
}

// Starts from the border padding, then narrows for each visible overlay. For example, a
// rounded-rect field 200 wide with a visible clear button: the padding gives 7..193, the button
// spans 174..193, so the text ends at 172. The width never goes below zero.
Rect TextField::textRectForBounds(const Rect& bounds) const
{
    double pad = borderPadding(borderStyle_);
    double left = bounds.x + pad;
    double right = bounds.maxX() - pad;
    if (isLeftViewVisible())
        left = std::max(left, leftViewRectForBounds(bounds).maxX());
    if (isRightViewVisible())
        right = std::min(right, rightViewRectForBounds(bounds).x);
    if (isClearButtonVisible())
        right = std::min(right, clearButtonRectForBounds(bounds).x - 2);
    return {left, bounds.y, std::max(0.0, right - left), bounds.height};
}

Rect TextField::editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
Rect TextField::placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }

// Only the custom left and right views are subviews. The clear button is drawn in draw, so it
// needs no placement here.
void TextField::placeOverlayViews()
{
    Rect b = bounds();
    if (leftView_) {
        leftView_->setHidden(!isLeftViewVisible());
        leftView_->setFrame(leftViewRectForBounds(b));
    }
    if (rightView_) {
        rightView_->setHidden(!isRightViewVisible());
        rightView_->setFrame(rightViewRectForBounds(b));
    }
}

void TextField::layoutSubviews()
{
    Control::layoutSubviews();
    placeOverlayViews();
}

// ---- drawing ----

std::string TextField::visibleText() const { return secure_ ? TextEditing::masked(text_) : text_; }

std::shared_ptr<TextLayout> TextField::layoutText(const std::string& text, const Font& font, const Color& color) const
{
    TextLayout::Options options;
    options.font = font;
    options.color = color;
    options.numberOfLines = 1;
    // Clipped with no width limit, so the full line width is known. drawTextInRect and tapAt then
    // shift it to keep the caret visible.
    options.lineBreak = LineBreakMode::Clip;
    return TextLayout::make(text, options);
}

// Alignment takes the text's own size into account. With right alignment, text wider than the rect
// starts left of rect.x.
Point TextField::textOrigin(const Rect& rect, Size textSize) const
{
    double x = rect.x;
    switch (alignment_) {
    case TextAlignment::Center:
        x = rect.x + (rect.width - textSize.width) / 2;
        break;
    case TextAlignment::Right:
        x = rect.maxX() - textSize.width;
        break;
    default:
        break;
    }
    double y = rect.y;
    switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Center:
        y = rect.y + (rect.height - textSize.height) / 2;
        break;
    case ContentVerticalAlignment::Bottom:
        y = rect.maxY() - textSize.height;
        break;
    default:
        break;
    }
    return {x, y};
}

void TextField::drawPlaceholderInRect(Canvas& canvas, const Rect& rect)
{
    TextLayout::Options options;
    options.font = font_;
    options.color = placeholderColor_;
    // A width of at least 1 keeps truncation defined when the text rect has collapsed to zero.
    options.width = std::max(1.0, rect.width);
    options.numberOfLines = 1;
    options.lineBreak = LineBreakMode::TruncateTail;
    auto layout = TextLayout::make(placeholder_, options);
    canvas.drawText(*layout, textOrigin(rect, layout->size()));
}

void TextField::drawTextInRect(Canvas& canvas, const Rect& rect)
{
    std::string shown = visibleText();
    if (!editing_) {
        // At rest, text that does not fit ends in an ellipsis.
        TextLayout::Options options;
        options.font = font_;
        options.color = textColor_;
        options.width = std::max(1.0, rect.width);
        options.numberOfLines = 1;
        options.lineBreak = LineBreakMode::TruncateTail;
        auto layout = TextLayout::make(shown, options);
        canvas.drawText(*layout, textOrigin(rect, layout->size()));
        return;
    }
    // While editing, long text slides left so that the caret stays in view.
    auto layout = layoutText(shown, font_, textColor_);
    Point origin = textOrigin(rect, layout->size());
    // Shifts the line left by just enough to put the caret 2 points inside the right edge. For
    // example, with rect.maxX 172 and the caret at 250, the text moves 80 points left. Text that
    // ends before that point is not moved.
    double caretX = origin.x + layout->characterRect(caret_).x;
    if (caretX > rect.maxX() - 2)
        origin.x -= caretX - (rect.maxX() - 2);
    canvas.save();
    // Clipped horizontally to the text rect but over the field's full height, so tall glyphs are
    // not cut off vertically.
    canvas.clipRect({rect.x, bounds().y, rect.width, bounds().height});
    canvas.drawText(*layout, origin);
    Rect caret = layout->characterRect(caret_);
    // Falls back to 1.2 times the font size when the layout reports no height at the caret.
    double height = caret.height > 0 ? caret.height : font_.size * 1.2;
    canvas.fillRect({origin.x + caret.x, origin.y + caret.y, 2, height}, kCaretColor);
    canvas.restore();
}

void TextField::draw(Canvas& canvas, const Rect&)
{
    Rect b = bounds();
    switch (borderStyle_) {
    case TextBorderStyle::None:
        break;
    case TextBorderStyle::Line:
        canvas.strokeRoundedRect(b.insetBy(0.5, 0.5), 0, 1, Color::white(0.2));
        break;
    case TextBorderStyle::Bezel:
        canvas.strokeRoundedRect(b.insetBy(0.5, 0.5), 0, 1, Color::white(0.6));
        canvas.drawLine({b.x, b.y + 0.5}, {b.maxX(), b.y + 0.5}, 1, Color::white(0.35));
        break;
    case TextBorderStyle::RoundedRect:
        canvas.fillRoundedRect(b, 5, Color::white());
        canvas.strokeRoundedRect(b.insetBy(0.5, 0.5), 5, 1, Color::white(0.75));
        break;
    }
    // A background image is not drawn over the rounded-rect style.
    if (background_ && borderStyle_ != TextBorderStyle::RoundedRect)
        canvas.drawImage(*background_, b);

    if (!text_.empty()) {
        // The editing rect and the text rect are the same by default. They are separated here so
        // that overriding either one changes only its own state.
        drawTextInRect(canvas, editing_ ? editingRectForBounds(b) : textRectForBounds(b));
    } else {
        if (!placeholder_.empty())
            drawPlaceholderInRect(canvas, placeholderRectForBounds(b));
        if (editing_) {
            Rect rect = editingRectForBounds(b);
            auto layout = layoutText("", font_, textColor_);
            // An empty line still has a line's height: the caret is placed
            // as that line would be.
            double height = layout->size().height > 0 ? layout->size().height : font_.size * 1.2;
            Point origin = textOrigin(rect, {0, height});
            canvas.fillRect({origin.x, origin.y, 2, height}, kCaretColor);
        }
    }

    if (isClearButtonVisible()) {
        Rect r = clearButtonRectForBounds(b);
        canvas.fillEllipse(r.insetBy(2, 2), Color::white(0.7));
        Point c = r.center();
        double arm = 3.5;
        canvas.drawLine({c.x - arm, c.y - arm}, {c.x + arm, c.y + arm}, 1.5, Color::white());
        canvas.drawLine({c.x - arm, c.y + arm}, {c.x + arm, c.y - arm}, 1.5, Color::white());
    }
}

std::optional<std::string> TextField::displayedText() const
{
    if (!text_.empty())
        return visibleText();
    if (!placeholder_.empty())
        return placeholder_;
    return std::nullopt;
}

// ---- editing ----

bool TextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldBeginEditing(*this))
        return false;
    // The keyboard stays up while the previous input hands over to this one.
    Keyboard::Handover handover;
    if (!Control::becomeFirstResponder())
        return false;
    // Holds a strong reference to the field while the delegate and target callbacks below run.
    // Those callbacks could otherwise release its last owner.
    auto keep = shared_from_this();
    editing_ = true;
    // The delegate can refuse the clear. Text is only cleared when there is something to clear.
    if (clearsOnBeginEditing_ && !text_.empty() && (!delegate || delegate->textFieldShouldClear(*this)))
        text_.clear();
    caret_ = TextEditing::length(text_);
    placeOverlayViews();
    if (delegate)
        delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    // A delegate or action target may have resigned the field. In that case the keyboard is not
    // told editing began.
    if (isFirstResponder())
        Keyboard::shared().inputDidBeginEditing(keep);
    return true;
}

bool TextField::resignFirstResponder()
{
    // A field that is not editing only resigns as a responder, without asking the delegate or
    // sending events.
    if (!editing_)
        return Control::resignFirstResponder();
    auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldEndEditing(*this))
        return false;
    auto keep = shared_from_this();
    editing_ = false;
    // The responder state changes before the overlays update and before the delegate hears editing
    // ended.
    Control::resignFirstResponder();
    placeOverlayViews();
    if (delegate)
        delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    Keyboard::shared().inputDidEndEditing(this);
    return true;
}

void TextField::replace(TextRange range, const std::string& replacement)
{
    // A delegate that refuses the change leaves both the text and the caret untouched.
    if (auto delegate = delegate_.lock();
        delegate && !delegate->textFieldShouldChangeCharacters(*this, range, replacement))
        return;
    text_ = TextEditing::replace(text_, range, replacement);
    // Puts the caret after the inserted characters, counted in code points. It is clamped in case
    // the range reached past the end.
    caret_ = std::min(range.location + TextEditing::length(replacement), TextEditing::length(text_));
    placeOverlayViews();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

void TextField::insertText(const std::string& text)
{
    if (!editing_ || !isFirstResponder())
        return;
    // Only a lone line-break string acts as Return. Line breaks inside longer text are dropped,
    // and the rest is inserted at the caret.
    if (text == "\n" || text == "\r") {
        pressReturn();
        return;
    }
    std::string single = text;
    std::erase_if(single, [](char c) { return c == '\n' || c == '\r'; });
    if (!single.empty())
        replace({caret_, 0}, single);
}

void TextField::deleteBackward()
{
    if (!editing_ || !isFirstResponder())
        return;
    // Removes the whole visible character before the caret, for example a flag or an accented
    // letter, rather than a single code point.
    TextRange range = TextEditing::characterRangeBefore(text_, caret_);
    if (range.length > 0)
        replace(range, "");
}

void TextField::pressReturn()
{
    if (!editing_ || !isFirstResponder())
        return;
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    // Return does nothing when the delegate refuses it. Otherwise the action is sent first, and
    // the field resigns only if it is still first responder afterwards.
    if (delegate && !delegate->textFieldShouldReturn(*this))
        return;
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    if (isFirstResponder())
        resignFirstResponder();
}

void TextField::clear()
{
    if (text_.empty())
        return;
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldClear(*this))
        return;
    text_.clear();
    caret_ = 0;
    placeOverlayViews();
    // Targets only receive EditingChanged while editing. A clear at rest updates silently.
    if (editing_)
        sendActionsForControlEvents(ControlEvent::EditingChanged);
}

// ---- touches ----

void TextField::touchesEnded(const std::vector<Touch>& touches)
{
    // Tracking state and the touch location are read before the base class handles the touch end,
    // because that handling may reset them.
    bool wasTracking = isTracking();
    std::optional<Point> point;
    if (!touches.empty())
        point = touches.front().locationInView(this);
    auto keep = shared_from_this();
    Control::touchesEnded(touches);
    // Requires the touch to end inside the bounds, on an enabled control, after tracking began
    // there.
    if (wasTracking && point && bounds().contains(*point) && isEnabled())
        tapAt(*point);
}

void TextField::tapAt(Point point)
{
    Rect b = bounds();
    // The hit area extends 4 points on every side of the button, so 19 becomes 27.
    if (isClearButtonVisible() && clearButtonRectForBounds(b).insetBy(-4, -4).contains(point)) {
        clear();
        return;
    }
    // A tap on a field that is not editing first asks to become first responder. Failure stops the
    // tap. Empty text keeps the caret at 0.
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    if (text_.empty())
        return;
    Rect rect = editingRectForBounds(b);
    auto layout = layoutText(visibleText(), font_, textColor_);
    Point origin = textOrigin(rect, layout->size());
    // Repeats the horizontal shift from drawTextInRect, so the tap maps to the same character that
    // is drawn under it.
    double caretX = origin.x + layout->characterRect(caret_).x;
    if (caretX > rect.maxX() - 2)
        origin.x -= caretX - (rect.maxX() - 2);
    caret_ = layout->characterIndexAt({point.x - origin.x, point.y - origin.y});
}

void TextField::didMoveToWindow()
{
    Control::didMoveToWindow();
    // Taken out of its window while editing: editing ends with it.
    if (!window() && editing_) {
        editing_ = false;
        placeOverlayViews();
        if (auto delegate = delegate_.lock())
            delegate->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(ControlEvent::EditingDidEnd);
        Keyboard::shared().inputDidEndEditing(this);
    }
}

} // namespace ui
