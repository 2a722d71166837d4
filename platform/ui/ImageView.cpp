/*
 * ImageView draws one image in its bounds: the highlighted one while highlighted and set, else the
 * regular one, as chosen by displayedImage. fittedRect turns the image's size in points, the
 * bounds and the content mode into the rect it is drawn in. imageRect, sizeThatFits and draw all
 * start from displayedImage, so what is measured is what is drawn, and each setter requests a
 * redraw.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"

#include <algorithm>

namespace ui {

// Not interactive by default, so touches go to the superview.
ImageView::ImageView() { setDefaultUserInteraction(false); }

std::shared_ptr<ImageView> ImageView::createWithImage(std::shared_ptr<Image> image)
{
    // A null image gives a zero-size frame.
    Size size = image ? image->size() : Size{};
    auto view = create<ImageView>({0, 0, size.width, size.height});
    view->setImage(std::move(image));
    return view;
}

void ImageView::setImage(std::shared_ptr<Image> image)
{
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image)
{
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::displayedImage() const
{
    if (highlighted_ && highlightedImage_)
        return highlightedImage_;
    return image_;
}

// AspectFit of 100 × 50 in 200 × 200: sx = 2, sy = 4, s = 2, giving 200 × 100 at y + 50;
// AspectFill uses 4, giving 400 × 200 centred and overflowing the sides.
Rect ImageView::fittedRect(Size imageSize, const Rect& bounds, ContentMode mode)
{
    double w = imageSize.width, h = imageSize.height;
    const Rect& b = bounds;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // An image with no width or height fills the bounds, avoiding a division by zero.
        if (w <= 0 || h <= 0)
            return b;
        double sx = b.width / w, sy = b.height / h;
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double fw = w * s, fh = h * s;
        return {b.x + (b.width - fw) / 2, b.y + (b.height - fh) / 2, fw, fh};
    }
    default:
        break;
    }
    // The image at its own size, placed by the mode.
    double x = b.x + (b.width - w) / 2, y = b.y + (b.height - h) / 2;
    switch (mode) {
    case ContentMode::Left:
    case ContentMode::TopLeft:
    case ContentMode::BottomLeft: x = b.x; break;
    case ContentMode::Right:
    case ContentMode::TopRight:
    case ContentMode::BottomRight: x = b.maxX() - w; break;
    default: break;
    }
    switch (mode) {
    case ContentMode::Top:
    case ContentMode::TopLeft:
    case ContentMode::TopRight: y = b.y; break;
    case ContentMode::Bottom:
    case ContentMode::BottomLeft:
    case ContentMode::BottomRight: y = b.maxY() - h; break;
    default: break;
    }
    return {x, y, w, h};
}

Rect ImageView::imageRect() const
{
    auto image = displayedImage();
    return image ? fittedRect(image->size(), bounds(), contentMode()) : Rect{};
}

// The offered size is ignored: the answer is always the displayed image's own size.
Size ImageView::sizeThatFits(Size) const
{
    auto image = displayedImage();
    return image ? image->size() : Size{};
}

void ImageView::draw(Canvas& canvas, const Rect&)
{
    // The dirty rect is ignored; the whole fitted image is drawn.
    if (auto image = displayedImage())
        canvas.drawImage(*image, fittedRect(image->size(), bounds(), contentMode()));
}

} // namespace ui
