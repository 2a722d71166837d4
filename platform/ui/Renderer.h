#pragma once

#include "platform/ui/Color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Canvas;
class CairoCanvas;
class Image;
class View;
class Window;

// A rendered bitmap: premultiplied ARGB32 words in native byte order, rows
// `stride` bytes apart (what SDL calls ARGB8888 on this machine).
struct RenderedImage {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> pixels;

    // The colour of a pixel, not premultiplied; clear outside the bitmap.
    Color pixelAt(int x, int y) const;
    bool writePNG(const std::string& path) const;
};

// Draws a view tree the way the screen shows it: each visible view (not
// hidden, alpha at least 0.01) with its presentation values (animations in
// flight), layer looks (corner radius, border, shadow, masks) and content,
// subviews in order, stably sorted by zPosition. The root is drawn at the
// origin, its bounds filling the bitmap.
class Renderer {
public:
    static RenderedImage renderToARGB(View& root, double scale = 2);
    static bool renderToPNG(View& root, const std::string& path, double scale = 2);
    static std::shared_ptr<Image> renderToImage(View& root, double scale = 2);
    // A window as the desktop shows it: turned into its landscape frame
    // while it is shown turned, else as `renderToARGB`.
    static RenderedImage renderShown(Window& window, double scale = 2);
    // Draws `view` into a canvas whose coordinates are its superview's (the
    // root: its own bounds at the origin when `asRoot`).
    static void drawView(View& view, CairoCanvas& canvas, bool asRoot = false);
};

} // namespace ui
