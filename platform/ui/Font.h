#pragma once

#include <memory>
#include <string>

namespace ui {

// A face by the name the screens use ("HelveticaNeue-Light", "Zelvo") and a
// size in points (fractional sizes are fine). Which installed face draws it
// is decided by one table in the resources ("fonts.json").
struct Font {
    std::string name = "HelveticaNeue";
    double size = 17;
    bool operator==(const Font&) const = default;

    static Font named(std::string name, double size) { return {std::move(name), size}; }
    static Font system(double size) { return {"HelveticaNeue", size}; }
    static Font boldSystem(double size) { return {"HelveticaNeue-Bold", size}; }
};

} // namespace ui
