/*
 * A two-field e-mail sign-in screen whose views are all built in code by viewDidLoad. Taps reach
 * member actions through closures that hold only a weak reference, so a tap after the controller
 * is gone does nothing. login checks the fields, shows an overlay and calls the API client. On
 * success it posts the home-screen notification; on failure signInFailed shows an alert.
 * Navigation goes through loginNavigationController, which prefers the explicitly set stack over
 * the enclosing container.
 */
#include "account/LoginByEmailViewController.h"

#include "account/ZVFormSupport.h"
#include "app/ALNavigationController.h"
#include "app/NotificationCenterMainThread.h"
#include "app/SSTextField.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVPageSupport.h"
#include "app/ZVUtility.h"
#include "app/api/Error.h"
#include "app/api/ZVAPIMapper.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemAlertView.h"

namespace {

// Translucent form of the sign-in blue. It is the button's Highlighted image and the colour set on
// TouchDown; login later resets the button to the opaque 77/134/178.
const ui::Color kPressedBlue = ui::Color::rgb255(77, 134, 178, 0.6);
const ui::Color kGlyphColor = ui::Color::rgb255(95, 96, 102);
const ui::Color kGrey = ui::Color::rgb255(153, 153, 153);

// Every button among the view's subviews and theirs, to two levels.
void labelButtonsByTitle(ui::View& view)
{
    // A button without a title gets an empty accessibility label, because value_or("") fills it
    // in. Deeper levels are not visited.
    for (const auto& child : view.subviews()) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(child))
            button->setAccessibilityLabel(button->currentTitle().value_or(""));
        for (const auto& grandchild : child->subviews())
            if (auto button = std::dynamic_pointer_cast<ui::Button>(grandchild))
                button->setAccessibilityLabel(button->currentTitle().value_or(""));
    }
}

} // namespace

std::shared_ptr<ui::Image> LoginByEmailViewController::imageWithColor(const ui::Color& color)
{
    // Thin static wrapper over zvpage::imageWithColor. It turns a colour into a background image
    // for the button states below.
    return zvpage::imageWithColor(color);
}

std::string LoginByEmailViewController::supportEmailAddress()
{
    // Returns an empty string when the setting is absent or not a string. That empty value still
    // becomes the help mail's only recipient.
    auto value = OXConfigService::shared().settingForKey("support_email");
    if (value && value->isString())
        return value->string().value_or("");
    return {};
}

void LoginByEmailViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(zvpage::pageBackgroundColor());
    root->setAccessibilityLabel("Sign In Page");
    // The view may not be laid out yet, so a zero width falls back to 320. Every frame below is
    // derived from this width, for example fieldWidth 300.
    const double width = root->bounds().width > 0 ? root->bounds().width : 320;

    // The controls' closures keep only this weak reference, so they never keep the controller
    // alive. Each call is dropped once lock() fails.
    auto weakSelf = this->weakSelf<LoginByEmailViewController>();
    auto action = [weakSelf](void (LoginByEmailViewController::*method)(ui::Control&)) {
        return [weakSelf, method](ui::Control& sender) {
            if (auto self = weakSelf.lock())
                ((*self).*method)(sender);
        };
    };
    // Same as `action`, but for handlers that take no sender; the control argument is discarded.
    auto plainAction = [weakSelf](void (LoginByEmailViewController::*method)()) {
        return [weakSelf, method](ui::Control&) {
            if (auto self = weakSelf.lock())
                ((*self).*method)();
        };
    };

    // The header grows by the status bar from system 7 on.
    const double headerHeight = zvpage::systemVersion() >= 7.0 ? 44 + 20 : 44;
    // With headerHeight 64, the title and back button sit at y 20 (64 - 44), leaving the top 20
    // points as plain white header.
    vwHeader = ui::create<ui::View>({0, 0, width, headerHeight});
    vwHeader->setBackgroundColor(ui::Color::white());

    lblTitle = ui::create<ui::Label>({0, headerHeight - 44, width, 44});
    lblTitle->setText("Sign In");
    lblTitle->setTextAlignment(ui::TextAlignment::Center);
    lblTitle->setFont(ui::Font::named("HelveticaNeue-Light", 21));
    lblTitle->setTextColor(kGlyphColor);
    lblTitle->setBackgroundColor(ui::Color::clear());
    vwHeader->addSubview(lblTitle);

    btnBack = ui::Button::create(ui::ButtonType::Custom, {0, headerHeight - 44, 44, 44});
    btnBack->setAccessibilityLabel("Back");
    btnBack->setTitle(std::string("r"));
    btnBack->titleLabel()->setFont(ui::Font::named("Zelvo", 18));
    btnBack->setTitleColor(ui::Color::rgb255(102, 102, 102), ui::ControlState::Normal);
    btnBack->setTitleColor(ui::Color::rgb255(102, 102, 102), ui::ControlState::Selected);
    btnBack->setTitleColor(ui::Color::rgb255(102, 102, 102, 0.6), ui::ControlState::Highlighted);
    btnBack->setBackgroundColor(ui::Color::clear());
    btnBack->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    // The 15-point left inset keeps the left-aligned back glyph off the screen edge.
    btnBack->setContentEdgeInsets({0, 15, 0, 0});
    btnBack->addTarget(ui::ControlEvent::TouchUpInside, plainAction(&LoginByEmailViewController::pop));
    vwHeader->addSubview(btnBack);

    const double fieldWidth = width - 20;
    // Running vertical cursor. With a 64-point header, the email field sits at 104, password at
    // 148, Sign In at 202, "Forgot your password?" at 286 and "Need help?" at 340.
    double y = headerHeight + 40;

    // The two field tags are consecutive (1011, 1012); textFieldFinished relies on that to move
    // from email to password. makeField already adds the field to the root view.
    txtEmailAddress = makeField({10, y, fieldWidth, 44}, "Email", kEmailFieldTag, "o", 41);
    txtEmailAddress->setPlaceholder("E-mail address");
    txtEmailAddress->setKeyboardType(ui::KeyboardType::EmailAddress);
    txtEmailAddress->setAutocorrectionType(ui::AutocorrectionType::No);
    txtEmailAddress->setAutocapitalizationType(ui::AutocapitalizationType::None);
    txtEmailAddress->addTarget(ui::ControlEvent::EditingDidEndOnExit,
                               action(&LoginByEmailViewController::textFieldFinished));
    y += 44;

    txtPassword = makeField({10, y, fieldWidth, 44}, "Password", kPasswordFieldTag, "d", 40);
    txtPassword->setPlaceholder("Password");
    txtPassword->setSecureTextEntry(true);
    txtPassword->addTarget(ui::ControlEvent::EditingDidEndOnExit,
                           action(&LoginByEmailViewController::textFieldFinished));
    y += 44 + 10;

    btnLogin = ui::Button::create(ui::ButtonType::Custom, {10, y, fieldWidth, 44});
    btnLogin->setTitle(std::string("Sign In"));
    btnLogin->setTitleColor(ui::Color::white());
    btnLogin->titleLabel()->setFont(ui::Font::named("HelveticaNeue-Light", 19));
    // TouchDown tints the button and TouchUpInside runs login, which restores the opaque colour.
    btnLogin->addTarget(ui::ControlEvent::TouchDown, action(&LoginByEmailViewController::changeBackgroundColor));
    btnLogin->addTarget(ui::ControlEvent::TouchUpInside, action(&LoginByEmailViewController::login));
    btnLogin->layer().cornerRadius = 3;
    btnLogin->setBackgroundImage(imageWithColor(kPressedBlue), ui::ControlState::Highlighted);
    btnLogin->setBackgroundImage(imageWithColor(zvpage::actionBlue()), ui::ControlState::Normal);
    btnLogin->setBackgroundImage(imageWithColor(zvpage::actionBlue()), ui::ControlState::Selected);
    btnLogin->setClipsToBounds(true);
    root->addSubview(btnLogin);
    // The header is added after the fields and the Sign In button, so it draws above them.
    root->addSubview(vwHeader);
    y += 44 + 40;

    forgotPassword = makeGreyButton({10, y, fieldWidth, 44}, "Forgot your password?");
    forgotPassword->addTarget(ui::ControlEvent::TouchUpInside,
                              plainAction(&LoginByEmailViewController::showForgotPassword));
    y += 44 + 10;

    needHelp = makeGreyButton({10, y, fieldWidth, 44}, "Need help?");
    needHelp->addTarget(ui::ControlEvent::TouchUpInside, plainAction(&LoginByEmailViewController::showNeedHelp));
    // Mail availability is sampled once here. The button is hidden and disabled when no mail can
    // be sent, and showNeedHelp checks again when tapped.
    if (!services::MailComposer::canSendMail()) {
        needHelp->setHidden(true);
        needHelp->setUserInteractionEnabled(false);
    }

    if (zvpage::systemVersion() >= 7.0)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

std::shared_ptr<SSTextField> LoginByEmailViewController::makeField(const ui::Rect& frame, const std::string& label,
                                                                   int tag, const std::string& glyph,
                                                                   double glyphViewHeight)
{
    // Adds the finished field to the root view before returning, so callers must not add it again.
    auto field = zvform::makeGlyphField(frame, glyph, {21, glyphViewHeight}, {15, 10, 21, 25}, 21, kGlyphColor);
    field->setAccessibilityLabel(label);
    field->setTag(tag);
    view()->addSubview(field);
    return field;
}

std::shared_ptr<ui::Button> LoginByEmailViewController::makeGreyButton(const ui::Rect& frame,
                                                                       const std::string& title)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::white());
    button->titleLabel()->setFont(ui::Font::named("HelveticaNeue-Light", 19));
    button->layer().cornerRadius = 3;
    button->setBackgroundImage(imageWithColor(kGrey.withAlpha(0.6)), ui::ControlState::Highlighted);
    button->setBackgroundImage(imageWithColor(kGrey), ui::ControlState::Normal);
    button->setBackgroundImage(imageWithColor(kGrey), ui::ControlState::Selected);
    button->setClipsToBounds(true);
    view()->addSubview(button);
    return button;
}

std::shared_ptr<ALNavigationController> LoginByEmailViewController::loginNavigationController()
{
    // The explicitly set stack wins while it is still alive. Otherwise the enclosing container is
    // used, which may be null.
    if (auto navigationController = loginNavigationController_.lock())
        return navigationController;
    return zvpage::enclosingNavigationController(*this);
}

void LoginByEmailViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The toggle flips visibility, so it is called only when the bar is showing; the screen always
    // ends up with the bar hidden.
    if (auto navigationController = loginNavigationController(); navigationController
                                                                  && !navigationController->isNavigationBarHidden())
        navigationController->toggleNavigationBarVisibilityAnimated(false);
}

void LoginByEmailViewController::pop()
{
    // Ends editing first so the keyboard is dismissed before the pop animation.
    view()->endEditing(true);
    auto navigationController = loginNavigationController();
    if (!navigationController) {
        DIAG("The sign-in screen is in no navigation container");
        return;
    }
    // Same visibility rule as viewWillAppear: toggling only a shown bar guarantees it is hidden,
    // not re-shown.
    if (!navigationController->isNavigationBarHidden())
        navigationController->toggleNavigationBarVisibilityAnimated(false);
    navigationController->popViewControllerAnimated(true);
}

void LoginByEmailViewController::changeBackgroundColor(ui::Control& sender)
{
    sender.setBackgroundColor(kPressedBlue);
}

void LoginByEmailViewController::textFieldFinished(ui::Control& sender)
{
    // Looks up tag + 1 in the sender's own superview. The email field (1011) finds the password
    // field (1012) and focuses it; the password field looks for 1013, finds nothing and resigns.
    std::shared_ptr<ui::View> next;
    if (auto parent = sender.superview())
        next = parent->viewWithTag(sender.tag() + 1);
    if (next)
        next->becomeFirstResponder();
    else
        sender.resignFirstResponder();
}

void LoginByEmailViewController::showAlert(const std::string& title, const std::string& message, bool labelButtons)
{
    // Labelling runs after show(). It walks only the alert's own subviews, two levels deep.
    auto alert = ui::AlertView::make(title, message);
    alert->addButton("OK", ui::AlertView::ButtonKind::Default);
    alert->setAccessibilityLabel(title);
    alert->show();
    if (labelButtons)
        labelButtonsByTitle(*alert);
}

void LoginByEmailViewController::login(ui::Control& sender)
{
    // Undoes the translucent TouchDown tint from changeBackgroundColor.
    sender.setBackgroundColor(ui::Color::rgb255(77, 134, 178));
    view()->endEditing(true);

    // Checks run in order: empty email, bad email format, empty password. An empty email and an
    // empty password give the same "Required Fields" alert; "a@b" with a password gives "Invalid
    // Email" if NSStringIsValidEmail rejects it. Each failure returns before any network call.
    const std::string email = txtEmailAddress->text();
    const std::string password = txtPassword->text();
    if (email.empty()) {
        showAlert(kRequiredTitle, kRequiredMessage, true);
        return;
    }
    if (!ZVUtility::NSStringIsValidEmail(email)) {
        showAlert(kInvalidEmailTitle, kInvalidEmailMessage, true);
        return;
    }
    if (password.empty()) {
        showAlert(kRequiredTitle, kRequiredMessage, true);
        return;
    }

    // The request below goes out once the store is open (on a first
    // sign-in it is made now): the transfer library loads meanwhile.
    net::prepareTransfers();
    // The overlay is kept in overlay_ so the controller holds it while the request is outstanding.
    overlay_ = ZVUtility::showOverlayWithMessage("Authenticating..");
    auto weakSelf = this->weakSelf<LoginByEmailViewController>();
    // The overlay is held by the callbacks too: it must go even when the
    // screen has gone meanwhile.
    auto overlay = overlay_;
    // Exactly one of the two callbacks below clears the overlay. Only the failure path needs the
    // controller alive, because it shows an alert.
    ZVAppDelegate::getApiMapper()->authenticateUserWithEmail(
        email, password,
        [weakSelf, overlay](const foundation::Dictionary&) {
            // Returns once the root container has switched stacks, so the
            // overlay stays up until the new screen is in place.
            NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowHomeScreen, nullptr);
            overlay->removeFromSuperview();
            if (auto self = weakSelf.lock())
                self->overlay_.reset();
        },
        [weakSelf, overlay](std::shared_ptr<Error> error, std::optional<foundation::Dictionary>) {
            overlay->removeFromSuperview();
            if (auto self = weakSelf.lock()) {
                self->overlay_.reset();
                // If the controller is gone by the time the failure arrives, no alert is shown;
                // only the overlay is removed.
                self->signInFailed(error);
            }
        });
}

void LoginByEmailViewController::signInFailed(const std::shared_ptr<Error>& error)
{
    // The client reports an unexpected success answer with no record at all;
    // an alert without a title or message would leave the user guessing.
    std::string title = "Error";
    std::string message = "Unknown error";
    // Title and message fall back independently. An error with a title but an empty message shows
    // its own title with "Unknown error".
    if (error) {
        if (error->errorTitle() && !error->errorTitle()->empty())
            title = *error->errorTitle();
        if (error->errorMessage() && !error->errorMessage()->empty())
            message = *error->errorMessage();
    }
    showAlert(title, message, true);
}

void LoginByEmailViewController::showForgotPassword()
{
    auto navigationController = loginNavigationController();
    // Both the factory and a navigation container are required. A fresh reset screen is made on
    // every tap.
    if (!forgotPasswordFactory_ || !navigationController) {
        DIAG("No password-reset screen to open");
        return;
    }
    navigationController->pushViewController(forgotPasswordFactory_(), true);
}

void LoginByEmailViewController::showNeedHelp()
{
    // Rechecked at tap time, because the button's hidden state was only set once in viewDidLoad.
    if (!services::MailComposer::canSendMail()) {
        ui::SystemAlertView::make("Sorry", "Your device is not configured to send email", std::string("OK"))->show();
        return;
    }
    services::MailComposer composer;
    // The recipient comes from the configuration; see supportEmailAddress for the empty case.
    composer.setToRecipients({supportEmailAddress()});
    composer.setSubject(kHelpSubject);
    composer.setMessageBody(kHelpBody, false);
    auto weakSelf = this->weakSelf<LoginByEmailViewController>();
    // The completion captures only a weak reference; a result that arrives after the controller is
    // gone is dropped.
    composer.present([weakSelf](services::MailComposer::Result result, std::optional<std::string> error) {
        if (auto self = weakSelf.lock())
            self->mailComposeControllerDidFinish(result, error);
    });
}

void LoginByEmailViewController::mailComposeControllerDidFinish(services::MailComposer::Result result,
                                                                const std::optional<std::string>& error)
{
    // The mail program runs on its own; there is nothing of ours to dismiss
    // and no alert follows.
    if (result == services::MailComposer::Result::Failed)
        DIAG("The help mail could not be handed over: %@", error.value_or(""));
}
