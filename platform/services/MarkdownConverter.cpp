#include "platform/services/MarkdownConverter.h"

#include <cmark.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace services {

namespace {

std::size_t codePoints(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string withoutTrailingNewlines(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::optional<MarkdownElement> elementOf(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH: return MarkdownElement::Paragraph;
    case CMARK_NODE_HEADING:
        switch (cmark_node_get_heading_level(node)) {
        case 1: return MarkdownElement::Heading1;
        case 2: return MarkdownElement::Heading2;
        case 3: return MarkdownElement::Heading3;
        case 4: return MarkdownElement::Heading4;
        case 5: return MarkdownElement::Heading5;
        default: return MarkdownElement::Heading6;
        }
    case CMARK_NODE_BLOCK_QUOTE: return MarkdownElement::BlockQuote;
    case CMARK_NODE_ITEM: return MarkdownElement::ListItem;
    case CMARK_NODE_CODE_BLOCK: return MarkdownElement::CodeBlock;
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE: return MarkdownElement::Html;
    case CMARK_NODE_EMPH: return MarkdownElement::Emphasis;
    case CMARK_NODE_STRONG: return MarkdownElement::Strong;
    case CMARK_NODE_CODE: return MarkdownElement::Code;
    case CMARK_NODE_LINK: return MarkdownElement::Link;
    default: return std::nullopt;
    }
}

// Blocks that hold text (or stand for a line of their own).
bool isTextBlock(cmark_node_type type)
{
    return type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING || type == CMARK_NODE_CODE_BLOCK
           || type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_THEMATIC_BREAK;
}

// Nodes that never have children: the iterator only enters them.
bool isLeaf(cmark_node_type type)
{
    switch (type) {
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE: return true;
    default: return false;
    }
}

// The text as it is built, with its length in characters.
class Builder {
public:
    void append(const std::string& text)
    {
        text_ += text;
        length_ += codePoints(text);
    }
    std::size_t length() const { return length_; }
    bool empty() const { return text_.empty(); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    std::size_t length_ = 0;
};

struct StyledRange {
    std::size_t start = 0;
    std::size_t length = 0;
    ui::TextAttributes attributes;
};

struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

} // namespace

ui::AttributedString MarkdownConverter::attributedStringFromMarkdown(const std::string& markdown,
                                                                     const MarkdownStyles& styles)
{
    ui::AttributedString result;
    if (markdown.empty())
        return result;
    std::unique_ptr<cmark_node, NodeFree> document(
        cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8));
    if (!document)
        return result;
    std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document.get()));
    if (!iter)
        return result;

    Builder text;
    // Ranges in the order their elements opened, so outer styles go first.
    std::vector<StyledRange> ranges;
    std::vector<std::pair<cmark_node*, std::size_t>> open;   // styled nodes entered, with their index in `ranges`
    std::string itemPrefix;      // the marker the next text block of an item opens with
    bool itemFollows = false;    // that item has an item before it

    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER) {
            if (type == CMARK_NODE_ITEM) {
                cmark_node* list = cmark_node_parent(node);
                if (list && cmark_node_get_list_type(list) == CMARK_ORDERED_LIST) {
                    int number = cmark_node_get_list_start(list);
                    for (cmark_node* before = cmark_node_previous(node); before; before = cmark_node_previous(before))
                        ++number;
                    itemPrefix = std::to_string(number) + ". ";
                } else {
                    itemPrefix = "\u2022 ";
                }
                itemFollows = cmark_node_previous(node) != nullptr;
            }
            if (isTextBlock(type)) {
                if (!text.empty())
                    text.append(!itemPrefix.empty() && itemFollows ? "\n" : "\n\n");
                if (!itemPrefix.empty()) {
                    text.append(itemPrefix);
                    itemPrefix.clear();
                }
            }
            if (auto element = elementOf(node)) {
                auto style = styles.find(*element);
                if (style != styles.end()) {
                    ranges.push_back({text.length(), 0, style->second});
                    open.emplace_back(node, ranges.size() - 1);
                }
            }
            switch (type) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
                if (const char* literal = cmark_node_get_literal(node))
                    text.append(literal);
                break;
            case CMARK_NODE_CODE_BLOCK:
            case CMARK_NODE_HTML_BLOCK:
                if (const char* literal = cmark_node_get_literal(node))
                    text.append(withoutTrailingNewlines(literal));
                break;
            case CMARK_NODE_SOFTBREAK: text.append(" "); break;
            case CMARK_NODE_LINEBREAK: text.append("\n"); break;
            case CMARK_NODE_THEMATIC_BREAK: text.append("\u2014\u2014\u2014"); break;
            default: break;
            }
        }
        // Leaf nodes are entered only; containers close on exit.
        const bool closes = event == CMARK_EVENT_EXIT || isLeaf(type);
        if (closes && !open.empty() && open.back().first == node) {
            auto& range = ranges[open.back().second];
            range.length = text.length() - range.start;
            open.pop_back();
        }
    }

    result.text = text.take();
    for (const auto& range : ranges)
        if (range.length > 0)
            result.addAttributes(range.start, range.length, range.attributes);
    return result;
}

} // namespace services
