#pragma once

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>

class ALNavigationController;
class Error;
class SSTextField;
namespace ui {
class Button;
class Control;
class View;
} // namespace ui

// The forgot-password form of the sign-in stack: one e-mail field, checked
// here, then sent to the API client under the window's "Sending..." overlay.
// The accepted request posts "ZVShowResetPwdSuccessPage"; the form that sent
// it pushes the success page.
class ZVResetPasswordViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    static constexpr const char* kInvalidEmailTitle = "Invalid Email";
    static constexpr const char* kInvalidEmailMessage = "Please enter a valid email address";
    static constexpr const char* kInstruction
        = "We will send you a link to reset your \npassword if you enter your email below.";

    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    // Observes "ZVShowResetPwdSuccessPage" for as long as the form exists.
    void init() override;
    void viewDidLoad() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    // --- actions ---
    // The Send button: the local check, then the request.
    void resetPassword(ui::Control& sender);
    // Pushes the success page, when this form's request was the one accepted.
    void showResetPasswordSuccesssPage();
    void pop();
    // Return only hides the keyboard; it never sends.
    bool textFieldShouldReturn(ui::TextField& field) override;

    // The e-mail check of the form: not empty and an address.
    static bool isAcceptableEmail(const std::string& text);

    // The sign-in stack. Unset, the root container's, else the container
    // holding the form.
    void setLoginNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        loginNavigationController_ = std::move(navigationController);
    }
    // What the success page's "Go back to sign in" opens.
    void setSignInScreenFactory(ScreenFactory factory) { signInFactory_ = std::move(factory); }

    std::shared_ptr<SSTextField> txtEmailAddress;
    std::shared_ptr<ui::Button> btnSend;

protected:
    ZVResetPasswordViewController() = default;

private:
    std::shared_ptr<ALNavigationController> loginNavigationController();

    std::weak_ptr<ALNavigationController> loginNavigationController_;
    ScreenFactory signInFactory_;
    // A request of this form is under way or was accepted and its page not
    // yet shown: only then does the notification concern this form.
    bool awaitingSuccess_ = false;
};
