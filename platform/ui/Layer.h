#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// What a layer adds to its view's look. Keyed animations run on the layer
// (a rotation 0 -> 2 pi, 0.7 s, repeating, under the key "360").
struct LayerAnimation {
    enum class Property { Rotation, Opacity, PositionX, PositionY };
    Property property = Property::Rotation;
    double from = 0, to = 0;
    double duration = 0;
    double beginTime = 0;       // run loop clock; set when added
    double repeatCount = 0;     // infinity for ever
    bool removedOnCompletion = true;
    bool linear = true;
};

class Layer {
public:
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    std::optional<Color> shadowColor;   // none: no shadow
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
    double zPosition = 0;
    // Round only the two top corners with this radius (0: off).
    double topCornersMaskRadius = 0;
    bool masksToBounds = false;   // the view's clipsToBounds

    void addAnimation(const std::string& key, LayerAnimation animation);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // The value the animation of that property shows now (run loop clock).
    std::optional<double> presentationValue(LayerAnimation::Property property) const;

private:
    std::vector<std::pair<std::string, LayerAnimation>> animations_;
};

} // namespace ui
