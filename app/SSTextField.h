#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"

#include <optional>

// The text field of the sign-in, sign-up and password-reset forms: its text
// sits inset inside the field, its clear button can be moved, and its
// placeholder is drawn in the forms' light grey unless a colour is given.
class SSTextField : public ui::TextField {
public:
    void initWithFrame(const ui::Rect& frame) override;

    ui::EdgeInsets textEdgeInsets() const { return textEdgeInsets_; }
    void setTextEdgeInsets(const ui::EdgeInsets& insets) { textEdgeInsets_ = insets; }
    ui::EdgeInsets clearButtonEdgeInsets() const { return clearButtonEdgeInsets_; }
    void setClearButtonEdgeInsets(const ui::EdgeInsets& insets) { clearButtonEdgeInsets_ = insets; }
    std::optional<ui::Color> placeholderTextColor() const { return placeholderTextColor_; }
    // Redraws an empty field that has a placeholder.
    void setPlaceholderTextColor(std::optional<ui::Color> color);

    // The toolkit's rectangle inset by `textEdgeInsets`.
    ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect editingRectForBounds(const ui::Rect& bounds) const override;
    // The toolkit's rectangle moved right by the right inset and down by the
    // top inset; the size stays.
    ui::Rect clearButtonRectForBounds(const ui::Rect& bounds) const override;

    // How the placeholder is drawn for a given rectangle.
    struct PlaceholderStyle {
        ui::Rect rect;          // where the text goes (top-left aligned)
        ui::Font font;
        ui::Color color;
        ui::TextAlignment alignment = ui::TextAlignment::Left;
        ui::LineBreakMode lineBreak = ui::LineBreakMode::WordWrap;
    };
    // With a placeholder colour: that colour, the field's font and alignment
    // in `rect`, truncated at the tail. Without: grey 0.8 in HelveticaNeue-Light
    // 15 in the fixed rectangle (0, 10, 200, 40) - (0, 0, 200, 40) before
    // system version 7 - whatever `rect`'s size; that rectangle is measured
    // from `rect`'s origin when drawn.
    PlaceholderStyle placeholderStyleForRect(const ui::Rect& rect) const;
    void drawPlaceholderInRect(ui::Canvas& canvas, const ui::Rect& rect) override;

    // The system version the fixed placeholder rectangle depends on: the
    // setting $ZELVO_SYSTEM_VERSION read as a number, 7.0 when unset.
    static double systemVersion();
    // Tests: answer this instead (nullopt: the setting again).
    static void setSystemVersionOverride(std::optional<double> version);

    std::string typeName() const override { return "SSTextField"; }

protected:
    SSTextField() = default;

private:
    ui::EdgeInsets textEdgeInsets_;
    ui::EdgeInsets clearButtonEdgeInsets_;
    std::optional<ui::Color> placeholderTextColor_;
};
