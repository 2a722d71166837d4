/*
 * Builds and animates the drop-down menu: a clipped panel of rows that grows from the top over a
 * black, tap-to-close backdrop. `toggle` makes the controller once, adds its view to the host,
 * sets `releasesEnabled_` and calls `setup`, then alternates between `showMenu` and `dismiss`.
 * `setup` builds the backdrop, the panel and its rows, and `menuFromName` wires each row's button
 * to a member action through a weak pointer. `menuShowing_` is the shared state: it flips as soon
 * as a call starts, and the animation completions read it to tell whether a newer open or close
 * has begun.
 */
#include "app/ZVMenuViewController.h"

#include "app/Device.h"
#include "app/NotificationCenterMainThread.h"
#include "app/SSTextField.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace {

// The panel, its rows, the lines and the buttons are all this wide.
constexpr double kMenuWidth = 320;
constexpr double kRowHeight = 50;

ui::Color panelColor() { return ui::Color::rgb255(79, 88, 87); }
ui::Color lineColor() { return ui::Color::rgb255(103, 113, 112); }
ui::Color pressedColor() { return ui::Color::rgb255(146, 149, 149); }
ui::Color closeGlyphColor() { return ui::Color::rgb255(130, 134, 136); }

// Both status-bar changes and the 20-point top inset apply only when the system version is 7.0 or
// later.
bool isSystemVersion7OrLater() { return SSTextField::systemVersion() >= 7.0; }

// Recolours only the row's direct label subviews; a missing row does nothing.
void setLabelsColor(const std::shared_ptr<ui::View>& row, const ui::Color& color)
{
    if (!row)
        return;
    for (const auto& subview : row->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(subview))
            label->setTextColor(color);
}

} // namespace

void ZVMenuViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    releasesEnabled_ = true;
}

void ZVMenuViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (isSystemVersion7OrLater())
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void ZVMenuViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    if (isSystemVersion7OrLater())
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

void ZVMenuViewController::toggle(std::shared_ptr<ZVMenuViewController>& menu, ui::View& host, bool releasesEnabled)
{
    if (!menu) {
        menu = ui::makeController<ZVMenuViewController>();
        // Height comes from the device's screen height, e.g. 568 gives a frame of (0, 0, 320,
        // 568).
        menu->view()->setFrame({0, 0, 320, static_cast<double>(ZVAppDelegate::getDevice()->screen_height())});
        host.addSubview(menu->view());
        menu->setReleasesEnabled(releasesEnabled);
        menu->setup();
    }
    if (menu->menuShowing()) {
        menu->dismiss();
    } else {
        // The close animation removes the view from its superview, so it is added again here; this
        // also brings it back above the host's other subviews.
        host.addSubview(menu->view());   // back on top
        menu->showMenu();
    }
}

void ZVMenuViewController::setup()
{
    auto root = view();
    const double screenHeight = ZVAppDelegate::getDevice()->screen_height();
    const bool modern = isSystemVersion7OrLater();
    // Rows start below a 20-point band on 7.0 and later: y = 20, 70 and 120, against 0, 50 and 100
    // before 7.0.
    const double top = modern ? 20 : 0;

    // The backdrop is 20 points taller than the screen and stays hidden until `showBackdrop`
    // reveals it.
    vwOverlay_ = ui::create<ui::View>({0, 0, kMenuWidth, screenHeight + 20});
    vwOverlay_->setBackgroundColor(ui::Color::black());
    vwOverlay_->setHidden(true);
    auto weakSelf = this->weakSelf<ZVMenuViewController>();
    vwOverlay_->addGestureRecognizer(ui::TapGestureRecognizer::create([weakSelf](ui::TapGestureRecognizer&) {
        if (auto self = weakSelf.lock())
            self->dismiss();
    }));
    root->addSubview(vwOverlay_);

    // The panel starts 1 point high and clips its subviews, so the rows stay unseen until
    // `showMenu` grows it to `kOpenHeight`.
    vwContainer_ = ui::create<ui::View>({0, 0, kMenuWidth, 1});
    vwContainer_->setBackgroundColor(panelColor());
    vwContainer_->setOpaque(true);
    vwContainer_->setClipsToBounds(true);
    root->addSubview(vwContainer_);

    // Turns a member function pointer into a closure that holds only a weak pointer, so the rows'
    // buttons do not keep the controller alive.
    auto action = [weakSelf](void (ZVMenuViewController::*method)()) {
        return [weakSelf, method] {
            if (auto self = weakSelf.lock())
                ((*self).*method)();
        };
    };
    // The row of the owning screen is passed as `disabled`: Releases when `releasesEnabled_` is
    // true, otherwise Settings.
    auto releases = menuFromName("Releases", "u", releasesEnabled_, action(&ZVMenuViewController::showReleasesSelected));
    releases->setFrame({0, top, kMenuWidth, kRowHeight});
    auto settings = menuFromName("Settings", "j", !releasesEnabled_, action(&ZVMenuViewController::showSettingsSelected));
    settings->setFrame({0, top + kRowHeight, kMenuWidth, kRowHeight});
    // With no name, the close row gets no tag and no name label, and its glyph sits near the
    // middle in a grey colour.
    auto close = menuFromName(std::nullopt, "U", false, action(&ZVMenuViewController::dismiss));
    close->setFrame({0, top + 2 * kRowHeight, kMenuWidth, kRowHeight});
    for (const auto& row : {releases, settings, close})
        vwContainer_->addSubview(row);

    // Separator lines run at the boundaries between the rows; on 7.0 and later a third line marks
    // the bottom of the 20-point band.
    std::vector<ui::Rect> lines{{0, top + kRowHeight, kMenuWidth, 1}, {0, top + 2 * kRowHeight, kMenuWidth, 1}};
    if (modern)
        lines.push_back({0, 20, kMenuWidth, 1});
    for (const auto& frame : lines) {
        auto line = ui::create<ui::View>(frame);
        line->setBackgroundColor(lineColor());
        vwContainer_->addSubview(line);
    }
}

std::shared_ptr<ui::View> ZVMenuViewController::menuFromName(const std::optional<std::string>& name,
                                                             const std::string& glyph, bool /*disabled*/,
                                                             std::function<void()> action)
{
    auto row = ui::create<ui::View>({0, 0, kMenuWidth, kRowHeight});
    row->setUserInteractionEnabled(true);
    // These tags are how `setPressSate` and `resetButtonColorToWhite` find a row again through
    // `viewWithTag`.
    if (name)
        row->setTag(*name == "Settings" ? kSettingsRowTag : kOtherRowTag);

    if (name) {
        auto nameLabel = ui::create<ui::Label>({56, 10, 180, 30});
        nameLabel->setText(*name);
        nameLabel->setFont(ui::Font::named("HelveticaNeue-Light", 21));
        nameLabel->setTextColor(ui::Color::white());
        nameLabel->setBackgroundColor(ui::Color::clear());
        row->addSubview(nameLabel);
    }

    auto glyphLabel = ui::create<ui::Label>(name ? ui::Rect{18, 12, 30, 30} : ui::Rect{150, 12, 25, 25});
    glyphLabel->setText(glyph);
    glyphLabel->setFont(ui::Font::named("Zelvo", 25));
    glyphLabel->setTextColor(name ? ui::Color::white() : closeGlyphColor());
    glyphLabel->setBackgroundColor(ui::Color::clear());
    row->addSubview(glyphLabel);

    // The button is 46 points high, so it covers the labels but not the bottom 4 points of the
    // 50-point row.
    auto button = ui::Button::create(ui::ButtonType::Custom, {0, 0, kMenuWidth, 46});
    button->setBackgroundColor(ui::Color::clear());
    // The button copies the row's tag so that a touch can lead back to its row.
    button->setTag(row->tag());
    // The button shows nothing itself: name it for the driver and screen readers.
    button->setAccessibilityLabel(name ? *name : std::string("Close"));
    button->addTarget(ui::ControlEvent::TouchUpInside, [action = std::move(action)](ui::Control&) {
        if (action)
            action();
    });
    auto weakSelf = this->weakSelf<ZVMenuViewController>();
    // Every touch event, the final touch-up included, greys the row; only the next `showMenu`
    // turns it white again.
    button->addTarget(ui::ControlEvent::AllTouchEvents, [weakSelf](ui::Control& sender) {
        auto self = weakSelf.lock();
        if (auto* pressed = dynamic_cast<ui::Button*>(&sender); self && pressed)
            self->setPressSate(*pressed);
    });
    row->addSubview(button);
    return row;
}

void ZVMenuViewController::setPressSate(const ui::Button& button)
{
    setLabelsColor(view()->viewWithTag(button.tag()), pressedColor());
}

void ZVMenuViewController::resetButtonColorToWhite()
{
    setLabelsColor(view()->viewWithTag(kOtherRowTag), ui::Color::white());
    setLabelsColor(view()->viewWithTag(kSettingsRowTag), ui::Color::white());
}

void ZVMenuViewController::showMenu()
{
    // Clears a row left grey by the press that closed the menu last time.
    resetButtonColorToWhite();
    menuShowing_ = true;
    // Before `setup` there is no panel to animate, yet the menu still counts as showing.
    if (!vwContainer_)
        return;
    auto weakSelf = this->weakSelf<ZVMenuViewController>();
    ui::AnimationOptions linear;
    linear.curveLinear = true;
    ui::View::animate(
        kOpenDuration, 0, linear, [this] { vwContainer_->setFrame({0, 0, kMenuWidth, kOpenHeight}); },
        [weakSelf](bool) {
            // A close that started meanwhile keeps the backdrop away.
            if (auto self = weakSelf.lock(); self && self->menuShowing_)
                self->showBackdrop();
        });
}

void ZVMenuViewController::showBackdrop()
{
    // The backdrop starts at 0.3, becomes visible and fades to 0.4 within the animation block.
    vwOverlay_->setAlpha(0.3);
    ui::AnimationOptions linear;
    linear.curveLinear = true;
    ui::View::animate(kBackdropDuration, 0, linear, [this] {
        vwOverlay_->setHidden(false);
        vwOverlay_->setAlpha(0.4);
    });
}

void ZVMenuViewController::dismiss()
{
    if (vwContainer_) {
        auto weakSelf = this->weakSelf<ZVMenuViewController>();
        ui::AnimationOptions linear;
        linear.curveLinear = true;
        ui::View::animate(
            kCloseDuration, 0, linear, [this] { vwContainer_->setFrame({0, 0, kMenuWidth, 0}); },
            [weakSelf](bool) {
                // Opened again before the close ended: the menu stays.
                auto self = weakSelf.lock();
                // A `showMenu` that runs during the 0.3 s close sets `menuShowing_` again, so this
                // completion leaves the view in place.
                if (!self || self->menuShowing_)
                    return;
                self->view()->removeFromSuperview();
                self->vwOverlay_->setHidden(true);
            });
    }
    // The flag changes before the animation ends, so a `toggle` during the close calls `showMenu`
    // rather than `dismiss`.
    menuShowing_ = false;
}

void ZVMenuViewController::showReleasesSelected()
{
    // The root container's screen change is posted before the menu starts to close.
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowHomeScreen, nullptr);
    dismiss();
}

void ZVMenuViewController::showSettingsSelected()
{
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowSettingsScreen, nullptr);
    dismiss();
}
