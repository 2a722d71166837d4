/*
 * Builds the page shown after an accepted reset request: a white page with a "Success" header
 * whose back button pops, a three-line message, and a full-width blue button near the bottom of
 * the screen. That button resolves the sign-in stack through zvpage::pushStack with the stored
 * weak controller and pushes a new screen from signInFactory_, which the reset form passes on. All
 * handlers hold the page weakly, so a tap that arrives after the page is gone does nothing.
 */
#include "account/ZVResetPasswordSuccessViewController.h"

#include "account/ZVFormSupport.h"
#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "app/ZVRootViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

void ZVResetPasswordSuccessViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::white());
    root->setAccessibilityLabel("Reset Password Success Page");

    auto weakSelf = this->weakSelf<ZVResetPasswordSuccessViewController>();
    auto header = zvform::makeHeader("Success", 20, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->pop();
    });
    root->addSubview(header.view);

    auto message = ui::create<ui::Label>({0, 220, 320, 100});
    message->setTextAlignment(ui::TextAlignment::Center);
    message->setNumberOfLines(3);
    message->setText(kMessage);
    message->setFont(ui::Font::named("HelveticaNeue-Light", 21));
    message->setTextColor(ui::Color::black().withAlpha(0.7));
    message->setBackgroundColor(ui::Color::clear());
    root->addSubview(message);

    // The button is placed from the device's screen height so it stays 10 points above the bottom
    // edge. For sh 568, the frame is y 508 to 558.
    const double sh = ZVAppDelegate::getDevice()->screen_height();
    auto button = zvform::makeBlueButton({10, sh - 60, 300, 50}, "Go back to sign in", 18, "HelveticaNeue-Light", 4);
    button->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            self->goBackToSignInPage(sender);
    });
    root->addSubview(button);
    // Before system 7 the status bar style is left alone.
    if (zvpage::systemVersion() >= 7.0)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

std::shared_ptr<ALNavigationController> ZVResetPasswordSuccessViewController::loginNavigationController()
{
    // Resolves the container to push on or pop from, using the stored weak reference when it is
    // still alive.
    return zvpage::pushStack(*this, zvpage::Stack::SignIn, loginNavigationController_);
}

void ZVResetPasswordSuccessViewController::goBackToSignInPage(ui::Control& sender)
{
    // Restores the opaque button colour after the press.
    sender.setBackgroundColor(ui::Color::rgb255(77, 134, 178));
    auto navigation = loginNavigationController();
    // Without a container or a factory there is nothing to push, so the tap is logged and ignored.
    if (!navigation || !signInFactory_) {
        DIAG("No sign-in screen to go back to");
        return;
    }
    // The earlier screens stay below the new sign-in screen.
    navigation->pushViewController(signInFactory_(), true);
}

// A missing container makes the back button do nothing.
void ZVResetPasswordSuccessViewController::pop()
{
    if (auto navigation = loginNavigationController())
        navigation->popViewControllerAnimated(true);
}
