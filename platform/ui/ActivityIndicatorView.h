#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>

namespace ui {

enum class ActivityIndicatorViewStyle {
    WhiteLarge,   // 37 x 37, white
    White,        // 20 x 20, white
    Gray,         // 20 x 20, grey
};

// The spinning wheel of spokes that says "busy". It spins by a rotation
// animation on its layer (key `kSpinKey`) while animating; by default it is
// hidden whenever it does not animate.
class ActivityIndicatorView : public View {
public:
    static constexpr const char* kSpinKey = "spin";
    static constexpr double kSpinDuration = 1.0;
    static constexpr int kSpokes = 12;

    // At the style's size, top-left at the origin.
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorViewStyle style);
    static Size sizeForStyle(ActivityIndicatorViewStyle style);

    ~ActivityIndicatorView() override;
    // An empty frame takes the style's size.
    void initWithFrame(const Rect& frame) override;

    ActivityIndicatorViewStyle style() const { return style_; }
    // Changes the look, not the frame.
    void setStyle(ActivityIndicatorViewStyle style) { style_ = style; }
    // The spokes' colour; none: the style's.
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> color) { color_ = color; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "ActivityIndicatorView"; }

protected:
    ActivityIndicatorView();

private:
    ActivityIndicatorViewStyle style_ = ActivityIndicatorViewStyle::White;
    std::optional<Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

} // namespace ui
