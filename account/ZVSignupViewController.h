#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ALNavigationController;
class Error;
class SSTextField;
namespace ui {
class Button;
class Control;
class View;
} // namespace ui

// The registration form of the sign-in stack: name, e-mail, password and the
// usage option ("I'll use Zelvo Pro as:", chosen on a picker that slides up
// instead of a keyboard), with a bar of previous / next / Done over the
// keyboard or picker. Checked here, then sent to the API client under the
// window's "Signing up.." overlay; on success the user is signed in and
// "ZVShowHomeScreen" brings the releases.
class ZVSignupViewController : public ui::ViewController,
                               public ui::TextFieldDelegate,
                               public ui::PickerViewDataSource,
                               public ui::PickerViewDelegate {
public:
    static constexpr int kNameTag = 1000;
    static constexpr int kEmailTag = 1001;
    static constexpr int kPasswordTag = 1002;
    static constexpr int kOptionTag = 1003;
    // Tags of the bar's buttons.
    static constexpr int kPreviousTag = 0;
    static constexpr int kNextTag = 1;
    static constexpr int kDoneTag = 2;
    static constexpr double kPickerHeight = 220;
    static constexpr double kBarHeight = 50;

    static constexpr const char* kRequiredTitle = "Required Fields";
    static constexpr const char* kRequiredMessage = "Please fill in all required fields.";
    static constexpr const char* kInvalidEmailMessage
        = "The format of the email used does not appear to be a valid email address,please try again.";
    static constexpr const char* kShortPasswordMessage = "Password should be atleast 6 characters.";
    static constexpr const char* kNoOptionMessage = "Please choose an option for I'll use Zelvo Pro as:";
    static constexpr const char* kOptionPlaceholder = "I'll use Zelvo Pro as:";

    // The picker's rows: a blank row, then the three uses.
    static const std::vector<std::string>& orvelOptions();

    // What the form refuses before anything is sent: the message of the
    // first failed check, in the form's order (e-mail present, e-mail an
    // address, name present, at least 6 characters of password, an option
    // other than the blank row); nothing when all pass. `option` counts as
    // `orvelSelectedOption` does.
    static std::optional<std::string> validationMessage(const std::string& name, const std::string& email,
                                                        const std::string& password, int option);
    // The message of a refused registration: the answer's "user_msg" when it
    // is text, else none. Without any answer, the reason the client gave
    // with a title (the transport's, "The network connection was lost.").
    static std::optional<std::string> failureMessage(const std::optional<foundation::Dictionary>& answer,
                                                     const Error* error = nullptr);

    void viewDidLoad() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    // --- actions ---
    void signupUser(ui::Control& sender);
    void changeRow(ui::Control& sender);
    void showOrvelPicker();
    void hideOrvelPicker();
    // Where the picker's bottom edge rests while it is up: the usable height
    // below the status bar (`screen_height`).
    static double pickerBottom();
    // Where the picker's top edge rests while it is up: `pickerBottom` less
    // its height, lowered so that the usage field stays in sight above it.
    double pickerTop();
    // Places the bar over the picker or over the keyboard.
    void resetAccessoryViewFrame();
    void pop();

    // --- fields ---
    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    // --- picker ---
    int numberOfRowsInComponent(ui::PickerView&, int) override { return static_cast<int>(orvelOptions().size()); }
    std::optional<std::string> titleForRow(ui::PickerView&, int row, int) override;
    void didSelectRow(ui::PickerView&, int row, int) override;

    // The sign-in stack. Unset, the root container's, else the container
    // holding the form.
    void setLoginNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        loginNavigationController_ = std::move(navigationController);
    }

    int orvelSelectedOption() const { return orvelSelectedOption_; }
    bool orvelPickerShowing() const { return orvelPickerShowing_; }
    int currentEditingTextField() const { return currentEditingTextField_; }

    std::shared_ptr<SSTextField> txtFirstName;
    std::shared_ptr<SSTextField> txtEmailAddress;
    std::shared_ptr<SSTextField> txtPassword;
    std::shared_ptr<SSTextField> txtOrvel;
    std::shared_ptr<ui::PickerView> orvelPicker;
    std::shared_ptr<ui::View> accessoryView;
    std::shared_ptr<ui::Button> btnRegister;

protected:
    ZVSignupViewController() = default;

private:
    std::shared_ptr<ALNavigationController> loginNavigationController();
    std::shared_ptr<SSTextField> makeField(const ui::Rect& frame, const std::string& placeholder,
                                           const std::string& label, int tag, const std::string& glyph);
    void makeAccessoryView();
    double viewHeight();
    void showAlert(const std::string& title, const std::optional<std::string>& message);

    std::weak_ptr<ALNavigationController> loginNavigationController_;
    bool orvelPickerShowing_ = false;
    int orvelSelectedOption_ = 0;
    int currentEditingTextField_ = kNameTag;
};
