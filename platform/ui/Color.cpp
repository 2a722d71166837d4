/*
 * Parses a hex colour string into 0–1 components: a leading '#' is optional, three digits expand
 * each one, and eight digits add alpha; any other length, including an empty string, or any
 * non-hex character gives nothing.
 */
#include "platform/ui/Color.h"

#include <cctype>

namespace ui {

std::optional<Color> Color::fromHex(const std::string& text)
{
    std::string digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // Every digit is checked before any is converted.
    for (char c : digits)
        if (value(c) < 0)
            return std::nullopt;
    auto channel = [&](std::size_t i) {
        if (digits.size() == 3)
            return value(digits[i]) * 17 / 255.0;   // "#fa0" is "#ffaa00"
        return (value(digits[2 * i]) * 16 + value(digits[2 * i + 1])) / 255.0;
    };
    // Alpha comes from the fourth pair only with eight digits: "#336699cc" gives 204/255, 0.8.
    // Otherwise the colour is opaque.
    return Color{channel(0), channel(1), channel(2), digits.size() == 8 ? channel(3) : 1.0};
}

} // namespace ui
