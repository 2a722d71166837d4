#include "app/SSTextField.h"

#include "platform/foundation/Format.h"
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::optional<double>& systemVersionOverride()
{
    static std::optional<double> version;
    return version;
}

} // namespace

void SSTextField::initWithFrame(const ui::Rect& frame)
{
    ui::TextField::initWithFrame(frame);
    textEdgeInsets_ = {};
    clearButtonEdgeInsets_ = {};
}

void SSTextField::setPlaceholderTextColor(std::optional<ui::Color> color)
{
    placeholderTextColor_ = color;
    if (text().empty() && !placeholder().empty())
        setNeedsDisplay();
}

ui::Rect SSTextField::textRectForBounds(const ui::Rect& bounds) const
{
    return ui::insetRect(ui::TextField::textRectForBounds(bounds), textEdgeInsets_);
}

ui::Rect SSTextField::editingRectForBounds(const ui::Rect& bounds) const { return textRectForBounds(bounds); }

ui::Rect SSTextField::clearButtonRectForBounds(const ui::Rect& bounds) const
{
    return ui::TextField::clearButtonRectForBounds(bounds).offsetBy(clearButtonEdgeInsets_.right,
                                                                   clearButtonEdgeInsets_.top);
}

SSTextField::PlaceholderStyle SSTextField::placeholderStyleForRect(const ui::Rect& rect) const
{
    PlaceholderStyle style;
    if (placeholderTextColor_) {
        style.rect = rect;
        style.font = font();
        style.color = *placeholderTextColor_;
        style.alignment = textAlignment();
        style.lineBreak = ui::LineBreakMode::TruncateTail;
    } else {
        style.rect = {0, systemVersion() < 7.0 ? 0.0 : 10.0, 200, 40};
        style.font = ui::Font::named("HelveticaNeue-Light", 15);
        style.color = ui::Color::white(0.8, 1);
        style.alignment = ui::TextAlignment::Left;
        style.lineBreak = ui::LineBreakMode::WordWrap;
    }
    return style;
}

void SSTextField::drawPlaceholderInRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    const PlaceholderStyle style = placeholderStyleForRect(rect);
    if (!(style.rect.width > 0))
        return;
    // Drawn from the rectangle's top, as many lines as its height holds.
    ui::TextLayout::Options options;
    options.font = style.font;
    options.color = style.color;
    options.width = style.rect.width;
    options.height = style.rect.height;
    options.numberOfLines = 0;
    options.lineBreak = style.lineBreak;
    options.alignment = style.alignment;
    auto layout = ui::TextLayout::make(placeholder(), options);
    // The fixed rectangle lies in the placeholder's own space, which starts
    // where the field's placeholder rectangle does (after the inset and the
    // left view), so the placeholder lines up with typed text.
    // A rectangle reaching above the field (a negative top inset) is measured
    // from the field's top instead, so the box stays inside the field.
    ui::Point origin = style.rect.origin();
    if (!placeholderTextColor_)
        origin = {origin.x + rect.x, origin.y + std::max(rect.y, bounds().y)};
    if (layout)
        canvas.drawText(*layout, origin);
}

double SSTextField::systemVersion()
{
    if (auto version = systemVersionOverride())
        return *version;
    const char* setting = std::getenv("ZELVO_SYSTEM_VERSION");
    if (!setting || !*setting)
        return 7.0;
    return foundation::parseDoubleC(setting);
}

void SSTextField::setSystemVersionOverride(std::optional<double> version) { systemVersionOverride() = version; }
