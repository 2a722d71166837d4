/*
 * Builds the account screens and links them through factory functions rather than finished
 * screens: the sign-in screen gets the reset-form factory, the reset form gets the sign-in
 * factory, and registerAccountScreens stores lambdas for the welcome and settings screens in
 * ZVScreens::registered(). Each call builds new controllers, so the sign-in and reset screens can
 * lead to each other again and again without building anything ahead of time.
 */
#include "account/ZVAccountScreens.h"

#include "account/LoginByEmailViewController.h"
#include "account/LoginScreenController.h"
#include "account/ZVResetPasswordViewController.h"
#include "account/ZVSettingsViewController.h"
#include "account/ZVSignupViewController.h"
#include "app/ZVScreens.h"

std::shared_ptr<ui::ViewController> makeSignInScreen()
{
    auto signIn = ui::makeController<LoginByEmailViewController>();
    // Passed as a function pointer, so the reset form is built only when the link is tapped.
    signIn->setForgotPasswordScreenFactory(makeResetPasswordScreen);
    return signIn;
}

std::shared_ptr<ui::ViewController> makeResetPasswordScreen()
{
    auto reset = ui::makeController<ZVResetPasswordViewController>();
    // The success page's "Go back to sign in" opens a new sign-in screen.
    reset->setSignInScreenFactory(makeSignInScreen);
    return reset;
}

void registerAccountScreens()
{
    auto& screens = ZVScreens::registered();
    // The welcome lambda builds a new welcome controller with its sign-in and sign-up factories
    // every time the root container asks for one.
    screens.welcome = [] {
        auto welcome = ui::makeController<LoginScreenController>();
        welcome->setSignInScreenFactory(makeSignInScreen);
        welcome->setSignUpScreenFactory([] { return ui::makeController<ZVSignupViewController>(); });
        return welcome;
    };
    screens.settings = [] { return ui::makeController<ZVSettingsViewController>(); };
}
