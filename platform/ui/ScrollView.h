#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace foundation {
class Timer;
}

namespace ui {

class ScrollView;

// What a scroll view tells about its scrolling. Every method has an empty
// default. A class that also serves a table derives from TableViewDelegate
// only (it inherits these).
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The offset changed: by the program, by a finger, during an animation or
    // a deceleration.
    virtual void scrollViewDidScroll(ScrollView&) {}
    // A finger started to drag the content (never for program offsets).
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The finger left; `willDecelerate` says whether the content keeps moving.
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    // The movement after a fling (or the snap to a page) came to rest.
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    // An animated `setContentOffset` / `scrollRectToVisible` arrived.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

// A view whose subviews lie on a larger content area that the user drags.
// The content offset is the bounds' origin, so subviews move when it
// changes. Program offsets are taken as given; a finger's drag is kept
// inside the content (offsets from -inset to contentSize + inset - bounds).
//
// Touches: a touch that starts on a subview (a button) goes to that subview
// until the finger has moved more than `kDragThreshold` points along a
// direction the content can scroll; then the subview's touch is cancelled
// and the content follows the finger. Taps reach the subviews unchanged.
// With the pan recogniser off, the touches the window hands to the scroll
// view itself drag it the same way.
class ScrollView : public View {
public:
    static constexpr double kDragThreshold = 10;
    static constexpr double kAnimationDuration = 0.3;

    ~ScrollView() override;

    void initWithFrame(const Rect& frame) override;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin(); }
    // Animated: moves there over 0.3 s on the run loop's clock, telling the
    // delegate about every step, then `scrollViewDidEndScrollingAnimation`.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);
    // The content inset plus, at the bottom, the part of the view that a
    // bar over the bottom of the window covers (Window::coveredBottom), so
    // that the last of the content can be scrolled above the bar.
    EdgeInsets adjustedContentInset() const;

    // Scrolls the least distance that shows the rectangle (content
    // coordinates), kept inside the content.
    void scrollRectToVisible(const Rect& rect, bool animated);

    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    // With bouncing on, a finger may drag along this axis even when the
    // content fits.
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontalIndicator_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVerticalIndicator_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    // Whether drags on subviews may become scrolls (on by default).
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }

    std::weak_ptr<ScrollViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // A finger is down on the content (whether or not it drags yet).
    bool isTracking() const { return tracking_; }
    // The finger moves the content.
    bool isDragging() const { return dragging_; }
    // The content moves on after the finger left (fling or page snap).
    bool isDecelerating() const;
    // An animated program scroll is under way.
    bool isScrollingAnimated() const;

    // The smallest and largest offsets a finger can reach (within the
    // adjusted inset).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    // Follows every touch that lands in the scroll view or its subviews, ahead
    // of the view under the finger, and turns a long enough move into a drag
    // (the view under the finger then has its touch cancelled).
    std::shared_ptr<GestureRecognizer> panGestureRecognizer() const;

    void setBounds(const Rect& bounds) override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "ScrollView"; }

protected:
    ScrollView();

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

    // Called after every change of the offset or the size, before the
    // delegate hears of it (tables lay out their rows here).
    virtual void visibleRectDidChange() {}
    // The finger's movement turned into a drag of the content.
    virtual void draggingDidBegin() {}
    // Whether the last touch (the one under way or just ended) dragged the
    // content, or stopped a motion under way; such a touch is no tap.
    bool touchWasNoTap() const { return touchDragged_ || touchStoppedMotion_; }
    void notifyDidScroll();

private:
    class DragRecognizer;
    friend class DragRecognizer;

    void watchTouchBegan(const Touch& touch);
    bool watchTouchMoved(const Touch& touch);
    void watchTouchEnded(const Touch& touch);
    void watchTouchCancelled(const Touch& touch);

    enum class MotionKind { Animation, Snap, Fling };
    struct Motion {
        MotionKind kind = MotionKind::Animation;
        Point from, to;
        Point velocity;   // Fling only: points per second of the offset
        double start = 0;
        double duration = 0;
    };
    struct Sample {
        double time;
        Point point;
    };

    void applyOffset(Point offset);
    void startMotion(const Motion& motion);
    void stopMotion();
    void tick();
    void finishMotion(MotionKind kind);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    Point clampToContent(Point offset) const;
    Point pointInSuperview(const Touch& touch) const;
    void beginTracking(const Touch& touch);
    bool moveTracking(const Touch& touch);
    void endTracking(const Touch& touch, bool cancelled);
    Point releaseVelocity(double now) const;
    Point pageTarget(Point velocity) const;

    Size contentSize_;
    EdgeInsets contentInset_;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsHorizontalIndicator_ = true;
    bool showsVerticalIndicator_ = true;
    bool scrollEnabled_ = true;
    bool canCancelContentTouches_ = true;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<DragRecognizer> dragRecognizer_;

    // Finger state.
    bool tracking_ = false;
    bool dragging_ = false;
    bool touchStoppedMotion_ = false;
    bool touchDragged_ = false;
    bool watched_ = false;   // the current touch arrives through watch...()
    Point touchStart_;
    Point offsetAtTouch_;
    std::vector<Sample> samples_;

    // Animation or deceleration.
    std::optional<Motion> motion_;
    std::shared_ptr<foundation::Timer> timer_;
};

} // namespace ui
