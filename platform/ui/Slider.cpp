/*
 * Keeps a value inside [minimum, maximum], maps it linearly to the thumb's position along the
 * track, and maps a dragged finger back to a value. Images are kept per control state in maps and
 * looked up with fallbacks. The current images set the thumb size and the track height, which
 * drive trackRect, travel and thumbRect, and those in turn drive both drawing and hit testing.
 * Touch tracking grabs the thumb only inside a grip rectangle and sends ValueChanged during the
 * drag or once at its end, depending on continuous_.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>

namespace ui {

Slider::Slider()
    : minimumTint_(Color::rgb255(0, 122, 255)), maximumTint_(Color::rgb255(183, 183, 183)), thumbTint_(Color::white())
{
}

Slider::~Slider() = default;

void Slider::initWithFrame(const Rect& frame)
{
    Control::initWithFrame(frame);
}

void Slider::setValue(double value, bool animated)
{
    // Not a number becomes the minimum, and anything else is clamped: with range 0 to 1, 1.5
    // becomes 1. std::clamp needs minimum_ <= maximum_, which the two setters below keep.
    if (std::isnan(value))
        value = minimum_;
    value_ = std::clamp(value, minimum_, maximum_);
}

void Slider::setMinimumValue(double minimum)
{
    if (std::isnan(minimum))
        return;
    minimum_ = minimum;
    // Keeps the range ordered: with a maximum of 1, a new minimum of 5 lifts the maximum to 5, and
    // the value then clamps to 5.
    maximum_ = std::max(maximum_, minimum_);
    // Re-clamps the current value into the new range.
    setValue(value_);
}

void Slider::setMaximumValue(double maximum)
{
    if (std::isnan(maximum))
        return;
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    // Re-clamps the current value into the new range.
    setValue(value_);
}

// --- images ---

std::shared_ptr<Image> Slider::lookup(const ImageMap& images, ControlState state)
{
    // The exact state (possibly several flags combined) is tried first, as its unsigned key.
    auto found = images.find(static_cast<unsigned>(state));
    if (found != images.end())
        return found->second;
    // Highlighted-and-selected and the like fall back to the single states.
    for (ControlState single : {ControlState::Disabled, ControlState::Highlighted, ControlState::Selected}) {
        // The first single flag set in the state that has an image wins, in the order Disabled,
        // Highlighted, Selected. For example, Disabled|Highlighted uses the Disabled image when
        // one exists.
        if ((state & single) == single) {
            found = images.find(static_cast<unsigned>(single));
            if (found != images.end())
                return found->second;
        }
    }
    // The last fallback is the Normal image, or null when none is set.
    found = images.find(static_cast<unsigned>(ControlState::Normal));
    return found == images.end() ? nullptr : found->second;
}

void Slider::store(ImageMap& images, std::shared_ptr<Image> image, ControlState state)
{
    // A null image removes the entry, so lookups for that state fall back again.
    if (image)
        images[static_cast<unsigned>(state)] = std::move(image);
    else
        images.erase(static_cast<unsigned>(state));
}

void Slider::setThumbImage(std::shared_ptr<Image> image, ControlState state)
{
    store(thumbImages_, std::move(image), state);
}

std::shared_ptr<Image> Slider::thumbImageForState(ControlState state) const
{
    return lookup(thumbImages_, state);
}

void Slider::setMinimumTrackImage(std::shared_ptr<Image> image, ControlState state)
{
    store(minimumTrackImages_, std::move(image), state);
}

std::shared_ptr<Image> Slider::minimumTrackImageForState(ControlState state) const
{
    return lookup(minimumTrackImages_, state);
}

void Slider::setMaximumTrackImage(std::shared_ptr<Image> image, ControlState state)
{
    store(maximumTrackImages_, std::move(image), state);
}

std::shared_ptr<Image> Slider::maximumTrackImageForState(ControlState state) const
{
    return lookup(maximumTrackImages_, state);
}

// --- geometry ---

Size Slider::thumbSize() const
{
    if (auto image = currentThumbImage())
        return image->size();
    return {kDefaultThumbSize, kDefaultThumbSize};
}

Rect Slider::trackRect() const
{
    Rect b = bounds();
    double height = kDefaultTrackHeight;
    if (auto image = currentMinimumTrackImage())
        height = image->size().height;
    else if (auto image = currentMaximumTrackImage())
        height = image->size().height;
    // The track is capped to the bounds' height and centred vertically: bounds 30 high with a
    // 2-point track put it 14 points down.
    height = std::min(height, b.height);
    return {b.x, b.y + (b.height - height) / 2, b.width, height};
}

double Slider::travel() const
{
    // The thumb's centre runs from track.x + thumb/2 to track.maxX - thumb/2. A 200-wide track
    // with a 28-wide thumb gives 172. A thumb wider than the track gives 0.
    return std::max(0.0, trackRect().width - thumbSize().width);
}

Rect Slider::thumbRect() const
{
    Rect track = trackRect();
    Size size = thumbSize();
    double range = maximum_ - minimum_;
    // A zero range (minimum equal to maximum) puts the thumb at the left end. Example: range 0 to
    // 10, value 5 and travel 172 put the thumb's left edge at track.x + 86.
    double fraction = range > 0 ? (value_ - minimum_) / range : 0;
    double x = track.x + travel() * fraction;
    Rect b = bounds();
    // The thumb is centred in the bounds, not in the track, so a track shorter than the bounds
    // still sits under the thumb's middle.
    return {x, b.y + (b.height - size.height) / 2, size.width, size.height};
}

Size Slider::sizeThatFits(Size size) const
{
    double height = std::max(thumbSize().height, trackRect().height);
    // Keeps the current width and asks for at least 23 points of height.
    return {bounds().width, std::max(height, 23.0)};
}

// --- touches ---

bool Slider::beginTracking(const Touch& touch)
{
    Point p = touch.locationInView(this);
    Rect thumb = thumbRect();
    double gripWidth = std::max(kMinimumGripSize, thumb.width);
    double gripHeight = std::max(kMinimumGripSize, thumb.height);
    // The grip is centred on the thumb and is at least 44 by 44, so a 28-point thumb is grabbed
    // anywhere within 22 points of its centre.
    Rect grip{thumb.midX() - gripWidth / 2, thumb.midY() - gripHeight / 2, gripWidth, gripHeight};
    dragging_ = grip.contains(p);
    if (!dragging_)
        return false;
    // Remembering where the finger sits on the thumb keeps the thumb from jumping to put its
    // centre under the finger.
    grabOffset_ = p.x - thumb.midX();
    valueAtTouch_ = value_;
    return true;
}

bool Slider::moveThumb(const Touch& touch)
{
    double span = travel();
    // With no travel the thumb cannot move, so nothing changes.
    if (span <= 0)
        return false;
    Point p = touch.locationInView(this);
    Rect track = trackRect();
    double centre = p.x - grabOffset_;
    // The thumb's centre less the left end of its path, over the travel. Example: track.x 0, thumb
    // 28, travel 172, finger at 100 with no grab offset gives (100 - 14) / 172 = 0.5, the middle
    // of the range.
    double fraction = std::clamp((centre - track.x - thumbSize().width / 2) / span, 0.0, 1.0);
    double before = value_;
    setValue(minimum_ + fraction * (maximum_ - minimum_));
    // Reports only a real change, so the callers send no event for moves that leave the value
    // where it was.
    return value_ != before;
}

bool Slider::continueTracking(const Touch& touch)
{
    if (!dragging_)
        return false;
    if (moveThumb(touch) && continuous_)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    // Keeps tracking while the thumb is held, even when this move changed nothing.
    return true;
}

void Slider::endTracking(const Touch& touch)
{
    if (!dragging_)
        return;
    bool moved = moveThumb(touch);
    dragging_ = false;
    // Continuous sliders already reported the earlier moves, so only this last move counts. The
    // others compare against the value the touch started with.
    if (continuous_ ? moved : value_ != valueAtTouch_)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Slider::cancelTracking()
{
    if (!dragging_)
        return;
    dragging_ = false;
    // The value stays where the thumb was left. Only non-continuous sliders still have an
    // unreported change to send.
    if (!continuous_ && value_ != valueAtTouch_)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

// --- drawing ---

namespace {

// Track images are often one colour, one pixel wide, with a cap wider than
// the image ("left cap 2"): nothing is left to stretch between the caps, so
// such an image is stretched whole.
std::shared_ptr<Image> drawableTrack(const std::shared_ptr<Image>& image)
{
    if (!image || !image->isStretchable())
        return image;
    // A cap that covers the image's full pixel width leaves no middle: a 2-point left cap at scale
    // 1 over a 1-pixel-wide image, for example.
    bool noMiddleX = image->leftCapWidth() > 0 && image->leftCapWidth() * image->scale() >= image->pixelWidth();
    bool noMiddleY = image->topCapHeight() > 0 && image->topCapHeight() * image->scale() >= image->pixelHeight();
    return noMiddleX || noMiddleY ? image->stretchable(0, 0) : image;
}

} // namespace

void Slider::draw(Canvas& canvas, const Rect& rect)
{
    Rect track = trackRect();
    Rect thumb = thumbRect();
    // The two track halves meet under the thumb's centre. Their widths are held at zero or more
    // when the thumb overhangs the track.
    double split = thumb.midX();
    Rect left{track.x, track.y, std::max(0.0, split - track.x), track.height};
    Rect right{split, track.y, std::max(0.0, track.maxX() - split), track.height};
    // A disabled slider draws everything at half its alpha, multiplied into each tint's own alpha.
    double alpha = isEnabled() ? 1 : 0.5;

    if (auto image = drawableTrack(currentMaximumTrackImage()))
        canvas.drawImage(*image, right, alpha);
    else
        canvas.fillRoundedRect(right, track.height / 2, maximumTint_.withAlpha(maximumTint_.a * alpha));
    if (auto image = drawableTrack(currentMinimumTrackImage()))
        canvas.drawImage(*image, left, alpha);
    else
        canvas.fillRoundedRect(left, track.height / 2, minimumTint_.withAlpha(minimumTint_.a * alpha));

    // The thumb is drawn last, over both track halves.
    if (auto image = currentThumbImage()) {
        canvas.drawImage(*image, thumb, alpha);
        return;
    }
    canvas.drawShadow(thumb, thumb.width / 2, Color::black().withAlpha(0.25), 3, {0, 2});
    canvas.fillEllipse(thumb, thumbTint_.withAlpha(thumbTint_.a * alpha));
    // Insetting by half the 0.5-point stroke keeps the outline inside the thumb's rectangle.
    canvas.strokeEllipse(thumb.insetBy(0.25, 0.25), 0.5, Color::black().withAlpha(0.15));
}

} // namespace ui
