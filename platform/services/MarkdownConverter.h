#pragma once

#include "platform/ui/TextLayout.h"

#include <map>
#include <string>

namespace services {

// The kinds of Markdown element a style can be given for.
enum class MarkdownElement {
    Paragraph,
    Heading1,
    Heading2,
    Heading3,
    Heading4,
    Heading5,
    Heading6,
    BlockQuote,
    ListItem,
    CodeBlock,
    Html,        // raw HTML, block or inline: shown as the text it is
    Emphasis,
    Strong,
    Code,
    Link,
};

// Font and colour per element kind; kinds without an entry add nothing.
using MarkdownStyles = std::map<MarkdownElement, ui::TextAttributes>;

// Markdown (CommonMark, through cmark, no extensions) to attributed text.
//
// Blocks are parted by a blank line, the items of a list by a line break,
// each item opened by "• " (or "N. " in a numbered list); a soft break is a
// space, a hard one a line break. Raw HTML is never interpreted: its tags
// appear as written. Character references are decoded ("&amp;" reads "&").
//
// Styles go from the outside in: a paragraph's attributes first, then those
// of the emphasis inside it, each setting only what it names.
class MarkdownConverter {
public:
    static ui::AttributedString attributedStringFromMarkdown(const std::string& markdown,
                                                             const MarkdownStyles& styles);
};

} // namespace services
