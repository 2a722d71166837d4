/*
 * Turns an HTML page into a flat list of text blocks for display. parse first turns away pages
 * over the byte limit, or pages whose tags a cheap scan finds nested too deep. Only then does it
 * hand the page to Gumbo. The builder walks Gumbo's tree once, keeping a stack of text styles, a
 * stack of open lists and the block being filled, and appends each finished block to the document.
 * A block holds runs of same-styled text and line breaks, which plainText and Block::text flatten
 * back into text.
 */
#include "platform/ui/HtmlDocument.h"

#include "platform/foundation/Log.h"

#include <gumbo.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <set>
#include <vector>
#include <string_view>

namespace ui {

std::string HtmlDocument::Block::text() const
{
    std::string out;
    for (const Run& run : runs)
        out += run.lineBreak ? std::string("\n") : run.text;
    return out;
}

std::string HtmlDocument::plainText() const
{
    std::string out;
    for (const Block& block : blocks_) {
        // Rules hold no text and add no line.
        if (block.kind == BlockKind::Rule)
            continue;
        if (!out.empty())
            out += '\n';
        // A list item leads with its marker, so a "1." item holding "Milk" gives "1. Milk".
        if (!block.marker.empty())
            out += block.marker + " ";
        out += block.text();
    }
    return out;
}

namespace {

// The parser's time and memory grow with the square of the nesting, so a
// page larger or deeper than any real one is not handed to it, nor a tree
// deeper than that walked.
constexpr std::size_t kMaxPageBytes = 1 << 20;
// 1 << 20 above is 1,048,576 bytes. A depth past this limit, found either by the markup scan or by
// the tree walk, empties the page.
constexpr int kMaxPageDepth = 512;

} // namespace

// Walks the parsed tree and collects blocks and runs. Whitespace collapses
// as in a browser: runs of spaces, tabs and newlines become one space between
// words and vanish at the start and end of a block and around line breaks.
class HtmlDocumentBuilder {
public:
    HtmlDocument build(const std::string& html)
    {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        // A null output leaves the document empty.
        if (output) {
            visit(output->root);
            // The last block is still open when the walk ends, and only flush adds it to the
            // document.
            flush();
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
        // Whatever was collected before the walk hit the limit is dropped, so the page is shown
        // either whole or empty.
        if (tooDeep_) {
            // (The scan of the markup found it shallower: the parser nests
            // some elements of its own.)
            DIAG("Web page: elements nested more than %@ deep; showing an empty page", kMaxPageDepth);
            return {};
        }
        return std::move(doc_);
    }

private:
    using Block = HtmlDocument::Block;
    using BlockKind = HtmlDocument::BlockKind;
    using Run = HtmlDocument::Run;
    using Style = HtmlDocument::Style;

    // Item numbers stay within an int's range, as browsers keep them: a
    // number written beyond it is taken as the nearest end, and counting
    // past the end stays there.
    static constexpr long long kMinItemNumber = INT_MIN, kMaxItemNumber = INT_MAX;

    // One entry per open list, innermost last. The counter moves by step before each item takes
    // its number.
    struct List {
        bool ordered = false;
        long long step = 1;      // -1 in a reversed list, which counts down
        long long counter = 0;   // the number of the item before the next
    };

    // The items a list holds itself (not those of lists inside it).
    static long long itemCount(const GumboElement& element)
    {
        // Only direct li children count: an <ol reversed> holding three items and a nested list of
        // five counts 3.
        long long count = 0;
        for (unsigned i = 0; i < element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
            count += child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_LI;
        }
        return count;
    }

    static long long itemNumber(const char* text)
    {
        // strtoll skips leading whitespace and reads an optional sign; text with no leading digits
        // gives 0. "3000000000" ends up as 2147483647.
        long long number = std::strtoll(text, nullptr, 10);   // saturates at the ends of its range
        return std::clamp(number, kMinItemNumber, kMaxItemNumber);
    }

    static bool isSkipped(GumboTag tag)
    {
        // Elements whose whole content, text included, is left out of the page.
        switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_APPLET:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_HEAD:
            return true;
        default:
            return false;
        }
    }

    static bool isBlock(GumboTag tag)
    {
        // Elements that open a paragraph of their own. A tag handled neither here, in isSkipped
        // nor in element's switch (span, for one) passes its content into the current block.
        switch (tag) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
            return true;
        default:
            return false;
        }
    }

    static const char* attribute(const GumboElement& element, const char* name)
    {
        const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
        return a ? a->value : nullptr;
    }

    // The stack is never empty: it starts with the plain style, and withStyle pops only what it
    // pushed.
    Style& style() { return styles_.back(); }

    // True before any text in a block and right after a line break, so a pending space is not
    // written at those points.
    bool atLineStart() const { return !current_ || current_->runs.empty() || current_->runs.back().lineBreak; }

    void startBlock(BlockKind kind, int level = 0, std::string marker = {})
    {
        // "<li><p>text</p></li>": the paragraph is the item's text.
        if (current_ && current_->kind == BlockKind::ListItem && current_->runs.empty() && kind == BlockKind::Paragraph)
            return;
        // Every block start also ends the block before it.
        flush();
        current_ = Block{};
        current_->kind = kind;
        current_->headingLevel = level;
        // One step for each open list and each blockquote: an item of a list nested in another
        // list inside a blockquote gets indent 3.
        current_->indent = static_cast<int>(lists_.size()) + quoteDepth_;
        current_->marker = std::move(marker);
    }

    void flush()
    {
        if (current_) {
            auto& runs = current_->runs;
            // Trailing line breaks, such as a <br> just before a closing tag, would show as empty
            // lines, so they are removed.
            while (!runs.empty() && runs.back().lineBreak)
                runs.pop_back();
            // A block left with no runs is dropped, except a rule, which never holds any.
            if (!runs.empty() || current_->kind == BlockKind::Rule)
                doc_.blocks_.push_back(std::move(*current_));
        }
        current_.reset();
        // A space pending at the end of one block does not lead the next.
        pendingSpace_ = false;
    }

    void append(std::string_view text)
    {
        if (text.empty())
            return;
        // Callers open a block before appending.
        auto& runs = current_->runs;
        // Text in the same style joins the last run, so "a" then "b" in one style make the single
        // run "ab". A style change, or a line break just before, starts a new run.
        if (!runs.empty() && !runs.back().lineBreak && runs.back().style == style())
            runs.back().text.append(text);
        else
            runs.push_back(Run{std::string(text), style(), false});
    }

    void lineBreak()
    {
        if (!current_)
            startBlock(BlockKind::Paragraph);
        current_->runs.push_back(Run{{}, style(), true});
        pendingSpace_ = false;
    }

    void text(std::string_view text)
    {
        // Inside pre, every character is kept and each newline becomes a line-break run: "a\nb"
        // gives the run "a", a break, then the run "b".
        if (preDepth_ > 0) {
            if (!current_)
                startBlock(BlockKind::Preformatted);
            std::size_t start = 0;
            for (std::size_t i = 0; i <= text.size(); ++i) {
                if (i == text.size() || text[i] == '\n') {
                    append(text.substr(start, i - start));
                    if (i < text.size())
                        lineBreak();
                    start = i + 1;
                }
            }
            return;
        }
        // Outside pre, each stretch of whitespace becomes one pending space, written only before
        // the next word. " hello \n world " gives "hello world" and leaves a space pending for the
        // next text.
        std::string word;
        auto emit = [&] {
            if (word.empty())
                return;
            // Blocks open only when a word arrives, so whitespace alone never opens one.
            if (!current_)
                startBlock(BlockKind::Paragraph);
            if (pendingSpace_ && !atLineStart())
                append(" ");
            pendingSpace_ = false;
            append(word);
            word.clear();
        };
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                emit();
                pendingSpace_ = true;
            } else {
                word += c;
            }
        }
        emit();
    }

    void visitChildren(const GumboVector& children)
    {
        for (unsigned i = 0; i < children.length; ++i)
            visit(static_cast<const GumboNode*>(children.data[i]));
    }

    void visit(const GumboNode* node)
    {
        // The walk goes no deeper than the depth a page may have.
        if (depth_ >= kMaxPageDepth || tooDeep_) {
            tooDeep_ = true;
            return;
        }
        ++depth_;
        // Leave lowers the depth on every return path of this call.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth_};
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            visitChildren(node->v.document.children);
            return;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text(node->v.text.text);
            return;
        case GUMBO_NODE_COMMENT:
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            element(node->v.element);
            return;
        }
    }

    void collectTitle(const GumboNode* node, int depth)
    {
        // The head is walked on its own depth count, starting from the walk's depth, so a deep
        // head also trips the limit.
        if (depth >= kMaxPageDepth) {
            tooDeep_ = true;
            return;
        }
        // Only the title's direct text and whitespace children count, joined as written without
        // collapsing whitespace.
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_TITLE) {
            const GumboVector& children = node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i) {
                auto* child = static_cast<const GumboNode*>(children.data[i]);
                if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                    doc_.title_ += child->v.text.text;
            }
        } else if (node->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& children = node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i)
                collectTitle(static_cast<const GumboNode*>(children.data[i]), depth + 1);
        }
    }

    void withStyle(const GumboElement& element, Style next)
    {
        // The style holds for the element's descendants only and is popped once they are done.
        styles_.push_back(std::move(next));
        visitChildren(element.children);
        styles_.pop_back();
    }

    void element(const GumboElement& element)
    {
        GumboTag tag = element.tag;
        // Of the head, only the title is used; nothing else in it is shown.
        if (tag == GUMBO_TAG_HEAD) {
            for (unsigned i = 0; i < element.children.length; ++i)
                collectTitle(static_cast<const GumboNode*>(element.children.data[i]), depth_);
            return;
        }
        if (isSkipped(tag))
            return;

        switch (tag) {
        case GUMBO_TAG_BR:
            lineBreak();
            return;
        case GUMBO_TAG_HR:
            // Flushed on both sides so the rule stands as a block of its own between its
            // neighbours.
            flush();
            startBlock(BlockKind::Rule);
            flush();
            return;
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_AREA:
            // An image is shown as its alt text, within the running paragraph; without alt it adds
            // nothing.
            if (const char* alt = attribute(element, "alt"))
                text(alt);
            return;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            // Levels 1 to 6 come from the tag's offset from H1 in Gumbo's tag order.
            startBlock(BlockKind::Heading, static_cast<int>(tag - GUMBO_TAG_H1) + 1);
            visitChildren(element.children);
            flush();
            return;
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_DIR: {
            // A list ends the running block, and each of its items starts a block of its own.
            flush();
            List list;
            list.ordered = tag == GUMBO_TAG_OL;
            if (list.ordered && attribute(element, "reversed"))
                list.step = -1;
            // A reversed list without a start counts down to 1.
            const long long first = attribute(element, "start") ? itemNumber(attribute(element, "start"))
                                    : list.step < 0                ? itemCount(element)
                                                                   : 1;
            // The counter is set one step before the first number, so the first item lands on it.
            // start="5" gives counter 4 and items 5, 6 and on. A reversed list of three items with
            // no start gives counter 4 and items 3, 2, 1.
            list.counter = first - list.step;
            lists_.push_back(list);
            visitChildren(element.children);
            lists_.pop_back();
            flush();
            return;
        }
        case GUMBO_TAG_LI: {
            std::string marker = "\u2022";
            if (!lists_.empty()) {
                List& list = lists_.back();
                if (const char* value = attribute(element, "value"))
                    list.counter = itemNumber(value) - list.step;
                // Clamped so the count stays in int range: an ascending list that has reached
                // 2147483647 keeps showing 2147483647.
                list.counter = std::clamp(list.counter + list.step, kMinItemNumber, kMaxItemNumber);
                // The innermost list decides. Ordered items get "N.". Unordered items take the
                // first marker at the top level and the second marker when nested in another list.
                // An li outside any list keeps the first marker.
                if (list.ordered)
                    marker = std::to_string(list.counter) + ".";
                else if (lists_.size() > 1)
                    marker = "\u25E6";
            }
            startBlock(BlockKind::ListItem, 0, std::move(marker));
            visitChildren(element.children);
            flush();
            return;
        }
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_XMP: {
            startBlock(BlockKind::Preformatted);
            // Counted so that text nested in other elements inside the pre keeps its line breaks
            // too.
            ++preDepth_;
            Style next = style();
            next.monospace = true;
            withStyle(element, next);
            --preDepth_;
            flush();
            return;
        }
        case GUMBO_TAG_BLOCKQUOTE:
            flush();
            // Raises the indent of every block started inside the quote.
            ++quoteDepth_;
            visitChildren(element.children);
            --quoteDepth_;
            flush();
            return;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: {
            // Pending spaces on both sides keep the texts of neighbouring cells apart within the
            // row's block, so cells "a" and "b" read "a b".
            pendingSpace_ = true;
            Style next = style();
            if (tag == GUMBO_TAG_TH)
                next.bold = true;
            withStyle(element, next);
            pendingSpace_ = true;
            return;
        }
        case GUMBO_TAG_B:
        case GUMBO_TAG_STRONG: {
            Style next = style();
            next.bold = true;
            withStyle(element, next);
            return;
        }
        case GUMBO_TAG_I:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_CITE:
        case GUMBO_TAG_VAR:
        case GUMBO_TAG_DFN: {
            Style next = style();
            next.italic = true;
            withStyle(element, next);
            return;
        }
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_TT:
        case GUMBO_TAG_KBD:
        case GUMBO_TAG_SAMP: {
            Style next = style();
            next.monospace = true;
            withStyle(element, next);
            return;
        }
        case GUMBO_TAG_A: {
            Style next = style();
            // The link target travels with the style, so linked text forms runs of its own.
            if (const char* href = attribute(element, "href"))
                next.href = std::string(href);
            withStyle(element, next);
            return;
        }
        default:
            break;
        }

        // A block element's text forms its own paragraph. startBlock folds a paragraph that sits
        // directly in an empty list item into that item.
        if (isBlock(tag)) {
            startBlock(BlockKind::Paragraph);
            visitChildren(element.children);
            flush();
        } else {
            visitChildren(element.children);
        }
    }

    HtmlDocument doc_;
    std::vector<Style> styles_{Style{}};
    std::vector<List> lists_;
    // The block being filled; empty between blocks.
    std::optional<Block> current_;
    // Whitespace seen since the last word; it is written only if another word follows in the same
    // block.
    bool pendingSpace_ = false;
    // How many pre, listing or xmp elements are open.
    int preDepth_ = 0;
    // How many blockquotes are open; this count goes into each new block's indent.
    int quoteDepth_ = 0;
    int depth_ = 0;          // of the node being walked
    bool tooDeep_ = false;   // a node lay deeper than a page may
};

namespace {

bool isNameCharacter(char c)
{
    // Characters the scan takes as part of a tag name, so "<my-tag:x>" reads as one name.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

std::string lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Elements that hold no children, or that the parser closes by itself when
// the next of their kind (or their parent's end) comes: they add no depth.
bool addsNoDepth(const std::string& name)
{
    static const std::set<std::string, std::less<>> names{
        "area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta", "param", "source",
        "track", "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot",
        "colgroup", "caption", "rb", "rt", "rtc", "rp", "html", "head", "body"};
    return names.contains(name);
}

// Elements whose content is text up to their own end tag.
bool holdsRawText(const std::string& name)
{
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp"
           || name == "iframe" || name == "noembed" || name == "noframes" || name == "noscript";
}

bool isFormatting(const std::string& name)
{
    // Text-style elements that the parser opens again after an outer end tag has closed them.
    static const std::set<std::string, std::less<>> names{"a",      "b",      "big", "code",   "em", "font", "i",
                                                          "nobr",   "s",      "small", "strike", "strong", "tt", "u"};
    return names.contains(name);
}

// The deepest nesting of the page's tags, by a scan of its markup, never less
// than the depth the parser builds: an end tag closes its element and those
// opened inside it, as the parser closes them; what the parser closes on its
// own adds no depth; a text style closed without its own end tag still
// counts, since the parser opens it again further on. Stops past `limit`.
int markupDepth(std::string_view html, int limit)
{
    // The elements open at the scan position, outermost first.
    std::vector<std::string> open;
    int reopened = 0;   // text styles closed by an outer end tag
    std::size_t i = 0;
    const std::size_t n = html.size();
    // Stops once the depth passes the limit; the caller only needs to know that it did.
    while (static_cast<int>(open.size()) + reopened <= limit) {
        i = html.find('<', i);
        // A '<' that is the last character cannot start a tag.
        if (i == std::string_view::npos || i + 1 >= n)
            break;
        ++i;
        if (html.compare(i, 3, "!--") == 0) {
            // It ends at the first "-->" or "--!>", "<!-->" and "<!--->"
            // included, as the parser ends it; unended, it runs to the end.
            std::size_t end = i + 1;
            for (;; ++end) {
                end = html.find("--", end);
                if (end == std::string_view::npos || html.compare(end + 2, 1, ">") == 0
                    || html.compare(end + 2, 2, "!>") == 0)
                    break;
            }
            if (end == std::string_view::npos)
                break;
            // Steps past "-->" (3 characters) or "--!>" (4).
            i = end + (html[end + 2] == '>' ? 3 : 4);
            continue;
        }
        const bool closing = html[i] == '/';
        if (closing)
            ++i;
        // A '<' not followed by a letter, as in "a < b" or "<!DOCTYPE html>", opens nothing.
        if (i >= n || !std::isalpha(static_cast<unsigned char>(html[i])))
            continue;
        std::size_t nameEnd = i;
        while (nameEnd < n && isNameCharacter(html[nameEnd]))
            ++nameEnd;
        std::string name = lowercase(html.substr(i, nameEnd - i));
        // The end of the tag, past quoted attribute values.
        std::size_t at = nameEnd;
        char quote = 0;
        // A '>' inside a quoted attribute value does not end the tag: in <a title="x>y"> the tag
        // ends at the last '>'.
        for (; at < n; ++at) {
            if (quote) {
                if (html[at] == quote)
                    quote = 0;
            } else if (html[at] == '"' || html[at] == '\'') {
                quote = html[at];
            } else if (html[at] == '>') {
                break;
            }
        }
        // A tag with no '>' before the end of the text adds nothing more.
        if (at >= n)
            break;
        const bool selfClosing = at > nameEnd && html[at - 1] == '/';
        i = at + 1;
        // Applied to start and end tags alike, so an end tag such as </p> never closes anything
        // either.
        if (addsNoDepth(name))
            continue;
        if (closing) {
            auto match = std::find(open.rbegin(), open.rend(), name);
            // An end tag is matched against the innermost open element of its name; with no open
            // match, it is ignored.
            if (match == open.rend())
                continue;
            // The elements closed along with it: "<div><b><span></div>" closes all three, counts
            // the b as reopened and leaves depth 1.
            for (auto inner = open.rbegin(); inner != match; ++inner)
                reopened += isFormatting(*inner) ? 1 : 0;
            // match.base() points one past the match, so std::prev gives the matched element
            // itself.
            open.erase(std::prev(match.base()), open.end());
            continue;
        }
        // A tag written with a closing slash, such as <div/>, is counted as opening nothing.
        if (selfClosing)
            continue;
        if (holdsRawText(name)) {
            // Its text runs to its own end tag, which adds and takes no depth.
            const std::string endTag = "</" + name;
            std::size_t end = i;
            for (;;) {
                // Looks for "</name" in any letter case; other end tags inside the raw text are
                // passed over.
                end = html.find("</", end);
                if (end == std::string_view::npos || lowercase(html.substr(end, endTag.size())) == endTag)
                    break;
                end += 2;
            }
            // Without its end tag, the rest of the page is its text, so nothing deeper can follow.
            if (end == std::string_view::npos)
                break;
            // The element counts toward the depth only while it is open, and the limit is checked
            // before it is popped again.
            open.push_back(std::move(name));
            if (static_cast<int>(open.size()) + reopened > limit)
                break;
            open.pop_back();
            i = end + endTag.size();
            continue;
        }
        open.push_back(std::move(name));
    }
    // The open elements plus the text styles still waiting to be reopened.
    return static_cast<int>(open.size()) + reopened;
}

} // namespace

HtmlDocument HtmlDocument::parse(const std::string& html)
{
    // Checked before any scan or parse, so an oversized page costs only this test.
    if (html.size() > kMaxPageBytes) {
        DIAG("Web page: %@ bytes, more than the %@ shown; showing an empty page", html.size(), kMaxPageBytes);
        return {};
    }
    // This is the scan's count; the builder checks the depth again while walking the parsed tree.
    if (int depth = markupDepth(html, kMaxPageDepth); depth > kMaxPageDepth) {
        DIAG("Web page: tags nested more than %@ deep; showing an empty page", kMaxPageDepth);
        return {};
    }
    return HtmlDocumentBuilder().build(html);
}

} // namespace ui
