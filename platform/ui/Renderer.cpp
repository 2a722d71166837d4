/*
 * Rasterises a view tree into a premultiplied ARGB bitmap through Cairo, which can then be read
 * pixel by pixel, written as PNG or turned into an Image. renderToARGB and renderShown create a
 * canvas sized to the root and call drawView. drawView recurses through the tree: it places each
 * view from its presentation centre and transform in its superview's coordinates. It then draws
 * the shadow, background, clipped content and subviews, and finally the border, all inside a
 * save/restore pair so that no state leaks into siblings.
 */
#include "platform/ui/Renderer.h"

#include "platform/foundation/Files.h"
#include "platform/ui/CairoCanvas.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length)
{
    // Cairo's PNG writer calls this once per encoded chunk. The closure is the std::string being
    // filled, and returning success lets the writing continue.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

Color RenderedImage::pixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return Color::clear();
    std::uint32_t word;
    std::memcpy(&word, pixels.data() + std::size_t(y) * stride + std::size_t(x) * 4, 4);
    // Alpha is the top byte of the native-order word. A zero alpha is returned as clear, since the
    // colour can't be recovered and dividing by it would be a division by zero.
    double a = (word >> 24) / 255.0;
    if (a == 0)
        return Color::clear();
    // Un-premultiplies each channel: a stored red byte of 64 with alpha 128 gives 64/255 /
    // (128/255) ≈ 0.5. The min caps rounding overshoot at 1.
    auto channel = [&](int shift) { return std::min(1.0, ((word >> shift) & 0xff) / 255.0 / a); };
    return {channel(16), channel(8), channel(0), a};
}

bool RenderedImage::writePNG(const std::string& path) const
{
    // An empty bitmap is refused, and so is a buffer shorter than stride × height bytes, which
    // Cairo would read past.
    if (width <= 0 || height <= 0 || pixels.size() < std::size_t(stride) * height)
        return false;
    // The surface wraps the existing bytes in place and is destroyed before returning, while
    // `pixels` is still alive.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, stride);
    std::string png;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendToString, &png);
    cairo_surface_destroy(surface);
    // The file is written only after encoding succeeded, so the result is true only when both
    // steps did.
    return status == CAIRO_STATUS_SUCCESS && foundation::Files::writeFileAtomically(path, png);
}

RenderedImage Renderer::renderToARGB(View& root, double scale)
{
    CairoCanvas canvas(root.bounds().size(), scale);
    drawView(root, canvas, true);
    return canvas.pixels();
}

RenderedImage Renderer::renderShown(Window& window, double scale)
{
    // A window that is not shown turned draws exactly like any other root.
    if (!window.isShownTurned())
        return renderToARGB(window, scale);
    CairoCanvas canvas(window.shownSize(), scale);
    // The window's turn applies to the whole canvas before the root is drawn at its own origin.
    canvas.concat(window.shownTransform());
    drawView(window, canvas, true);
    return canvas.pixels();
}

bool Renderer::renderToPNG(View& root, const std::string& path, double scale)
{
    return renderToARGB(root, scale).writePNG(path);
}

std::shared_ptr<Image> Renderer::renderToImage(View& root, double scale)
{
    RenderedImage pixels = renderToARGB(root, scale);
    // The image takes the bitmap's size and stride, and the same scale the rendering used.
    return Image::fromARGB(pixels.width, pixels.height, pixels.stride, pixels.pixels.data(), scale);
}

void Renderer::drawView(View& view, CairoCanvas& canvas, bool asRoot)
{
    if (view.isHidden())
        return;
    // The presentation values include block animations in flight and the
    // layer's keyed ones (rotation, opacity, position).
    const Layer& layer = view.layer();
    const double alpha = view.presentationAlpha();
    // A nearly invisible view skips its whole subtree, including the layout below.
    if (alpha < 0.01)
        return;
    // Pending layout runs first, for the whole tree at once, as before a
    // frame on the phone.
    if (asRoot)
        view.layoutIfNeeded();

    const Rect bounds = view.bounds();
    const Transform transform = view.presentationTransform();
    // While a size animation runs the view shows at its presentation size;
    // its content keeps the model's coordinates.
    const Size size = view.presentationBounds().size();
    // The origin comes from the model bounds so content coordinates stay put; only width and
    // height follow the presentation size.
    const Rect local{bounds.x, bounds.y, size.width, size.height};

    canvas.save();
    if (asRoot) {
        // A root has no place in a superview, so its transform turns it about its own centre.
        if (!transform.isIdentity()) {
            canvas.translate(size.width / 2, size.height / 2);
            canvas.concat(transform);
            canvas.translate(-size.width / 2, -size.height / 2);
        }
    } else {
        // A child is placed by its centre in the superview's coordinates. The transform applies
        // about that centre, and the origin then moves to the view's top left.
        const Point center = view.presentationCenter();
        canvas.translate(center.x, center.y);
        if (!transform.isIdentity())
            canvas.concat(transform);
        canvas.translate(-size.width / 2, -size.height / 2);
    }
    // Shifting by the bounds origin puts the point bounds.x, bounds.y at the view's top left; this
    // is how a scroll view's offset moves its content.
    canvas.translate(-bounds.x, -bounds.y);

    const bool group = alpha < 1;
    // The view and its subviews are composited as one group at alpha, so overlapping children
    // don't show through each other.
    if (group)
        canvas.beginTransparency(alpha);

    const std::optional<Color> background = view.presentationBackgroundColor();
    const bool hasBackground = background && background->a > 0;
    const double maskRadius = layer.topCornersMaskRadius;
    // As on the phone: a layer that clips (or has a mask) casts no shadow,
    // and the shadow follows the filled shape.
    if (layer.shadowColor && layer.shadowOpacity > 0 && hasBackground && !layer.masksToBounds && maskRadius <= 0) {
        Color shadow = *layer.shadowColor;
        shadow.a *= std::clamp(layer.shadowOpacity, 0.0, 1.0);
        canvas.drawShadow(local, layer.cornerRadius, shadow, layer.shadowRadius, layer.shadowOffset);
    }
    // A top-corners mask clips everything drawn after it, including the background, so that
    // background can be a plain rectangle.
    if (maskRadius > 0)
        canvas.clipTopRoundedRect(local, maskRadius);
    if (hasBackground) {
        if (maskRadius > 0)
            canvas.fillRect(local, *background);
        else
            canvas.fillRoundedRect(local, layer.cornerRadius, *background);
    }

    // This inner save ends the content clip before the border, so the border is never cut by
    // masksToBounds.
    canvas.save();
    bool culled = false;
    if (layer.masksToBounds) {
        canvas.clipRoundedRect(local, maskRadius > 0 ? 0 : layer.cornerRadius);
        // When the clip leaves nothing visible, the view's content and all of its subviews are
        // skipped.
        culled = canvas.isClippedOut(local);
    }
    if (!culled) {
        canvas.save();
        view.draw(canvas, bounds);
        canvas.restore();
        std::vector<std::shared_ptr<View>> subviews = view.subviews();
        // stable_sort keeps the subview order among equal zPosition values. Lower values draw
        // first and so lie beneath.
        std::stable_sort(subviews.begin(), subviews.end(), [](const auto& a, const auto& b) {
            return a->layer().zPosition < b->layer().zPosition;
        });
        for (const auto& subview : subviews)
            drawView(*subview, canvas);
    }
    canvas.restore();

    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
        double w = layer.borderWidth;
        // The inset by half the width keeps the stroke wholly inside the bounds, and the radius
        // shrinks to match: cornerRadius 10 with width 2 gives a rectangle inset by 1 and radius
        // 9.
        canvas.strokeRoundedRect(local.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius - w / 2), w,
                                 layer.borderColor);
    }

    if (group)
        canvas.endTransparency();
    canvas.restore();
}

} // namespace ui
