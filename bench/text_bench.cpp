// Text a server sends, laid out as the app lays it out. Each aim is at most
// 50 ms a round:
//
//   BM_MarkdownEmphasis/40960  a class's information of "*a* " repeated to the
//                              size (a styled span every four bytes) converted
//                              to attributed text and laid out at the class
//                              page's width
//   BM_WebViewLongWord/32768   a page of one unbroken word of the size loaded
//                              into a 320-point web view, which cuts it into
//                              lines
//
// and at most 100 ms a round, for one unbroken word of the size (in bytes)
// on the paths the app's own screens take:
//
//   BM_ClassPageLongWord       a class's information converted with the class
//                              page's own styles into its label (every line,
//                              sized to fit, then laid out for its bounds and
//                              drawn)
//   BM_ListCellLongWord        a class's name and description in the labels of
//                              a releases list cell (one line cut at its tail,
//                              two wrapped lines), laid out and drawn
//   BM_OneLineLabelLongWord    a label of one line cut at its tail
//   BM_BarTitleLongWord        a navigation bar's title: one line shrunk to fit
//                              its width, down to a hundredth of its size
//   BM_ClassPageTabLongWord    as BM_ClassPageLongWord, the word after a tab
//   BM_ClassPageRightToLeftLongWord  the same, a word of Hebrew letters
//   BM_ClassPageRightToLeftParagraphs  Hebrew in short paragraphs of the size
//
// Beside the first, its floor: BM_EmphasisFloor lays the same text out with
// pango alone, as cheaply as pango allows (one font attribute a span, the
// same fonts, context and width), with no conversion and nothing of ours.
#include "content/ZVClassDescriptionViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/CairoCanvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/FontTable.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/MarkdownConverter.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>

namespace {

services::MarkdownStyles emphasisStyles()
{
    ui::TextAttributes paragraph, emphasis;
    paragraph.font = ui::Font::named("HelveticaNeue-Light", 14);
    paragraph.color = ui::Color::rgb255(58, 51, 51);
    emphasis.font = ui::Font::named("HelveticaNeue-Italic", 14);
    return {{services::MarkdownElement::Paragraph, paragraph}, {services::MarkdownElement::Emphasis, emphasis}};
}

void BM_MarkdownEmphasis(benchmark::State& state)
{
    std::string markdown;
    while (markdown.size() < static_cast<std::size_t>(state.range(0)))
        markdown += "*a* ";
    const auto styles = emphasisStyles();
    ui::TextLayout::Options options;
    options.font = ui::Font::named("HelveticaNeue-Light", 14);
    options.width = 290;
    options.numberOfLines = 0;
    options.lineBreak = ui::LineBreakMode::WordWrap;
    for (auto _ : state) {
        auto text = services::MarkdownConverter::attributedStringFromMarkdown(markdown, styles);
        auto layout = ui::TextLayout::make(text, options);
        benchmark::DoNotOptimize(layout->size());
        state.counters["runs"] = static_cast<double>(text.runs.size());
    }
}
BENCHMARK(BM_MarkdownEmphasis)->Arg(10240)->Arg(40960)->Arg(81920)->Unit(benchmark::kMillisecond);

PangoFontDescription* describeFace(const char* name, double size)
{
    const ui::FontTable::Face face = ui::FontTable::shared().face(name);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, face.family.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(face.weight));
    pango_font_description_set_style(description, face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_size(description, static_cast<gint>(size * PANGO_SCALE));
    return description;
}

void BM_EmphasisFloor(benchmark::State& state)
{
    // What the conversion of "*a* " repeated gives: "a " repeated, each "a"
    // in the emphasis face, all of it in the paragraph's colour.
    std::string text;
    while (text.size() * 2 < static_cast<std::size_t>(state.range(0)))
        text += "a ";
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, fontOptions);
    cairo_font_options_destroy(fontOptions);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoFontDescription* paragraph = describeFace("HelveticaNeue-Light", 14);
    PangoFontDescription* emphasis = describeFace("HelveticaNeue-Italic", 14);
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_font_description(layout, paragraph);
        PangoAttrList* list = pango_attr_list_new();
        PangoAttribute* color = pango_attr_foreground_new(58 * 257, 51 * 257, 51 * 257);
        pango_attr_list_insert(list, color);
        for (std::size_t i = 0; i < text.size(); i += 2) {
            PangoAttribute* font = pango_attr_font_desc_new(emphasis);
            font->start_index = static_cast<guint>(i);
            font->end_index = static_cast<guint>(i + 1);
            pango_attr_list_insert(list, font);
        }
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);
        pango_layout_set_width(layout, 290 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        int width = 0, height = 0;
        pango_layout_get_size(layout, &width, &height);
        benchmark::DoNotOptimize(height);
        g_object_unref(layout);
    }
    pango_font_description_free(paragraph);
    pango_font_description_free(emphasis);
    g_object_unref(context);
}
BENCHMARK(BM_EmphasisFloor)->Arg(10240)->Arg(40960)->Arg(81920)->Unit(benchmark::kMillisecond);

void BM_WebViewLongWord(benchmark::State& state)
{
    const std::string html = "<p>" + std::string(static_cast<std::size_t>(state.range(0)), 'w') + "</p>";
    auto window = ui::Window::create({0, 0, 320, 568});
    for (auto _ : state) {
        auto web = ui::create<ui::WebView>({0, 0, 320, 568});
        window->addSubview(web);
        web->loadHTMLString(html);
        foundation::RunLoop::main().runUntilIdle();
        state.counters["fragments"] = static_cast<double>(web->fragments().size());
        web->removeFromSuperview();
    }
}
BENCHMARK(BM_WebViewLongWord)->Arg(8192)->Arg(32768)->Unit(benchmark::kMillisecond);

// A label drawn as a window draws it (what shows of it, at scale 2).
void drawLabel(ui::Label& label)
{
    const ui::Rect bounds = label.bounds();
    ui::CairoCanvas canvas({bounds.width, std::min(bounds.height, 568.0)}, 2);
    label.draw(canvas, {0, 0, bounds.width, std::min(bounds.height, 568.0)});
}

// The class page's information label made, sized to fit and drawn, as the
// page makes it.
void classPageLabel(benchmark::State& state, const std::string& information)
{
    for (auto _ : state) {
        auto label = ui::create<ui::Label>({18, 0, 284, 20});
        label->setTextAlignment(ui::TextAlignment::Left);
        label->setNumberOfLines(0);
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        label->setAttributedText(services::MarkdownConverter::attributedStringFromMarkdown(
            information, ZVClassDescriptionViewController::styles()));
        label->setFont(ui::Font::named("HelveticaNeue-Light", 14));
        label->sizeToFit();
        drawLabel(*label);
        state.counters["height"] = label->frame().height;
    }
}

void BM_ClassPageLongWord(benchmark::State& state)
{
    classPageLabel(state, std::string(static_cast<std::size_t>(state.range(0)), 'w'));
}
BENCHMARK(BM_ClassPageLongWord)->Arg(10'000)->Arg(100'000)->Arg(262'144)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ClassPageTabLongWord(benchmark::State& state)
{
    classPageLabel(state, "Warm up\t" + std::string(static_cast<std::size_t>(state.range(0)), 'w'));
}
BENCHMARK(BM_ClassPageTabLongWord)->Arg(10'000)->Arg(100'000)->Arg(262'144)->Unit(benchmark::kMillisecond);

// Right to left: laid out by pango (our lines do not reorder), a word of N
// bytes of two-byte letters.
void BM_ClassPageRightToLeftLongWord(benchmark::State& state)
{
    std::string word;
    while (word.size() < static_cast<std::size_t>(state.range(0)))
        word += "\xd7\xa9";   // shin
    classPageLabel(state, "Warm up " + word);
}
BENCHMARK(BM_ClassPageRightToLeftLongWord)->Arg(10'000)->Arg(100'000)->Arg(262'144)->Unit(benchmark::kMillisecond);

// Right to left in many short paragraphs, each with a word in italics: N
// bytes of them (pango lays each paragraph out in time that grows with the
// text after it, so we give it a few paragraphs at a time).
void BM_ClassPageRightToLeftParagraphs(benchmark::State& state)
{
    std::string information;
    while (information.size() < static_cast<std::size_t>(state.range(0)))
        information += "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d *up*\n\n";   // shalom
    classPageLabel(state, information);
}
BENCHMARK(BM_ClassPageRightToLeftParagraphs)->Arg(10'000)->Arg(100'000)->Arg(262'144)->Unit(benchmark::kMillisecond);

void BM_ListCellLongWord(benchmark::State& state)
{
    const std::string text(static_cast<std::size_t>(state.range(0)), 'w');
    for (auto _ : state) {
        // As a releases list cell makes its name and description labels.
        auto name = ui::create<ui::Label>({70, 13, 200, 18});
        name->setText(text);
        name->setFont(ui::Font::named("HelveticaNeue-Light", 15));
        name->setTextColor(ui::Color::rgb255(95, 97, 102));
        auto description = ui::create<ui::Label>({70, 16, 190, 56});
        description->setText(text);
        description->setFont(ui::Font::named("HelveticaNeue-Light", 12));
        description->setTextColor(ui::Color::rgb255(153, 153, 153));
        description->setNumberOfLines(2);
        description->setLineBreakMode(ui::LineBreakMode::WordWrap);
        drawLabel(*name);
        drawLabel(*description);
    }
}
BENCHMARK(BM_ListCellLongWord)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A centred title of one line, as the class page's header and a bar make it.
std::shared_ptr<ui::Label> titleLabel(ui::Rect frame, const std::string& text)
{
    auto label = ui::create<ui::Label>(frame);
    label->setText(text);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::named("HelveticaNeue-Light", 19));
    return label;
}

void BM_OneLineLabelLongWord(benchmark::State& state)
{
    const std::string text(static_cast<std::size_t>(state.range(0)), 'w');
    for (auto _ : state)
        drawLabel(*titleLabel({40, 34, 240, 20}, text));
}
BENCHMARK(BM_OneLineLabelLongWord)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_BarTitleLongWord(benchmark::State& state)
{
    const std::string text(static_cast<std::size_t>(state.range(0)), 'w');
    for (auto _ : state) {
        auto label = titleLabel({160, 0, 160, 35}, text);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(0.01);
        drawLabel(*label);
    }
}
BENCHMARK(BM_BarTitleLongWord)->Arg(100)->Arg(1'000)->Arg(2'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    foundation::Log::setEchoToStderr(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
