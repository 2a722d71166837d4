#pragma once

#include "app/ZVScreens.h"

#include <functional>
#include <memory>

class ALNavigationController;
namespace ui {
class Button;
class Control;
class Label;
class TextLayout;
} // namespace ui

// The welcome page, the root of the sign-in stack. It first shows only the
// launch image (its spinner runs beneath it); once
// `showLoginScreen` runs it offers "Sign In" and the legal line whose
// "Terms" and "Privacy Policy" open the static pages.
class LoginScreenController : public ZVWelcomeScreen {
public:
    // Tags of the page's controls.
    static constexpr int kSpinnerTag = 1001;
    static constexpr int kLaunchImageTag = 1005;
    static constexpr int kRegisterButtonTag = 2101;
    static constexpr int kSignInButtonTag = 2102;
    static constexpr int kTermsLinkTag = 10000;
    static constexpr int kPrivacyLinkTag = 10001;

    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override {}
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    // The ready state; once per page.
    void showLoginScreen() override;
    bool isShowingLoginScreen() const override { return ready_; }

    // --- actions ---
    // Pushes the sign-in screen made by the sign-in factory.
    void loginByEmail(ui::Control& sender);
    // Pushes the sign-up screen made by the sign-up factory.
    void signupUser(ui::Control& sender);
    // Pushes the terms (tag 10000) or privacy (tag 10001) page; other tags
    // do nothing.
    void functionNavigateTermsPrivacy(ui::Control& sender);
    void changeBackgroundColor(ui::Control& sender);

    // --- what the page pushes, and where ---
    // The stack the page pushes onto. Unset, the container holding the page.
    void setLoginNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        loginNavigationController_ = std::move(navigationController);
    }
    // Makes the sign-in screen. Without one, "Sign In" only logs.
    void setSignInScreenFactory(ScreenFactory factory) { signInFactory_ = std::move(factory); }
    // Makes the sign-up screen. With one, `showLoginScreen` also shows a
    // "Register" button above "Sign In"; without, there is no entry to it.
    void setSignUpScreenFactory(ScreenFactory factory) { signUpFactory_ = std::move(factory); }

    std::shared_ptr<ui::Label> legalLabel() const { return legalLabel_; }

    // The legal line's text and its two links.
    static constexpr const char* kLegalText = "By logging in, you agree to the Terms and Privacy Policy";

protected:
    LoginScreenController() = default;

private:
    std::shared_ptr<ALNavigationController> loginNavigationController();
    void push(std::shared_ptr<ui::ViewController> controller);
    std::shared_ptr<ui::Button> makeActionButton(const ui::Rect& frame, const std::string& title, int tag);
    // The legal line laid out as its label draws it.
    std::shared_ptr<ui::TextLayout> legalLayout() const;
    // Where a word of the legal line is drawn (`layout` from `legalLayout`),
    // in the page's coordinates.
    ui::Rect legalWordRect(const ui::TextLayout& layout, const std::string& word) const;

    std::weak_ptr<ALNavigationController> loginNavigationController_;
    ScreenFactory signInFactory_;
    ScreenFactory signUpFactory_;
    std::shared_ptr<ui::Label> legalLabel_;
    bool ready_ = false;
};
