#include "platform/ui/host/WindowFit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

namespace {

constexpr double kPointsAtNormalDensity = 1.5;   // window units per point at 96 dpi
constexpr double kNormalDpi = 96;
constexpr double kTitleBarAllowance = 40;        // window units kept free above the window
constexpr double kSideAllowance = 16;
constexpr double kStep = 0.05;
constexpr double kSmallest = 0.25;

// The display's density against an ordinary one, to the nearest half (1,
// 1.5, 2, ...); 1 when unknown or implausible, never below 1.
double densityFactor(double dpi)
{
    if (!(dpi >= 50 && dpi <= 1000))
        return 1;
    return std::clamp(std::round(dpi / kNormalDpi * 2) / 2, 1.0, 4.0);
}

} // namespace

double chooseWindowScale(Size content, Size usable, double dpi)
{
    const double preferred = kPointsAtNormalDensity * densityFactor(dpi);
    if (!(content.width > 0 && content.height > 0) || !(usable.width > 0 && usable.height > 0))
        return preferred;
    const double fits = std::min((usable.width - kSideAllowance) / content.width,
                                 (usable.height - kTitleBarAllowance) / content.height);
    const double scale = std::min(preferred, fits);
    // A twentieth below what fits, without the rounding of 1.2 / 0.05 taking
    // a whole step away.
    return std::max(kSmallest, std::floor(scale / kStep + 1e-9) * kStep);
}

std::optional<double> parseWindowScale(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end && *end == '\0' && value >= 0.5 && value <= 4)
        return value;
    return std::nullopt;
}

ContentFit fitContent(Size content, Size area)
{
    ContentFit fit;
    if (!(content.width > 0 && content.height > 0) || !(area.width > 0 && area.height > 0))
        return fit;
    fit.scale = std::min(area.width / content.width, area.height / content.height);
    const double width = content.width * fit.scale;
    const double height = content.height * fit.scale;
    fit.frame = {std::floor((area.width - width) / 2), std::floor((area.height - height) / 2), width, height};
    return fit;
}

Point ContentFit::pointAt(Point pixel) const
{
    if (!(scale > 0))
        return {-1, -1};
    return {(pixel.x - frame.x) / scale, (pixel.y - frame.y) / scale};
}

} // namespace ui
