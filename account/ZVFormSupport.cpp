/*
 * Builds the pieces shared by the password-reset and sign-up forms: a header view holding a
 * centred title, a back button and an optional blue action button, glyph-led text fields, blue
 * buttons, and a UTF-8 character counter. Layouts switch on zvpage::systemVersion(): from 7.0 on,
 * the header is 20 points taller and its contents sit 20 points lower (title y 29 instead of 9).
 * The header's action button dims itself on TouchDown but never restores its own colour; the
 * form's handler does that. The resetPassword handler, for example, sets actionBlue again.
 */
#include "account/ZVFormSupport.h"

#include "app/SSTextField.h"
#include "app/ZVPageSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace zvform {

namespace {
const ui::Color kTitleColor = ui::Color::rgb255(95, 96, 102);
const ui::Color kBackColor = ui::Color::rgb255(102, 102, 102);
const ui::Color kPressedBlue = ui::Color::rgb255(77, 134, 178, 0.6);
} // namespace

Header makeHeader(const std::string& title, double titleSize, std::function<void()> onBack,
                  const std::string& actionTitle, std::function<void(ui::Control&)> onAction)
{
    // Read once, so every frame in the header uses the same layout choice.
    const bool modern = zvpage::systemVersion() >= 7.0;
    Header header;
    header.view = ui::create<ui::View>(modern ? ui::Rect{0, 0, 320, 60} : ui::Rect{0, 0, 320, 40});
    header.view->setBackgroundColor(ui::Color::white());

    header.titleLabel = ui::create<ui::Label>(modern ? ui::Rect{0, 29, 320, 25} : ui::Rect{0, 9, 320, 25});
    header.titleLabel->setText(title);
    header.titleLabel->setTextAlignment(ui::TextAlignment::Center);
    header.titleLabel->setFont(ui::Font::named("HelveticaNeue-Light", titleSize));
    header.titleLabel->setTextColor(kTitleColor);
    header.titleLabel->setBackgroundColor(ui::Color::clear());
    header.view->addSubview(header.titleLabel);

    header.backButton = zvpage::makeBackButton(modern ? ui::Rect{0, 10, 70, 54} : ui::Rect{0, 0, 70, 44}, kBackColor,
                                               std::move(onBack));
    header.view->addSubview(header.backButton);

    // An empty actionTitle leaves header.actionButton null, so callers that take it (such as
    // btnSend) must handle nullptr.
    if (!actionTitle.empty()) {
        header.actionButton = makeBlueButton(modern ? ui::Rect{245, 22, 65, 35} : ui::Rect{245, 2, 65, 35},
                                             actionTitle, 14, "HelveticaNeue", 2);
        // Dims the button while the finger is down. The TouchUpInside handler is expected to reset
        // the background, since nothing here does.
        header.actionButton->addTarget(ui::ControlEvent::TouchDown, [](ui::Control& sender) {
            sender.setBackgroundColor(zvpage::actionBlue().withAlpha(0.6));
        });
        // onAction is moved into the handler, and an empty std::function is checked so that a
        // button made without a callback does nothing on tap.
        header.actionButton->addTarget(ui::ControlEvent::TouchUpInside,
                                       [onAction = std::move(onAction)](ui::Control& sender) {
                                           if (onAction)
                                               onAction(sender);
                                       });
        header.view->addSubview(header.actionButton);
    }
    return header;
}

std::shared_ptr<SSTextField> makeGlyphField(const ui::Rect& frame, const std::string& glyph,
                                            const ui::Size& leftViewSize, const ui::Rect& glyphFrame,
                                            double glyphSize, const ui::Color& glyphColor)
{
    auto field = ui::create<SSTextField>(frame);
    field->setBackgroundColor(ui::Color::white());
    field->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    field->setFont(ui::Font::named("HelveticaNeue-Light", 15));
    // The 30-point left inset keeps typed text clear of the glyph view set below.
    field->setTextEdgeInsets({0, 30, 0, 0});
    field->layer().borderWidth = 1;
    field->layer().borderColor = ui::Color::rgb255(238, 238, 238);
    field->layer().cornerRadius = 0;

    auto leftView = ui::create<ui::View>({0, 0, leftViewSize.width, leftViewSize.height});
    auto glyphLabel = ui::create<ui::Label>(glyphFrame);
    glyphLabel->setText(glyph);
    glyphLabel->setFont(ui::Font::named("Zelvo", glyphSize));
    glyphLabel->setTextColor(glyphColor);
    glyphLabel->setBackgroundColor(ui::Color::clear());
    leftView->addSubview(glyphLabel);
    field->setLeftView(leftView);
    // Always, so the glyph also shows while the field is empty or not being edited.
    field->setLeftViewMode(ui::TextFieldViewMode::Always);
    return field;
}

std::shared_ptr<SSTextField> makeField(const ui::Rect& frame, const std::string& placeholder,
                                       const std::string& accessibilityLabel, const std::string& glyph, double glyphY)
{
    // Fixed choices for every form field: a 20 x 40 left view, a 20 x 22 glyph box at x 15, glyph
    // size 20, and the title colour. Only the glyph's y offset varies per field. The reset form
    // passes 11, for example.
    auto field = makeGlyphField(frame, glyph, {20, 40}, {15, glyphY, 20, 22}, 20, kTitleColor);
    field->setPlaceholder(placeholder);
    field->setAccessibilityLabel(accessibilityLabel);
    return field;
}

std::shared_ptr<ui::Button> makeBlueButton(const ui::Rect& frame, const std::string& title, double fontSize,
                                           const std::string& fontName, double cornerRadius)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, frame);
    button->setTitle(title, ui::ControlState::Normal);
    button->setTitle(title, ui::ControlState::Highlighted);
    button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
    button->setTitleColor(ui::Color::white(), ui::ControlState::Highlighted);
    button->titleLabel()->setFont(ui::Font::named(fontName, fontSize));
    button->layer().cornerRadius = cornerRadius;
    // Three state backgrounds: kPressedBlue (alpha 0.6) while highlighted, actionBlue normally,
    // and opaque (77, 134, 178) when selected. They are image backgrounds, so they sit separately
    // from any plain background colour that touch handlers set.
    button->setBackgroundImage(zvpage::imageWithColor(kPressedBlue), ui::ControlState::Highlighted);
    button->setBackgroundImage(zvpage::imageWithColor(zvpage::actionBlue()), ui::ControlState::Normal);
    button->setBackgroundImage(zvpage::imageWithColor(ui::Color::rgb255(77, 134, 178)), ui::ControlState::Selected);
    // Clipping lets cornerRadius also round the image backgrounds.
    button->setClipsToBounds(true);
    return button;
}

// Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx). For
// "aé" (0x61, 0xC3, 0xA9), 0x61 and 0xC3 count and 0xA9 does not, so the result is 2 and not 3.
// For malformed input, stray continuation bytes are skipped and truncated lead bytes still count
// one each. Empty text gives 0.
std::size_t characterCount(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace zvform
