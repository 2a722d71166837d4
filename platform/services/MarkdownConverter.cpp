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
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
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

// The runs as the text grows: each stretch of text takes the attributes of
// the styled elements open around it, merged from the outside in, and a new
// run starts wherever a styled element opens or closes.
class RunBuilder {
public:
    void open(cmark_node* node, const ui::TextAttributes& style)
    {
        const ui::TextAttributes outer = open_.empty() ? ui::TextAttributes{} : open_.back().attributes;
        open_.push_back({node, outer.mergedWith(style), ++opened_});
    }
    // Closes the innermost styled element when it is `node`.
    void close(cmark_node* node)
    {
        if (!open_.empty() && open_.back().node == node)
            open_.pop_back();
    }
    // `length` more characters at `start`, in the attributes open now.
    void text(std::size_t start, std::size_t length)
    {
        if (length == 0 || open_.empty())
            return;
        const Open& innermost = open_.back();
        if (!runs_.empty() && lastOwner_ == innermost.serial && runs_.back().start + runs_.back().length == start) {
            runs_.back().length += length;
            return;
        }
        runs_.push_back({start, length, innermost.attributes});
        lastOwner_ = innermost.serial;
    }
    void reserve(std::size_t runs) { runs_.reserve(runs); }
    std::vector<ui::AttributedString::Run> take()
    {
        // Text in few styles needs far fewer runs than the room it was given.
        if (runs_.capacity() > 2 * runs_.size() + 16)
            runs_.shrink_to_fit();
        return std::move(runs_);
    }

private:
    struct Open {
        cmark_node* node;
        ui::TextAttributes attributes;   // merged with those of the elements around it
        std::size_t serial;              // which opening of an element this is
    };
    std::vector<Open> open_;
    std::vector<ui::AttributedString::Run> runs_;
    std::size_t opened_ = 0;
    std::size_t lastOwner_ = 0;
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
    RunBuilder runs;
    // Room for the most runs the text can have (a run per piece of text
    // appended) up front: a text with thousands of styled spans would
    // otherwise copy its runs into fresh memory as they grow.
    std::size_t pieces = 0;
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER)
            continue;
        const cmark_node_type type = cmark_node_get_type(cmark_iter_get_node(iter.get()));
        if (isTextBlock(type))
            pieces += 2;   // the break before it and an item's marker
        if (isLeaf(type))
            ++pieces;
    }
    cmark_iter_reset(iter.get(), document.get(), CMARK_EVENT_ENTER);
    text.reserve(markdown.size());
    runs.reserve(pieces);
    // The text goes into the builder through here, so that it takes the
    // styles open around it.
    auto append = [&](const std::string& piece) {
        const std::size_t start = text.length();
        text.append(piece);
        runs.text(start, text.length() - start);
    };
    std::string itemPrefix;      // the marker the next text block of an item opens with
    bool itemFollows = false;    // that item has an item before it
    std::vector<long long> itemNumbers;   // per list open, the number of its last item

    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_LIST) {
            if (event == CMARK_EVENT_ENTER)
                itemNumbers.push_back(cmark_node_get_list_start(node) - 1);
            else if (!itemNumbers.empty())
                itemNumbers.pop_back();
        }
        if (event == CMARK_EVENT_ENTER) {
            if (type == CMARK_NODE_ITEM) {
                cmark_node* list = cmark_node_parent(node);
                itemFollows = cmark_node_previous(node) != nullptr;
                if (list && cmark_node_get_list_type(list) == CMARK_ORDERED_LIST && !itemNumbers.empty()) {
                    itemPrefix = std::to_string(++itemNumbers.back()) + ". ";
                } else {
                    itemPrefix = "\u2022 ";
                }
            }
            if (isTextBlock(type)) {
                if (!text.empty())
                    append(!itemPrefix.empty() && itemFollows ? "\n" : "\n\n");
                if (!itemPrefix.empty()) {
                    append(itemPrefix);
                    itemPrefix.clear();
                }
            }
            if (auto element = elementOf(node)) {
                auto style = styles.find(*element);
                if (style != styles.end())
                    runs.open(node, style->second);
            }
            switch (type) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
                if (const char* literal = cmark_node_get_literal(node))
                    append(literal);
                break;
            case CMARK_NODE_CODE_BLOCK:
            case CMARK_NODE_HTML_BLOCK:
                if (const char* literal = cmark_node_get_literal(node))
                    append(withoutTrailingNewlines(literal));
                break;
            case CMARK_NODE_SOFTBREAK: append(" "); break;
            case CMARK_NODE_LINEBREAK: append("\n"); break;
            case CMARK_NODE_THEMATIC_BREAK: append("\u2014\u2014\u2014"); break;
            default: break;
            }
        }
        // Leaf nodes are entered only; containers close on exit.
        if (event == CMARK_EVENT_EXIT || isLeaf(type))
            runs.close(node);
    }

    result.text = text.take();
    result.runs = runs.take();
    return result;
}

} // namespace services
