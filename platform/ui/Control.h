#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

// What a control tells its targets about. Bit flags: combine with `|`.
enum class ControlEvent : unsigned {
    None = 0,
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000FFFu,
    AllEditingEvents = 0x000F0000u,
    AllEvents = 0xFFFFFFFFu,
};

constexpr ControlEvent operator|(ControlEvent a, ControlEvent b)
{
    return ControlEvent(unsigned(a) | unsigned(b));
}
constexpr ControlEvent operator&(ControlEvent a, ControlEvent b)
{
    return ControlEvent(unsigned(a) & unsigned(b));
}
constexpr bool any(ControlEvent e) { return e != ControlEvent::None; }

// A control's look: Normal, or a combination of the others.
enum class ControlState : unsigned {
    Normal = 0,
    Highlighted = 1u << 0,
    Disabled = 1u << 1,
    Selected = 1u << 2,
};

constexpr ControlState operator|(ControlState a, ControlState b)
{
    return ControlState(unsigned(a) | unsigned(b));
}
constexpr ControlState operator&(ControlState a, ControlState b)
{
    return ControlState(unsigned(a) & unsigned(b));
}

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// A view that turns touches into events for its targets.
//
// Tracking a touch: touch down highlights and sends TouchDown (with
// TouchDownRepeat for a second quick tap); moves send TouchDragInside or
// TouchDragOutside, with TouchDragEnter / TouchDragExit when the touch
// crosses the edge; the end sends TouchUpInside or TouchUpOutside; a
// cancelled touch sends TouchCancel. "Inside" while tracking means within
// the bounds grown by 70 points on each side, so a finger that slips a
// little off the control still counts.
//
// A disabled control still takes the touches that land on it (nothing
// behind it gets them) but sends nothing; tap recognisers of its ancestors
// do see them.
class Control : public View {
public:
    using Action = std::function<void(Control&)>;

    void initWithFrame(const Rect& frame) override;

    // Answers an id for `removeTarget`. Targets run in the order they were added.
    int addTarget(ControlEvent events, Action action);
    void removeTarget(int id);
    // Drops every target listening to any of the events.
    void removeTargets(ControlEvent events = ControlEvent::AllEvents);
    ControlEvent allControlEvents() const;
    // Runs the targets of these events now.
    void sendActionsForControlEvents(ControlEvent events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    ControlState state() const;

    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
    ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment);

    // How far outside the bounds a tracked touch still counts as inside.
    static constexpr double kTrackingSlop = 70;

    std::shared_ptr<View> hitTest(Point point) override;
    std::string typeName() const override { return "Control"; }

protected:
    Control();

    // Hooks for subclasses that follow the finger (sliders). Answer false to
    // stop following; TouchDown and the drag events are sent anyway.
    virtual bool beginTracking(const Touch& touch) { return true; }
    virtual bool continueTracking(const Touch& touch) { return true; }
    virtual void endTracking(const Touch& touch) {}
    virtual void cancelTracking() {}

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

    // After enabled, selected or highlighted changed.
    virtual void stateDidChange() {}

private:
    bool isInsideForTracking(const Touch& touch) const;

    struct Target {
        int id;
        ControlEvent events;
        Action action;
    };
    std::vector<Target> targets_;
    int nextTargetId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;      // a touch that began here is down
    bool following_ = false;     // the subclass still follows it
    bool touchInside_ = false;
    ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::Center;
};

} // namespace ui
