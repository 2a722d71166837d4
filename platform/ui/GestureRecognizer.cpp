/*
 * Holds the state machine that recognisers share, and the tap recogniser built on it. The window
 * passes each phase's touches to the touches methods. The base class records the first touch's
 * window location for locationInView. Subclasses call the base first, then move the state with
 * setState, which may fire the action.
 */
#include "platform/ui/GestureRecognizer.h"

#include <cmath>

namespace ui {

Point GestureRecognizer::locationInView(const View* view) const
{
    // The location is stored in window coordinates and converted to the given view on each call.
    return view ? view->convertPointFromView(lastWindowLocation_, nullptr) : lastWindowLocation_;
}

void GestureRecognizer::touchesBegan(const std::vector<Touch>& touches)
{
    if (!touches.empty())
        lastWindowLocation_ = touches.front().windowLocation;
}

void GestureRecognizer::touchesMoved(const std::vector<Touch>& touches)
{
    if (!touches.empty())
        lastWindowLocation_ = touches.front().windowLocation;
}

void GestureRecognizer::touchesEnded(const std::vector<Touch>& touches)
{
    if (!touches.empty())
        lastWindowLocation_ = touches.front().windowLocation;
}

void GestureRecognizer::touchesCancelled(const std::vector<Touch>&)
{
    // A cancel after the gesture began is reported as Cancelled; a cancel before that just fails.
    if (state_ == State::Began || state_ == State::Changed)
        setState(State::Cancelled);
    else if (state_ == State::Possible)
        setState(State::Failed);
}

// Assigns the state directly, so a reset fires nothing.
void GestureRecognizer::reset() { state_ = State::Possible; }

void GestureRecognizer::setState(State state)
{
    state_ = state;
    // Failed and Possible fire nothing. Cancelled does call fireAction, and a subclass may ignore
    // it.
    if (state == State::Began || state == State::Changed || state == State::Ended || state == State::Cancelled) {
        // Holds a strong reference during the call, so an action that drops the last other owner
        // does not destroy the recogniser while it runs.
        auto keep = weak_from_this().lock();
        fireAction();
    }
}

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action)
{
    auto recognizer = foundation::construct<TapGestureRecognizer>();
    recognizer->action_ = std::move(action);
    return recognizer;
}

void TapGestureRecognizer::touchesBegan(const std::vector<Touch>& touches)
{
    GestureRecognizer::touchesBegan(touches);
    if (!touches.empty())
        start_ = touches.front().windowLocation;
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch>& touches)
{
    GestureRecognizer::touchesMoved(touches);
    if (state() != State::Possible || touches.empty())
        return;
    Point p = touches.front().windowLocation;
    // Moving from (0, 0) to (6, 8) is exactly 10 points and the tap is still possible; moving to
    // (6, 9) is about 10.8 points and the tap fails.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch>& touches)
{
    GestureRecognizer::touchesEnded(touches);
    if (state() != State::Possible || touches.empty())
        return;
    // With two taps required, the end of a first tap leaves the state Possible.
    if (touches.front().tapCount >= tapsRequired_)
        setState(Recognized);
}

void TapGestureRecognizer::fireAction()
{
    // Only the recognised state runs the action, so the call made on Cancelled does nothing here.
    if (action_ && state() == Recognized)
        action_(*this);
}

} // namespace ui
