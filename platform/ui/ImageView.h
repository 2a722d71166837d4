#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace ui {

class Image;

// Shows an image fitted to its bounds by the content mode (scale to fill by
// default). Touches pass through it to its superview unless interaction is
// turned on.
class ImageView : public View {
public:
    // Sized to the image.
    static std::shared_ptr<ImageView> createWithImage(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    // Shown instead of the image while highlighted (when there is one).
    std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // What is on screen now.
    std::shared_ptr<Image> displayedImage() const;

    // Where an image of that size goes in `bounds` for the mode.
    static Rect fittedRect(Size imageSize, const Rect& bounds, ContentMode mode);
    Rect imageRect() const;

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "ImageView"; }

protected:
    ImageView();

private:
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
    bool highlighted_ = false;
};

} // namespace ui
