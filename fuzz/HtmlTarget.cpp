// A page parsed and laid out in the web view at 320 points: nothing drawn
// outside its width.
#include "fuzz/FuzzTargets.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/HtmlDocument.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace fuzz {

void htmlTarget(std::string_view input)
{
    const std::string html(input);
    const ui::HtmlDocument document = ui::HtmlDocument::parse(html);
    for (const auto& block : document.blocks())
        check(block.indent >= 0, "a negative indent");

    static const std::shared_ptr<ui::Window> window = ui::Window::create({0, 0, 320, 568});
    auto web = ui::create<ui::WebView>({0, 0, 320, 568});
    window->addSubview(web);
    web->loadHTMLString(html, std::nullopt);
    foundation::RunLoop::main().runUntilIdle();
    check(web->contentSize().width <= 320, "the page is wider than the view");
    web->removeFromSuperview();
}

} // namespace fuzz
