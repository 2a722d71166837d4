#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace ui {

class GestureRecognizer;
class ViewController;

// The top of a view tree: holds the root controller's view (at the bottom,
// full size) and, above it in add order, whatever else is added (overlays,
// docked bars, presented controllers). Touches enter here.
//
// A window is visible once made (hidden = false); `makeKeyAndVisible` makes
// it the key window, the one the host sends touches and keys to.
class Window : public View {
public:
    static std::shared_ptr<Window> create(const Rect& frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    // Puts the controller's view in at the bottom, sized to the bounds; the
    // previous root's view leaves.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();
    // Every live window, in the order they were made.
    static std::vector<std::shared_ptr<Window>> windows();
    // Runs pending constraint updates and layouts of every window (the run
    // loop does this on the turn after a view asked).
    static void layoutAllWindows();

    // --- how the window is shown ---
    // A screen laid out for a phone held sideways (its picture turned a
    // quarter turn clockwise in the portrait canvas) is shown turned back:
    // the whole canvas a quarter turn counter-clockwise, in a landscape
    // frame. The tree, its coordinates and touches stay the canvas's; the
    // host, screenshots and dumps show the turned picture and map the
    // pointer back with `canvasPoint`.
    //
    // A change posts kShownTurnedDidChangeNotification with the window as
    // object, so that what lies over the whole window (alerts) lays itself
    // out again for the way it is now shown.
    static constexpr const char* kShownTurnedDidChangeNotification = "ui.WindowShownTurnedDidChange";
    void setShownTurned(bool turned);
    bool isShownTurned() const { return shownTurned_; }
    // The size the window is shown at: its bounds, width and height swapped
    // while turned.
    Size shownSize() const;
    // From the canvas to the shown picture, and a point of the picture back
    // to the canvas.
    Transform shownTransform() const;
    Point canvasPoint(Point shownPoint) const;

    // The height of a bar lying over the bottom of the content (a docked
    // player bar); 0 when none. Scroll views reaching under it let their
    // content scroll above it (ScrollView::adjustedContentInset).
    double coveredBottom() const { return coveredBottom_; }
    void setCoveredBottom(double height) { coveredBottom_ = height; }

    // --- touches, in window coordinates ---
    // The touch goes to the deepest view under it, to the gesture
    // recognizers of that view and its ancestors, and with the view's
    // default handling up the responder chain (superview, or the controller
    // of a root view). A tap recognizer of an ancestor does not see touches
    // that began in an enabled control: the control takes the tap.
    void sendTouchBegan(Point windowPoint);
    void sendTouchMoved(Point windowPoint);
    void sendTouchEnded(Point windowPoint);
    void sendTouchCancelled();
    bool isTracking() const { return touch_.has_value(); }
    // The view the current touch began in.
    std::shared_ptr<View> touchedView() const { return touchView_.lock(); }

    // --- first responder (set by View::becomeFirstResponder and resigning) ---
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

    std::string typeName() const override { return "Window"; }

protected:
    Window();

private:
    friend class View;
    void setFirstResponderView(const std::shared_ptr<View>& view) { firstResponder_ = view; }
    void deliver(TouchPhase phase, Point windowPoint);

    std::shared_ptr<ViewController> rootViewController_;
    std::weak_ptr<View> firstResponder_;
    bool shownTurned_ = false;
    double coveredBottom_ = 0;

    std::optional<Touch> touch_;
    std::weak_ptr<View> touchView_;
    std::vector<std::shared_ptr<GestureRecognizer>> touchRecognizers_;
    bool viewTouchesCancelled_ = false;
    double lastTapEnd_ = -1e9;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

} // namespace ui
