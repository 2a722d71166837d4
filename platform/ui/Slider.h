#pragma once

#include "platform/ui/Control.h"

#include <map>
#include <memory>

namespace ui {

class Image;

// A value between a minimum and a maximum, chosen by dragging a thumb along
// a track. The track left of the thumb is the minimum track, right of it
// the maximum track; each is an image (stretched by its caps) or, without
// one, a bar in its tint colour. The thumb is an image per state or a
// white disc.
//
// Continuous sliders send ValueChanged at every move of the thumb; the
// others once, when the finger is lifted, if the value changed. Values set
// by the program send nothing.
class Slider : public Control {
public:
    static constexpr double kDefaultThumbSize = 28;
    static constexpr double kDefaultTrackHeight = 2;
    // Touches this close to the thumb's centre grab it (small thumbs grow a
    // bigger grip).
    static constexpr double kMinimumGripSize = 44;

    ~Slider() override;
    void initWithFrame(const Rect& frame) override;

    double value() const { return value_; }
    // Kept within the minimum and the maximum; not a number is the minimum.
    // The thumb moves at once.
    void setValue(double value, bool animated = false);
    double minimumValue() const { return minimum_; }
    // A maximum below the new minimum moves up to it.
    void setMinimumValue(double minimum);
    double maximumValue() const { return maximum_; }
    // A minimum above the new maximum moves down to it.
    void setMaximumValue(double maximum);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    // Per state; a state without its own image uses the normal one.
    void setThumbImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<Image> thumbImageForState(ControlState state) const;
    void setMinimumTrackImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<Image> minimumTrackImageForState(ControlState state) const;
    void setMaximumTrackImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<Image> maximumTrackImageForState(ControlState state) const;
    // The images the slider draws with now.
    std::shared_ptr<Image> currentThumbImage() const { return lookup(thumbImages_, state()); }
    std::shared_ptr<Image> currentMinimumTrackImage() const { return lookup(minimumTrackImages_, state()); }
    std::shared_ptr<Image> currentMaximumTrackImage() const { return lookup(maximumTrackImages_, state()); }

    // Used where no image is set.
    Color minimumTrackTintColor() const { return minimumTint_; }
    void setMinimumTrackTintColor(Color color) { minimumTint_ = color; }
    Color maximumTrackTintColor() const { return maximumTint_; }
    void setMaximumTrackTintColor(Color color) { maximumTint_ = color; }
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(Color color) { thumbTint_ = color; }

    // Geometry in the bounds' coordinates.
    Rect trackRect() const;
    Rect thumbRect() const;

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "Slider"; }

protected:
    Slider();

    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;
    void cancelTracking() override;

private:
    using ImageMap = std::map<unsigned, std::shared_ptr<Image>>;
    static std::shared_ptr<Image> lookup(const ImageMap& images, ControlState state);
    static void store(ImageMap& images, std::shared_ptr<Image> image, ControlState state);
    Size thumbSize() const;
    // The thumb's travel: the track's width less the thumb's.
    double travel() const;
    bool moveThumb(const Touch& touch);

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool continuous_ = true;
    ImageMap thumbImages_;
    ImageMap minimumTrackImages_;
    ImageMap maximumTrackImages_;
    Color minimumTint_;
    Color maximumTint_;
    Color thumbTint_;

    // The drag under way.
    bool dragging_ = false;
    double grabOffset_ = 0;   // finger x less the thumb's centre at touch down
    double valueAtTouch_ = 0;
};

} // namespace ui
