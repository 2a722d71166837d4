#pragma once

#include "platform/foundation/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>

namespace ui {
class Image;
}

// A button whose touch area can be grown (negative insets) or shrunk
// (positive insets) independently of what it draws. Screens that want a
// bigger target than the button's frame make one of these instead of a plain
// button; a plain button keeps the toolkit's own test.
class HitTestButton : public ui::Button {
public:
    // All zero until set.
    ui::EdgeInsets hitTestEdgeInsets() const { return hitTestEdgeInsets_; }
    // Stores the insets and gives the button the same content edge insets.
    void setHitTestEdgeInsets(const ui::EdgeInsets& insets);

    // Zero insets, a disabled or a hidden button: the toolkit's test.
    // Otherwise: inside the bounds inset by the hit-test insets.
    bool pointInside(ui::Point point) const override;

    std::string typeName() const override { return "HitTestButton"; }

protected:
    HitTestButton() = default;

private:
    ui::EdgeInsets hitTestEdgeInsets_;
};

// Runs a callback once after a delay on the main run loop.
struct PerformBlockAfterDelay {
    // Keeps the callback (and so what it captures) until it has run, then
    // runs it through `fireBlockAfterDelay`. A delay of 0 means the next turn
    // of the run loop. An empty callback is dropped.
    static void performBlock(std::function<void()> block, double delay);
    // Calls the callback it is given (nothing for an empty one).
    static void fireBlockAfterDelay(const std::function<void()>& block);
};

// Retries an operation that reports its end through a completion callback.
struct SQBlockRetry {
    // The error of an attempt; nullptr means success.
    using Error = std::shared_ptr<foundation::Object>;
    using Completion = std::function<void(Error)>;
    using TryBlock = std::function<void(Completion)>;

    // Calls `tryBlock` at once with a completion callback. When an attempt
    // completes with an error and `count` is 2 or more, the whole operation
    // starts again at once with `count - 1`; otherwise `callback` gets the
    // attempt's error (nullptr on success). So 0 or 1 means one attempt and
    // n at most n attempts. Without a try callback nothing is attempted and
    // `callback` gets nullptr.
    static void forTimesTryBlock(int count, TryBlock tryBlock, Completion callback);
    // The same with a final callback that does nothing.
    static void forTimesTryBlock(int count, TryBlock tryBlock);
};

// One-colour images.
struct OXImageWithColor {
    // 1 x 1 point filled with the colour.
    static std::shared_ptr<ui::Image> oxp_imageWithColor(const ui::Color& color);
};
