/*
 * Builds the pieces shared by the account, settings and help pages, and finds the navigation stack
 * a page should push onto. Each maker returns fresh views with their callbacks already wired. Tap
 * and back callbacks are held as captured std::function objects, and each is checked for emptiness
 * before it is called. Stack lookup tries three places in turn: the caller's preferred stack, then
 * the root container reached through the app delegate, then a walk up the page's own view tree.
 */
#include "app/ZVPageSupport.h"

#include "app/ALNavigationController.h"
#include "app/SSTextField.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <cmath>
#include <limits>

namespace zvpage {

ui::Color pageBackgroundColor() { return ui::Color::rgb255(247, 247, 247); }

ui::Color actionBlue() { return ui::Color::rgb255(76, 134, 181); }

double systemVersion() { return SSTextField::systemVersion(); }

std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color)
{
    // The rect {0, 0, 1, 1} gives the one-point image of a single colour.
    return ZVUtility::imageFromColor(color, {0, 0, 1, 1});
}

std::shared_ptr<ALNavigationController> rootStack(Stack which)
{
    // Either the delegate or its root container may be missing, and both cases give nullptr rather
    // than failing.
    auto delegate = ZVAppDelegate::current();
    auto root = delegate ? delegate->viewController() : nullptr;
    if (!root)
        return nullptr;
    return which == Stack::SignIn ? root->loginNavController() : root->currentNavigationController();
}

std::shared_ptr<ALNavigationController> pushStack(ui::ViewController& page, Stack which,
                                                  const std::weak_ptr<ALNavigationController>& preferred)
{
    // A preferred stack that is still alive wins. An expired or empty one falls through to the
    // root container, then to the enclosing container, which is itself nullptr when the page's
    // view is not loaded.
    if (auto navigation = preferred.lock())
        return navigation;
    if (auto navigation = rootStack(which))
        return navigation;
    return enclosingNavigationController(page);
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                     const ui::Color& color)
{
    auto label = ui::create<ui::Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

std::shared_ptr<ui::Label> makeTappableLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                             const ui::Color& color, int tag, std::function<void(int tag)> onTap)
{
    auto label = makeLabel(frame, text, font, color);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTag(tag);
    label->setUserInteractionEnabled(true);
    // The tag is read from the recognizer's view at tap time, so a later setTag changes what onTap
    // receives. A tap with no view, or with an empty onTap, does nothing.
    auto tap = ui::TapGestureRecognizer::create([onTap = std::move(onTap)](ui::TapGestureRecognizer& recognizer) {
        if (onTap && recognizer.view())
            onTap(recognizer.view()->tag());
    });
    tap->setNumberOfTapsRequired(1);
    label->addGestureRecognizer(tap);
    return label;
}

std::shared_ptr<ui::Button> makeBackButton(const ui::Rect& frame, const ui::Color& color, std::function<void()> onBack,
                                           const ui::EdgeInsets& contentInsets)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, frame);
    button->setBackgroundColor(ui::Color::clear());
    button->setTitle("r");
    button->titleLabel()->setFont(ui::Font::named("Zelvo", 18));
    button->setTitleColor(color, ui::ControlState::Normal);
    button->setTitleColor(color, ui::ControlState::Selected);
    // The pressed state uses the same colour at 60% alpha, so the glyph looks paler only while
    // touched.
    button->setTitleColor(color.withAlpha(0.6), ui::ControlState::Highlighted);
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    button->setContentEdgeInsets(contentInsets);
    button->setAccessibilityLabel("Back");
    button->addTarget(ui::ControlEvent::TouchUpInside, [onBack = std::move(onBack)](ui::Control&) {
        if (onBack)
            onBack();
    });
    return button;
}

void spin(ui::View& view)
{
    ui::LayerAnimation turn;
    turn.property = ui::LayerAnimation::Property::Rotation;
    turn.from = 0;
    // The rotation runs from 0 to 2π radians, one full turn every 0.7 s. It repeats without end
    // because repeatCount is infinity.
    turn.to = static_cast<float>(2 * M_PI);
    turn.duration = 0.7;
    turn.repeatCount = std::numeric_limits<double>::infinity();
    view.layer().addAnimation("360", turn);
}

std::shared_ptr<ALNavigationController> enclosingNavigationController(ui::ViewController& controller)
{
    // An unloaded view has no superviews to search, so the page is reported as being in no
    // container.
    if (!controller.isViewLoaded())
        return nullptr;
    // The walk starts at the superview, so the controller's own view never matches. The first
    // ancestor owned by an ALNavigationController wins.
    for (auto view = controller.view()->superview(); view; view = view->superview()) {
        if (auto owner = std::dynamic_pointer_cast<ALNavigationController>(view->owningViewController()))
            return owner;
    }
    return nullptr;
}

Header makeHeader(const std::string& title, std::function<void()> onBack)
{
    // On 7.0 and above the back button sits 8 points lower (y 10 instead of 2) and the title is a
    // 20-point row at y 25. Below 7.0 the title fills the header's full 55-point height.
    const bool modern = systemVersion() >= 7.0;
    Header header;
    header.view = ui::create<ui::View>({0, 0, 320, 55});
    header.view->setBackgroundColor(ui::Color::white());

    header.backButton = makeBackButton(modern ? ui::Rect{0, 10, 70, 54} : ui::Rect{0, 2, 70, 44},
                                       ui::Color::rgb255(95, 95, 102), std::move(onBack));
    header.view->addSubview(header.backButton);

    header.titleLabel = ui::create<ui::Label>(modern ? ui::Rect{130, 25, 180, 20} : ui::Rect{128, 0, 180, 55});
    header.titleLabel->setTextAlignment(ui::TextAlignment::Left);
    header.titleLabel->setFont(ui::Font::named("HelveticaNeue-Light", 16));
    header.titleLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    header.titleLabel->setBackgroundColor(ui::Color::clear());
    header.titleLabel->setText(title);
    header.view->addSubview(header.titleLabel);

    // At y 55 with height 1 the line covers 55 to 56, the first point under the header's bounds.
    header.line = ui::create<ui::View>({0, 55, 320, 1});
    header.line->setBackgroundColor(ui::Color::rgb255(235, 235, 235));
    return header;
}

} // namespace zvpage
