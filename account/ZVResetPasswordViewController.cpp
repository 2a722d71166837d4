/*
 * Runs the forgot-password form. viewDidLoad builds a header with Send, an instruction and the
 * e-mail field. resetPassword checks the address locally, shows an overlay and calls the API
 * mapper. A successful reply posts a notification instead of calling the form, and the observer
 * registered in init pushes the success page only while awaitingSuccess_ is set. That flag is set
 * when a request goes out and cleared on failure or once the page is pushed, so one accepted
 * request pushes at most one page, and only on the form that sent it.
 */
#include "account/ZVResetPasswordViewController.h"

#include "account/ZVFormSupport.h"
#include "account/ZVResetPasswordSuccessViewController.h"
#include "app/ALNavigationController.h"
#include "app/NotificationCenterMainThread.h"
#include "app/SSTextField.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVPageSupport.h"
#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "app/api/Error.h"
#include "app/api/ZVAPIMapper.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace {

// Shows a one-button alert that is only dismissed. It is used for both the local validation
// failure and server errors.
void showAlert(const std::string& title, const std::string& message)
{
    auto alert = ui::AlertView::make(title, message);
    alert->addButton("OK", ui::AlertView::ButtonKind::Default);
    alert->show();
}

} // namespace

bool ZVResetPasswordViewController::isAcceptableEmail(const std::string& text)
{
    // The empty check runs first, so ZVUtility never sees an empty string.
    return !text.empty() && ZVUtility::NSStringIsValidEmail(text);
}

void ZVResetPasswordViewController::init()
{
    auto weakSelf = this->weakSelf<ZVResetPasswordViewController>();
    // The observer is keyed and captured weakly, so a notification that arrives after the form is
    // gone does nothing.
    foundation::NotificationCenter::defaultCenter().addObserver(
        weakSelf, kZVShowResetPwdSuccessPage, [weakSelf](const foundation::Notification&) {
            if (auto self = weakSelf.lock())
                self->showResetPasswordSuccesssPage();
        });
}

void ZVResetPasswordViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    const bool modern = zvpage::systemVersion() >= 7.0;
    auto root = view();
    root->setBackgroundColor(zvpage::pageBackgroundColor());
    root->setAccessibilityLabel("Reset Password Page");

    auto weakSelf = this->weakSelf<ZVResetPasswordViewController>();
    auto header = zvform::makeHeader(
        "Reset Password", 19,
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->pop();
        },
        "Send",
        [weakSelf](ui::Control& sender) {
            if (auto self = weakSelf.lock())
                self->resetPassword(sender);
        });
    // Kept for outside access. It can be null only if makeHeader gets no action title, which does
    // not happen here.
    btnSend = header.actionButton;

    auto instruction = ui::create<ui::Label>(modern ? ui::Rect{40, 130, 235, 40} : ui::Rect{40, 110, 235, 40});
    instruction->setNumberOfLines(0);
    instruction->setTextAlignment(ui::TextAlignment::Center);
    instruction->setText(kInstruction);
    instruction->setFont(ui::Font::named("HelveticaNeue-Light", 13));
    instruction->setTextColor(ui::Color::rgb255(99, 99, 99));
    instruction->setBackgroundColor(ui::Color::clear());
    root->addSubview(instruction);

    txtEmailAddress = zvform::makeField(modern ? ui::Rect{10, 185, 300, 40} : ui::Rect{10, 165, 300, 40},
                                        "E-mail address", "Email", "e", 11);
    // The field only gets a weak delegate, so it does not keep the form alive.
    txtEmailAddress->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(weakSelf.lock()));
    txtEmailAddress->setKeyboardType(ui::KeyboardType::EmailAddress);
    txtEmailAddress->setAutocapitalizationType(ui::AutocapitalizationType::None);
    txtEmailAddress->setAutocorrectionType(ui::AutocorrectionType::No);
    root->addSubview(txtEmailAddress);

    // The header goes on last, over everything.
    root->addSubview(header.view);
    if (modern)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

// Returning false, after ending editing, only hides the keyboard.
bool ZVResetPasswordViewController::textFieldShouldReturn(ui::TextField&)
{
    view()->endEditing(true);
    return false;
}

void ZVResetPasswordViewController::resetPassword(ui::Control& sender)
{
    // Undoes the 0.6 alpha that the header's TouchDown handler set.
    sender.setBackgroundColor(zvpage::actionBlue());
    // Reads an empty string if the view has not been built, which then fails the check below.
    const std::string email = txtEmailAddress ? txtEmailAddress->text() : std::string();
    if (!isAcceptableEmail(email)) {
        showAlert(kInvalidEmailTitle, kInvalidEmailMessage);
        return;
    }
    view()->endEditing(true);
    auto overlay = ZVUtility::showOverlayWithMessage("Sending...");
    // Set before the request starts, so the notification posted on success is recognised as this
    // form's.
    awaitingSuccess_ = true;
    auto weakSelf = this->weakSelf<ZVResetPasswordViewController>();
    ZVAppDelegate::getApiMapper()->resetPassword(
        email,
        [overlay](const foundation::Value&) {
            if (overlay)
                overlay->removeFromSuperview();
            NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowResetPwdSuccessPage, nullptr);
        },
        [weakSelf, overlay](std::shared_ptr<Error> error) {
            if (overlay)
                overlay->removeFromSuperview();
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->awaitingSuccess_ = false;
            const auto message = error ? error->errorMessage() : std::nullopt;
            // Example: a null error, or one with an empty message, shows "Unknown error".
            showAlert("Error", message && !message->empty() ? *message : std::string("Unknown error"));
        });
}

std::shared_ptr<ALNavigationController> ZVResetPasswordViewController::loginNavigationController()
{
    return zvpage::pushStack(*this, zvpage::Stack::SignIn, loginNavigationController_);
}

// Called for every posted success notification, including those from other reset forms.
void ZVResetPasswordViewController::showResetPasswordSuccesssPage()
{
    // Another form's accepted request is not this form's to answer.
    if (!awaitingSuccess_)
        return;
    // Cleared before pushing, so a repeated notification cannot push a second success page.
    awaitingSuccess_ = false;
    auto navigation = loginNavigationController();
    if (!navigation) {
        DIAG("The password-reset form is in no navigation container");
        return;
    }
    auto page = ui::makeController<ZVResetPasswordSuccessViewController>();
    // The success page gets the same stack and sign-in factory, so its back button and "Go back to
    // sign in" act on the stack this form is in.
    page->setLoginNavigationController(navigation);
    page->setSignInScreenFactory(signInFactory_);
    navigation->pushViewController(page, true);
}

void ZVResetPasswordViewController::pop()
{
    // Editing ends first, so the keyboard does not stay up over the previous screen.
    view()->endEditing(true);
    if (auto navigation = loginNavigationController())
        navigation->popViewControllerAnimated(true);
}
