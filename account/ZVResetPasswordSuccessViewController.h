#pragma once

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

class ALNavigationController;
namespace ui {
class Control;
}

// The page after an accepted reset request: a message and "Go back to sign
// in", which pushes a new sign-in screen on the sign-in stack.
class ZVResetPasswordSuccessViewController : public ui::ViewController {
public:
    static constexpr const char* kMessage
        = "Check your emails for \n instructions,and return to the \n sign in screen when ready.";

    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    void viewDidLoad() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    void goBackToSignInPage(ui::Control& sender);
    void pop();

    void setLoginNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        loginNavigationController_ = std::move(navigationController);
    }
    void setSignInScreenFactory(ScreenFactory factory) { signInFactory_ = std::move(factory); }

protected:
    ZVResetPasswordSuccessViewController() = default;

private:
    std::shared_ptr<ALNavigationController> loginNavigationController();

    std::weak_ptr<ALNavigationController> loginNavigationController_;
    ScreenFactory signInFactory_;
};
