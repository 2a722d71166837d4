#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class ObserverToken;
}

namespace ui {

class Button;
class Label;
class Window;

// A modal message with buttons, in the app's theme: a box 270 points wide in
// the middle of the key window over a dimmed backdrop that takes every touch
// behind it. The alert view is the backdrop (as large as the window); the
// box is its one subview and holds the title and message labels and a
// button for each added button, all real views: the driver finds and taps
// the buttons by their titles.
//
// A tapped button dismisses the alert; its action runs after the dismissal,
// from the run loop. Two buttons sit side by side, other counts one above
// the other. Main thread only.
//
// Over a window shown turned (Window::setShownTurned) the alert is laid out
// for the landscape picture and turned with it, so that it reads upright,
// in the middle of what the window shows, and takes taps where it is drawn;
// it follows the window when the window turns while it is up.
class AlertView : public View {
public:
    enum class ButtonKind { Default, Cancel, Destructive };

    // Colours, fonts and shapes of an alert.
    struct Theme {
        Color background;
        Color titleColor;
        Color messageColor;
        Font titleFont;
        Font messageFont;
        Font buttonFont;
        Font cancelButtonFont;
        Color buttonTitleColor;
        Color cancelButtonTitleColor;
        Color destructiveButtonTitleColor;
        std::optional<Color> buttonBackground;
        std::optional<Color> cancelButtonBackground;
        std::optional<Color> destructiveButtonBackground;
        double cornerRadius = 10;
        double buttonCornerRadius = 0;
        double shadowRadius = 0;   // 0: no shadow
        Color dimming = Color::black().withAlpha(0.4);
        // Buttons span the box's width, parted by hairlines.
        bool hairlineButtons = false;

        // The app's alerts: blue box, white text, light fonts.
        static Theme themed();
        // The phone's own look: white box, blue button titles.
        static Theme system();
    };

    static constexpr double kWidth = 270;
    static constexpr double kFadeDuration = 0.2;

    ~AlertView() override;

    // An alert in the app's theme with a title and a message.
    static std::shared_ptr<AlertView> make(const std::optional<std::string>& title,
                                           const std::optional<std::string>& message);

    void initWithFrame(const Rect& frame) override;

    std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    std::optional<std::string> message() const;
    void setMessage(const std::optional<std::string>& message);

    // Adds a button; answers its index.
    int addButton(const std::string& title, ButtonKind kind = ButtonKind::Default,
                  std::function<void()> action = nullptr);
    std::size_t numberOfButtons() const { return buttons_.size(); }
    std::string buttonTitleAtIndex(std::size_t index) const;
    ButtonKind buttonKindAtIndex(std::size_t index) const;
    std::vector<std::shared_ptr<Button>> buttons() const;

    // Called after every dismissal with the tapped button's index (-1 when
    // dismissed from code), after that button's action.
    void setDidDismiss(std::function<void(int buttonIndex)> callback) { didDismiss_ = std::move(callback); }

    // Puts the alert over the key window (fading in). Nothing when no window
    // exists or it is shown already.
    void show();
    // Takes it away; the dismissal callbacks run from the run loop when the
    // alert is gone.
    void dismiss(bool animated = true);
    // Shown and not being dismissed.
    bool isVisible() const;
    // Alerts shown and not dismissed, in the order they were shown.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

    const Theme& theme() const { return theme_; }
    // The box and its labels (the theme is already applied to them).
    std::shared_ptr<View> box() const { return box_; }
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<Label> messageLabel() const { return messageLabel_; }

    void layoutSubviews() override;
    std::string typeName() const override { return "AlertView"; }

protected:
    AlertView();

    // Restyles the box, labels and buttons.
    void setTheme(const Theme& theme);

private:
    struct Entry {
        std::shared_ptr<Button> button;
        ButtonKind kind;
        std::function<void()> action;
    };
    void styleButton(Entry& entry);
    void buttonTapped(int index);
    void fadeOut(int buttonIndex);
    void finishDismissal(int index);
    void layoutBox();
    // Covers the window as it is shown now: upright, or laid out for the
    // landscape picture and turned a quarter turn.
    void placeOver(const Window& window);

    Theme theme_;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<View>> hairlines_;
    std::vector<Entry> buttons_;
    std::function<void(int)> didDismiss_;
    std::shared_ptr<foundation::ObserverToken> turnToken_;
    bool shown_ = false;
    bool dismissing_ = false;
};

} // namespace ui
