#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct ImageBacking;

// Decoded pixels with a scale. Its size in points is its pixel size divided
// by its scale (a "@2x" file has scale 2). Images never change once made:
// the variants (stretchable, blurred) are new images sharing or copying the
// pixels.
class Image {
public:
    enum class BlurKind { Box, Gaussian };

    Image();
    ~Image();

    // From the bundle: "gradient.png", or "gradient" (PNG assumed); the @2x
    // variant is preferred when present. Nothing when the bundle lacks it or
    // its header is no picture of a size we take. Answers are cached per
    // file. The pixels are decoded when first drawn or read, once for every
    // holder: a start does not pay for pictures nobody shows yet.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // The format comes from the bytes (PNG, JPEG, GIF, BMP), never from the
    // file name: downloaded photos have no extension.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, double scale = 1.0);
    static std::shared_ptr<Image> imageWithData(std::string_view bytes, double scale = 1.0);
    static std::shared_ptr<Image> imageWithData(const std::vector<std::uint8_t>& bytes, double scale = 1.0);
    // Decoded for drawing at most `coverPixels` large: a larger picture is
    // reduced (its proportions kept) until it just covers that many pixels
    // both ways, and its scale grows to match, so its size in points stays
    // what a full decode would give. Smaller pictures stay as they are.
    static std::shared_ptr<Image> imageWithData(std::string_view bytes, double scale, Size coverPixels);
    // A plain colour of the given size in points (scale 1).
    static std::shared_ptr<Image> withColor(const Color& color, Size size = {1, 1});
    // A filled circle `diameter` points across on a clear square.
    static std::shared_ptr<Image> circle(double diameter, const Color& color, double scale = 2.0);
    // Premultiplied ARGB32 pixels (native byte order), copied.
    static std::shared_ptr<Image> fromARGB(int width, int height, int stride, const std::uint8_t* pixels,
                                           double scale = 1.0);

    // The same pixels with caps in points: drawn larger, the corners keep
    // their size, the edges stretch along, the middle stretches both ways
    // (the right cap is width - left - 1, the bottom cap height - top - 1).
    std::shared_ptr<Image> stretchable(double leftCapWidth, double topCapHeight) const;
    double leftCapWidth() const { return leftCap_; }
    double topCapHeight() const { return topCap_; }
    bool isStretchable() const { return leftCap_ > 0 || topCap_ > 0; }

    // A softened copy; the radius is in points. Gaussian: the radius is the
    // standard deviation (three box passes); Box: one pass of that half-width.
    std::shared_ptr<Image> blurred(double radius, BlurKind kind = BlurKind::Gaussian) const;

    // The file it came from (empty for images made in memory).
    const std::string& path() const { return path_; }
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    double scale() const { return scale_; }
    int pixelWidth() const { return static_cast<int>(pixelWidth_); }
    int pixelHeight() const { return static_cast<int>(pixelHeight_); }
    // The colour of one pixel (straight, not premultiplied); clear outside.
    Color pixelAt(int x, int y) const;
    // PNG bytes of the pixels; empty when the image has none.
    std::string pngData() const;
    bool writePNG(const std::string& path) const;

    // The drawing side (the canvas) reads the pixels through this.
    // Empty when the picture does not decode.
    const std::shared_ptr<const ImageBacking>& backing() const;

private:
    struct Deferred;

    static std::shared_ptr<Image> fromBacking(std::shared_ptr<const ImageBacking> backing, double scale);
    static std::shared_ptr<Image> deferredFromFile(const std::string& path, double scale);

    std::string path_;
    double pixelWidth_ = 0, pixelHeight_ = 0, scale_ = 1;
    double leftCap_ = 0, topCap_ = 0;
    std::shared_ptr<const ImageBacking> backing_;
    // The encoded bytes until the first use decodes them (shared by copies).
    std::shared_ptr<Deferred> deferred_;
};

} // namespace ui
