#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

// Watches the touches of its view (and of the view's subviews) next to the
// views themselves and fires its action when it recognises its gesture. The
// window feeds it: a recogniser sees a touch before the view under it does.
// When it recognises with `cancelsTouchesInView` on, the view's touch is
// cancelled instead of ended.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    // A discrete gesture ends at once: its recognised state is Ended.
    static constexpr State Recognized = State::Ended;

    virtual ~GestureRecognizer() = default;

    std::shared_ptr<View> view() const { return view_.lock(); }
    State state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    // Asked when a touch begins; false keeps the touch away from the recogniser.
    void setShouldReceiveTouch(std::function<bool(const Touch&)> predicate) { shouldReceiveTouch_ = std::move(predicate); }
    bool shouldReceiveTouch(const Touch& touch) const { return !shouldReceiveTouch_ || shouldReceiveTouch_(touch); }

    // Where the gesture is, in the view's coordinates (null: the window's).
    Point locationInView(const View* view) const;

protected:
    GestureRecognizer() = default;

    // The window calls these.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);
    // Back to Possible after a touch sequence ended.
    virtual void reset();

    // Moving to Began, Changed or Ended fires the action.
    void setState(State state);
    virtual void fireAction() = 0;
    Point lastWindowLocation_;

private:
    friend class View;
    friend class Window;
    void setView(std::weak_ptr<View> view) { view_ = std::move(view); }

    std::weak_ptr<View> view_;
    State state_ = State::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::function<bool(const Touch&)> shouldReceiveTouch_;
};

// Recognises a tap (or `numberOfTapsRequired` quick taps) that stays within
// ten points of where it began.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using Action = std::function<void(TapGestureRecognizer&)>;
    static std::shared_ptr<TapGestureRecognizer> create(Action action);

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
    void setAction(Action action) { action_ = std::move(action); }

    static constexpr double kAllowableMovement = 10;

protected:
    TapGestureRecognizer() = default;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void fireAction() override;

private:
    Action action_;
    int tapsRequired_ = 1;
    Point start_;
};

} // namespace ui
