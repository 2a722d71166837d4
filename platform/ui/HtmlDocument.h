#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui {

// An HTML page reduced to what the web view shows: a list of blocks
// (headings, paragraphs, list items, preformatted text) holding styled runs
// of text. Scripts, styles, forms and embedded content are dropped; images
// show their alternative text. Nothing is fetched.
class HtmlDocument {
public:
    struct Style {
        bool bold = false;
        bool italic = false;
        bool monospace = false;
        std::optional<std::string> href;   // inside a link
        bool operator==(const Style&) const = default;
    };
    // A segment of text in one style. `lineBreak` segments carry no text and end
    // the line (a <br>).
    struct Run {
        std::string text;
        Style style;
        bool lineBreak = false;
    };
    enum class BlockKind { Paragraph, Heading, ListItem, Preformatted, Rule };
    struct Block {
        BlockKind kind = BlockKind::Paragraph;
        int headingLevel = 0;   // 1-6 for headings
        int indent = 0;         // list nesting depth, block quotes
        std::string marker;     // "•", "◦", "3." for list items
        std::vector<Run> runs;
        // The block's text with runs joined and line breaks as "\n".
        std::string text() const;
    };

    // Parses with a real HTML parser; any input gives a document (malformed
    // markup is repaired the way browsers do).
    static HtmlDocument parse(const std::string& html);

    const std::vector<Block>& blocks() const { return blocks_; }
    const std::string& title() const { return title_; }
    // Every block's text in order, one block a line, list items with their
    // marker ("• Item", "2. Step").
    std::string plainText() const;

private:
    friend class HtmlDocumentBuilder;
    std::vector<Block> blocks_;
    std::string title_;
};

} // namespace ui
