/*
 * Tests text measuring, line breaking, truncation, attributed runs, icon glyphs and Label
 * behaviour by laying text out, drawing it at scale 1 and scanning the pixels. The `draw` and
 * `ink` helpers turn a layout into an image and then into a count and bounding box of pixels that
 * match a colour test. Layouts are compared through sizes, line counts, character rectangles, hit
 * tests, clusters and pixels. Several tests lower or raise global thresholds (`setWordLayoutFrom`,
 * `setPartsFrom`) to run the same text through two layout paths and compare them. A local
 * `Restore` struct resets those thresholds in its destructor, so a failed ASSERT that returns
 * early still leaves the defaults for later tests.
 */
#include "platform/ui/CairoCanvas.h"
#include "platform/ui/FontTable.h"
#include "platform/ui/IconFont.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextLayout.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ui::AttributedString;
using ui::Color;
using ui::Font;
using ui::LineBreakMode;
using ui::Rect;
using ui::Size;
using ui::TextAttributes;
using ui::TextLayout;

// The test below expects this to wrap to exactly two lines at width 280 in the light face at 16,
// and `kThreeLines` to need a third.
const char* kTwoLines = "Get stronger every week with short classes you can take anywhere";
const char* kThreeLines = "Get stronger every week with short classes you can take anywhere, at any time of the "
                          "day, in any room";

// Sets only the colour; the other attribute fields stay unset, so `addAttributes` with it leaves
// fonts and other styles of the covered runs as they were.
TextAttributes colour(Color c)
{
    TextAttributes a;
    a.color = c;
    return a;
}

// Sets only the font, leaving colour and the rest unset for the same merging reason as `colour`.
TextAttributes font(Font f)
{
    TextAttributes a;
    a.font = f;
    return a;
}

// The layout drawn at (pad, pad) on a clear canvas at scale 1.
ui::RenderedImage draw(const TextLayout& layout, double pad = 4)
{
    // The canvas is the layout size plus the pad on both sides plus one pixel. The extra pixel
    // leaves room for ink past a fractional edge. For example, a 100 by 20 layout with pad 4 gives
    // a 109 by 29 canvas. At scale 1 one point is one pixel, so ink coordinates compare directly
    // with layout rectangles offset by the pad.
    Size size = layout.size();
    ui::CairoCanvas canvas({size.width + 2 * pad + 1, size.height + 2 * pad + 1}, 1);
    canvas.drawText(layout, {pad, pad});
    return canvas.pixels();
}

// Count and bounding box of matching pixels. Mins start huge and maxes at -1, so an image with no
// match keeps count 0 and an inverted box; tests check the count before trusting the box.
struct Ink {
    int count = 0;
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

// Scans every pixel row by row and widens the box for each pixel the predicate accepts; cost is
// width times height calls of `match`.
Ink ink(const ui::RenderedImage& image, const std::function<bool(const Color&)>& match)
{
    Ink result;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (match(image.pixelAt(x, y))) {
                ++result.count;
                result.minX = std::min(result.minX, x), result.maxX = std::max(result.maxX, x);
                result.minY = std::min(result.minY, y), result.maxY = std::max(result.maxY, y);
            }
    return result;
}

// Counts a pixel as ink only above 30% alpha, so faint antialiased fringes do not widen the
// bounding box.
bool opaqueEnough(const Color& c)
{
    return c.a > 0.3;
}

// Red ink: opaque enough, strong red, weak green and blue; dark text and antialiased grey fail it.
bool reddish(const Color& c)
{
    return c.a > 0.3 && c.r > 0.6 && c.g < 0.3 && c.b < 0.3;
}

// A width of -1 means no width limit (single unwrapped lines) and 0 lines means no line limit, as
// the tests below rely on. The break mode defaults to word wrap and callers override it.
TextLayout::Options options(Font f, double width = -1, int lines = 0)
{
    TextLayout::Options o;
    o.font = f;
    o.width = width;
    o.numberOfLines = lines;
    o.lineBreak = LineBreakMode::WordWrap;
    return o;
}

class TextTest : public testsupport::SandboxTest {};

TEST_F(TextTest, TwoLinesOfLightSixteenMeasureAboutThirtyNine)
{
    const Font light = Font::named("HelveticaNeue-Light", 16);
    // Measures inside a 280 by 40 box; at about 19.5 points a line, two lines fit and a third
    // would not.
    Size two = ui::measureText(kTwoLines, light, {280, 40}, LineBreakMode::WordWrap);
    EXPECT_NEAR(two.height, 39, 1.5);
    EXPECT_LE(two.width, 280);
    EXPECT_EQ(TextLayout::make(kTwoLines, options(light, 280))->lineCount(), 2);

    // A third line does not fit 40 points: it is dropped from the measure.
    Size capped = ui::measureText(kThreeLines, light, {280, 40}, LineBreakMode::WordWrap);
    // The three-line text in the same 40-point box measures exactly as the two-line one, because
    // only whole lines that fit are counted.
    EXPECT_EQ(capped.height, two.height);
    Size three = ui::measureText(kThreeLines, light, {280, 1000}, LineBreakMode::WordWrap);
    // With room for all of it the third line adds one line height: about 39 / 2 × 3 = 58.
    EXPECT_NEAR(three.height, 58, 2);

    Size one = ui::measureText("Hello", light, {280, 40}, LineBreakMode::WordWrap);
    // A single short word takes one line height (about half of 39) and only its own width, not the
    // box's 280.
    EXPECT_NEAR(one.height, 20, 1.5);
    EXPECT_LT(one.width, 60);
}

TEST_F(TextTest, EveryNamedFaceHasItsOwnInstalledFaceAndUnknownNamesFallBack)
{
    // Shared registry of installed faces; every listed name, the icon font included, must resolve
    // to a face it knows.
    auto& table = ui::FontTable::shared();
    for (const char* name : {"HelveticaNeue", "HelveticaNeue-Light", "HelveticaNeue-UltraLight", "HelveticaNeue-Thin",
                             "HelveticaNeue-Medium", "HelveticaNeue-Bold", "HelveticaNeue-Italic", "Helvetica",
                             "Helvetica-Bold", "Roboto-Light", "Zelvo"})
        EXPECT_TRUE(table.knows(name)) << name;
    EXPECT_EQ(table.face("Roboto-Light").family, "Roboto");
    EXPECT_TRUE(table.isIconFont("Zelvo"));

    // Lays the phrase out without a width limit, so the width is its natural single-line advance
    // in that face and size.
    auto width = [](const char* name, double size) {
        return TextLayout::make("Move every day", options(Font::named(name, size)))->size().width;
    };
    // The weights reach different installed faces: heavier is wider.
    EXPECT_LT(width("HelveticaNeue-Thin", 20), width("HelveticaNeue", 20));
    EXPECT_LT(width("HelveticaNeue", 20), width("HelveticaNeue-Bold", 20));
    // A different family at the same size must measure differently, so the name is not silently
    // mapped onto the other family.
    EXPECT_NE(width("Roboto-Light", 20), width("HelveticaNeue-Light", 20));
    // Fractional sizes are kept.
    EXPECT_GT(width("HelveticaNeue", 12.5), width("HelveticaNeue", 12));
    EXPECT_LT(width("HelveticaNeue", 12.5), width("HelveticaNeue", 13));

    // Collects log lines written during the lambda. The unknown name falls back to the default
    // face, so the widths match. Using it twice at two sizes must log only once, so the warning is
    // per name, not per use.
    auto lines = testsupport::captureLog([&] {
        EXPECT_EQ(width("Futura-Nonexistent", 20), width("HelveticaNeue", 20));
        width("Futura-Nonexistent", 14);
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Futura-Nonexistent"), std::string::npos);
}

TEST_F(TextTest, LineLimitsAndTruncation)
{
    const Font f = Font::system(17);
    const std::string longText = "A class for every morning, every evening and every weekend";
    // Every mode, word wrap included, must hold the text to one line of at most 120 points when
    // the line limit is 1.
    for (auto mode : {LineBreakMode::TruncateTail, LineBreakMode::TruncateHead, LineBreakMode::TruncateMiddle,
                      LineBreakMode::Clip, LineBreakMode::WordWrap}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto o = options(f, 120, 1);
        o.lineBreak = mode;
        auto layout = TextLayout::make(longText, o);
        EXPECT_EQ(layout->lineCount(), 1);
        // The 0.01 slack absorbs floating point rounding of the line width.
        EXPECT_LE(layout->size().width, 120.01);
        EXPECT_NEAR(layout->size().height, 20.5, 1.5);
        // Nothing is drawn below the line or right of the width.
        Ink drawn = ink(draw(*layout, 0), opaqueEnough);
        EXPECT_GT(drawn.count, 50);
        EXPECT_LE(drawn.maxX, 121);
        // Ink may reach one pixel below the line's height but no further, so no second line is
        // drawn.
        EXPECT_LE(drawn.maxY, int(layout->size().height) + 1);
    }
    auto two = options(f, 120, 2);
    two.lineBreak = LineBreakMode::TruncateTail;
    // With a two-line limit, tail truncation still fills both lines rather than cutting at the
    // first.
    EXPECT_EQ(TextLayout::make(longText, two)->lineCount(), 2);
    EXPECT_GT(TextLayout::make(longText, options(f, 120, 0))->lineCount(), 2);
    // Empty text measures zero by zero even with a 120-point width, so the size is the content's,
    // not the requested width.
    EXPECT_EQ(TextLayout::make("", options(f, 120, 0))->size(), (Size{0, 0}));
}

TEST_F(TextTest, RangesCountCharactersNotBytes)
{
    // "ë" takes two bytes and the emoji four: a range on "a" (character 5)
    // must colour "a" and nothing else.
    AttributedString text{"Zo\xc3\xab\xf0\x9f\x98\x80 ab", {}};
    // Length counts characters, so index 5 addresses the sixth character whatever bytes come
    // before it.
    EXPECT_EQ(text.length(), 7u);
    text.addAttributes(5, 1, colour(Color{1, 0, 0, 1}));
    auto layout = TextLayout::make(text, options(Font::system(30)));
    // Adjacent rects must touch within 0.5: b starts where a ends, so rects follow the advances in
    // order.
    Rect a = layout->characterRect(5), b = layout->characterRect(6);
    EXPECT_GT(a.width, 5);
    EXPECT_NEAR(b.x, a.maxX(), 0.5);

    const double pad = 4;
    Ink red = ink(draw(*layout, pad), reddish);
    ASSERT_GT(red.count, 20);
    // Red ink must stay within a's rect shifted by the pad, allowing one pixel of antialiasing
    // each side.
    EXPECT_GE(red.minX, int(pad + a.x) - 1);
    EXPECT_LE(red.maxX, int(pad + a.maxX()) + 1);
    // A tap on the left part of "a" puts the caret before it, on the right part after it.
    EXPECT_EQ(layout->characterIndexAt({a.x + a.width / 4, a.midY()}), 5u);
    EXPECT_EQ(layout->characterIndexAt({a.maxX() - a.width / 4, a.midY()}), 6u);
}

TEST_F(TextTest, AddingAttributesSplitsAndMergesRuns)
{
    AttributedString text{"0123456789", {}};
    // Colour covers [2,8) and then the font covers [0,4). The boundaries 0, 2, 4 and 8 give three
    // runs: [0,2) font, [2,4) font and colour, [4,8) colour. [8,10) carries nothing and gets no
    // run.
    text.addAttributes(2, 6, colour(Color{1, 0, 0, 1}));
    text.addAttributes(0, 4, font(Font::system(9)));
    ASSERT_EQ(text.runs.size(), 3u);
    struct Expect {
        std::size_t index;
        std::optional<Color> color;
        std::optional<Font> font;
    };
    // One probe per resulting range; unset fields compare equal to `nullopt`, showing that merging
    // never invents values.
    for (const auto& e : std::vector<Expect>{{0, std::nullopt, Font::system(9)},
                                             {3, Color{1, 0, 0, 1}, Font::system(9)},
                                             {5, Color{1, 0, 0, 1}, std::nullopt},
                                             {9, std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(text.attributesAt(e.index).color, e.color);
        EXPECT_EQ(text.attributesAt(e.index).font, e.font);
    }
}

// Runs laid over each other (later ones win) and the same styles as runs
// side by side lay out and draw alike, wrapped over lines.
TEST_F(TextTest, OverlappingRunsDrawAsTheirMergedRuns)
{
    const std::string words = "Warm up, then *three* rounds of squats and lunges, then rest and stretch again";
    const Font body = Font::named("HelveticaNeue-Light", 14);
    TextAttributes outer = colour(Color{0.2, 0.1, 0.1, 1});
    TextAttributes italic = font(Font::named("HelveticaNeue-Italic", 14));
    TextAttributes bold = font(Font::named("HelveticaNeue-Bold", 15));
    bold.underline = true;
    TextAttributes red = colour(Color{1, 0, 0, 1});
    red.kern = 1;

    AttributedString overlapping{words, {}};
    // Runs set directly may overlap, with later runs winning. The first run spans the whole text
    // by byte size, which equals the character count here because the text is ASCII.
    overlapping.runs = {{0, words.size(), outer}, {8, 30, italic}, {14, 7, bold}, {30, 12, red}, {60, 5, italic}};
    AttributedString sideBySide{words, {}};
    // Adding the same runs in the same order splits and merges them into non-overlapping runs; the
    // assertion below confirms that splitting took place.
    for (const auto& run : overlapping.runs)
        sideBySide.addAttributes(run.start, run.length, run.attributes);
    ASSERT_GT(sideBySide.runs.size(), overlapping.runs.size());

    // -1 lays the text out as one unwrapped line; 120 wraps it across several lines, covering runs
    // that cross line ends.
    for (double width : {-1.0, 120.0}) {
        SCOPED_TRACE(width);
        auto merged = TextLayout::make(overlapping, options(body, width));
        auto apart = TextLayout::make(sideBySide, options(body, width));
        EXPECT_EQ(merged->size(), apart->size());
        EXPECT_EQ(merged->lineCount(), apart->lineCount());
        ui::RenderedImage a = draw(*merged), b = draw(*apart);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        // Pixel buffers must be identical, not just close: both forms must resolve to the same
        // styles per character.
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_GT(ink(a, reddish).count, 20);
    }
}

TEST_F(TextTest, KernSpreadsLettersAndUnderlineDrawsBelowThem)
{
    const auto o = options(Font::system(20));
    AttributedString plain{"nomo", {}};
    AttributedString spaced = plain;
    TextAttributes kern;
    kern.kern = 3;
    // Kern 3 applied to all four letters.
    spaced.addAttributes(0, 4, kern);
    // Three gaps between four letters.
    double extra = TextLayout::make(spaced, o)->size().width - TextLayout::make(plain, o)->size().width;
    // Three gaps at 3 points each give 9; the last letter adds no kern after itself.
    EXPECT_NEAR(extra, 9, 0.5);

    AttributedString underlined = plain;
    TextAttributes line;
    line.underline = true;
    underlined.addAttributes(0, 4, line);
    // "nomo" has no descenders: only the underline reaches below the baseline.
    Ink without = ink(draw(*TextLayout::make(plain, o)), opaqueEnough);
    Ink with = ink(draw(*TextLayout::make(underlined, o)), opaqueEnough);
    // The underline must add more than one pixel of ink below the lowest ink of the plain word.
    EXPECT_GT(with.maxY, without.maxY + 1);
}

// Text of many styled runs is broken into lines by our own code over shaped
// words; it must lay out and draw as the text engine's own layout does.
TEST_F(TextTest, ManyRunsLayOutAsTheTextEngineDoes)
{
    // Resets the word layout thresholds to their defaults when the test ends, even through a
    // failed ASSERT, because later tests depend on them.
    struct Restore {
        ~Restore() { TextLayout::setWordLayoutFrom(TextLayout::kRunsForWordLayout, TextLayout::kBytesForWordLayout); }
    } restore;
    const Font light = Font::named("HelveticaNeue-Light", 14), italic = Font::named("HelveticaNeue-Italic", 14),
               bold = Font::named("HelveticaNeue-Bold", 17);
    // Every other word in another face, colour or underlined.
    auto styled = [&](const std::string& text) {
        AttributedString out{text, {}};
        std::size_t at = 0, word = 0;
        const std::size_t length = out.length();
        while (at < length) {
            std::size_t end = at;
            while (end < length && out.text[end] != ' ')
                ++end;
            TextAttributes a;
            switch (word++ % 4) {
            case 1: a.font = italic; break;
            case 2: a.font = bold, a.color = Color::rgb255(200, 20, 20); break;
            case 3: a.underline = true; break;
            default: break;
            }
            // `word` was already incremented, so `word % 4 == 1` marks a word that got the plain
            // style; adding empty attributes is skipped. For example, the first word sees case 0,
            // word becomes 1, and it is skipped; the second sees case 1 (italic), word becomes 2,
            // and it is added.
            if (end > at && word % 4 != 1)
                out.addAttributes(at, end - at, a);
            // Steps past the space that ended the word.
            at = end + 1;
        }
        return out;
    };
    const std::string words = "Warm up with the class leader, then three blocks of squats, lunges and presses; "
                              "cool down slowly.";
    // `lines` 0 means no line limit and `height` -1 means no height limit. `boxes` is the
    // tolerance for comparing character y and height.
    struct Case {
        const char* name;
        std::string text;
        double width;
        int lines;
        double height;
        // A character's box is its run's: where glyphs with boxes of their
        // own (a character no installed font has) share a run with others,
        // the text engine's runs span more than our words.
        double boxes = 0.01;
        ui::TextAlignment alignment = ui::TextAlignment::Left;
        ui::LineBreakMode mode = ui::LineBreakMode::WordWrap;
    };
    // About 3000 bytes of repeated words, far more than two lines or 60 points can show.
    std::string many;   // enough for a layout of a few lines to cut what it lays out
    while (many.size() < 3000)
        many += words + " ";
    using enum ui::TextAlignment;
    using enum ui::LineBreakMode;
    // Each case mixes widths, paragraph breaks, scripts, alignments, break modes, tabs and words
    // wider than a line, each laid out both ways below.
    const Case cases[] = {
        {"paragraph", words + " " + words + " " + words, 290, 0, -1},
        {"narrow", words, 90, 0, -1},
        {"no width", words, -1, 0, -1},
        {"paragraphs and an empty one", words + "\n\n" + words + "\r\n" + words + "\n", 200, 0, -1},
        {"a word wider than the line", "Tabata " + std::string(60, 'x') + " ends", 120, 0, -1},
        {"line limit", words + " " + words, 150, 3, -1},
        {"height limit", words + " " + words, 150, 0, 70},
        {"other scripts", "Crème brûlée 深蹲 と ランジ Ελληνικά 😀 emoji " + words, 160, 0, -1, 0.5},
        {"right to left (left to the text engine)", "שלום עולם " + words, 160, 0, -1},
        {"a word of many lines", "Tabata " + std::string(1500, 'm') + " ends " + std::string(700, 'w') + "x", 290, 0,
         -1},
        {"centred", words + "\n" + words, 200, 0, -1, 0.01, Center},
        {"aligned right", words + " " + words, 200, 0, -1, 0.01, Right},
        {"centred without a width", words + "\nshort", -1, 0, -1, 0.01, Center},
        {"wrapped by characters", words + " " + words, 150, 0, -1, 0.01, Left, CharWrap},
        {"long text in two lines", many, 150, 2, -1, 0.01, Left, WordWrap},
        {"long text in the height of three lines", many, 150, 0, 60, 0.01, Left, WordWrap},
        {"cut at the tail", many, 150, 2, -1, 0.01, Left, TruncateTail},
        {"cut at the head", many, 150, 2, -1, 0.01, Left, TruncateHead},
        {"cut in the middle", many, 150, 1, -1, 0.01, Center, TruncateMiddle},
        {"one clipped line", many, 150, 1, -1, 0.01, Left, Clip},
        {"one long word cut at the tail", std::string(3000, 'w'), 150, 1, -1, 0.01, Left, TruncateTail},
        // Tabs move on to stops eight spaces of the first font apart, at
        // least a space on; the one that ends a line takes no room.
        {"tabs", "Warm\tup\t\twith the class leader,\tthen three\tblocks of squats\t\tand presses;\tcool down. "
                     + words + "\t" + words,
         290, 0, -1},
        {"tabs, narrow", "Warm\tup\t\twith the class leader,\tthen three\tblocks of squats\t\tand presses", 90, 0,
         -1},
        {"tabs without a width", "a\tbb\tccc\tdddd\teeeee\t\tend\n\tand\ta new paragraph", -1, 0, -1},
        {"tabs around a word of many lines", "Tabata\t" + std::string(1500, 'm') + "\tends\tthere", 290, 0, -1},
        {"tabs, centred", words + "\t" + words + "\t\t" + words, 200, 0, -1, 0.01, Center},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedString text = styled(c.text);
        TextLayout::Options o = options(light, c.width, c.lines);
        o.height = c.height;
        o.alignment = c.alignment;
        o.lineBreak = c.mode;
        // The lowest thresholds send any text through our own word layout; SIZE_MAX thresholds are
        // never reached, so the second layout is the text engine's.
        TextLayout::setWordLayoutFrom(1, 0);
        const auto ours = TextLayout::make(text, o);
        TextLayout::setWordLayoutFrom(SIZE_MAX, SIZE_MAX);
        const auto engine = TextLayout::make(text, o);
        ASSERT_EQ(ours->lineCount(), engine->lineCount());
        EXPECT_NEAR(ours->size().width, engine->size().width, 0.5);
        // Heights must agree within 0.01, more strictly than widths (0.5), because line breaking
        // decides them and a wrong line count would show here.
        EXPECT_NEAR(ours->size().height, engine->size().height, 0.01);
        const std::size_t length = text.length();
        // The step of length / 23 samples about 24 indices, including `length` itself (the caret
        // after the last character). The `max` keeps the step at least 1 for texts shorter than 23
        // characters.
        for (std::size_t i = 0; i <= length; i += std::max<std::size_t>(1, length / 23)) {
            SCOPED_TRACE(i);
            const Rect a = ours->characterRect(i), b = engine->characterRect(i);
            // Characters below the engine's visible height, or right of the width in clip mode,
            // are not compared.
            if (b.y >= engine->size().height || (c.mode == Clip && b.x >= c.width))
                continue;   // not shown: our lines stop below the last that shows, a clipped one past the edge
            const bool truncates = c.mode == TruncateHead || c.mode == TruncateMiddle || c.mode == TruncateTail;
            // The cut line is the last one. With 2 lines and a height of 40, any rect whose bottom
            // passes 40 × 1 / 2 = 20 is on it and is skipped here; the truncation cases all set a
            // line count of at least 1.
            if (truncates && b.maxY() > engine->size().height * (c.lines - 1) / c.lines + 0.01)
                continue;   // on the line cut short, perhaps under the ellipsis (the drawings compare it)
            EXPECT_NEAR(a.y, b.y, c.boxes);
            EXPECT_NEAR(a.height, b.height, c.boxes);
            // Line break characters are skipped for x and width, since where the two layouts place
            // them is not compared.
            if (i < length && text.text[i] != '\n' && text.text[i] != '\r') {
                EXPECT_NEAR(a.x, b.x, 0.5);
                EXPECT_NEAR(a.width, b.width, 0.5);
                // A tap in the middle of a character finds it.
                const ui::Point middle{b.x + b.width / 2 - 0.01, b.y + b.height / 2};
                // Only characters with visible width are hit-tested, and only without a height
                // limit.
                if (b.width > 0.5 && c.height < 0) {
                    EXPECT_EQ(ours->characterIndexAt(middle), engine->characterIndexAt(middle));
                }
            }
        }
        // The same ink in the same places, in the same colours.
        const auto drawnOurs = draw(*ours), drawnEngine = draw(*engine);
        ASSERT_EQ(drawnOurs.width, drawnEngine.width);
        ASSERT_EQ(drawnOurs.height, drawnEngine.height);
        // Compares all ink and then red ink alone, which the bold red words carry, so colours must
        // land in the same places too.
        for (auto match : {std::function<bool(const Color&)>(opaqueEnough), std::function<bool(const Color&)>(reddish)}) {
            const Ink a = ink(drawnOurs, match), b = ink(drawnEngine, match);
            // Ink counts may differ by 2% plus two pixels for antialiasing differences.
            EXPECT_NEAR(a.count, b.count, b.count / 50 + 2);
            EXPECT_NEAR(a.minX, b.minX, 1);
            EXPECT_NEAR(a.maxX, b.maxX, 1);
            EXPECT_NEAR(a.minY, b.minY, 1);
            EXPECT_NEAR(a.maxY, b.maxY, 1);
        }
        const auto clustersOurs = ours->clusters(), clustersEngine = engine->clusters();
        // With a line or height limit our layout stops at what it shows, so cluster counts may
        // differ; only the common prefix is compared.
        const bool limited = c.lines > 0 || c.height >= 0;
        if (!limited) {
            ASSERT_EQ(clustersOurs.size(), clustersEngine.size());
        }
        // (A line cut short at its head or in its middle keeps the end of
        // the text after the part it can show.)
        const bool cutInside = c.mode == TruncateHead || c.mode == TruncateMiddle;
        // Head and middle truncation keep the end of the text, so cluster indices after the cut do
        // not line up and the loop is skipped.
        for (std::size_t k = 0; k < std::min(clustersOurs.size(), clustersEngine.size()) && !cutInside; ++k) {
            EXPECT_EQ(clustersOurs[k].start, clustersEngine[k].start);
            EXPECT_NEAR(clustersOurs[k].width, clustersEngine[k].width, 0.5);
        }
    }
}

// A word cut where its style changes (or where a character takes another
// font) ends its line with a hyphen that still fits the width, whatever the
// width, as a word cut inside one style does.
TEST_F(TextTest, AWordCutWhereItsStyleChangesKeepsItsHyphenInsideTheWidth)
{
    const Font light = Font::named("HelveticaNeue-Light", 14);
    AttributedString text{"Tabata warmupandcooldownsequences repeated", {}};
    // Characters 13 to 32 ("andcooldownsequences") are bold at 17, so the style changes inside the
    // word right after "Tabata warmup".
    text.addAttributes(13, 20, font(Font::named("HelveticaNeue-Bold", 17)));
    AttributedString other{"Tabata warmup深蹲cooldownsequences repeated", {}};
    int cutAtTheChange = 0;
    for (const AttributedString* t : {&text, &other})
        for (double width = 40; width <= 160; width += 0.25) {
            SCOPED_TRACE(width);
            const auto layout = TextLayout::make(*t, options(light, width));
            EXPECT_LE(layout->size().width, width + 0.01);
            // (The case at issue: the line breaks right at the change.)
            cutAtTheChange += layout->characterRect(13).y > layout->characterRect(12).y + 1;
        }
    EXPECT_GT(cutAtTheChange, 0);
}

// Tabs where a line wraps take no room, and those that end a paragraph none
// past the width, however far they run: a label's lines keep to its width,
// laid out by the text engine or by our own line breaking alike.
TEST_F(TextTest, TabsAtTheEndOfALineTakeNoRoomPastTheWidth)
{
    // Same reset as in the test above, since this test switches between both layout paths.
    struct Restore {
        ~Restore() { TextLayout::setWordLayoutFrom(TextLayout::kRunsForWordLayout, TextLayout::kBytesForWordLayout); }
    } restore;
    const Font light = Font::named("HelveticaNeue-Light", 12);
    // Thirty tabs in a row, far more than 190 points of tab stops can hold.
    const std::string tabs(30, '\t');
    struct Case {
        const char* name;
        std::string text;
        int lines;
    };
    const Case cases[] = {
        {"tabs after a word", "Warm" + tabs + "up", 2},
        {"tabs and a space", "Warm" + tabs + " up", 0},
        {"tabs in a second paragraph", "Cool down\nWarm" + tabs + "up", 0},
        {"tabs that end a paragraph", "Warm" + tabs + "\nup", 2},
    };
    for (const Case& c : cases)
        for (bool engine : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (engine ? ", the text engine" : ", our line breaking"));
            // SIZE_MAX thresholds leave layout to the text engine; 1 and 0 force our own line
            // breaking.
            TextLayout::setWordLayoutFrom(engine ? SIZE_MAX : 1, engine ? SIZE_MAX : 0);
            const auto layout = TextLayout::make(AttributedString{c.text, {}}, options(light, 190, c.lines));
            EXPECT_LE(layout->size().width, 190 + 0.01);
            // A lower bound, so a layout that dropped the text entirely cannot pass the width
            // check.
            EXPECT_GT(layout->size().width, 20);
            // "up" starts the next line.
            const std::size_t up = AttributedString{c.text, {}}.length() - 2;
            EXPECT_GT(layout->characterRect(up).y, layout->characterRect(up - 30).y + 1);
            // An x below 1 means "up" starts at the left edge of its new line, so no tab room
            // carried over.
            EXPECT_LT(layout->characterRect(up).x, 1);
        }
}

// Text of many paragraphs that the text engine lays out (right to left,
// with soft hyphens, justified) is laid out in parts of a few paragraphs:
// it must measure, answer and draw as the text engine's layout of the whole
// does, whatever breaks its paragraphs.
TEST_F(TextTest, ManyParagraphsLaidOutInPartsAsTheTextEngineLaysOutTheWhole)
{
    struct Restore {
        // Resets the paragraph threshold for splitting layout into parts, even through a failed
        // ASSERT.
        ~Restore() { TextLayout::setPartsFrom(TextLayout::kParagraphsForParts); }
    } restore;
    const Font light = Font::named("HelveticaNeue-Light", 14);
    const std::string words = "Warm up with the class leader, then squats and lunges";
    // Five break kinds against four paragraph kinds. Since 4 and 5 share no factor, every
    // paragraph kind meets every break within 20 paragraphs.
    const char* breaks[] = {"\n", "\r\n", "\u2029", "\r", "\n\n"};
    std::string text;
    for (int i = 0; i < 150; ++i) {
        switch (i % 4) {
        case 0: text += "שלום עולם " + words; break;
        // This paragraph kind holds a soft hyphen and a tab, besides its number.
        case 1: text += words + " and ex\u00adercises\tfor the " + std::to_string(i) + "th time"; break;
        case 2: text += std::to_string(i) + " Tabata " + std::string(40, 'w') + " ends"; break;
        default: text += "Cool down"; break;
        }
        text += breaks[i % 5];
    }
    AttributedString styled{text, {}};
    const std::size_t length = styled.length();
    // Which characters break paragraphs (the text engine places none of them).
    std::vector<bool> paragraphBreak;
    // One flag per character: a byte starts a character unless its top two bits are 10 (a UTF-8
    // continuation byte). The flags therefore index like `characterRect`, and a "\n\n" break
    // contributes two flags.
    for (std::size_t byte = 0; byte < text.size(); ++byte)
        if ((static_cast<unsigned char>(text[byte]) & 0xc0) != 0x80)
            paragraphBreak.push_back(text[byte] == '\n' || text[byte] == '\r' || text.compare(byte, 3, "\u2029") == 0);
    // A 7-character run every 61 characters, alternating red (even start) and bold 17 (odd start).
    // The text of about 150 paragraphs yields over 100 runs.
    for (std::size_t at = 0; at + 7 < length; at += 61)
        styled.addAttributes(at, 7, at % 2 ? font(Font::named("HelveticaNeue-Bold", 17)) : colour(Color{1, 0, 0, 1}));
    ASSERT_GT(styled.runs.size(), 100u);

    struct Case {
        const char* name;
        ui::TextAlignment alignment;
        double width;
    };
    const Case cases[] = {
        {"left", ui::TextAlignment::Left, 200},
        {"centred", ui::TextAlignment::Center, 150},
        {"justified", ui::TextAlignment::Justified, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout::Options o = options(light, c.width);
        o.alignment = c.alignment;
        // From two paragraphs on, the text is laid out in parts; SIZE_MAX below means never,
        // giving the whole layout to compare.
        TextLayout::setPartsFrom(2);
        const auto parts = TextLayout::make(styled, o);
        TextLayout::setPartsFrom(SIZE_MAX);
        const auto whole = TextLayout::make(styled, o);
        ASSERT_EQ(parts->lineCount(), whole->lineCount());
        EXPECT_GT(whole->lineCount(), 150);
        EXPECT_NEAR(parts->size().width, whole->size().width, 0.01);
        EXPECT_NEAR(parts->size().height, whole->size().height, 0.01);
        for (std::size_t i = 0; i <= length; i += 7) {
            SCOPED_TRACE(i);
            const Rect a = parts->characterRect(i), b = whole->characterRect(i);
            // Paragraph break characters are skipped, since the text engine does not place them.
            if (i < length && paragraphBreak[i])
                continue;
            EXPECT_NEAR(a.y, b.y, 0.01);
            EXPECT_NEAR(a.x, b.x, 0.01);
            EXPECT_NEAR(a.width, b.width, 0.01);
            const ui::Point middle{b.x + b.width / 2, b.y + b.height / 2};
            EXPECT_EQ(parts->characterIndexAt(middle), whole->characterIndexAt(middle));
        }
        const auto clustersParts = parts->clusters(), clustersWhole = whole->clusters();
        ASSERT_EQ(clustersParts.size(), clustersWhole.size());
        for (std::size_t k = 0; k < clustersWhole.size(); ++k) {
            EXPECT_EQ(clustersParts[k].start, clustersWhole[k].start);
            EXPECT_NEAR(clustersParts[k].width, clustersWhole[k].width, 0.01);
        }
        const auto drawnParts = draw(*parts), drawnWhole = draw(*whole);
        ASSERT_EQ(drawnParts.width, drawnWhole.width);
        ASSERT_EQ(drawnParts.height, drawnWhole.height);
        // Exact pixel equality: laying out in parts must not shift anything by even a fraction
        // that changes antialiasing.
        EXPECT_TRUE(drawnParts.pixels == drawnWhole.pixels);
    }
}

// A word of many lines in text that the text engine lays out (letter
// spaced, right to left, justified, after a line separator) reaches it in
// pieces,
// so that each line shapes no more than a piece again (bench/text_bench.cpp
// measures it): its lines still fill as wrapping by characters fills them,
// whatever piece a line ends in, and none is wider than the width.
TEST_F(TextTest, WordsOfManyLinesLeftToTheTextEngineFillTheirLines)
{
    const Font light = Font::named("HelveticaNeue-Light", 14);
    std::string hebrew;
    // 1500 characters alternating two letters, one word with no break opportunity.
    for (int i = 0; i < 1500; ++i)
        hebrew += i % 2 ? "ש" : "ל";
    const std::string words = "Warm up with the class leader, then squats and lunges";
    struct Case {
        const char* name;
        std::string before, word, after;
        double width;
        ui::TextAlignment alignment = ui::TextAlignment::Left;
        LineBreakMode mode = LineBreakMode::WordWrap;
        double kern = 0;
    };
    const Case cases[] = {
        {"letter spaced", "Tabata ", std::string(3000, 'm'), " ends", 250, ui::TextAlignment::Left,
         LineBreakMode::WordWrap, 1.5},
        {"right to left", "שלום ", hebrew, " end", 160},
        {"justified", words + " ", std::string(2000, 'w'), " " + words, 200, ui::TextAlignment::Justified},
        {"after a line separator, wrapped by characters", std::string(30, 'k') + "\u2028", std::string(2000, 'k'),
         "", 150, ui::TextAlignment::Left, LineBreakMode::CharWrap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout::Options o = options(light, c.width);
        o.alignment = c.alignment;
        o.lineBreak = c.mode;
        auto spaced = [&](const std::string& text) {
            AttributedString out{text, {}};
            if (c.kern > 0) {
                TextAttributes kern;
                kern.kern = c.kern;
                out.addAttributes(0, out.length(), kern);
            }
            return out;
        };
        const auto layout = TextLayout::make(spaced(c.before + c.word + c.after), o);
        // Character counts, not bytes, mark where the long word starts and ends, since the letters
        // of some cases take several bytes each.
        const std::size_t from = AttributedString{c.before, {}}.length();
        const std::size_t to = from + AttributedString{c.word, {}}.length();
        // Each character's advance in the word laid out on one line.
        std::vector<double> advance(to - from, 0);
        for (const auto& cluster : TextLayout::make(spaced(c.word), options(light))->clusters())
            advance[cluster.start] += cluster.width;
        // The characters where lines start: as many as fit on each.
        std::vector<std::size_t> expected{from}, starts;
        double x = 0;
        for (std::size_t i = from; i < to; ++i) {
            if (x > 0 && x + advance[i - from] > c.width + 0.001) {
                expected.push_back(i);
                x = 0;
            }
            x += advance[i - from];
        }
        // Starts from the line of the character before the word, so the word's own first line is
        // not counted as a new start.
        double y = layout->characterRect(from - 1).y;
        for (std::size_t i = from; i < to; ++i)
            if (layout->characterRect(i).y > y + 0.5) {
                starts.push_back(i);
                y = layout->characterRect(i).y;
            }
        // More than ten lines, so the word really spans many lines, and its pieces meet line ends
        // in several places.
        EXPECT_GT(expected.size(), 10u);
        EXPECT_EQ(starts, expected);
        EXPECT_LE(layout->size().width, c.width + 0.01);
    }
}

// A layout of a few lines lays out no more of a long text than it can show,
// whichever layout draws it.
TEST_F(TextTest, AFewLinesLayOutOnlyWhatTheyShow)
{
    const Font light = Font::named("HelveticaNeue-Light", 12);
    std::string words;
    // Roughly a million bytes of words, to show that layout cost does not follow the text length.
    while (words.size() < 1'000'000)
        words += "squats lunges presses ";
    struct Case {
        const char* name;
        std::string text;
        int lines;
        double height;
        ui::LineBreakMode mode;
    };
    const Case cases[] = {
        {"one line cut at the tail, one word", std::string(1'000'000, 'w'), 1, -1, ui::LineBreakMode::TruncateTail},
        {"two lines of words", words, 2, -1, ui::LineBreakMode::WordWrap},
        {"the height of three lines", words, 0, 45, ui::LineBreakMode::WordWrap},
        {"one line cut at the head", words, 1, -1, ui::LineBreakMode::TruncateHead},
        {"two clipped lines of one word", std::string(1'000'000, 'w'), 2, -1, ui::LineBreakMode::Clip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout::Options o = options(light, 190, c.lines);
        o.height = c.height;
        o.lineBreak = c.mode;
        const auto layout = TextLayout::make(c.text, o);
        // The layout keeps under 2000 bytes of text, so it laid out only what it can show.
        EXPECT_LT(layout->text().text.size(), 2000u);
        EXPECT_GE(layout->lineCount(), 1);
        // With no line limit, the 45-point height at size 12 holds at most three lines.
        EXPECT_LE(layout->lineCount(), c.lines > 0 ? c.lines : 3);
        EXPECT_LE(layout->size().width, 190.01);
        EXPECT_GT(ink(draw(*layout), opaqueEnough).count, 100);
    }
}

TEST_F(TextTest, IconFontDrawsEachGlyphAndMeasuresByAdvances)
{
    auto& icons = ui::IconFont::shared();
    // The letters the icon font must have a glyph for.
    const std::string designed = "aprwxujUHEFGWIDfPlbnstcmvkqo+-";
    for (char letter : designed) {
        SCOPED_TRACE(std::string(1, letter));
        ASSERT_NE(icons.glyph(static_cast<char32_t>(letter)), nullptr);
        auto layout = TextLayout::make(std::string(1, letter), options(Font::named("Zelvo", 40)));
        // Advances are in thousandths of an em, scaled by the size: an advance of 1000 at size 40
        // gives 40 points.
        EXPECT_NEAR(layout->size().width, icons.advance(static_cast<char32_t>(letter)) * 40 / 1000, 0.01);
        Ink drawn = ink(draw(*layout), opaqueEnough);
        EXPECT_GT(drawn.count, 60);
        // The glyph stays within its em box.
        EXPECT_GE(drawn.minY, 3);
        EXPECT_LE(drawn.maxY, 4 + 40 + 1);
    }
    // A letter without a glyph draws nothing but still advances.
    auto missing = TextLayout::make("Z", options(Font::named("Zelvo", 40)));
    // A letter with no glyph still advances a full em, 40 points at size 40.
    EXPECT_NEAR(missing->size().width, 40, 0.01);
    EXPECT_EQ(ink(draw(*missing), opaqueEnough).count, 0);
    // Two designed glyphs at size 20 must add up to 40 points.
    EXPECT_NEAR(TextLayout::make("pw", options(Font::named("Zelvo", 20)))->size().width, 40, 0.01);
}

TEST_F(TextTest, IconRunInsideOrdinaryText)
{
    const Font body = Font::named("HelveticaNeue-Light", 16);
    AttributedString text{"Play p now", {}};
    TextAttributes icon = font(Font::named("Zelvo", 20));
    icon.color = Color{1, 0, 0, 1};
    // Only the "p" at index 5 takes the icon font at 20 and red, between ordinary words.
    text.addAttributes(5, 1, icon);
    auto layout = TextLayout::make(text, options(body));
    double plain = TextLayout::make("Play ", options(body))->size().width;
    double tail = TextLayout::make(" now", options(body))->size().width;
    // The total is the plain words plus 20 for the icon, so the icon's advance is one em at size
    // 20, within a point of slack.
    EXPECT_NEAR(layout->size().width, plain + 20 + tail, 1.0);
    Rect glyph = layout->characterRect(5);
    EXPECT_NEAR(glyph.width, 20, 0.01);

    const double pad = 4;
    Ink red = ink(draw(*layout, pad), reddish);
    EXPECT_GT(red.count, 40);
    EXPECT_GE(red.minX, int(pad + glyph.x) - 1);
    EXPECT_LE(red.maxX, int(pad + glyph.maxX()) + 1);
    Ink all = ink(draw(*layout, pad), opaqueEnough);
    // Black words add at least 100 ink pixels beyond the red icon, so the icon does not replace
    // the surrounding text.
    EXPECT_GT(all.count, red.count + 100);   // the words are drawn too
}

// --- Label ---

TEST_F(TextTest, LabelDefaults)
{
    // Checks a new Label's defaults: not interactive, the default face at 17, opaque black, one
    // line, tail truncation.
    auto label = ui::create<ui::Label>({0, 0, 100, 20});
    EXPECT_EQ(label->typeName(), "Label");
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->font(), Font::named("HelveticaNeue", 17));
    EXPECT_EQ(label->textColor(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_EQ(label->lineBreakMode(), LineBreakMode::TruncateTail);
    label->setText("Abs");
    EXPECT_EQ(label->displayedText(), "Abs");
}

TEST_F(TextTest, SizeToFitKeepsTheWidthOfMultiLineLabels)
{
    auto label = ui::create<ui::Label>({10, 20, 280, 10});
    label->setFont(Font::named("HelveticaNeue-Light", 16));
    label->setNumberOfLines(0);
    label->setText(kThreeLines);
    // With unlimited lines, fitting keeps the origin and the 280 width and changes only the
    // height, to the three-line height of about 59.
    label->sizeToFit();
    EXPECT_EQ(label->frame().x, 10);
    EXPECT_EQ(label->frame().y, 20);
    EXPECT_EQ(label->frame().width, 280);
    EXPECT_NEAR(label->frame().height, 59, 2);

    auto single = ui::create<ui::Label>({10, 20, 280, 10});
    single->setText("Abs");
    // A one-line label shrinks its width to the text, here between 20 and 60, and takes one line's
    // height.
    single->sizeToFit();
    EXPECT_LT(single->frame().width, 60);
    EXPECT_GT(single->frame().width, 20);
    EXPECT_NEAR(single->frame().height, 21, 1.5);
    // A zero size passed to `sizeThatFits` yields the same size that `sizeToFit` applied.
    EXPECT_EQ(single->sizeThatFits({0, 0}), single->frame().size());
}

TEST_F(TextTest, AttributedTextTakesTheLabelDefaultsAndSetFontKeepsColours)
{
    auto label = ui::create<ui::Label>({0, 0, 200, 30});
    label->setFont(Font::named("HelveticaNeue-Light", 14));
    label->setTextColor(Color{0, 0, 1, 1});
    AttributedString text{"Total 12 min", {}};
    text.addAttributes(6, 2, colour(Color{1, 0, 0, 1}));
    text.addAttributes(9, 3, font(Font::named("HelveticaNeue-Bold", 10)));
    // Runs without a font or colour must take the label's font and colour; the run's own values
    // win where set.
    label->setAttributedText(text);

    AttributedString shown = label->attributedText();
    EXPECT_EQ(shown.attributesAt(0).font, Font::named("HelveticaNeue-Light", 14));
    EXPECT_EQ(shown.attributesAt(0).color, (Color{0, 0, 1, 1}));
    EXPECT_EQ(shown.attributesAt(6).color, (Color{1, 0, 0, 1}));
    // The red run sets no font, so it shows the label's font.
    EXPECT_EQ(shown.attributesAt(6).font, Font::named("HelveticaNeue-Light", 14));
    EXPECT_EQ(shown.attributesAt(10).font, Font::named("HelveticaNeue-Bold", 10));

    // Setting the label font replaces every run's font, including the bold one set explicitly, but
    // colours stay as they were.
    label->setFont(Font::named("HelveticaNeue-Medium", 18));
    shown = label->attributedText();
    for (std::size_t i : {0u, 6u, 10u})
        EXPECT_EQ(shown.attributesAt(i).font, Font::named("HelveticaNeue-Medium", 18)) << i;
    EXPECT_EQ(shown.attributesAt(6).color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(shown.attributesAt(0).color, (Color{0, 0, 1, 1}));
}

TEST_F(TextTest, LabelDrawsCentredAndHighlighted)
{
    auto root = ui::create({0, 0, 200, 60});
    root->setBackgroundColor(Color{1, 1, 1, 1});
    auto label = ui::create<ui::Label>({0, 0, 200, 60});
    label->setText("Squat");
    label->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(label);

    // White background and black default text, so red below 0.5 picks out the glyphs.
    Ink dark = ink(ui::Renderer::renderToARGB(*root, 1), [](const Color& c) { return c.r < 0.5; });
    ASSERT_GT(dark.count, 30);
    EXPECT_NEAR((dark.minX + dark.maxX) / 2.0, 100, 3);
    // Centred vertically within 4 pixels, a looser check than horizontally because glyph ink above
    // and below the line is not symmetric.
    EXPECT_NEAR((dark.minY + dark.maxY) / 2.0, 30, 4);
    Rect textRect = label->textRect();
    EXPECT_NEAR(textRect.midY(), 30, 0.01);
    EXPECT_NEAR(textRect.midX(), 100, 0.01);

    label->setHighlightedTextColor(Color{1, 0, 0, 1});
    label->setHighlighted(true);
    // Once highlighted, the highlighted colour replaces the text colour in the rendering.
    EXPECT_GT(ink(ui::Renderer::renderToARGB(*root, 1), reddish).count, 30);
}

TEST_F(TextTest, ShrinkToFitWidthStopsAtTheMinimumScale)
{
    auto label = ui::create<ui::Label>({0, 0, 100, 30});
    label->setFont(Font::system(20));
    label->setText("Intervals and stretches");
    // Without shrinking, the displayed font stays at 20 even though the text is wider than 100.
    EXPECT_EQ(label->displayedFont().size, 20);   // off by default

    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.2);
    double fitted = label->displayedFont().size;
    EXPECT_LT(fitted, 20);
    EXPECT_GE(fitted, 4);
    // The shrunk size lies between 20 × 0.2 = 4 and 20, and at that size the text fits the 100
    // width.
    EXPECT_LE(TextLayout::make("Intervals and stretches", options(Font::system(fitted)))->size().width, 100.5);

    label->setMinimumScaleFactor(0.9);
    // With a minimum scale of 0.9 the text still does not fit, so the size stops at 20 × 0.9 = 18
    // exactly.
    EXPECT_DOUBLE_EQ(label->displayedFont().size, 18);
}

} // namespace
