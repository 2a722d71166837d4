/*
 * Base behaviour of controls: a list of targets with event masks, enabled, selected and
 * highlighted flags combined into a ControlState, and touch tracking that turns the first touch
 * into control events. Touches drive the flags: a touch down starts tracking and highlights, moves
 * recompute whether the touch is inside, with slop, and end or cancel clear everything. Each flag
 * setter calls stateDidChange only on a real change. The tracking hooks keep being called only
 * while beginTracking and continueTracking return true.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace ui {

Control::Control() = default;

void Control::initWithFrame(const Rect& frame) { View::initWithFrame(frame); }

int Control::addTarget(ControlEvent events, Action action)
{
    // Ids increase per control and are not reused; adding the same action twice gives two ids and
    // it runs twice.
    int id = nextTargetId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeTarget(int id)
{
    std::erase_if(targets_, [id](const Target& t) { return t.id == id; });
}

void Control::removeTargets(ControlEvent events)
{
    // Removes every target whose mask overlaps, even one that also listens for other events.
    std::erase_if(targets_, [events](const Target& t) { return any(t.events & events); });
}

ControlEvent Control::allControlEvents() const
{
    ControlEvent all = ControlEvent::None;
    for (const Target& t : targets_)
        all = all | t.events;
    return all;
}

void Control::sendActionsForControlEvents(ControlEvent events)
{
    // When the control is owned by a shared_ptr, this keeps it alive if an action drops its last
    // other owner.
    auto keep = weak_from_this().lock();
    // A target may add or remove targets: run the ones present now, unless
    // removed meanwhile.
    std::vector<int> ids;
    for (const Target& t : targets_) {
        if (any(t.events & events))
            ids.push_back(t.id);
    }
    for (int id : ids) {
        auto it = std::find_if(targets_.begin(), targets_.end(), [id](const Target& t) { return t.id == id; });
        if (it == targets_.end() || !it->action)
            continue;
        // The action is copied, so a target that removes itself does not destroy the function it
        // is running.
        Action action = it->action;
        action(*this);
    }
}

void Control::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // Disabling also drops the highlight, reported in one stateDidChange call.
    if (!enabled)
        highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    stateDidChange();
}

ControlState Control::state() const
{
    // Flags combine by OR: highlighted and selected gives Highlighted|Selected, with no separate
    // value for that pair.
    ControlState s = ControlState::Normal;
    if (highlighted_)
        s = s | ControlState::Highlighted;
    if (!enabled_)
        s = s | ControlState::Disabled;
    if (selected_)
        s = s | ControlState::Selected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment)
{
    horizontalAlignment_ = alignment;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment)
{
    verticalAlignment_ = alignment;
    setNeedsLayout();
}

// Disabled: the control keeps the touch for itself (its subviews get none).
std::shared_ptr<View> Control::hitTest(Point point)
{
    auto hit = View::hitTest(point);
    // Returned only when the point hits the control or a subview at all.
    if (hit && !enabled_)
        return shared_from_this();
    return hit;
}

bool Control::isInsideForTracking(const Touch& touch) const
{
    // Tracking counts a touch as inside up to kTrackingSlop beyond each edge of the bounds.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(touch.locationInView(this));
}

void Control::touchesBegan(const std::vector<Touch>& touches)
{
    // Disabled controls ignore touches; only the first touch is tracked.
    if (!enabled_ || touches.empty())
        return;
    const Touch& touch = touches.front();
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    // following_ records whether the subclass wants continueTracking and endTracking calls.
    following_ = beginTracking(touch);
    ControlEvent events = ControlEvent::TouchDown;
    if (touch.tapCount > 1)
        events = events | ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const std::vector<Touch>& touches)
{
    if (!tracking_ || touches.empty())
        return;
    const Touch& touch = touches.front();
    bool wasInside = touchInside_;
    touchInside_ = isInsideForTracking(touch);
    // The highlight follows the touch in and out; Enter and Exit are added only on the move that
    // crosses the edge.
    setHighlighted(touchInside_);
    if (following_)
        following_ = continueTracking(touch);
    ControlEvent events = touchInside_ ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    if (wasInside != touchInside_)
        events = events | (touchInside_ ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const std::vector<Touch>& touches)
{
    if (!tracking_ || touches.empty())
        return;
    const Touch& touch = touches.front();
    // Inside is decided by where the touch ends, not where it last moved.
    touchInside_ = isInsideForTracking(touch);
    tracking_ = false;
    if (following_)
        endTracking(touch);
    following_ = false;
    // The highlight is cleared before actions run, so handlers see the released state.
    setHighlighted(false);
    sendActionsForControlEvents(touchInside_ ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    touchInside_ = false;
}

void Control::touchesCancelled(const std::vector<Touch>&)
{
    if (!tracking_)
        return;
    tracking_ = false;
    if (following_)
        cancelTracking();
    following_ = false;
    touchInside_ = false;
    setHighlighted(false);
    // Cancel sends TouchCancel and neither TouchUpInside nor TouchUpOutside.
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

} // namespace ui
