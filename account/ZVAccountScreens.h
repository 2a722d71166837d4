#pragma once

#include <memory>

namespace ui {
class ViewController;
}

// Registers the account screens the root container starts its stacks with:
// the welcome page (with its sign-in, password-reset and sign-up screens)
// and the settings screen.
void registerAccountScreens();

// A sign-in screen whose "Forgot your password?" opens the reset form.
std::shared_ptr<ui::ViewController> makeSignInScreen();
// A password-reset form whose success page leads to a new sign-in screen.
std::shared_ptr<ui::ViewController> makeResetPasswordScreen();
