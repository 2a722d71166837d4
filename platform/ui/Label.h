#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

// Read-only text. The text is centred vertically in the bounds; lines that
// do not fit the height are dropped (the last shown one truncated by the
// line-break mode). Touches pass through unless interaction is turned on.
class Label : public View {
public:

    std::string typeName() const override { return "Label"; }
    std::optional<std::string> displayedText() const override;

    const std::string& text() const { return text_.text; }
    // Plain text in the label's font and colour (drops earlier attributes).
    void setText(std::string text);
    // The attributed text with the label's font and colour filled in where
    // its ranges have none (as the screens read it back).
    AttributedString attributedText() const;
    // Ranges without a font or colour take the label's own.
    void setAttributedText(AttributedString text);

    const Font& font() const { return font_; }
    // Also replaces every font of the attributed text; colours stay.
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 0: as many lines as fit.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode mode);

    // Single-line text wider than the bounds is drawn smaller, down to the
    // font size times the factor (0: never smaller).
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor);

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color) { highlightedTextColor_ = color; }
    bool isEnabled() const { return enabled_; }
    // A disabled label draws its text greyed.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color) { shadowColor_ = color; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { shadowOffset_ = offset; }

    // The size the text needs within `size` (a width of 0 or less: no limit),
    // rounded up to whole points; no text needs no room.
    Size sizeThatFits(Size size) const override;
    // Multi-line labels keep their width and take the height their text
    // needs; single-line labels take the text's natural size. The origin stays.
    void sizeToFit() override;

    void draw(Canvas& canvas, const Rect& rect) override;

    // What the drawing uses: the font after shrinking to fit, and where the
    // text sits in the bounds.
    Font displayedFont() const;
    Rect textRect() const;

protected:
    Label();

private:
    TextLayout::Options layoutOptions(const Font& font, double width, double height) const;
    std::shared_ptr<TextLayout> layoutForBounds() const;
    AttributedString textForDrawing(std::optional<Color> override) const;

    AttributedString text_;
    Font font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    bool highlighted_ = false;
    std::optional<Color> highlightedTextColor_;
    bool enabled_ = true;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    // The layout of the last draw or measure for the current bounds.
    mutable std::shared_ptr<TextLayout> cached_;
    mutable Size cachedFor_{-1, -1};
    mutable std::shared_ptr<TextLayout> fitted_;   // the last sizeThatFits made
};

} // namespace ui
