/*
 * Keyboard is a process-wide singleton tracking whether the simulated keyboard is up, in which
 * window and for which input. inputDidBeginEditing, inputDidEndEditing and Handover decide when to
 * show or hide. show and hide post the will-notification at once and the did-notification from
 * their animation's completion. Each movement takes a new generation_ number, and a completion
 * whose number is stale posts nothing, so a quick hide after show sends no late did-show.
 * dropIfOrphaned runs first in both editing calls to forget a keyboard whose window has gone.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyboardView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

foundation::Value rectValue(const Rect& r)
{
    return foundation::Dictionary{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

void postMovement(const char* name, const Rect& begin, const Rect& end)
{
    foundation::Dictionary info{{kKeyboardFrameBeginUserInfoKey, rectValue(begin)},
                                {kKeyboardFrameEndUserInfoKey, rectValue(end)},
                                {kKeyboardAnimationDurationUserInfoKey, Keyboard::kAnimationDuration}};
    foundation::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
}

// Host height 568 on screen: up is y = 352, down is y = 568 just below the bottom edge; off screen
// the height is 0 and both are at 568.
Rect frameIn(const Rect& host, bool up)
{
    const double height = Keyboard::shared().height();
    return {0, up ? host.height - height : host.height, host.width, height};
}

} // namespace

Keyboard& Keyboard::shared()
{
    // Never destroyed: its view must not outlive the animator at exit.
    static Keyboard* keyboard = new Keyboard;
    // Allocated once and never deleted, so no destructor runs at exit.
    return *keyboard;
}

Rect Keyboard::frame() const
{
    Rect host = Screen::main().bounds();
    if (auto window = window_.lock())
        host = window->bounds();
    return frameIn(host, isVisible());
}

std::shared_ptr<KeyboardView> Keyboard::view() const
{
    // Null when there is no view yet or it is not in a window.
    return view_ && view_->window() ? view_ : nullptr;
}

void Keyboard::dropIfOrphaned()
{
    // Bumping the generation makes pending completions do nothing; no notifications are posted.
    if (visible_ && window_.expired()) {
        visible_ = false;
        ++generation_;
        if (view_)
            view_->removeFromSuperview();
    }
}

void Keyboard::inputDidBeginEditing(const std::shared_ptr<View>& input)
{
    dropIfOrphaned();
    if (!input)
        return;
    input_ = input;
    std::shared_ptr<View> window = input->window();
    if (!window)
        return;   // nowhere to show it
    // Already up in this window: it stays, and a new input posts no notifications.
    if (visible_ && window_.lock() == window)
        return;
    // Up in another window: it hides there first, so will-hide comes before will-show.
    if (visible_)
        hide();
    show(window);
}

void Keyboard::inputDidEndEditing(const View* input)
{
    dropIfOrphaned();
    // Only the input that is ending is forgotten; an earlier input ending after a new one began
    // leaves the new one in place.
    if (input_.lock().get() == input)
        input_.reset();
    // Stays up while any Handover is alive or another input is still held.
    if (handovers_ > 0 || !input_.expired())
        return;
    if (visible_)
        hide();
}

Keyboard::Handover::Handover() { ++Keyboard::shared().handovers_; }

Keyboard::Handover::~Handover()
{
    Keyboard& keyboard = Keyboard::shared();
    // The last Handover to end hides the keyboard when no input took over.
    if (--keyboard.handovers_ == 0 && keyboard.input_.expired() && keyboard.visible_)
        keyboard.hide();
}

void Keyboard::show(const std::shared_ptr<View>& window)
{
    window_ = window;
    visible_ = true;
    // Captured for the completion below, which checks it is still the latest movement.
    unsigned generation = ++generation_;
    Rect begin = frameIn(window->bounds(), false);
    Rect end = frameIn(window->bounds(), true);
    if (!view_)
        view_ = create<KeyboardView>(begin);
    // Moving to a new window resets it to that window's start frame so it slides up from that
    // bottom edge.
    if (view_->superview() != window) {
        view_->removeFromSuperview();
        view_->setFrame(begin);
    }
    // Off screen it is hidden but still placed and animated, so the frames and notifications
    // continue.
    view_->setHidden(!onScreen_);
    window->addSubview(view_);
    postMovement(kKeyboardWillShowNotification, begin, end);
    auto view = view_;
    View::animate(kAnimationDuration, 0, AnimationOptions{}, [view, end] { view->setFrame(end); },
                  [generation, begin, end](bool) {
                      Keyboard& keyboard = Keyboard::shared();
                      if (keyboard.generation_ == generation && keyboard.visible_)
                          postMovement(kKeyboardDidShowNotification, begin, end);
                  });
}

void Keyboard::hide()
{
    // With the window gone it is dropped without notifications.
    if (window_.expired()) {
        dropIfOrphaned();
        return;
    }
    visible_ = false;
    unsigned generation = ++generation_;
    Rect host = Screen::main().bounds();
    if (auto window = window_.lock())
        host = window->bounds();
    Rect begin = frameIn(host, true);
    Rect end = frameIn(host, false);
    postMovement(kKeyboardWillHideNotification, begin, end);
    auto view = view_;
    // With no view yet, will-hide is posted but no did-hide follows.
    if (!view)
        return;
    View::animate(kAnimationDuration, 0, AnimationOptions{}, [view, end] { view->setFrame(end); },
                  [generation, begin, end](bool) {
                      Keyboard& keyboard = Keyboard::shared();
                      // Skipped if another movement started since, or the keyboard is visible
                      // again.
                      if (keyboard.generation_ != generation || keyboard.visible_)
                          return;
                      if (keyboard.view_)
                          keyboard.view_->removeFromSuperview();
                      postMovement(kKeyboardDidHideNotification, begin, end);
                  });
}

void Keyboard::tab(const std::shared_ptr<View>& input, bool backward)
{
    auto* text = dynamic_cast<TextInput*>(input.get());
    if (!text)
        return;
    if (!backward) {
        text->pressReturn();
        return;
    }
    auto parent = input->superview();
    // Tag 0 or no superview gives no previous field; it must be a TextInput other than the input
    // itself.
    auto previous = parent && input->tag() > 0 ? parent->viewWithTag(input->tag() - 1) : nullptr;
    if (previous && previous != input && dynamic_cast<TextInput*>(previous.get()))
        previous->becomeFirstResponder();
}

void Keyboard::reset()
{
    // The generation bump makes pending completions do nothing, so no notifications follow.
    ++generation_;
    visible_ = false;
    handovers_ = 0;
    input_.reset();
    window_.reset();
    if (view_)
        view_->removeFromSuperview();
}

} // namespace ui
