/*
 * Holds a label's text, font, colour and layout settings and turns them into a TextLayout for
 * measuring and drawing. There are two cached layouts: cached_ is the layout for the current
 * bounds, and fitted_ is the last one that sizeThatFits built. Every setter that changes the look
 * drops both of them. layoutForBounds rebuilds cached_ only when the bounds size changes, or
 * reuses fitted_ when that layout fits the bounds unchanged. displayedFont shrinks single-line
 * text to the width when asked, and textForDrawing scales the runs' fonts to match, so that draw
 * and textRect work from one font size.
 */
#include "platform/ui/Label.h"

#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Measured sizes are rounded up to whole points, as the screens expect.
double roundUp(double v)
{
    // The small tolerance keeps float noise from adding a point: 20.0000001 gives 20, while 20.3
    // gives 21.
    return std::ceil(v - 1e-6);
}

} // namespace

Label::Label()
{
    setDefaultUserInteraction(false);
}

std::optional<std::string> Label::displayedText() const
{
    return text_.text;
}

void Label::setText(std::string text)
{
    text_ = AttributedString{std::move(text), {}};
    cached_.reset();
    fitted_.reset();
}

AttributedString Label::attributedText() const
{
    // The label's font and colour are laid over the whole text first, then each run's own
    // attributes over them, so a run wins wherever it sets something.
    AttributedString filled{text_.text, {}};
    TextAttributes defaults;
    defaults.font = font_;
    defaults.color = textColor_;
    filled.addAttributes(0, text_.length(), defaults);
    for (const auto& run : text_.runs)
        filled.addAttributes(run.start, run.length, run.attributes);
    return filled;
}

void Label::setAttributedText(AttributedString text)
{
    text_ = std::move(text);
    cached_.reset();
    fitted_.reset();
}

void Label::setFont(const Font& font)
{
    font_ = font;
    // Only runs that carry their own font get the new one; runs without a font are left as they
    // are.
    for (auto& run : text_.runs)
        if (run.attributes.font)
            run.attributes.font = font;
    cached_.reset();
    fitted_.reset();
}

void Label::setTextColor(const Color& color)
{
    textColor_ = color;
    cached_.reset();
    fitted_.reset();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    cached_.reset();
    fitted_.reset();
}

void Label::setNumberOfLines(int lines)
{
    // Negative counts are stored as 0, the value meaning as many lines as fit.
    numberOfLines_ = std::max(0, lines);
    cached_.reset();
    fitted_.reset();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    lineBreak_ = mode;
    cached_.reset();
    fitted_.reset();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    adjustsFontSize_ = adjusts;
    cached_.reset();
    fitted_.reset();
}

void Label::setMinimumScaleFactor(double factor)
{
    minimumScaleFactor_ = std::clamp(factor, 0.0, 1.0);
    cached_.reset();
    fitted_.reset();
}

TextLayout::Options Label::layoutOptions(const Font& font, double width, double height) const
{
    TextLayout::Options options;
    options.font = font;
    options.color = textColor_;
    options.width = width;
    options.height = height;
    options.numberOfLines = numberOfLines_;
    options.lineBreak = lineBreak_;
    options.alignment = alignment_;
    return options;
}

Font Label::displayedFont() const
{
    Font font = font_;
    const double width = bounds().width;
    // Shrinking applies only to one-line, non-empty text with a positive minimum scale and a
    // positive width; every other case uses the font as set.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || minimumScaleFactor_ <= 0 || width <= 0 || text_.text.empty())
        return font;
    // Measures the unwrapped width at a given size, scaling each run's own font by the same ratio
    // as the label font.
    auto natural = [&](double size) {
        Font f = font_;
        f.size = size;
        AttributedString scaled = text_;
        for (auto& run : scaled.runs)
            if (run.attributes.font)
                run.attributes.font->size *= size / font_.size;
        TextLayout::Options options = layoutOptions(f, -1, -1);
        return TextLayout::make(scaled, options)->size().width;
    };
    double full = natural(font_.size);
    if (full <= width)
        return font;
    const double smallest = font_.size * minimumScaleFactor_;
    // Text width grows about linearly with the size: start there, then step
    // down until it fits or reaches the floor.
    double size = std::max(smallest, font_.size * width / full);
    // For example, a 20-point font that is 150 points wide in 100-point bounds with a factor of
    // 0.5 starts at max(10, 20 * 100 / 150) = 13.33. It then drops by 0.25 at most 20 times while
    // still too wide, never going below 10.
    for (int i = 0; i < 20 && size > smallest && natural(size) > width; ++i)
        size = std::max(smallest, size - 0.25);
    font.size = size;
    return font;
}

AttributedString Label::textForDrawing(std::optional<Color> override) const
{
    AttributedString text = text_;
    // The ratio between the shrunk font and the set font is applied to every run that has its own
    // font; a zero-size font gives a ratio of 1.
    const double factor = font_.size > 0 ? displayedFont().size / font_.size : 1;
    for (auto& run : text.runs) {
        // With an override colour, each run's colour is dropped so that the colour set in the
        // options colours all of the text.
        if (override)
            run.attributes.color.reset();
        if (run.attributes.font && factor != 1)
            run.attributes.font->size *= factor;
    }
    return text;
}

std::shared_ptr<TextLayout> Label::layoutForBounds() const
{
    const Size size = bounds().size();
    // The cached layout holds for as long as the bounds size is the one it was built for.
    if (cached_ && cachedFor_ == size)
        return cached_;
    // The layout that sized the label to fit, where its bounds hold all of
    // it: the same lines (a long text is laid out once, not twice).
    if (fitted_ && fitted_->options().width == size.width && fitted_->size().height <= size.height + 0.01
        && (alignment_ == TextAlignment::Left || alignment_ == TextAlignment::Natural) && displayedFont() == font_) {
        // sizeThatFits always lays out left-aligned at the set font, which is why the alignment
        // and font are checked before its layout is reused.
        cached_ = fitted_;
        cachedFor_ = size;
        return cached_;
    }
    // Otherwise the text is laid out to the full bounds with the displayed font and the label's
    // alignment.
    cached_ = TextLayout::make(textForDrawing(std::nullopt), layoutOptions(displayedFont(), size.width, size.height));
    cachedFor_ = size;
    return cached_;
}

Rect Label::textRect() const
{
    const Rect b = bounds();
    // Empty text gives a zero-size rect at the vertical middle.
    if (text_.text.empty())
        return {b.x, b.midY(), 0, 0};
    Size size = layoutForBounds()->size();
    // The width is capped at the bounds but the height is not, so the text is centred vertically:
    // 20-point-tall text in 40-point bounds starts 10 below the top, and taller text gets a
    // negative offset.
    double w = std::min(size.width, b.width);
    double x = b.x;
    if (alignment_ == TextAlignment::Center)
        x = b.x + (b.width - w) / 2;
    else if (alignment_ == TextAlignment::Right)
        x = b.maxX() - w;
    return {x, b.y + (b.height - size.height) / 2, w, size.height};
}

Size Label::sizeThatFits(Size size) const
{
    if (text_.text.empty())
        return {0, 0};
    // A width of 0 or less is passed as -1, meaning no wrap width, and the height is unlimited;
    // left alignment lets layoutForBounds reuse the result.
    TextLayout::Options options = layoutOptions(font_, size.width > 0 ? size.width : -1, -1);
    options.alignment = TextAlignment::Left;
    // Stored in fitted_, a mutable member, even though this method is const.
    fitted_ = TextLayout::make(text_, options);
    Size needed = fitted_->size();
    return {roundUp(needed.width), roundUp(needed.height)};
}

void Label::sizeToFit()
{
    Rect f = frame();
    // A multi-line label with a width wraps within that width and takes only the needed height; in
    // every other case the natural one-line size becomes the frame size.
    if (numberOfLines_ != 1 && f.width > 0) {
        Size needed = sizeThatFits({f.width, 0});
        setFrame({f.x, f.y, f.width, needed.height});
    } else {
        Size needed = sizeThatFits({0, 0});
        setFrame({f.x, f.y, needed.width, needed.height});
    }
}

void Label::draw(Canvas& canvas, const Rect& rect)
{
    if (text_.text.empty())
        return;
    std::optional<Color> override;
    // A highlighted colour wins over the disabled grey; with neither, the cached layout is drawn
    // as it is.
    if (highlighted_ && highlightedTextColor_)
        override = highlightedTextColor_;
    else if (!enabled_)
        override = Color::white(0.56);

    const Rect b = bounds();
    const Rect where = textRect();
    // The x stays at the bounds' left because the layout spans the full bounds width and aligns
    // the text inside it; the y comes from the vertical centring in textRect.
    const Point origin{b.x, where.y};
    auto recoloured = [&](const Color& color) {
        TextLayout::Options options = layoutOptions(displayedFont(), b.width, b.height);
        options.color = color;
        return TextLayout::make(textForDrawing(color), options);
    };
    // The shadow is drawn first, offset and in its own colour, so the text covers it; a fully
    // transparent shadow colour is skipped.
    if (shadowColor_ && shadowColor_->a > 0)
        canvas.drawText(*recoloured(*shadowColor_), {origin.x + shadowOffset_.width, origin.y + shadowOffset_.height});
    if (override)
        canvas.drawText(*recoloured(*override), origin);
    else
        canvas.drawText(*layoutForBounds(), origin);
}

} // namespace ui
