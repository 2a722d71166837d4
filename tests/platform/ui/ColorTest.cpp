/*
 * Checks Color::fromHex against a table of accepted and refused strings, comparing every channel
 * within 1e-9.
 */
#include "platform/ui/Color.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ColorTest, ParsesTheHexFormsAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::optional<ui::Color> expected;
    };
    // The three-digit form repeats each digit, so f80 becomes ff8800 and green is 136/255. Eight
    // digits put alpha last, so 80 gives 128/255. Wrong lengths, non-hex digits, names and a
    // trailing space all give nullopt.
    const Case cases[] = {
        {"#FF8000", ui::Color{1, 128 / 255.0, 0, 1}},
        {"ff8000", ui::Color{1, 128 / 255.0, 0, 1}},
        {"#f80", ui::Color{1, 136 / 255.0, 0, 1}},
        {"#00000080", ui::Color{0, 0, 0, 128 / 255.0}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#12345", std::nullopt},
        {"#GG0000", std::nullopt},
        {"red", std::nullopt},
        {"#FF8000 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ui::Color::fromHex(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed)
            continue;
        EXPECT_NEAR(parsed->r, c.expected->r, 1e-9);
        EXPECT_NEAR(parsed->g, c.expected->g, 1e-9);
        EXPECT_NEAR(parsed->b, c.expected->b, 1e-9);
        EXPECT_NEAR(parsed->a, c.expected->a, 1e-9);
    }
}

} // namespace
