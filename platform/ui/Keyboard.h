#pragma once

#include "platform/ui/Geometry.h"

#include <memory>

namespace ui {

class KeyboardView;
class View;
class Window;

// Names of the keyboard's notifications (posted with no object).
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShow";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShow";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHide";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHide";
// Their user info: the keyboard's frame before and after the movement, in
// window coordinates, as dictionaries {x, y, width, height}, and the
// movement's duration in seconds.
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "frameBegin";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "frameEnd";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "duration";

// The on-screen keyboard of the phone, simulated: while a text input is the
// first responder of a window, a 216-point keyboard view sits at the bottom
// of that window, sliding up and down in 0.25 s with the will/did show and
// hide notifications, so that layouts make room for it as on the phone.
// Typing itself may come from its keys or from a physical keyboard (the host
// hands keys to the first responder). Main thread only.
//
// Turned off the screen (`setOnScreen(false)`), it behaves as a phone's with
// a hardware keyboard attached: no keys show, and the notifications come and
// go as before with the frame of the input bar alone, which has no height
// here (at the window's bottom edge).
class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;

    static Keyboard& shared();

    // Whether the keys show on the screen (the default).
    bool isOnScreen() const { return onScreen_; }
    void setOnScreen(bool onScreen) { onScreen_ = onScreen; }
    // What it covers of the window while visible: kHeight on the screen, else 0.
    double height() const { return onScreen_ ? kHeight : 0; }

    // A physical keyboard's Tab key in a text field: forward moves on as
    // Return does; backward (Shift+Tab) makes the field before it (the view
    // of the tag one lower beside it) the first responder.
    static void tab(const std::shared_ptr<View>& input, bool backward);

    // Shown, or on its way up (in a window that still exists).
    bool isVisible() const { return visible_ && !window_.expired(); }
    // Where it is (visible) or would come from (hidden, just below the
    // window's bottom edge), in window coordinates.
    Rect frame() const;
    // The keyboard's view while it is in a window.
    std::shared_ptr<KeyboardView> view() const;
    // The text input the keyboard types into (the window's first responder
    // while it edits).
    std::shared_ptr<View> input() const { return input_.lock(); }

    // From text inputs: editing began (show, or stay shown for a new input)
    // and ended (hide, unless another input is taking over).
    void inputDidBeginEditing(const std::shared_ptr<View>& input);
    void inputDidEndEditing(const View* input);
    // Brackets a change of first responder from one input to another, so
    // that the keyboard stays up in between: an input that ends editing
    // meanwhile does not hide it; at the end of the bracket it hides when no
    // input took over.
    class Handover {
    public:
        Handover();
        ~Handover();
        Handover(const Handover&) = delete;
        Handover& operator=(const Handover&) = delete;
    };

    // Puts the keyboard away at once, without notifications (between tests).
    void reset();

private:
    Keyboard() = default;
    void show(const std::shared_ptr<View>& window);
    void hide();
    // Forgets a keyboard whose window is gone, without notifications.
    void dropIfOrphaned();

    bool visible_ = false;
    bool onScreen_ = true;
    int handovers_ = 0;
    unsigned generation_ = 0;
    std::weak_ptr<View> input_;
    std::weak_ptr<View> window_;
    std::shared_ptr<KeyboardView> view_;
};

} // namespace ui
