// Markdown to attributed text, then laid out as the class page lays it out:
// valid UTF-8, and runs in order, apart and inside the text.
#include "fuzz/FuzzTargets.h"

#include "platform/services/MarkdownConverter.h"
#include "platform/ui/TextLayout.h"

namespace fuzz {

namespace {

const services::MarkdownStyles& styles()
{
    using services::MarkdownElement;
    static const services::MarkdownStyles s = [] {
        services::MarkdownStyles made;
        made[MarkdownElement::Paragraph] = {ui::Font::system(14), ui::Color::black(), false, {}};
        made[MarkdownElement::Heading1] = {ui::Font::boldSystem(20), {}, false, {}};
        made[MarkdownElement::Heading2] = {ui::Font::boldSystem(17), {}, false, 0.5};
        made[MarkdownElement::ListItem] = {{}, ui::Color::black(), false, {}};
        made[MarkdownElement::Emphasis] = {ui::Font::named("HelveticaNeue-Italic", 14), {}, false, {}};
        made[MarkdownElement::Strong] = {ui::Font::boldSystem(14), {}, false, {}};
        made[MarkdownElement::Code] = {ui::Font::named("Courier", 13), {}, false, {}};
        made[MarkdownElement::Link] = {{}, ui::Color::black(), true, {}};
        made[MarkdownElement::Html] = {{}, ui::Color::black(), false, {}};
        return made;
    }();
    return s;
}

} // namespace

void markdownTarget(std::string_view input)
{
    const std::string markdown(input);
    const ui::AttributedString text = services::MarkdownConverter::attributedStringFromMarkdown(markdown, styles());
    check(isUtf8(text.text), "the text is not valid UTF-8");
    const std::size_t length = text.length();
    std::size_t end = 0;
    for (const auto& run : text.runs) {
        check(run.length > 0, "an empty run");
        check(run.start >= end, "runs out of order or overlapping");
        check(run.start + run.length <= length, "a run beyond the text");
        end = run.start + run.length;
    }

    ui::TextLayout::Options options;
    options.font = ui::Font::system(14);
    options.width = 290;
    options.numberOfLines = 0;
    options.lineBreak = ui::LineBreakMode::WordWrap;
    // As the class page lays it out, and by our own line breaking whatever
    // the number of runs.
    for (std::size_t runs : {ui::TextLayout::kRunsForWordLayout, std::size_t(0)}) {
        ui::TextLayout::setWordLayoutFrom(runs, runs == 0 ? 0 : ui::TextLayout::kBytesForWordLayout);
        const auto layout = ui::TextLayout::make(text, options);
        ui::TextLayout::setWordLayoutFrom(ui::TextLayout::kRunsForWordLayout, ui::TextLayout::kBytesForWordLayout);
        std::size_t previous = 0;
        for (const auto& cluster : layout->clusters()) {
            check(cluster.start >= previous && cluster.start < std::max<std::size_t>(1, length),
                  "clusters out of order or beyond the text");
            previous = cluster.start;
        }
        const ui::Size size = layout->size();
        check(size.width >= 0 && size.height >= 0, "the text's size is negative");
        for (std::size_t index = 0; index <= length; index += std::max<std::size_t>(1, length / 16)) {
            const ui::Rect box = layout->characterRect(index);
            check(box.y >= 0 && box.y <= size.height + 0.01 && box.height >= 0, "a character's box is off the text");
            check(layout->characterIndexAt({box.x, box.y + box.height / 2}) <= length, "a tap beyond the text");
        }
    }

    // The text in a list cell's labels: a name on one line cut at its tail,
    // a description on two wrapped lines. Neither shows more than it may.
    for (const auto& [lines, mode] : {std::pair{1, ui::LineBreakMode::TruncateTail},
                                      std::pair{2, ui::LineBreakMode::WordWrap}}) {
        ui::TextLayout::Options cell;
        cell.font = ui::Font::named("HelveticaNeue-Light", 12);
        cell.width = 190;
        cell.height = 56;
        cell.numberOfLines = lines;
        cell.lineBreak = mode;
        const auto layout = ui::TextLayout::make(text, cell);
        check(layout->lineCount() <= lines, "a label shows more lines than it may");
        // Cut with an ellipsis or wrapped (a hyphen where a word is cut
        // included), the lines keep to the width.
        check(layout->size().width <= 190 + 0.01, "a label wider than its width");
    }
}

} // namespace fuzz
