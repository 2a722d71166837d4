/*
 * Checks that MarkdownConverter::attributedStringFromMarkdown turns Markdown into plain text plus
 * attribute runs, styling each element from a style table. Each test builds the table with
 * styles(), converts a string, then checks the flattened text and the colour or font in force at
 * chosen places. colourAt turns a byte offset in the UTF-8 text into the character index that
 * attributesAt takes. Runs are also checked to stay inside the text, to follow each other in order
 * with no gaps, and to lay inner element styles over outer ones.
 */
#include "platform/services/MarkdownConverter.h"

#include <gtest/gtest.h>

using services::MarkdownConverter;
using services::MarkdownElement;

namespace {

const ui::Color kBody = ui::Color::rgb255(58, 51, 51);
const ui::Color kHeading = ui::Color::rgb255(86, 134, 181);
const ui::Color kStrong = ui::Color::rgb255(200, 0, 0);

// Leaving the font empty lets an element change only its colour, so the outer element's font stays
// in force underneath.
ui::TextAttributes attributes(std::optional<ui::Font> font, ui::Color color)
{
    ui::TextAttributes a;
    a.font = std::move(font);
    a.color = color;
    return a;
}

// Only Paragraph, Heading4 and Strong have entries, and Strong names no font. Heading1 has no
// entry, so the first test expects its heading to get no colour at all.
services::MarkdownStyles styles()
{
    return {{MarkdownElement::Paragraph, attributes(ui::Font::named("HelveticaNeue-Light", 14), kBody)},
            {MarkdownElement::Heading4, attributes(ui::Font::named("HelveticaNeue-Bold", 14), kHeading)},
            {MarkdownElement::Strong, attributes(std::nullopt, kStrong)}};
}

// The colour in force at the first character of `part`.
std::optional<ui::Color> colourAt(const ui::AttributedString& text, const std::string& part)
{
    // find answers a byte offset, not a character index.
    const auto byte = text.text.find(part);
    if (byte == std::string::npos)
        return std::nullopt;
    // Counts the bytes before the match that are not UTF-8 continuation bytes (10xxxxxx). For
    // example, the two-byte é in "Cool déwn." puts the following "n." one character earlier than
    // its byte offset.
    std::size_t index = 0;
    for (std::size_t i = 0; i < byte; ++i)
        index += (static_cast<unsigned char>(text.text[i]) & 0xC0) != 0x80;
    return text.attributesAt(index).color;
}

} // namespace

TEST(MarkdownConverterTest, HeadingsAndParagraphsTakeTheirStyles)
{
    auto text = MarkdownConverter::attributedStringFromMarkdown(
        "#### Warm up\n\nMove **slowly** through the range.\nKeep going.\n\n# Big title\n\nCool d\u00e9wn.", styles());
    // Heading markers and ** are dropped, the single newline inside the paragraph becomes a space,
    // and each blank line between blocks stays as "\n\n".
    EXPECT_EQ(text.text, "Warm up\n\nMove slowly through the range. Keep going.\n\nBig title\n\nCool d\u00e9wn.");
    EXPECT_EQ(colourAt(text, "Warm up"), kHeading);
    // Index 0 is the first character of the Heading4 text, so it carries that heading's font.
    EXPECT_EQ(text.attributesAt(0).font, ui::Font::named("HelveticaNeue-Bold", 14));
    EXPECT_EQ(colourAt(text, "Move"), kBody);
    // Inner styles go over the outer ones, setting only what they name.
    EXPECT_EQ(colourAt(text, "slowly"), kStrong);
    // The byte offset is passed directly here, which works because everything before "slowly" is
    // ASCII. The font is the paragraph's because Strong sets only a colour.
    EXPECT_EQ(text.attributesAt(text.text.find("slowly")).font, ui::Font::named("HelveticaNeue-Light", 14));
    EXPECT_EQ(colourAt(text, " through"), kBody);
    // A heading without a style of its own gets nothing.
    EXPECT_EQ(colourAt(text, "Big title"), std::nullopt);
    // Ranges count characters: the last paragraph's end is styled to its last one.
    EXPECT_EQ(colourAt(text, "n."), kBody);
    // The é takes two bytes, so a last run measured in bytes would end one past length(). It must
    // end exactly at the character count.
    EXPECT_EQ(text.runs.back().start + text.runs.back().length, text.length());
}

TEST(MarkdownConverterTest, RawHtmlAndReferencesShowAsText)
{
    // Each case pairs input with the text shown: tags stay literal, entities are decoded, list
    // items become bullets or numbers, two trailing spaces give a hard line break, and blank input
    // gives empty text.
    struct Case {
        const char* markdown;
        const char* shown;
    } cases[] = {
        {"Push <b>hard</b> & breathe", "Push <b>hard</b> & breathe"},
        {"<div>block</div>", "<div>block</div>"},
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
        {"Tom &amp; Jerry &lt;b&gt;", "Tom & Jerry <b>"},
        {"- one\n- two\n\n1. first\n2. second", "\u2022 one\n\u2022 two\n\n1. first\n2. second"},
        {"line one  \nline two", "line one\nline two"},
        {"", ""},
        {"   \n\n  ", ""},
    };
    for (const auto& c : cases) {
        auto text = MarkdownConverter::attributedStringFromMarkdown(c.markdown, styles());
        EXPECT_EQ(text.text, c.shown) << c.markdown;
        // Every run must end within the text, whatever the input.
        for (const auto& run : text.runs)
            EXPECT_LE(run.start + run.length, text.length()) << c.markdown;
    }
    // Empty input yields no runs as well as no text.
    EXPECT_TRUE(MarkdownConverter::attributedStringFromMarkdown("", styles()).runs.empty());
    // No styles: the text alone.
    EXPECT_TRUE(MarkdownConverter::attributedStringFromMarkdown("#### a\n\nb", {}).runs.empty());
}

// Numbered lists count on past a nested list; many spans make one run each,
// in order and back to back, styled from the outside in.
TEST(MarkdownConverterTest, NumbersAndRunsFollowTheDocument)
{
    // The outer ordered list starts at 3 and continues at 5 after the nested items 1 and 2, so the
    // nested list does not reset or shift its count.
    auto list = MarkdownConverter::attributedStringFromMarkdown("3. a\n4. b\n   1. x\n   2. y\n5. c", styles());
    EXPECT_NE(list.text.find("3. a"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("4. b"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("1. x"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("2. y"), std::string::npos) << list.text;
    EXPECT_NE(list.text.find("5. c"), std::string::npos) << list.text;

    std::string markdown;
    // Builds 200 strong spans separated by spaces, with one trailing space at the end.
    for (int i = 0; i < 200; ++i)
        markdown += "**a** ";
    auto text = MarkdownConverter::attributedStringFromMarkdown(markdown, styles());
    // 200 strong "a" runs plus the 199 body-styled spaces between them give 399. The trailing
    // space is trimmed, so there is no 400th run.
    ASSERT_EQ(text.runs.size(), 399u);   // the last space is trimmed
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.runs.size(); ++i) {
        const auto& run = text.runs[i];
        EXPECT_EQ(run.start, at);
        EXPECT_EQ(run.length, 1u);
        // Even indices are the strong letters and odd indices are the spaces, so the two colours
        // alternate.
        EXPECT_EQ(run.attributes.color, i % 2 == 0 ? kStrong : kBody);
        // Every run keeps the paragraph font, including the strong runs, whose style names none.
        EXPECT_EQ(run.attributes.font, ui::Font::named("HelveticaNeue-Light", 14));
        at += run.length;
    }
    // Runs that start where the previous one ended and sum to length() cover the whole text
    // without gaps.
    EXPECT_EQ(at, text.length());
}
