#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <string>

class ALNavigationController;
namespace ui {
class Button;
struct Font;
class Image;
class Label;
class View;
class ViewController;
} // namespace ui

// What the account, settings and help pages share: their colours, the white
// header with a back glyph and a title, one-colour button images, and the
// navigation container a page lives in.
namespace zvpage {

// (247, 247, 247): the background of the account and settings pages.
ui::Color pageBackgroundColor();
// (76, 134, 181): the blue of action buttons.
ui::Color actionBlue();

// The system version the two sets of frames depend on (below 7.0 the header
// items sit higher). Reads the same setting as the text fields.
double systemVersion();

// A 1 x 1 point image of one colour, for button state backgrounds.
std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);

// The navigation container whose content holds the controller's view: found
// by walking up from the view to the root view of an ALNavigationController.
// Nothing when the view is not loaded or not in a container.
std::shared_ptr<ALNavigationController> enclosingNavigationController(ui::ViewController& controller);

// The root container's sign-in stack or the stack on screen now; nothing
// before the app has a root container.
enum class Stack { SignIn, Current };
std::shared_ptr<ALNavigationController> rootStack(Stack which);
// The stack a page pushes onto: `preferred` while it lives, else the root
// container's stack of that kind, else the stack holding the page.
std::shared_ptr<ALNavigationController> pushStack(ui::ViewController& page, Stack which,
                                                  const std::weak_ptr<ALNavigationController>& preferred);

// A label with a clear background.
std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                     const ui::Color& color);
// A centred label that takes taps (the screens' tabs and filters): a tap
// calls `onTap` with the label's tag.
std::shared_ptr<ui::Label> makeTappableLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                             const ui::Color& color, int tag, std::function<void(int tag)> onTap);
// The back button of the pages' headers: the glyph "r" (icon font 18) in
// `color` (paler while pressed), left-aligned inside `contentInsets`, a clear
// background, the accessibility label "Back"; a tap calls `onBack`.
std::shared_ptr<ui::Button> makeBackButton(const ui::Rect& frame, const ui::Color& color, std::function<void()> onBack,
                                           const ui::EdgeInsets& contentInsets = {0, 15, 0, 0});
// Turns the view endlessly, as every spinner does (key "360", 0.7 s a turn).
void spin(ui::View& view);

// The white header (0, 0, 320, 55) of the static and about pages: the back
// button with the glyph "r" (accessibility label "Back") whose tap calls
// `onBack`, the title label, and the 1-point line along its bottom edge,
// which lies just below the header's own bounds at y 55.
struct Header {
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::Button> backButton;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::View> line;
};
// The line is made but not added: the pages add it once their content is in.
Header makeHeader(const std::string& title, std::function<void()> onBack);

} // namespace zvpage
