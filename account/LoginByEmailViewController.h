#pragma once

#include "platform/services/MailComposer.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ALNavigationController;
class Error;
class SSTextField;
namespace ui {
class Button;
struct Color;
class Control;
class Image;
class Label;
class View;
} // namespace ui

// The e-mail sign-in form: checks the two fields, signs in through the API
// client under the window's "Authenticating.." overlay and, on success,
// posts "ZVShowHomeScreen" for the root container to switch stacks. It also
// leads to the password-reset form and offers a help mail to support.
class LoginByEmailViewController : public ui::ViewController {
public:
    static constexpr int kEmailFieldTag = 1011;
    static constexpr int kPasswordFieldTag = 1012;

    static constexpr const char* kRequiredTitle = "Required Fields";
    static constexpr const char* kRequiredMessage = "Please fill in all required fields.";
    static constexpr const char* kInvalidEmailTitle = "Invalid Email";
    static constexpr const char* kInvalidEmailMessage =
        "The format of the email used does not appear to be a valid email address,please try again.";
    static constexpr const char* kHelpSubject = "Need Help Signing In";
    static constexpr const char* kHelpBody = "I need help signing in.";

    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    // --- actions ---
    void pop();
    void login(ui::Control& sender);
    void changeBackgroundColor(ui::Control& sender);
    // Return in a field: on to the field tagged one higher, else the
    // keyboard goes away. Never signs in.
    void textFieldFinished(ui::Control& sender);
    void showForgotPassword();
    void showNeedHelp();
    // The composer is done; no alert follows whatever the result.
    void mailComposeControllerDidFinish(services::MailComposer::Result result,
                                        const std::optional<std::string>& error);

    static std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);

    // --- where the screen pushes, and what ---
    // The sign-in stack. Unset, the container holding the screen.
    void setLoginNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        loginNavigationController_ = std::move(navigationController);
    }
    // Makes the password-reset form. Without one, "Forgot your password?"
    // only logs.
    void setForgotPasswordScreenFactory(ScreenFactory factory) { forgotPasswordFactory_ = std::move(factory); }

    // The help mail's recipient: the configuration's "support_email".
    static std::string supportEmailAddress();

    // --- views ---
    std::shared_ptr<ui::View> vwHeader;
    std::shared_ptr<ui::Label> lblTitle;
    std::shared_ptr<ui::Button> btnBack;
    std::shared_ptr<SSTextField> txtEmailAddress;
    std::shared_ptr<SSTextField> txtPassword;
    std::shared_ptr<ui::Button> btnLogin;
    std::shared_ptr<ui::Button> forgotPassword;
    std::shared_ptr<ui::Button> needHelp;

protected:
    LoginByEmailViewController() = default;

private:
    std::shared_ptr<ALNavigationController> loginNavigationController();
    std::shared_ptr<SSTextField> makeField(const ui::Rect& frame, const std::string& label, int tag,
                                           const std::string& glyph, double glyphViewHeight);
    std::shared_ptr<ui::Button> makeGreyButton(const ui::Rect& frame, const std::string& title);
    // A themed alert with one "OK" that only dismisses it.
    void showAlert(const std::string& title, const std::string& message, bool labelButtons);
    void signInFailed(const std::shared_ptr<Error>& error);

    std::weak_ptr<ALNavigationController> loginNavigationController_;
    ScreenFactory forgotPasswordFactory_;
    std::shared_ptr<ui::View> overlay_;
};
