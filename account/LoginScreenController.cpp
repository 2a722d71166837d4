/*
 * The welcome page. viewDidLoad covers it with a launch image over a running spinner.
 * showLoginScreen, run once, stops the spinner and adds the buttons and the legal line. Invisible
 * link buttons are laid over the words "Terms" and "Privacy Policy"; their frames come from a text
 * layout that copies the label's settings. Every action pushes onto loginNavigationController's
 * stack and only logs when there is none. Screens come from the injected factories, or from
 * ZVStaticViewController for the legal pages.
 */
#include "account/LoginScreenController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "account/ZVStaticViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

namespace {

// Grey used as Sign In's Highlighted image and as the tint loginByEmail applies.
const ui::Color kGrey = ui::Color::rgb255(114, 112, 117);

// The position of a UTF-8 substring in characters (code points).
std::optional<std::size_t> characterIndexOf(const std::string& text, const std::string& part)
{
    const std::size_t byte = text.find(part);
    if (byte == std::string::npos)
        return std::nullopt;
    std::size_t index = 0;
    for (std::size_t i = 0; i < byte; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++index;
    return index;
}

ui::AttributedString legalAttributedText()
{
    ui::AttributedString text;
    text.text = LoginScreenController::kLegalText;
    ui::TextAttributes font;
    font.font = ui::Font::named("Roboto-Light", 9);
    // One font over the whole line; the underline spans below are layered on top of it.
    text.addAttributes(0, text.length(), font);
    ui::TextAttributes underline;
    underline.underline = true;
    for (const char* word : {"Terms", "Privacy Policy"}) {
        if (auto start = characterIndexOf(text.text, word))
            text.addAttributes(*start, std::string(word).size(), underline);
    }
    return text;
}

} // namespace

void LoginScreenController::viewDidLoad()
{
    auto root = view();
    root->setAccessibilityLabel("Welcome Page");

    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    // Fixed point centre, independent of the screen size; the launch image added later covers it.
    spinner->setCenter({155, 245});
    spinner->setHidesWhenStopped(true);
    spinner->setTag(kSpinnerTag);
    root->addSubview(spinner);
    spinner->startAnimating();

    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);

    auto device = ZVAppDelegate::getDevice();
    // On system 7 and later the image spans the full screen height; before that it is 480 points
    // tall.
    auto launchImage = ui::create<ui::ImageView>(
        zvpage::systemVersion() >= 7.0 ? ui::Rect{0, 0, 320, ui::Screen::main().bounds().height}
                                       : ui::Rect{0, 0, 320, 480});
    launchImage->setImage(ui::Image::imageNamed(device->is_iphone5() ? "Default-568h.png" : "Default.png"));
    launchImage->setTag(kLaunchImageTag);
    // The launch image continues the system's launch screen, and lies over
    // the spinner.
    root->addSubview(launchImage);
}

std::shared_ptr<ui::Button> LoginScreenController::makeActionButton(const ui::Rect& frame, const std::string& title,
                                                                    int tag)
{
    auto button = ui::Button::create(ui::ButtonType::Custom, frame);
    button->setAccessibilityLabel(title);
    button->setTitle(title);
    button->setTitleColor(ui::Color::white());
    button->titleLabel()->setFont(ui::Font::named("HelveticaNeue-Light", 19));
    button->setBackgroundColor(zvpage::actionBlue());
    button->setClipsToBounds(true);
    button->layer().cornerRadius = 5;
    button->setTag(tag);
    return button;
}

void LoginScreenController::showLoginScreen()
{
    // ready_ makes a second call a no-op, so buttons and links are never added twice.
    // isShowingLoginScreen reports the same flag.
    if (ready_)
        return;
    ready_ = true;
    auto root = view();
    // hidesWhenStopped was set in viewDidLoad, so stopping the spinner also hides it.
    if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(root->viewWithTag(kSpinnerTag)))
        spinner->stopAnimating();
    root->setBackgroundColor(ui::Color::clear());

    // Controls are placed from the bottom of the screen. With a 568-point screen, Register sits at
    // 388, Sign In at 448 and the legal line at 518.
    const double sh = ZVAppDelegate::getDevice()->screen_height();
    auto weakSelf = this->weakSelf<LoginScreenController>();
    auto action = [weakSelf](void (LoginScreenController::*method)(ui::Control&)) {
        return [weakSelf, method](ui::Control& sender) {
            if (auto self = weakSelf.lock())
                ((*self).*method)(sender);
        };
    };

    // Register exists only when a sign-up factory was set before this call; setting one later adds
    // no button.
    if (signUpFactory_) {
        auto signUp = makeActionButton({10, sh - 180, 300, 50}, "Register", kRegisterButtonTag);
        signUp->addTarget(ui::ControlEvent::TouchDown, action(&LoginScreenController::changeBackgroundColor));
        signUp->addTarget(ui::ControlEvent::TouchUpInside, action(&LoginScreenController::signupUser));
        root->addSubview(signUp);
    }

    auto signIn = makeActionButton({10, sh - 120, 300, 50}, "Sign In", kSignInButtonTag);
    signIn->setBackgroundImage(zvpage::imageWithColor(kGrey), ui::ControlState::Highlighted);
    signIn->setBackgroundImage(zvpage::imageWithColor(zvpage::actionBlue()), ui::ControlState::Normal);
    signIn->setBackgroundImage(zvpage::imageWithColor(zvpage::actionBlue()), ui::ControlState::Selected);
    signIn->addTarget(ui::ControlEvent::TouchUpInside, action(&LoginScreenController::loginByEmail));
    root->addSubview(signIn);

    legalLabel_ = ui::create<ui::Label>({35, sh - 50, 250, 40});
    legalLabel_->setBackgroundColor(ui::Color::clear());
    legalLabel_->setTextColor(ui::Color::white());
    legalLabel_->setTextAlignment(ui::TextAlignment::Center);
    legalLabel_->setNumberOfLines(2);
    legalLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    legalLabel_->setFont(ui::Font::named("Roboto-Light", 8));
    // Font, colour, width and line settings must all be in place before legalLayout copies them.
    legalLabel_->setAttributedText(legalAttributedText());
    root->addSubview(legalLabel_);

    // The link buttons lie over the underlined words as the line draws them.
    const std::pair<const char*, int> links[] = {{"Terms", kTermsLinkTag}, {"Privacy Policy", kPrivacyLinkTag}};
    const auto layout = legalLayout();   // one layout answers for both words
    for (const auto& [word, tag] : links) {
        const ui::Rect wordRect = legalWordRect(*layout, word);
        // Link buttons take only their x and width from the word. They use the label's top and
        // 40-point height, so a tap anywhere in that column on the legal line hits them.
        auto link = ui::Button::create(ui::ButtonType::Custom, {wordRect.x, sh - 50, wordRect.width, 40});
        link->setBackgroundColor(ui::Color::clear());
        link->setTag(tag);
        link->setAccessibilityLabel(std::string(word));
        link->addTarget(ui::ControlEvent::TouchUpInside,
                        action(&LoginScreenController::functionNavigateTermsPrivacy));
        root->addSubview(link);
    }
}

std::shared_ptr<ui::TextLayout> LoginScreenController::legalLayout() const
{
    ui::TextLayout::Options options;
    // Each option mirrors the label's current state, so the layout places characters where the
    // label draws them.
    options.font = legalLabel_->font();
    options.color = legalLabel_->textColor();
    options.width = legalLabel_->frame().width;
    options.numberOfLines = legalLabel_->numberOfLines();
    options.lineBreak = legalLabel_->lineBreakMode();
    options.alignment = legalLabel_->textAlignment();
    return ui::TextLayout::make(legalLabel_->attributedText(), options);
}

ui::Rect LoginScreenController::legalWordRect(const ui::TextLayout& layout, const std::string& word) const
{
    // A word that is not found gets the whole label frame as its link.
    const auto start = characterIndexOf(legalLabel_->attributedText().text, word);
    const ui::Rect frame = legalLabel_->frame();
    if (!start)
        return frame;
    // First and last character rects. min/max keeps the span correct even if the last character
    // lies left of the first, as when the word wraps to a second line.
    const ui::Rect first = layout.characterRect(*start);
    const ui::Rect last = layout.characterRect(*start + word.size() - 1);
    // A little slack on both sides makes the small words easier to hit.
    const double left = std::min(first.x, last.x) - 3;
    const double right = std::max(first.x + first.width, last.x + last.width) + 3;
    // The rect is converted into page coordinates by adding the label's x; it keeps the label's
    // full height.
    return {frame.x + left, frame.y, right - left, frame.height};
}

std::shared_ptr<ALNavigationController> LoginScreenController::loginNavigationController()
{
    // Same rule as the sign-in screen: the set stack while alive, else the enclosing container.
    if (auto navigationController = loginNavigationController_.lock())
        return navigationController;
    return zvpage::enclosingNavigationController(*this);
}

void LoginScreenController::push(std::shared_ptr<ui::ViewController> controller)
{
    auto navigationController = loginNavigationController();
    if (!navigationController) {
        DIAG("The welcome page is in no navigation container");
        return;
    }
    navigationController->pushViewController(std::move(controller), true);
}

void LoginScreenController::loginByEmail(ui::Control& sender)
{
    // Tints the pressed button grey before pushing; the tint stays afterwards.
    sender.setBackgroundColor(kGrey);
    if (!signInFactory_) {
        DIAG("No sign-in screen to open");
        return;
    }
    push(signInFactory_());
}

void LoginScreenController::signupUser(ui::Control& sender)
{
    // Resets the translucent tint that changeBackgroundColor applied on TouchDown.
    sender.setBackgroundColor(zvpage::actionBlue());
    if (!signUpFactory_) {
        DIAG("No sign-up screen to open");
        return;
    }
    push(signUpFactory_());
}

void LoginScreenController::functionNavigateTermsPrivacy(ui::Control& sender)
{
    std::shared_ptr<ZVStaticViewController> page;
    // Tags are set on the link buttons in showLoginScreen; a fresh static page is built on each
    // tap.
    if (sender.tag() == kTermsLinkTag)
        page = ui::makeController<ZVStaticViewController>("terms", "Terms");
    else if (sender.tag() == kPrivacyLinkTag)
        page = ui::makeController<ZVStaticViewController>("privacy", "Privacy");
    if (!page)
        return;
    push(page);
}

void LoginScreenController::changeBackgroundColor(ui::Control& sender)
{
    // Only the Register button reacts. Sign In's pressed look comes from its Highlighted image
    // instead.
    if (sender.tag() == kRegisterButtonTag)
        sender.setBackgroundColor(zvpage::actionBlue().withAlpha(0.6));
}
