#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace foundation {
class Timer;
}

namespace ui {

// Runs the block and begin/commit animations of views.
//
// A property set inside an animation block changes the model value at once;
// the animator remembers where it came from and shows the way there on the
// run loop's clock (`presentation...` of View). Each block is a group: its
// completion runs from a run-loop timer at its end with finished = true, or
// on the next turn with finished = false once newer animations replaced every
// property it animated. A block that animated nothing (or ran with animations
// disabled) completes on the next turn. Completions never run inline.
//
// Setting an animated property outside any block ends that property's
// animation on the spot (the view shows the new model value); its group
// still completes at its end.
class Animator {
public:
    enum class Property { Center, Bounds, Transform, Alpha, BackgroundColor };
    // Every animatable value as up to six numbers (point 2, rect 4,
    // transform 6, alpha 1, colour 4).
    using Components = std::array<double, 6>;

    static Animator& shared();

    // The 0..1 progress curve: linear, or ease in and out (0.42, 0, 0.58, 1).
    static double curve(bool linear, double t);

    // --- blocks (View::animate and the begin/commit form use these) ---
    struct BlockSettings {
        double duration = 0.2;
        double delay = 0;
        AnimationOptions options;
        std::function<void(bool finished)> completion;
    };
    void beginBlock(BlockSettings settings);
    // The open block (begin/commit form changes its settings), or nullptr.
    BlockSettings* openBlock();
    void commitBlock();
    bool isInsideBlock() const { return !stack_.empty(); }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // --- called by View's setters, after the model changed ---
    void record(View& view, Property property, const Components& from, const Components& to);

    // The value shown now, when an animation of that property runs.
    std::optional<Components> presentation(const View& view, Property property) const;
    bool hasRunningAnimations(const View& view) const;
    // An animation of the view made without `allowUserInteraction` has not
    // ended yet (its delay counts): hit testing passes over the view and
    // what is inside it.
    bool blocksTouches(const View& view) const;
    // Drops the view's animations (their groups still complete).
    void removeAnimations(const View& view);
    void forget(const View* view);

    // Conversions used by View.
    static Components pack(Point p) { return {p.x, p.y, 0, 0, 0, 0}; }
    static Components pack(const Rect& r) { return {r.x, r.y, r.width, r.height, 0, 0}; }
    static Components pack(const Transform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
    static Components pack(double v) { return {v, 0, 0, 0, 0, 0}; }
    static Components pack(const std::optional<Color>& c);
    static Point unpackPoint(const Components& c) { return {c[0], c[1]}; }
    static Rect unpackRect(const Components& c) { return {c[0], c[1], c[2], c[3]}; }
    static Transform unpackTransform(const Components& c) { return {c[0], c[1], c[2], c[3], c[4], c[5]}; }
    static Color unpackColor(const Components& c) { return {c[0], c[1], c[2], c[3]}; }

private:
    struct Group;
    struct Record {
        Property property = Property::Alpha;
        Components from{}, to{};
        double start = 0, duration = 0;
        AnimationOptions options;
        std::shared_ptr<Group> group;
        double end() const;
        bool runsForever() const { return options.repeat; }
    };
    struct Context {
        BlockSettings settings;
        std::shared_ptr<Group> group;
    };

    Animator() = default;
    std::optional<Components> valueAt(const Record& record, double now) const;
    void recordReplaced(const std::shared_ptr<Group>& group);
    void finish(const std::shared_ptr<Group>& group, bool finished, double delay);

    std::vector<Context> stack_;
    std::unordered_map<const View*, std::vector<Record>> records_;
    bool enabled_ = true;
};

} // namespace ui
