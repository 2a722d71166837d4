/*
 * Tests the window-fitting helpers against tables of displays and window sizes. chooseWindowScale
 * picks the content's opening scale from its size, the usable screen area and the display density.
 * parseWindowScale takes a user's scale only within a plausible range. fitContent letterboxes the
 * content into a window's area and maps window pixels back to content points. Each row runs under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "platform/ui/host/WindowFit.h"

#include <gtest/gtest.h>

#include <cmath>

using ui::Point;
using ui::Size;

namespace {

constexpr Size kTall{320, 568};
constexpr Size kShort{320, 480};

TEST(WindowFitTest, TheScaleSuitsTheDisplayAndTheWindowFitsItsUsableArea)
{
    struct Case {
        const char* display;
        Size content;
        Size usable;   // without panels and docks
        double dpi;
        double scale;
    };
    // The rows with dpi 0, 5000 and 72 expect the same 1.5 as the 96 dpi row on 1920 x 1053, as
    // does the row with no usable area. So unknown, implausible and low densities, and an unknown
    // area, are all handled like an ordinary display.
    const Case cases[] = {
        {"1366 x 768 laptop under a panel", kTall, {1366, 741}, 96, 1.2},
        {"1366 x 768 without a panel", kTall, {1366, 768}, 96, 1.25},
        {"1366 x 768, the shorter screen", kShort, {1366, 741}, 96, 1.45},
        {"1280 x 800", kTall, {1280, 773}, 96, 1.25},
        {"1024 x 600 netbook", kTall, {1024, 576}, 96, 0.9},
        {"1920 x 1080", kTall, {1920, 1053}, 96, 1.5},
        {"1920 x 1200", kTall, {1920, 1200}, 96, 1.5},
        {"2560 x 1440 at 109 dpi: still ordinary", kTall, {2560, 1413}, 109, 1.5},
        {"1920 x 1080 14-inch at 157 dpi", kTall, {1920, 1053}, 157, 1.75},
        {"3840 x 2160 at 192 dpi", kTall, {3840, 2133}, 192, 3.0},
        {"3840 x 2160 at 192 dpi, the shorter screen", kShort, {3840, 2133}, 192, 3.0},
        {"a dense but short display", kTall, {2560, 1000}, 220, 1.65},
        {"density unknown", kTall, {1920, 1053}, 0, 1.5},
        {"density implausible", kTall, {1920, 1053}, 5000, 1.5},
        {"density below ordinary", kTall, {1920, 1053}, 72, 1.5},
        {"a narrow usable area", kTall, {360, 1000}, 96, 1.05},
        {"a tiny display", kTall, {200, 150}, 96, 0.25},
        {"no usable area known", kTall, {0, 0}, 96, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const double scale = ui::chooseWindowScale(c.content, c.usable, c.dpi);
        EXPECT_NEAR(scale, c.scale, 1e-9);
        // For 1366 x 741 at 1.2: 568 × 1.2 rounds to 682, plus 40 for the title bar makes 722,
        // within 741. The tiny display is left out: at 0.25 its height of 150 cannot hold 142 plus
        // 40.
        if (c.usable.height > 0 && scale > 0.25) {
            // The window and a title bar fit the usable area.
            EXPECT_LE(std::lround(c.content.height * scale) + 40, c.usable.height);
            EXPECT_LE(std::lround(c.content.width * scale), c.usable.width);
        }
    }
}

TEST(WindowFitTest, OnlyPlausibleScalesAreTakenFromTheUser)
{
    // These accepted values and the rejected 0.4 and 4.5 bound the taken range at 0.5 to 4, both
    // ends included.
    EXPECT_EQ(ui::parseWindowScale("1.25"), 1.25);
    EXPECT_EQ(ui::parseWindowScale("0.5"), 0.5);
    EXPECT_EQ(ui::parseWindowScale("4"), 4.0);
    // Empty text, values out of range, words, trailing text, negatives and not-a-number all give
    // no value.
    for (const char* text : {"", "0.4", "4.5", "big", "1.5x", "-1", "nan"})
        EXPECT_FALSE(ui::parseWindowScale(text)) << text;
    EXPECT_FALSE(ui::parseWindowScale(nullptr));
}

TEST(WindowFitTest, ResizedWindowsShowTheWholeContentWithItsProportionsAndMapTheMouseBack)
{
    struct Case {
        const char* window;
        Size area;
        double scale;
        ui::Rect frame;
    };
    // The smaller fit decides the scale. For 800 x 568 the height gives scale 1, and the 320-wide
    // frame is centred with (800 − 320) / 2 = 240 on each side. For 320 x 800 it is (800 − 568) /
    // 2 = 116 above and below.
    const Case cases[] = {
        {"as opened", {384, 682}, 1.2, {0, 0, 384, 681.6}},
        {"wider: bars left and right", {800, 568}, 1, {240, 0, 320, 568}},
        {"taller: bars above and below", {320, 800}, 1, {0, 116, 320, 568}},
        {"twice as large", {640, 1136}, 2, {0, 0, 640, 1136}},
        {"maximised on 1366 x 768", {1366, 741}, 741.0 / 568, {474, 0, 320 * 741.0 / 568, 741}},
        {"shrunk", {160, 400}, 0.5, {0, 58, 160, 284}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        auto fit = ui::fitContent(kTall, c.area);
        EXPECT_NEAR(fit.scale, c.scale, 1e-9);
        EXPECT_NEAR(fit.frame.x, c.frame.x, 1e-9);
        EXPECT_NEAR(fit.frame.y, c.frame.y, 1e-9);
        EXPECT_NEAR(fit.frame.width, c.frame.width, 1e-9);
        EXPECT_NEAR(fit.frame.height, c.frame.height, 1e-9);
        // The frame's corners and centre are the content's; the bars lie outside it.
        for (auto [pixel, point] : {std::pair<Point, Point>{{fit.frame.x, fit.frame.y}, {0, 0}},
                                    {{fit.frame.maxX(), fit.frame.maxY()}, {320, 568}},
                                    {{fit.frame.midX(), fit.frame.midY()}, {160, 284}}}) {
            Point mapped = fit.pointAt(pixel);
            EXPECT_NEAR(mapped.x, point.x, 1e-9);
            EXPECT_NEAR(mapped.y, point.y, 1e-9);
        }
        // Bars exist only when the frame is inset; a pixel at the window's left edge then lies
        // left of the content, at a negative x.
        if (fit.frame.x > 0) {
            EXPECT_LT(fit.pointAt({0, c.area.height / 2}).x, 0);
        }
        if (fit.frame.y > 0) {
            EXPECT_LT(fit.pointAt({c.area.width / 2, 0}).y, 0);
        }
    }
    // A window without pixels (minimised) fits nothing and maps nothing inside.
    auto none = ui::fitContent(kTall, {0, 0});
    // A zero area gives scale 0, and pointAt then answers a negative coordinate, so no click lands
    // in the content.
    EXPECT_EQ(none.scale, 0);
    EXPECT_LT(none.pointAt({10, 10}).x, 0);
}

} // namespace
