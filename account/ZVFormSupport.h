#pragma once

#include "platform/ui/Geometry.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class SSTextField;
namespace ui {
class Button;
struct Color;
class Control;
class Label;
class View;
} // namespace ui

// What the password-reset and sign-up forms share: their white header with a
// back glyph, a title and a blue action button, and the inset text field with
// a glyph on its left.
namespace zvform {

struct Header {
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> backButton;
    std::shared_ptr<ui::Button> actionButton;   // none without an action title
};

// Header (0, 0, 320, 60) from system 7 on, else (0, 0, 320, 40): the title
// centred in HelveticaNeue-Light `titleSize`, the back glyph "r" (label
// "Back") calling `onBack`, and, with an action title, the blue button
// (245, 22, 65, 35) (y 2 before system 7) calling `onAction`.
Header makeHeader(const std::string& title, double titleSize, std::function<void()> onBack,
                  const std::string& actionTitle = {}, std::function<void(ui::Control&)> onAction = {});

// The look every account form's field shares: white, a 1-point
// (238, 238, 238) border, HelveticaNeue-Light 15, the text inset 30 on the
// left, and on the left a view of `leftViewSize` holding the glyph in the
// icon font at `glyphSize` in `glyphFrame`.
std::shared_ptr<SSTextField> makeGlyphField(const ui::Rect& frame, const std::string& glyph,
                                            const ui::Size& leftViewSize, const ui::Rect& glyphFrame,
                                            double glyphSize, const ui::Color& glyphColor);

// A form field of the reset and sign-up forms: the shared look with a 20 x 40
// glyph view (the glyph at (15, `glyphY`)), the placeholder and the
// accessibility label.
std::shared_ptr<SSTextField> makeField(const ui::Rect& frame, const std::string& placeholder,
                                       const std::string& accessibilityLabel, const std::string& glyph,
                                       double glyphY);

// A blue button of the forms: white title, (76, 134, 181), paler while pressed.
std::shared_ptr<ui::Button> makeBlueButton(const ui::Rect& frame, const std::string& title, double fontSize,
                                           const std::string& fontName, double cornerRadius);

// Characters (code points) of UTF-8 text, as the forms count lengths.
std::size_t characterCount(const std::string& text);

} // namespace zvform
