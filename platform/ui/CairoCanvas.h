#pragma once

#include "platform/ui/Canvas.h"

#include <memory>
#include <string>

namespace ui {

struct RenderedImage;

// The canvas of the renderer: cairo underneath, in points, with the pixel
// scale applied below. It either owns a bitmap or draws through a cairo
// context someone else keeps.
class CairoCanvas final : public Canvas {
public:
    // A transparent bitmap of `size` points at `scale` pixels per point.
    CairoCanvas(Size size, double scale);
    // Draws through an existing `cairo_t*`, which stays the caller's.
    static std::unique_ptr<CairoCanvas> wrapping(void* cairoContext);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void concat(const Transform& transform) override;
    void clipRect(const Rect& rect) override;
    void clipRoundedRect(const Rect& rect, double radius) override;
    void beginTransparency(double alpha) override;
    void endTransparency() override;

    void fillRect(const Rect& rect, const Color& color) override;
    void fillRoundedRect(const Rect& rect, double radius, const Color& color) override;
    void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color) override;
    void fillEllipse(const Rect& rect, const Color& color) override;
    void strokeEllipse(const Rect& rect, double lineWidth, const Color& color) override;
    void drawLine(Point from, Point to, double lineWidth, const Color& color) override;
    void drawImage(const Image& image, const Rect& rect, double alpha = 1) override;
    void drawText(const TextLayout& layout, Point origin) override;
    void drawShadow(const Rect& rect, double radius, const Color& color, double blur, Size offset) override;

    // Beyond the common canvas: shapes with only the two top corners rounded.
    void clipTopRoundedRect(const Rect& rect, double radius);
    void fillTopRoundedRect(const Rect& rect, double radius, const Color& color);
    // Whether nothing of the rectangle (in current coordinates) can show.
    bool isClippedOut(const Rect& rect) const;
    // The pixels drawn so far (canvases with their own bitmap; empty otherwise).
    RenderedImage pixels() const;
    bool writePNG(const std::string& path) const;
    // The `cairo_t*` underneath, for drawing code inside the ui library.
    void* nativeContext() const;

private:
    CairoCanvas();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ui
