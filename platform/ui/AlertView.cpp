/*
 * Builds a modal alert as a backdrop view the size of the window, holding one fixed-width box with
 * two wrapping labels and the added buttons. layoutBox stacks the visible labels and then the
 * buttons to find the box's height, and centres the box in the part of the window the keyboard
 * leaves free. show puts the alert on the key window, follows that window's turns through a
 * notification observer, records the alert in a static weak list and fades it in. A button tap or
 * dismiss leads to finishDismissal, which removes the alert, stops observing, resets the flags,
 * and then runs the tapped button's action followed by the didDismiss callback.
 */
#include "platform/ui/AlertView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// kPadding is used at the sides and bottom, and above the buttons when there are no labels;
// kTopPadding is used above the first visible label.
constexpr double kPadding = 15;
constexpr double kTopPadding = 20;
constexpr double kLabelGap = 8;
constexpr double kButtonsGap = 20;
// The alert is modal from the moment it is shown: while it fades in, its
// backdrop already takes every touch and its buttons answer.
constexpr AnimationOptions kFadeInOptions{.allowUserInteraction = true};
constexpr double kButtonHeight = 40;
constexpr double kButtonSpacing = 10;
constexpr double kHairlineButtonHeight = 44;
const Color kHairlineColor = Color::white(0.8);

// Holds weak references so the list never keeps an alert alive; expired entries are pruned in
// show, visibleAlerts and finishDismissal.
std::vector<std::weak_ptr<AlertView>>& shownAlerts()
{
    static std::vector<std::weak_ptr<AlertView>> alerts;
    return alerts;
}

} // namespace

AlertView::Theme AlertView::Theme::themed()
{
    Theme t;
    t.background = Color::rgb255(76, 134, 180);
    t.titleColor = Color::white();
    t.messageColor = Color::white();
    t.titleFont = Font{"HelveticaNeue-Light", 21};
    t.messageFont = Font{"HelveticaNeue-Light", 15};
    t.buttonFont = Font{"HelveticaNeue", 17};
    t.cancelButtonFont = t.buttonFont;
    t.buttonTitleColor = Color::black();
    t.cancelButtonTitleColor = Color::white();
    t.destructiveButtonTitleColor = Color::white();
    t.buttonBackground = Color::white();
    t.cancelButtonBackground = Color::rgb255(51, 93, 128);
    t.destructiveButtonBackground = Color::rgb255(214, 69, 65);
    t.cornerRadius = 10;
    t.buttonCornerRadius = 4;
    t.shadowRadius = 8;
    return t;
}

AlertView::Theme AlertView::Theme::system()
{
    Theme t;
    t.background = Color::white(0.97);
    t.titleColor = Color::black();
    t.messageColor = Color::black();
    t.titleFont = Font{"HelveticaNeue-Medium", 17};
    t.messageFont = Font{"HelveticaNeue", 13};
    t.buttonFont = Font{"HelveticaNeue", 17};
    t.cancelButtonFont = Font{"HelveticaNeue-Medium", 17};
    t.buttonTitleColor = Color::rgb255(0, 122, 255);
    t.cancelButtonTitleColor = Color::rgb255(0, 122, 255);
    t.destructiveButtonTitleColor = Color::rgb255(255, 59, 48);
    t.cornerRadius = 7;
    t.shadowRadius = 0;
    t.hairlineButtons = true;
    return t;
}

AlertView::AlertView() : theme_(Theme::themed()) {}
AlertView::~AlertView() = default;

std::shared_ptr<AlertView> AlertView::make(const std::optional<std::string>& title,
                                           const std::optional<std::string>& message)
{
    // setTitle and setMessage dereference the labels, which only initWithFrame creates, so the
    // labels must already exist when create returns.
    auto alert = create<AlertView>();
    alert->setTitle(title);
    alert->setMessage(message);
    return alert;
}

void AlertView::initWithFrame(const Rect& frame)
{
    View::initWithFrame(frame);
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The box starts with zero height; layoutBox gives it both its height and its position.
    box_ = create<View>({0, 0, kWidth, 0});
    addSubview(box_);
    auto centredWrappingLabel = [] {
        auto label = create<Label>();
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        return label;
    };
    titleLabel_ = centredWrappingLabel();
    messageLabel_ = centredWrappingLabel();
    box_->addSubview(titleLabel_);
    box_->addSubview(messageLabel_);
    // Applies the default theme to the box and labels just made; it has to come after them because
    // setTheme dereferences them.
    setTheme(theme_);
}

void AlertView::setTheme(const Theme& theme)
{
    theme_ = theme;
    setBackgroundColor(theme_.dimming);
    box_->setBackgroundColor(theme_.background);
    Layer& layer = box_->layer();
    layer.cornerRadius = theme_.cornerRadius;
    // A zero shadow radius clears any earlier shadow, so switching from themed() to system() drops
    // it.
    if (theme_.shadowRadius > 0) {
        layer.shadowColor = Color::black();
        layer.shadowOpacity = 0.5;
        layer.shadowRadius = theme_.shadowRadius;
        layer.shadowOffset = {0, 2};
    } else {
        layer.shadowColor.reset();
        layer.shadowOpacity = 0;
    }
    titleLabel_->setFont(theme_.titleFont);
    titleLabel_->setTextColor(theme_.titleColor);
    messageLabel_->setFont(theme_.messageFont);
    messageLabel_->setTextColor(theme_.messageColor);
    // Restyles the buttons that already exist, so a theme set after addButton still reaches them.
    for (Entry& entry : buttons_)
        styleButton(entry);
    setNeedsLayout();
}

std::optional<std::string> AlertView::title() const
{
    // setTitle hides the label for both nullopt and an empty string, so setTitle("") makes title()
    // return nullopt.
    if (titleLabel_->isHidden())
        return std::nullopt;
    return titleLabel_->text();
}

void AlertView::setTitle(const std::optional<std::string>& title)
{
    titleLabel_->setText(title.value_or(""));
    titleLabel_->setHidden(!title || title->empty());
    setNeedsLayout();
}

std::optional<std::string> AlertView::message() const
{
    if (messageLabel_->isHidden())
        return std::nullopt;
    return messageLabel_->text();
}

void AlertView::setMessage(const std::optional<std::string>& message)
{
    messageLabel_->setText(message.value_or(""));
    messageLabel_->setHidden(!message || message->empty());
    setNeedsLayout();
}

int AlertView::addButton(const std::string& title, ButtonKind kind, std::function<void()> action)
{
    int index = static_cast<int>(buttons_.size());
    Entry entry{Button::create(ButtonType::Custom), kind, std::move(action)};
    entry.button->setTitle(title);
    // The button is owned by the box, which the alert owns, so capturing the alert weakly keeps
    // the closure from holding the alert alive.
    auto weak = weakSelf<AlertView>();
    // buttons_ is only ever appended to, so the captured index keeps naming this entry.
    entry.button->addTarget(ControlEvent::TouchUpInside, [weak, index](Control&) {
        if (auto self = weak.lock())
            self->buttonTapped(index);
    });
    styleButton(entry);
    box_->addSubview(entry.button);
    buttons_.push_back(std::move(entry));
    setNeedsLayout();
    // While the alert is shown, it is laid out at once so the new button appears in place
    // immediately.
    if (shown_)
        layoutBox();
    return index;
}

void AlertView::styleButton(Entry& entry)
{
    Button& button = *entry.button;
    Color color = theme_.buttonTitleColor;
    std::optional<Color> background = theme_.buttonBackground;
    Font font = theme_.buttonFont;
    // Cancel changes the colour, background and font; Destructive keeps the default font.
    switch (entry.kind) {
    case ButtonKind::Default:
        break;
    case ButtonKind::Cancel:
        color = theme_.cancelButtonTitleColor;
        background = theme_.cancelButtonBackground;
        font = theme_.cancelButtonFont;
        break;
    case ButtonKind::Destructive:
        color = theme_.destructiveButtonTitleColor;
        background = theme_.destructiveButtonBackground;
        break;
    }
    button.setTitleColor(color, ControlState::Normal);
    button.setTitleColor(color.withAlpha(color.a * 0.5), ControlState::Highlighted);
    button.titleLabel()->setFont(font);
    button.setBackgroundColor(background);
    button.layer().cornerRadius = theme_.buttonCornerRadius;
    // Clipping is turned on only when the corners are rounded.
    button.setClipsToBounds(theme_.buttonCornerRadius > 0);
}

std::string AlertView::buttonTitleAtIndex(std::size_t index) const
{
    // An index out of range answers an empty string, as does a button without a title.
    if (index >= buttons_.size())
        return {};
    return buttons_[index].button->titleForState(ControlState::Normal).value_or("");
}

AlertView::ButtonKind AlertView::buttonKindAtIndex(std::size_t index) const
{
    return index < buttons_.size() ? buttons_[index].kind : ButtonKind::Default;
}

std::vector<std::shared_ptr<Button>> AlertView::buttons() const
{
    std::vector<std::shared_ptr<Button>> out;
    for (const Entry& entry : buttons_)
        out.push_back(entry.button);
    return out;
}

void AlertView::layoutSubviews()
{
    View::layoutSubviews();
    layoutBox();
}

void AlertView::layoutBox()
{
    // With a width of 270 and a padding of 15, labels and padded buttons get an inner width of
    // 240.
    const double inner = kWidth - 2 * kPadding;
    double y = kTopPadding;
    bool anyLabel = false;
    for (const auto& label : {titleLabel_, messageLabel_}) {
        if (label->isHidden())
            continue;
        if (anyLabel)
            y += kLabelGap;
        // A height of 10000 acts as an unbounded height for wrapping; ceil rounds the result up to
        // whole points.
        double height = std::ceil(label->sizeThatFits({inner, 10000}).height);
        label->setFrame({kPadding, y, inner, height});
        y += height;
        anyLabel = true;
    }
    // With no visible labels the buttons start at 15 instead of 20, and the 20-point gap comes
    // only after labels.
    if (!anyLabel)
        y = kPadding;
    else if (!buttons_.empty())
        y += kButtonsGap;

    // Hairlines are rebuilt on every layout; removing the old ones first keeps them from piling up
    // in the box.
    for (const auto& line : hairlines_)
        line->removeFromSuperview();
    hairlines_.clear();
    auto hairline = [&](const Rect& frame) {
        auto line = create<View>(frame);
        line->setBackgroundColor(kHairlineColor);
        box_->addSubview(line);
        hairlines_.push_back(line);
    };

    std::size_t count = buttons_.size();
    if (theme_.hairlineButtons) {
        // Two buttons share one horizontal line, with a vertical line between two halves 135 wide.
        if (count == 2) {
            hairline({0, y, kWidth, 0.5});
            hairline({kWidth / 2, y, 0.5, kHairlineButtonHeight});
            buttons_[0].button->setFrame({0, y, kWidth / 2, kHairlineButtonHeight});
            buttons_[1].button->setFrame({kWidth / 2, y, kWidth / 2, kHairlineButtonHeight});
            y += kHairlineButtonHeight;
        } else {
            for (Entry& entry : buttons_) {
                hairline({0, y, kWidth, 0.5});
                entry.button->setFrame({0, y, kWidth, kHairlineButtonHeight});
                y += kHairlineButtonHeight;
            }
        }
    } else {
        if (count == 2) {
            // With two buttons each is (240 - 10) / 2 = 115 wide, and the second starts at x = 15
            // + 115 + 10 = 140.
            double width = (inner - kButtonSpacing) / 2;
            buttons_[0].button->setFrame({kPadding, y, width, kButtonHeight});
            buttons_[1].button->setFrame({kPadding + width + kButtonSpacing, y, width, kButtonHeight});
            y += kButtonHeight;
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0)
                    y += kButtonSpacing;
                buttons_[i].button->setFrame({kPadding, y, inner, kButtonHeight});
                y += kButtonHeight;
            }
        }
        // Bottom padding applies only to padded buttons; hairline buttons run to the box's bottom
        // edge.
        if (count > 0)
            y += kPadding;
    }

    // In the middle of the part of the window the keyboard leaves free.
    Rect area = bounds();
    Keyboard& keyboard = Keyboard::shared();
    // Only a keyboard in this alert's own window shrinks the area; max(y, …) keeps the area at
    // least as tall as the box, so the box never rises above area.y.
    if (keyboard.isVisible() && window() && keyboard.view() && keyboard.view()->window() == window())
        area.height = std::max(y, area.height - keyboard.height());
    // With bounds of 320 x 480 and a box height of 164, the box lands at x = round(25) = 25 and y
    // = round(158) = 158.
    box_->setFrame({std::round((area.width - kWidth) / 2), std::round(area.y + (area.height - y) / 2), kWidth, y});
}

void AlertView::show()
{
    if (shown_)
        return;
    // When there is no key window, the last window in Window::windows is used instead.
    std::shared_ptr<Window> window = Window::keyWindow();
    if (!window) {
        auto all = Window::windows();
        if (all.empty())
            return;
        window = all.back();
    }
    shown_ = true;
    dismissing_ = false;
    // If no accessibility label has been set, the title is used as one.
    if (!accessibilityLabel())
        setAccessibilityLabel(title());
    // Placement comes before layoutBox, because the box is centred in the bounds that placeOver
    // sets.
    placeOver(*window);
    window->addSubview(shared_from_this());
    layoutBox();
    // The window may turn while the alert is up (a player coming or going).
    std::weak_ptr<AlertView> weak = weakSelf<AlertView>();
    // The observation is limited to this window, and the superview check skips notifications that
    // arrive after the alert has left that window; turnToken_ keeps the observation alive until
    // dismissal resets it.
    turnToken_ = foundation::NotificationCenter::defaultCenter().observe(
        Window::kShownTurnedDidChangeNotification,
        [weak](const foundation::Notification& notification) {
            auto self = weak.lock();
            auto turned = std::dynamic_pointer_cast<Window>(notification.object);
            if (self && turned && self->superview().get() == turned.get()) {
                self->placeOver(*turned);
                self->layoutBox();
            }
        },
        window.get());
    auto& alerts = shownAlerts();
    // Expired entries are pruned and the new alert is appended, so the list keeps the order in
    // which alerts were shown.
    std::erase_if(alerts, [](const std::weak_ptr<AlertView>& a) { return a.expired(); });
    alerts.push_back(weakSelf<AlertView>());
    // The fade starts from full transparency; kFadeInOptions let the alert take touches while it
    // fades in.
    setAlpha(0);
    auto self = shared_from_this();
    View::animate(kFadeDuration, 0, kFadeInOptions, [self] { self->setAlpha(1); });
}

void AlertView::placeOver(const Window& window)
{
    const Rect area = window.bounds();
    // Starting from identity keeps a rotation left from an earlier turned placement from staying
    // when the window is upright again.
    setTransform(Transform::identity());
    if (window.isShownTurned()) {
        // The window shows its canvas turned a quarter turn back: laid out
        // for the landscape picture and turned the other way, the alert
        // reads upright in it.
        setBounds({0, 0, area.height, area.width});
        setCenter({area.x + area.width / 2, area.y + area.height / 2});
        setTransform(Transform::rotation(M_PI / 2));
    } else {
        setFrame(area);
    }
}

bool AlertView::isVisible() const { return shown_ && !dismissing_ && window() != nullptr; }

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts()
{
    std::vector<std::shared_ptr<AlertView>> out;
    auto& alerts = shownAlerts();
    std::erase_if(alerts, [](const std::weak_ptr<AlertView>& a) { return a.expired(); });
    for (const auto& weak : alerts)
        if (auto alert = weak.lock(); alert && alert->isVisible())
            out.push_back(alert);
    return out;
}

void AlertView::buttonTapped(int index)
{
    // Once dismissing_ is set, further taps and dismiss calls during the fade are ignored.
    if (!shown_ || dismissing_)
        return;
    dismissing_ = true;
    fadeOut(index);
}

void AlertView::fadeOut(int index)
{
    // The window keeps the alert while it fades; the animation only looks.
    auto self = sharedSelf<AlertView>();
    std::weak_ptr<AlertView> weak = self;
    View::animate(kFadeDuration, [self] { self->setAlpha(0); }, [weak, index](bool) {
        if (auto alert = weak.lock())
            alert->finishDismissal(index);
    });
}

void AlertView::dismiss(bool animated)
{
    if (!shown_ || dismissing_)
        return;
    dismissing_ = true;
    if (animated && window()) {
        fadeOut(-1);
    } else {
        // self keeps the alert alive after it leaves the window; the callbacks run later from the
        // main run loop, not inside this call.
        auto self = sharedSelf<AlertView>();
        removeFromSuperview();
        turnToken_.reset();
        foundation::RunLoop::main().post([self] { self->finishDismissal(-1); });
    }
}

void AlertView::finishDismissal(int index)
{
    // removeFromSuperview may drop the window's reference to the alert, so keep holds it alive for
    // the rest of this method.
    auto keep = shared_from_this();
    removeFromSuperview();
    turnToken_.reset();
    // Alpha goes back to 1 after the fade-out left it at 0.
    setAlpha(1);
    shown_ = false;
    dismissing_ = false;
    // Removes this alert along with any expired entries.
    std::erase_if(shownAlerts(), [this](const std::weak_ptr<AlertView>& a) {
        auto alert = a.lock();
        return !alert || alert.get() == this;
    });
    // An index of -1, used for dismissal from code, or an index out of range runs no button
    // action; a button's action always runs before didDismiss.
    if (index >= 0 && static_cast<std::size_t>(index) < buttons_.size()) {
        if (auto action = buttons_[static_cast<std::size_t>(index)].action)
            action();
    }
    if (didDismiss_) {
        // A copy is called so the callback can replace didDismiss_ through setDidDismiss without
        // destroying the function that is running.
        auto callback = didDismiss_;
        callback(index);
    }
}

} // namespace ui
