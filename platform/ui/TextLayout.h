#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    bool underline = false;
    std::optional<double> kern;
    bool operator==(const TextAttributes&) const = default;
    // These attributes with what `add` sets laid over them (an underline
    // from either stays).
    TextAttributes mergedWith(const TextAttributes& add) const;
};

// Text with attributes on ranges. Ranges count characters (code points), not
// bytes; ranges without an attribute take the defaults of whoever draws it.
struct AttributedString {
    struct Run {
        std::size_t start = 0;
        std::size_t length = 0;
        TextAttributes attributes;
    };
    std::string text;   // UTF-8
    std::vector<Run> runs;

    std::size_t length() const;   // in characters
    // Merges the attributes into the range: what they set replaces what the
    // range had, the rest stays. Runs stay sorted and never overlap.
    void addAttributes(std::size_t start, std::size_t length, const TextAttributes& attributes);
    // The attributes in force at a character (later runs win where runs overlap).
    TextAttributes attributesAt(std::size_t index) const;
};

// Text laid out in a width, ready to measure and draw (pango underneath, at
// 72 dpi so that one point is one unit).
class TextLayout {
public:
    struct Options {
        Font font;                  // for ranges without a font
        Color color = Color::black();
        double width = -1;          // -1: no limit
        double height = -1;         // -1: no limit (lines beyond it are dropped)
        int numberOfLines = 1;      // 0: as many as needed
        LineBreakMode lineBreak = LineBreakMode::TruncateTail;
        TextAlignment alignment = TextAlignment::Left;
    };

    static std::shared_ptr<TextLayout> make(const AttributedString& text, const Options& options);
    static std::shared_ptr<TextLayout> make(const std::string& text, const Options& options);
    // Text with at least this many runs or bytes is broken into lines by
    // our own code over words shaped once each (the text engine's own line
    // layout slows down with every change of font, and with the square of
    // a word it cuts into lines); tests move them to lay one text out both
    // ways. Words of half as many characters reach the text engine in
    // pieces (never with SIZE_MAX).
    static constexpr std::size_t kRunsForWordLayout = 128, kBytesForWordLayout = 1024;
    static void setWordLayoutFrom(std::size_t runs, std::size_t bytes);
    // Wrapped text left to the text engine with at least this many
    // paragraphs is laid out in parts of a few paragraphs each (the text
    // engine's time for a paragraph grows with all the text after it); tests
    // move it to lay one text out both ways (SIZE_MAX: never).
    static constexpr std::size_t kParagraphsForParts = 64;
    static void setPartsFrom(std::size_t paragraphs);
    virtual ~TextLayout() = default;

    // The size the text takes (width <= the width limit when there is one).
    virtual Size size() const = 0;
    virtual int lineCount() const = 0;
    virtual const Options& options() const = 0;
    virtual const AttributedString& text() const = 0;
    // Where a character (code point index) sits, relative to the top-left
    // corner; an index at the end answers the caret position after the text.
    virtual Rect characterRect(std::size_t index) const = 0;
    // The character nearest a point (the caret index for a tap).
    virtual std::size_t characterIndexAt(Point point) const = 0;
    // Where the text could be cut: each cluster (a character with the marks
    // drawn with it) in text order, by the character it starts at, with its
    // advance. Taken from one layout of the whole text, so that cutting a
    // long word into lines measures it once.
    struct Cluster {
        std::size_t start = 0;
        double width = 0;
    };
    virtual std::vector<Cluster> clusters() const = 0;
};

// The size of text drawn in a box with a line-break mode (the measuring the
// screens do before they lay out).
Size measureText(const std::string& text, const Font& font, Size constraint, LineBreakMode lineBreak,
                 int numberOfLines = 0);

} // namespace ui
