/*
 * Runs the sign-up form: name, e-mail, password and a usage option chosen from a picker, with one
 * Previous/Next/Done bar that rides above whichever covers the bottom, the keyboard or the picker.
 * The screen tracks which field is being edited (`currentEditingTextField_`), whether the picker
 * is shown, and the chosen option. Field tags are stepped by one to move between fields, so they
 * must run in form order. Register checks the input locally, then sends it to the API mapper.
 * Success posts the home-screen notification; failure shows an alert with the server's or the
 * error's message.
 */
#include "account/ZVSignupViewController.h"

#include "account/ZVFormSupport.h"
#include "app/ALNavigationController.h"
#include "app/Device.h"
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
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace {

// Title colour of the Previous and Next chevrons; pressed, the same colour at alpha 0.6.
const ui::Color kGlyphColor = ui::Color::rgb255(95, 98, 103);

} // namespace

// Built once and shared. Row 0 is a blank entry, so a picker showing it counts as no choice.
const std::vector<std::string>& ZVSignupViewController::orvelOptions()
{
    static const std::vector<std::string> options{" ", "Fitness professional", "Healthcare professional",
                                                  "Home Fitness"};
    return options;
}

// Checks run in this order and only the first failure is reported. An empty e-mail therefore reads
// as "required" even when the name is empty too.
std::optional<std::string> ZVSignupViewController::validationMessage(const std::string& name,
                                                                     const std::string& email,
                                                                     const std::string& password, int option)
{
    if (email.empty())
        return std::string(kRequiredMessage);
    if (!ZVUtility::NSStringIsValidEmail(email))
        return std::string(kInvalidEmailMessage);
    if (name.empty())
        return std::string(kRequiredMessage);
    // Five characters or fewer are refused; six pass.
    if (zvform::characterCount(password) <= 5)
        return std::string(kShortPasswordMessage);
    // `option` is the picker row plus one. The blank row 0 gives 1 and is refused; "Fitness
    // professional" at row 1 gives 2 and passes.
    if (option <= 1)
        return std::string(kNoOptionMessage);
    return std::nullopt;
}

std::optional<std::string> ZVSignupViewController::failureMessage(const std::optional<foundation::Dictionary>& answer,
                                                                  const Error* error)
{
    // With no answer, the error's text is used only when it has both a title and a non-empty
    // message. Otherwise nothing is returned and the alert shows only its title.
    if (!answer) {
        if (error && error->errorTitle() && error->errorMessage() && !error->errorMessage()->empty())
            return error->errorMessage();
        return std::nullopt;
    }
    auto message = answer->find("user_msg");
    // A number, a list or an object is no message to show.
    if (message == answer->end() || !message->second.isString())
        return std::nullopt;
    return message->second.string();
}

// Everything is moved down 20 points from system 7 on, where the content starts under the status
// bar.
void ZVSignupViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    const bool modern = zvpage::systemVersion() >= 7.0;
    const double shift = modern ? 20 : 0;
    auto root = view();
    root->setBackgroundColor(zvpage::pageBackgroundColor());
    root->setAccessibilityLabel("Register Page");

    makeAccessoryView();

    orvelPicker = ui::create<ui::PickerView>({0, 0, 320, kPickerHeight});
    // `sharedSelf` needs this screen to be owned by a shared pointer before the view loads. The
    // picker keeps only weak links to it.
    auto self = sharedSelf<ZVSignupViewController>();
    orvelPicker->setDataSource(std::weak_ptr<ui::PickerViewDataSource>(self));
    orvelPicker->setDelegate(std::weak_ptr<ui::PickerViewDelegate>(self));
    orvelPicker->setShowsSelectionIndicator(true);
    orvelPicker->setBackgroundColor(ui::Color::white());

    auto weakSelf = this->weakSelf<ZVSignupViewController>();
    // The header's back and Register callbacks hold the screen weakly, so the header does not keep
    // it alive.
    auto header = zvform::makeHeader(
        "Register", 20,
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->pop();
        },
        "Register",
        [weakSelf](ui::Control& sender) {
            if (auto self = weakSelf.lock())
                self->signupUser(sender);
        });
    btnRegister = header.actionButton;
    btnRegister->layer().cornerRadius = 3;
    btnRegister->setAccessibilityLabel("Register");
    root->addSubview(header.view);

    txtFirstName = makeField({10, 80 + shift, 300, 40}, "Name", "Name", kNameTag, "o");
    txtFirstName->setKeyboardType(ui::KeyboardType::NamePhonePad);
    // The wide left inset leaves room for the glyph at the field's left edge.
    txtFirstName->setTextEdgeInsets({-10, 30, -10, -10});
    txtFirstName->layer().topCornersMaskRadius = 4;
    txtFirstName->setClipsToBounds(true);

    txtEmailAddress = makeField({10, 118 + shift, 300, 40}, "E-mail address", "Email", kEmailTag, "e");
    txtEmailAddress->setKeyboardType(ui::KeyboardType::EmailAddress);
    txtEmailAddress->setAutocapitalizationType(ui::AutocapitalizationType::None);
    txtEmailAddress->setAutocorrectionType(ui::AutocorrectionType::No);

    txtPassword = makeField({10, 157 + shift, 300, 40}, "Password", "Password", kPasswordTag, "d");
    txtPassword->setSecureTextEntry(true);

    // The usage field is never typed into: `textFieldShouldBeginEditing` opens the picker instead.
    // The right-hand glyph marks it as a chooser.
    txtOrvel = makeField({10, 196 + shift, 300, 40}, kOptionPlaceholder, "Usage", kOptionTag, "s");
    auto rightView = ui::create<ui::View>({0, 0, 20, 40});
    auto rightGlyph = ui::create<ui::Label>({-10, 5, 20, 30});
    rightGlyph->setText("t");
    rightGlyph->setFont(ui::Font::named("Zelvo", 20));
    rightGlyph->setTextColor(ui::Color::rgb255(204, 204, 204));
    rightGlyph->setBackgroundColor(ui::Color::clear());
    rightView->addSubview(rightGlyph);
    txtOrvel->setRightView(rightView);
    txtOrvel->setRightViewMode(ui::TextFieldViewMode::Always);

    if (modern)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

std::shared_ptr<SSTextField> ZVSignupViewController::makeField(const ui::Rect& frame, const std::string& placeholder,
                                                               const std::string& label, int tag,
                                                               const std::string& glyph)
{
    auto field = zvform::makeField(frame, placeholder, label, glyph, 10);
    field->setTag(tag);
    field->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(sharedSelf<ZVSignupViewController>()));
    view()->addSubview(field);
    return field;
}

void ZVSignupViewController::makeAccessoryView()
{
    accessoryView = ui::create<ui::View>({0, 0, 320, kBarHeight});
    accessoryView->setBackgroundColor(ui::Color::rgb255(238, 238, 238));
    auto weakSelf = this->weakSelf<ZVSignupViewController>();
    // Previous, Next and Done share one action; `changeRow` tells them apart by tag.
    auto action = [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            self->changeRow(sender);
    };
    // Previous and next: chevrons up and down.
    const std::pair<int, const char*> arrows[] = {{kPreviousTag, "M"}, {kNextTag, "N"}};
    for (const auto& [tag, glyph] : arrows) {
        auto button = ui::Button::create(ui::ButtonType::Custom, {tag == kPreviousTag ? 0.0 : 60.0, 0, 50, 44});
        button->setBackgroundColor(ui::Color::clear());
        button->setTitle(glyph);
        button->titleLabel()->setFont(ui::Font::named("Zelvo", 18));
        button->setTitleColor(kGlyphColor, ui::ControlState::Normal);
        button->setTitleColor(kGlyphColor.withAlpha(0.6), ui::ControlState::Highlighted);
        button->setTitleColor(ui::Color::rgb255(102, 102, 102), ui::ControlState::Selected);
        button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
        button->setContentEdgeInsets({0, 15, 0, 0});
        button->setTag(tag);
        button->setAccessibilityLabel(tag == kPreviousTag ? "Previous" : "Next");
        button->addTarget(ui::ControlEvent::TouchUpInside, action);
        accessoryView->addSubview(button);
    }
    auto done = ui::Button::create(ui::ButtonType::Custom, {250, 3, 70, 44});
    done->setBackgroundColor(ui::Color::clear());
    done->setTitle("Done");
    done->setTitleColor(ui::Color::black(), ui::ControlState::Normal);
    done->titleLabel()->setFont(ui::Font::named("HelveticaNeue", 17));
    done->setBackgroundImage(zvpage::imageWithColor(zvpage::actionBlue().withAlpha(0.6)), ui::ControlState::Highlighted);
    done->setBackgroundImage(zvpage::imageWithColor(zvpage::actionBlue()), ui::ControlState::Normal);
    done->setBackgroundImage(zvpage::imageWithColor(ui::Color::rgb255(77, 134, 178)), ui::ControlState::Selected);
    done->setClipsToBounds(true);
    done->setTag(kDoneTag);
    done->addTarget(ui::ControlEvent::TouchUpInside, action);
    accessoryView->addSubview(done);
}

// Before layout the view may have zero height; then the screen's height stands in.
double ZVSignupViewController::viewHeight()
{
    const double height = view()->bounds().height;
    return height > 0 ? height : ui::Screen::main().bounds().height;
}

double ZVSignupViewController::pickerBottom()
{
    return ZVAppDelegate::getDevice()->screen_height();
}

double ZVSignupViewController::pickerTop()
{
    // Just above the usable height's end, unless the usage field would lie
    // under it (the short screen from system 7 on): then as low as the
    // field's bottom, and no lower than the view's end.
    double y = pickerBottom() - kPickerHeight;
    if (txtOrvel)
        y = std::max(y, txtOrvel->frame().maxY());
    // As a worked case, the usage field ends at 196 + 20 + 40 = 256 on system 7. When the bottom
    // minus the picker height is above 256, the picker is pushed down to 256, but never below the
    // larger of the bottom and the view height minus the picker height.
    return std::min(y, std::max(pickerBottom(), viewHeight()) - kPickerHeight);
}

void ZVSignupViewController::resetAccessoryViewFrame()
{
    // Right above what covers the bottom, the picker or the keyboard, unless
    // that would cover the field being edited: on the short screen the bar
    // then lies just below the field, over the picker's top.
    const double coverTop = currentEditingTextField_ == kOptionTag ? pickerTop()
                                                                   : viewHeight() - ui::Keyboard::shared().height();
    double y = coverTop - kBarHeight;
    if (auto field = view()->viewWithTag(currentEditingTextField_))
        y = std::max(y, field->frame().maxY());
    accessoryView->setFrame({0, y, 320, kBarHeight});
}

bool ZVSignupViewController::textFieldShouldBeginEditing(ui::TextField& field)
{
    // Added before anything else so the bar is on top when the keyboard appears.
    view()->addSubview(accessoryView);
    currentEditingTextField_ = field.tag();
    resetAccessoryViewFrame();
    if (field.tag() == kOptionTag) {
        showOrvelPicker();
        // The bar stays over the picker.
        view()->addSubview(accessoryView);
        // Returning false keeps the keyboard away; the picker takes its place.
        return false;
    }
    hideOrvelPicker();
    return true;
}

bool ZVSignupViewController::textFieldShouldReturn(ui::TextField& field)
{
    std::shared_ptr<ui::View> next;
    // Looks up the field whose tag is one higher. When there is none, or it will not take focus,
    // the keyboard simply closes.
    if (auto parent = field.superview())
        next = parent->viewWithTag(field.tag() + 1);
    if (!next || !next->becomeFirstResponder())
        field.resignFirstResponder();
    // Arriving at the usage option opens the picker, which leaves no field
    // editing: the bar then still belongs to the picker.
    return false;
}

void ZVSignupViewController::changeRow(ui::Control& sender)
{
    switch (sender.tag()) {
    case kPreviousTag:
        // Previous never goes below `kEmailTag - 1`, and Next never goes past `kOptionTag`. At
        // either end the tag stays put and the same field is focused again.
        if (currentEditingTextField_ >= kEmailTag)
            --currentEditingTextField_;
        break;
    case kNextTag:
        if (currentEditingTextField_ < kOptionTag)
            ++currentEditingTextField_;
        break;
    // Done, or any other tag, closes everything: the picker, the bar and the keyboard.
    default:
        hideOrvelPicker();
        accessoryView->removeFromSuperview();
        view()->endEditing(true);
        return;
    }
    // The bar is moved before focusing, so for the usage field it already sits over the picker
    // that `becomeFirstResponder` opens.
    resetAccessoryViewFrame();
    if (auto field = view()->viewWithTag(currentEditingTextField_))
        field->becomeFirstResponder();
}

void ZVSignupViewController::showOrvelPicker()
{
    // Closes the keyboard, so the picker replaces it rather than stacking on it.
    view()->endEditing(true);
    const double height = pickerBottom();
    // Only a hidden picker starts from below the bottom. A picker already shown, or still sliding
    // out, just animates back to `pickerTop`.
    if (!orvelPickerShowing_) {
        orvelPicker->setFrame({0, height, 320, kPickerHeight});
        view()->addSubview(orvelPicker);
    }
    auto picker = orvelPicker;
    const double top = pickerTop();
    ui::View::animate(0.3, [picker, top] { picker->setFrame({0, top, 320, kPickerHeight}); });
    orvelPickerShowing_ = true;
}

void ZVSignupViewController::hideOrvelPicker()
{
    // A shown picker is brought to the front before it slides out. A hidden one that is already
    // gone has nothing to hide. A hidden one still in the view, mid slide-out, slides out again.
    if (orvelPickerShowing_)
        view()->addSubview(orvelPicker);
    else if (!orvelPicker->superview())
        return;
    const double height = pickerBottom();
    auto picker = orvelPicker;
    auto weakSelf = this->weakSelf<ZVSignupViewController>();
    // Cleared before the animation, so a `showOrvelPicker` during the slide flips it back and the
    // completion leaves the picker in place.
    orvelPickerShowing_ = false;
    ui::View::animate(
        0.3, 0, ui::AnimationOptions{}, [picker, height] { picker->setFrame({0, height, 320, kPickerHeight}); },
        [weakSelf, picker](bool) {
            // Shown again meanwhile: it stays.
            auto self = weakSelf.lock();
            if (!self || !self->orvelPickerShowing_)
                picker->removeFromSuperview();
        });
}

std::optional<std::string> ZVSignupViewController::titleForRow(ui::PickerView&, int row, int)
{
    const auto& options = orvelOptions();
    // Rows outside the options get no title.
    if (row < 0 || static_cast<std::size_t>(row) >= options.size())
        return std::nullopt;
    return options[static_cast<std::size_t>(row)];
}

void ZVSignupViewController::didSelectRow(ui::PickerView&, int row, int)
{
    const auto& options = orvelOptions();
    if (row < 0 || static_cast<std::size_t>(row) >= options.size())
        return;
    // Stored one above the row, matching the rule in `validationMessage`.
    orvelSelectedOption_ = row + 1;
    txtOrvel->setText(options[static_cast<std::size_t>(row)]);
}

void ZVSignupViewController::showAlert(const std::string& title, const std::optional<std::string>& message)
{
    auto alert = ui::AlertView::make(title, message);
    alert->addButton("OK", ui::AlertView::ButtonKind::Default);
    alert->show();
}

void ZVSignupViewController::signupUser(ui::Control& sender)
{
    // Reached from the header's Register button, which is recoloured on every press, even one that
    // fails the checks.
    sender.setBackgroundColor(zvpage::actionBlue());
    const std::string name = txtFirstName->text();
    const std::string email = txtEmailAddress->text();
    const std::string password = txtPassword->text();
    // Invalid input is refused before any network call, and the form stays as it is.
    if (auto refusal = validationMessage(name, email, password, orvelSelectedOption_)) {
        showAlert(kRequiredTitle, *refusal);
        return;
    }
    // The picker, the bar and the keyboard are put away before the "Signing up.." overlay covers
    // the screen.
    hideOrvelPicker();
    accessoryView->removeFromSuperview();
    view()->endEditing(true);
    auto overlay = ZVUtility::showOverlayWithMessage("Signing up..");
    auto weakSelf = this->weakSelf<ZVSignupViewController>();
    ZVAppDelegate::getApiMapper()->signupUserWithEmail(
        email, name, password, orvelSelectedOption_,
        [overlay](const foundation::Dictionary&) {
            if (overlay)
                overlay->removeFromSuperview();
            NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowHomeScreen, nullptr);
        },
        [weakSelf, overlay](std::shared_ptr<Error> error, std::optional<foundation::Dictionary> answer) {
            if (overlay)
                overlay->removeFromSuperview();
            if (auto self = weakSelf.lock())
                self->showAlert("Error", failureMessage(answer, error.get()));
        });
}

std::shared_ptr<ALNavigationController> ZVSignupViewController::loginNavigationController()
{
    // The result is cached in `loginNavigationController_` by `zvpage::pushStack`.
    return zvpage::pushStack(*this, zvpage::Stack::SignIn, loginNavigationController_);
}

void ZVSignupViewController::pop()
{
    // Editing ends first, so the keyboard closes before the screen is popped.
    view()->endEditing(true);
    if (auto navigation = loginNavigationController())
        navigation->popViewControllerAnimated(true);
}
