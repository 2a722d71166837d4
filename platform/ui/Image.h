#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

// An image known by its file. Its size in points is its pixel size divided
// by its scale (a "@2x" file has scale 2).
class Image {
public:
    // From the bundle: "gradient.png", or "gradient" (PNG assumed); the @2x
    // variant is preferred when present. Nothing when the bundle lacks it.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, double scale = 1.0);

    const std::string& path() const { return path_; }
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    double scale() const { return scale_; }

private:
    std::string path_;
    double pixelWidth_ = 0, pixelHeight_ = 0, scale_ = 1;
};

} // namespace ui
