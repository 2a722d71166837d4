#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <string>

namespace ui {

class Image;
class TextLayout;

// Drawing in points. The renderer gives each view a canvas whose origin is
// the view's bounds origin; the pixel scale is applied underneath.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void concat(const Transform& transform) = 0;
    virtual void clipRect(const Rect& rect) = 0;
    virtual void clipRoundedRect(const Rect& rect, double radius) = 0;
    // Draws what follows with this opacity until `endTransparency`.
    virtual void beginTransparency(double alpha) = 0;
    virtual void endTransparency() = 0;

    virtual void fillRect(const Rect& rect, const Color& color) = 0;
    virtual void fillRoundedRect(const Rect& rect, double radius, const Color& color) = 0;
    virtual void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color) = 0;
    virtual void fillEllipse(const Rect& rect, const Color& color) = 0;
    virtual void strokeEllipse(const Rect& rect, double lineWidth, const Color& color) = 0;
    virtual void drawLine(Point from, Point to, double lineWidth, const Color& color) = 0;
    // The image stretched into the rectangle.
    virtual void drawImage(const Image& image, const Rect& rect, double alpha = 1) = 0;
    // Laid-out text with its top-left corner at the point.
    virtual void drawText(const TextLayout& layout, Point origin) = 0;
    // A blurred shadow of a rounded rectangle.
    virtual void drawShadow(const Rect& rect, double radius, const Color& color, double blur, Size offset) = 0;
};

} // namespace ui
