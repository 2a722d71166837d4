#pragma once

#include "platform/foundation/Constructed.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/SharedSelf.h"
#include "platform/ui/AnimationOptions.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foundation {
class Timer;
}

namespace ui {

class Canvas;
class GestureRecognizer;
class LayoutConstraint;
class ViewController;
class Window;

// Which edges and sizes follow the superview when its size changes.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

// How a view's content (an image view's image) fits its bounds.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger (or the mouse) on the window.
struct Touch {
    Point windowLocation;
    Point previousWindowLocation;
    TouchPhase phase = TouchPhase::Began;
    double timestamp = 0;   // run loop clock
    int tapCount = 1;
    std::weak_ptr<class View> view;   // the view the touch began in
    // The location in a view's own coordinates.
    Point locationInView(const class View* view) const;
};

// A rectangle of the screen with its own coordinates, drawing and touches.
// Views are shared objects: make them with `create<T>(frame)` or a class's
// own `T::create(...)` (construct, then `initWithFrame`); constructors are
// protected. Touches arrive from the window. Main thread only.
class View : public foundation::Object, public foundation::SharedSelf<View> {
public:
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Two-phase creation: subclasses build their subviews here.
    virtual void initWithFrame(const Rect& frame);

    // --- geometry (the model values; animations show the way there) ---
    Rect frame() const;
    // Sets the centre and, while the transform is the identity, the bounds'
    // size; under another transform only the centre moves.
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    // Setting a transform keeps the bounds and the centre; the frame becomes
    // the bounding box of the transformed bounds.
    Transform transform() const { return transform_; }
    void setTransform(const Transform& transform);

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // None is clear.
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    // Content is drawn opaque over what is behind (the driver's "covered" test).
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // --- hierarchy ---
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that is already a subview brings it to the front.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    // Without a superview: nothing happens.
    void removeFromSuperview();
    // The receiver first, then each subview in order, depth first.
    std::shared_ptr<View> viewWithTag(int tag);
    bool isDescendantOf(const View* view) const;
    // The window the view is in, if any.
    std::shared_ptr<Window> window() const;
    // The controller whose root view this is, if any: the next responder
    // after the view.
    std::shared_ptr<ViewController> owningViewController() const { return viewController_.lock(); }

    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void willRemoveSubview(View* subview) {}
    virtual void didAddSubview(View* subview) {}

    // --- layout ---
    // Runs once after `setNeedsLayout` (on the next turn of the run loop for
    // views in a window, or at `layoutIfNeeded`). Constraints held by the
    // view are applied to its subviews just before.
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Updates constraints, then lays out the receiver (when it asked) and
    // every descendant that asked.
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const { return bounds_.size(); }
    virtual void sizeToFit();
    void setNeedsDisplay() {}

    // --- constraints (see LayoutConstraint) ---
    // Constraints between this view's subviews and the view itself live on
    // the view; they position the subviews when the view lays out.
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    // Kept for the screens that set it: constraints place the views they
    // name either way, and the autoresizing mask still applies to the rest.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on) { translatesAutoresizingMask_ = on; }
    // The root view of a controller asks it (`updateViewConstraints`); other
    // views run `updateConstraints`. Both happen before the next layout.
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void updateConstraintsIfNeeded();
    virtual void updateConstraints() {}

    // --- coordinates (a null view means the window) ---
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // --- touches ---
    // The deepest visible view that takes touches under the point (in the
    // receiver's coordinates); a view with interaction off passes touches to
    // its parent; a clear background still takes them. A view animated
    // without `allowUserInteraction` takes none (nor do its subviews) until
    // that animation ends.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // First responder (text fields); plain views never become it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns the window's first responder when it is this view or inside it
    // (the keyboard goes away); answers whether nothing is editing there now.
    bool endEditing(bool force = true);

    // --- drawing ---
    // The content over the background (labels draw their text, image views
    // their image). `rect` is the bounds.
    virtual void draw(Canvas& canvas, const Rect& rect) {}

    // --- what people and the driver read ---
    std::optional<std::string> accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityLabel_ = std::move(label); }
    // The text the view shows, if it shows one (labels, buttons, fields;
    // secure fields answer a mask).
    virtual std::optional<std::string> displayedText() const { return std::nullopt; }
    // A short type name for dumps ("Label", "Button").
    virtual std::string typeName() const { return "View"; }

    // --- animations ---
    // Block form: property changes made inside `animations` take effect at
    // once in the model and are shown moving on the run loop's clock; the
    // completion runs later with finished = false when a newer animation of
    // the same property replaced it. A zero duration still completes on a
    // later turn.
    static void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = nullptr);
    // The older begin/commit form with a did-stop callback (name, finished).
    static void beginAnimations(const std::string& name);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurveLinear(bool linear);
    static void setAnimationBeginsFromCurrentState(bool on);
    static void setAnimationDidStop(std::function<void(const std::string& name, bool finished)> callback);
    static void commitAnimations();
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    // What is on screen now (the model value unless an animation moves it).
    Rect presentationFrame() const;
    Rect presentationBounds() const;
    Point presentationCenter() const;
    double presentationAlpha() const;
    Transform presentationTransform() const;
    std::optional<Color> presentationBackgroundColor() const;
    bool hasRunningAnimations() const;

protected:
    View();

    // The window delivers a touch to the view it began in; a view that does
    // not handle it passes it up the responder chain (its controller when it
    // is one's root view, else its superview).
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);

    // Takes `old` out of the receiver when it is a direct subview and not
    // the view replacing it (setters of header, footer and accessory views).
    void releaseSubview(const std::shared_ptr<View>& old, const std::shared_ptr<View>& replacement);

    // Whether touches reach this kind of view by default (labels and image
    // views say no).
    void setDefaultUserInteraction(bool enabled) { userInteractionEnabled_ = enabled; }
    // A repeating timer that calls tick with this view every interval while
    // the view lives, and invalidates itself once the view is gone.
    std::shared_ptr<foundation::Timer> scheduleTicks(double interval, std::function<void(View&)> tick);

private:
    friend class Window;
    friend class Animator;
    friend class ViewController;
    void resizeSubviews(Size oldSize);
    void setWindowRecursively(const std::weak_ptr<Window>& window);
    void insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index);
    void layoutSubtree();
    void updateConstraintsSubtree();
    Transform toSuperviewTransform() const;
    Transform toRootTransform() const;

    std::weak_ptr<View> superview_;
    std::weak_ptr<Window> window_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    Rect bounds_;
    Point center_;
    Transform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool opaque_ = false;
    bool needsLayout_ = false;
    bool needsUpdateConstraints_ = false;
    bool translatesAutoresizingMask_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::weak_ptr<ViewController> viewController_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    Layer layer_;
    std::optional<std::string> accessibilityLabel_;
};

// The door for views: construct (with the constructor's arguments, if any),
// then initialise with the frame.
template <class T = View, class... Args>
std::shared_ptr<T> create(const Rect& frame = {}, Args&&... args)
{
    auto view = foundation::construct<T>(std::forward<Args>(args)...);
    view->initWithFrame(frame);
    return view;
}

} // namespace ui
