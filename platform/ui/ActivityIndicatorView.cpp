/*
 * Draws a spinner of spokes that fade in opacity and turns it by a repeating full-turn rotation
 * animation on its layer, so the drawing itself never changes between frames. startAnimating and
 * stopAnimating add and remove that animation under kSpinKey and, together with hidesWhenStopped_,
 * show and hide the view, while animating_ makes repeated calls do nothing. The style picks the
 * default size and the spokes' default colour and thickness.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/Canvas.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace ui {

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style)
{
    return style == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorViewStyle style)
{
    auto view = foundation::construct<ActivityIndicatorView>();
    // style_ must be set before initWithFrame, which reads it to give the empty frame the style's
    // size.
    view->style_ = style;
    view->initWithFrame({});
    return view;
}

ActivityIndicatorView::ActivityIndicatorView() = default;

ActivityIndicatorView::~ActivityIndicatorView() = default;

void ActivityIndicatorView::initWithFrame(const Rect& frame)
{
    Rect f = frame;
    if (f.width <= 0 || f.height <= 0) {
        Size size = sizeForStyle(style_);
        f.width = size.width;
        f.height = size.height;
    }
    View::initWithFrame(f);
    setUserInteractionEnabled(false);
    // A new indicator is not animating, so it starts hidden whenever hidesWhenStopped_ is on.
    setHidden(hidesWhenStopped_);
}

void ActivityIndicatorView::startAnimating()
{
    if (animating_)
        return;
    animating_ = true;
    setHidden(false);
    LayerAnimation spin;
    spin.property = LayerAnimation::Property::Rotation;
    spin.from = 0;
    spin.to = 2 * std::numbers::pi;
    spin.duration = kSpinDuration;
    // Infinite repeats with linear timing give a steady spin of one full turn every kSpinDuration
    // seconds.
    spin.repeatCount = std::numeric_limits<double>::infinity();
    spin.linear = true;
    layer().addAnimation(kSpinKey, spin);
}

void ActivityIndicatorView::stopAnimating()
{
    if (!animating_)
        return;
    animating_ = false;
    layer().removeAnimation(kSpinKey);
    if (hidesWhenStopped_)
        setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    hidesWhenStopped_ = hides;
    // While spinning the view stays visible; the new flag only takes effect at the next
    // stopAnimating.
    if (!animating_)
        setHidden(hides);
}

Size ActivityIndicatorView::sizeThatFits(Size) const
{
    return sizeForStyle(style_);
}

void ActivityIndicatorView::draw(Canvas& canvas, const Rect& rect)
{
    Rect b = bounds();
    Color base = color_.value_or(style_ == ActivityIndicatorViewStyle::Gray ? Color::rgb255(128, 128, 128)
                                                                            : Color::white());
    // For a 20 x 20 bounds: radius 10, spoke width 1.8, inner 4.5, outer 9.1, so each spoke's
    // rounded half-width still ends inside the bounds.
    double radius = std::min(b.width, b.height) / 2;
    if (radius <= 0)
        return;
    bool large = style_ == ActivityIndicatorViewStyle::WhiteLarge;
    double width = radius * (large ? 0.16 : 0.18);
    double inner = radius * 0.45, outer = radius - width / 2;
    Point c = b.center();
    // Spokes fade behind the leading one; the layer's rotation turns them.
    for (int i = 0; i < kSpokes; ++i) {
        double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / kSpokes;
        // Opacity climbs from 0.3125 for spoke 0, at the top, to 1.0 for spoke 11, the leading
        // spoke just before the top.
        double alpha = 0.25 + 0.75 * static_cast<double>(i + 1) / kSpokes;
        Point from{c.x + inner * std::cos(angle), c.y + inner * std::sin(angle)};
        Point to{c.x + outer * std::cos(angle), c.y + outer * std::sin(angle)};
        canvas.drawLine(from, to, width, base.withAlpha(base.a * alpha));
    }
}

} // namespace ui
