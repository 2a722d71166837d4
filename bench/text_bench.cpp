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
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/MarkdownConverter.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv)
{
    foundation::Log::setEchoToStderr(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
