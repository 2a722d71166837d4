#pragma once

#include <optional>
#include <string>

namespace ui {

// Red, green, blue and alpha from 0 to 1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;

    // Components in 0-255, as the screens give them.
    static Color rgb255(double r, double g, double b, double alpha = 1) { return {r / 255, g / 255, b / 255, alpha}; }
    static Color white(double w = 1, double alpha = 1) { return {w, w, w, alpha}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    // "#RRGGBB", "RRGGBB", "#RGB" or "#RRGGBBAA"; nothing for anything else.
    static std::optional<Color> fromHex(const std::string& text);
};

} // namespace ui
