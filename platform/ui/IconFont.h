#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// The "Zelvo" icon font: our own glyphs as vector outlines, read from
// resources/zelvo-icons.json. Coordinates are in a 1000-unit em square with
// y growing downwards; the em box's top is `ascent` units above the baseline.
class IconFont {
public:
    struct PathOp {
        enum class Kind { Move, Line, Curve, Arc, Close };
        Kind kind = Kind::Move;
        // Move/Line: x0, y0. Curve: three points. Arc (a whole circle): centre x0, y0, radius x1.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    };
    // One filled or stroked outline. Fills use the even-odd rule so a
    // circle inside a circle is a ring.
    struct Shape {
        std::vector<PathOp> ops;
        double strokeWidth = 0;   // 0: filled
    };
    struct Glyph {
        double advance = 1000;
        std::vector<Shape> shapes;
    };

    static constexpr double kUnitsPerEm = 1000;

    // The font of the bundle's "zelvo-icons.json" (empty when it is missing).
    static IconFont& shared();
    // Parses the JSON text of a glyph table; nothing when it is malformed.
    static std::optional<IconFont> parse(const std::string& json);
    // SVG-like path data: M, L, H, V, C, Q, Z (upper case absolute, lower case
    // relative). Nothing for malformed data.
    static std::optional<std::vector<PathOp>> parsePath(const std::string& data);

    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    // The glyph of a character; nothing for letters the font lacks (they
    // draw nothing and advance by `defaultAdvance`).
    const Glyph* glyph(char32_t character) const;
    double defaultAdvance() const { return defaultAdvance_; }
    double advance(char32_t character) const;
    std::vector<char32_t> characters() const;

private:
    double ascent_ = 800, descent_ = 200, defaultAdvance_ = 1000;
    std::map<char32_t, Glyph> glyphs_;
};

} // namespace ui
