/*
 * Exercises ui::WebView and ui::HtmlDocument: how markup becomes blocks of text, how those blocks
 * wrap into placed fragments inside an 8-point margin, how taps on links reach the link callback,
 * and which pages the parser refuses. The fixture puts one WebView below a 55-point top strip in a
 * 320 by 568 window. The tap helper sends touch-began and touch-ended in window coordinates, with
 * a turn of the loop after each. The parsing tests call HtmlDocument::parse directly and listen to
 * the log to check that a refused page writes exactly one line.
 */
#include "platform/ui/WebView.h"

#include "platform/foundation/Log.h"
#include "platform/ui/HtmlDocument.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

namespace {

using ui::Point;
using ui::Rect;
using ui::WebView;

class WebViewTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        window = ui::Window::create({0, 0, 320, 568});
        // The web view fills the window below y 55, leaving 513 points of height; content taller
        // than that scrolls.
        web = ui::create<WebView>({0, 55, 320, 513});
        window->addSubview(web);
    }
    void TearDown() override
    {
        // The fixture's own references are dropped, view before window, before the base teardown
        // runs.
        web.reset();
        window.reset();
        SandboxTest::TearDown();
    }

    void tap(Point windowPoint)
    {
        // Began and ended each get their own turn of the loop, so deferred handling of the first
        // runs before the second arrives.
        window->sendTouchBegan(windowPoint);
        runUntilIdle();
        window->sendTouchEnded(windowPoint);
        runUntilIdle();
    }

    // Views under `root` that show exactly `text`.
    static std::vector<std::shared_ptr<ui::View>> showing(const std::shared_ptr<ui::View>& root, const std::string& text)
    {
        // A pre-order walk: a view is listed before its subviews, so the web view comes first when
        // its whole text matches.
        std::vector<std::shared_ptr<ui::View>> found;
        if (root->displayedText() == text)
            found.push_back(root);
        for (const auto& sub : root->subviews())
            for (auto& view : showing(sub, text))
                found.push_back(view);
        return found;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<WebView> web;
};

TEST_F(WebViewTest, ShowsBlocksInDocumentOrder)
{
    struct Case {
        const char* html;
        const char* text;
    };
    // Runs of whitespace become one space and each block becomes one line. Unordered markers go
    // from a filled to a hollow bullet when nested, and ordered lists follow start. Head, script
    // and noscript content, empty paragraphs and images without alt text show nothing.
    const Case cases[] = {
        {"<h1>Terms</h1><p>First   paragraph\n spans\tlines.</p><h2>Use</h2><p>Second.</p>",
         "Terms\nFirst paragraph spans lines.\nUse\nSecond."},
        {"<ul><li>One</li><li>Two</li></ul><ol start=3><li>Three</li><li>Four</li></ol>",
         "\u2022 One\n\u2022 Two\n3. Three\n4. Four"},
        {"<ul><li>Outer<ul><li>Inner</li></ul></li><li><p>Para item</p></li></ul>",
         "\u2022 Outer\n\u25E6 Inner\n\u2022 Para item"},
        {"<p>Line one<br>Line two</p><div>Div <span>and <b>bold</b> <i>italic</i></span> text</div>",
         "Line one\nLine two\nDiv and bold italic text"},
        {"<head><title>T</title><style>p{color:red}</style><script>document.write('x')</script></head>"
         "<body><script>alert('no')</script><p>Only &amp; this &lt;text&gt;</p><noscript>fallback</noscript></body>",
         "Only & this <text>"},
        {"<p>Photo: <img src='http://example.com/a.png' alt='a runner'> <img src='b.png'>end</p>",
         "Photo: a runner end"},
        {"<p>caf\u00e9 \u2014 <em>na\u00efve</em></p><p>  </p><p></p>", "caf\u00e9 \u2014 na\u00efve"},
        {"Loose text<p>para</p>tail", "Loose text\npara\ntail"},
        {"<p>unclosed <b>bold<p>next", "unclosed bold\nnext"},
    };
    for (const Case& c : cases) {
        web->loadHTMLString(c.html);
        // Each load replaces the page before it, so all cases share one view.
        EXPECT_EQ(web->displayedText(), std::string(c.text)) << c.html;
    }
    web->loadHTMLString("<html><head><title> Privacy </title></head><body></body></html>");
    // The title is kept as written, spaces included, and is not shown as a block, so the page text
    // is empty.
    EXPECT_EQ(web->title(), " Privacy ");
    EXPECT_EQ(web->displayedText(), "");
}

TEST_F(WebViewTest, WrapsLinesInsideTheWidthAndGrowsTheContent)
{
    std::string words;
    for (int i = 0; i < 120; ++i)
        words += "word" + std::to_string(i) + " ";
    // One long paragraph wraps over many lines, and the address with no spaces must be cut
    // somewhere to fit.
    web->loadHTMLString("<h1>Heading</h1><p>" + words + "</p><ul><li>item</li></ul>" +
                        "<p>https://example.com/a/very/long/address/without/any/spaces/that/must/be/cut/somewhere</p>");

    double lastY = -1;
    // The first fragment is the heading, taken here to compare with the body line that follows it.
    ui::Rect heading = web->fragments().front().rect;
    for (const WebView::Fragment& f : web->fragments()) {
        EXPECT_GE(f.rect.x, 8 - 0.01);
        // Fragments keep an 8-point margin on each side; the right edge gets half a point of slack
        // for measured text widths.
        EXPECT_LE(f.rect.maxX(), 320 - 8 + 0.5) << "fragment runs past the right margin";
        lastY = std::max(lastY, f.rect.maxY());
    }
    EXPECT_GT(web->contentSize().height, 513) << "a long page scrolls";
    // The content height is the lowest fragment bottom plus the 8-point bottom margin.
    EXPECT_NEAR(web->contentSize().height, lastY + 8, 0.5);
    // The heading is larger than the body text.
    EXPECT_GT(heading.height, web->fragments()[1].rect.height);
    // The item's text is indented and its marker sits to its left, on its line.
    const WebView::Fragment* item = nullptr;
    const WebView::Fragment* marker = nullptr;
    for (const WebView::Fragment& f : web->fragments()) {
        if (f.layout->text().text == "item")
            item = &f;
        if (f.layout->text().text == "\u2022")
            marker = &f;
    }
    ASSERT_TRUE(item && marker);
    // List text is indented 24 points past the page margin: 8 + 24 = 32.
    EXPECT_NEAR(item->rect.x, 8 + 24, 0.01);
    EXPECT_LT(marker->rect.maxX(), item->rect.x);
    EXPECT_NEAR(marker->rect.y, item->rect.y, 0.5);

    // A narrower frame (constraints applied later) lays the page out again.
    double wideHeight = web->contentSize().height;
    // Narrowing the frame to 200 wraps the same page again, into shorter and more numerous lines.
    web->setFrame({0, 55, 200, 513});
    for (const WebView::Fragment& f : web->fragments())
        EXPECT_LE(f.rect.maxX(), 200 - 8 + 0.5);
    EXPECT_GT(web->contentSize().height, wideHeight);
}

TEST_F(WebViewTest, TappingALinkReportsItsAddressAndFetchesNothing)
{
    std::vector<std::string> activated;
    web->setOnLinkActivated([&](const std::string& url) { activated.push_back(url); });
    // The second argument is a base address; the hrefs here are absolute and are reported as
    // written.
    web->loadHTMLString("<p>Read the <a href=\"https://example.com/terms\">full terms</a> and "
                        "<a href=\"mailto:help@example.com\">write</a>.</p>",
                        std::string("https://example.com/"));
    // linkRects pairs each rect, in the web view's own coordinates, with its address, in document
    // order.
    auto links = web->linkRects();
    ASSERT_GE(links.size(), 2u);
    EXPECT_EQ(links[0].second, "https://example.com/terms");

    // Converting to nullptr gives the window coordinates that tap expects.
    Point onLink = web->convertPointToView(links[0].first.center(), nullptr);
    EXPECT_EQ(web->linkAt(links[0].first.center()), "https://example.com/terms");
    tap(onLink);
    ASSERT_EQ(activated, std::vector<std::string>{"https://example.com/terms"});

    // Plain text and empty space report nothing.
    tap(web->convertPointToView({links[0].first.x - 30, links[0].first.midY()}, nullptr));
    // (160, 500) in the window lies below this short page's text.
    tap({160, 500});
    EXPECT_EQ(activated.size(), 1u);

    // A drag that starts on a link scrolls instead.
    window->sendTouchBegan(onLink);
    // Moving 40 points between began and ended makes the touch a scroll, so the link under it is
    // not activated.
    window->sendTouchMoved({onLink.x, onLink.y - 40});
    window->sendTouchEnded({onLink.x, onLink.y - 40});
    runUntilIdle();
    EXPECT_EQ(activated.size(), 1u);

    Point second = web->convertPointToView(links.back().first.center(), nullptr);
    tap(second);
    EXPECT_EQ(activated.back(), "mailto:help@example.com");

    // Blocks and links are views that show their text, so they can be found
    // like buttons and labels; a link's view takes the tap.
    auto paragraph = showing(web, "Read the full terms and write.");
    ASSERT_EQ(paragraph.size(), 2u) << "the page (its whole text) and its one block";
    EXPECT_EQ(paragraph[0], web);
    auto linkViews = showing(web, "full terms");
    ASSERT_EQ(linkViews.size(), 1u);
    // The link's view takes touches itself, so a tap at its centre reaches it.
    EXPECT_TRUE(linkViews[0]->isUserInteractionEnabled());
    tap(linkViews[0]->convertPointToView(linkViews[0]->bounds().center(), nullptr));
    EXPECT_EQ(activated.back(), "https://example.com/terms");
    // Three activations in all: the first tap, the mail link and this one.
    EXPECT_EQ(activated.size(), 3u);
}

TEST_F(WebViewTest, ALinkWrappedOverLinesIsOneLinkFoundByItsWholeText)
{
    std::vector<std::string> activated;
    web->setOnLinkActivated([&](const std::string& url) { activated.push_back(url); });
    // At 120 points wide the link's words cannot share a line, so the one link covers several
    // rects.
    web->setFrame({0, 55, 120, 513});
    web->loadHTMLString("<p>See <a href='/privacy'>our privacy <b>page</b> here</a> now</p>");
    ASSERT_EQ(web->links().size(), 1u);
    // The bold element inside the link joins its text, with single spaces between the words.
    EXPECT_EQ(web->links()[0].text, "our privacy page here");
    auto rects = web->linkRects();
    ASSERT_GE(rects.size(), 2u) << "wrapped over lines";
    EXPECT_EQ(showing(web, "our privacy page here").size(), 1u);
    // Tapping the last piece still reports the single link, with its href as written.
    tap(web->convertPointToView(rects.back().first.center(), nullptr));
    EXPECT_EQ(activated, std::vector<std::string>{"/privacy"});
}

TEST_F(WebViewTest, DelegateHearsOfTheLoadOnALaterTurn)
{
    struct Recorder : ui::WebViewDelegate {
        std::vector<std::string> events;
        // Each callback records the text shown at that moment, so the log tells which load's
        // content was present.
        void webViewDidStartLoad(WebView& w) override { events.push_back("start:" + *w.displayedText()); }
        void webViewDidFinishLoad(WebView& w) override { events.push_back("finish:" + *w.displayedText()); }
    };
    auto recorder = std::make_shared<Recorder>();
    web->setWebViewDelegate(recorder);

    web->loadHTMLString("<p>old</p>");
    // Loading starts at once, but the delegate hears nothing until the loop turns.
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(recorder->events.empty());
    web->loadHTMLString("<p>new</p>");   // the first load's callbacks lapse
    runUntilIdle();
    // Only the second load reports, and both of its callbacks see its text.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start:new", "finish:new"}));
    EXPECT_FALSE(web->isLoading());
}

} // namespace

// A word wider than the line is cut into lines that hold all of it, in order.
TEST_F(WebViewTest, ALongWordIsCutIntoLinesThatKeepAllOfIt)
{
    std::string word;
    for (int i = 0; i < 300; ++i)
        word += "abcdefgh\xc3\xa9" + std::to_string(i);
    web->loadHTMLString("<p>" + word + "</p>");
    std::string joined;
    double lastY = -1;
    for (const WebView::Fragment& f : web->fragments()) {
        EXPECT_LE(f.rect.maxX(), 320 - 8 + 0.5);
        EXPECT_GT(f.rect.y, lastY) << "one piece a line";
        lastY = f.rect.y;
        joined += f.layout->text().text;
    }
    EXPECT_GT(web->fragments().size(), 20u);
    // The joined pieces equal the input, so cutting neither drops nor repeats any byte.
    EXPECT_EQ(joined, word);
}

// List numbers stay in an int's range: a number written beyond it is taken
// as the nearest end, and counting past the end stays there.
TEST_F(WebViewTest, AWideListNumberMovesTheItemRightInsteadOfLeavingThePage)
{
    // The first list starts at the smallest int; the second is an ordinary list to compare indents
    // with.
    web->loadHTMLString("<ol start=-2147483648><li>first</li></ol><ol><li>plain</li></ol>");
    std::map<std::string, ui::Rect> at;
    for (const WebView::Fragment& f : web->fragments())
        at[f.layout->text().text] = f.rect;
    ASSERT_TRUE(at.count("-2147483648.") && at.count("first") && at.count("1.") && at.count("plain"));
    EXPECT_GE(at["-2147483648."].x, 8 - 0.01) << "the number starts on the page";
    EXPECT_LT(at["-2147483648."].maxX(), at["first"].x);
    // The wide marker pushes its item past the usual 32-point indent.
    EXPECT_GT(at["first"].x, 8 + 24);
    EXPECT_NEAR(at["plain"].x, 8 + 24, 0.01) << "a narrow number keeps the usual indent";
}

TEST(HtmlDocumentTest, ListNumbersStayInRange)
{
    struct Case {
        const char* html;
        // Out-of-range numbers are clamped to the int limits: a start at the 64-bit minimum gives
        // -2147483648, and counting up from the maximum stays at 2147483647. A value attribute
        // sets the number for its item and those after it. In the nested reversed case the inner
        // list is not reversed, so it counts x 1, y 2, while the outer counts a 2, b 1.
        std::vector<std::string> markers;
    } cases[] = {
        {"<ol start=-9223372036854775808><li>a<li>b</ol>", {"-2147483648.", "-2147483647."}},
        {"<ol><li value=-99999999999999999999>a<li>b</ol>", {"-2147483648.", "-2147483647."}},
        {"<ol start=9223372036854775807><li>a<li>b</ol>", {"2147483647.", "2147483647."}},
        {"<ol start=3><li>a<li value=10>b<li>c</ol>", {"3.", "10.", "11."}},
        // Reversed lists count down, from their number of items unless a start is given.
        {"<ol reversed><li>a<li>b<li>c</ol>", {"3.", "2.", "1."}},
        {"<ol reversed start=10><li>a<li value=4>b<li>c</ol>", {"10.", "4.", "3."}},
        {"<ol reversed><li>a<ol><li>x<li>y</ol><li>b</ol>", {"2.", "1.", "2.", "1."}},
        {"<ol reversed start=-2147483647><li>a<li>b<li>c</ol>", {"-2147483647.", "-2147483648.", "-2147483648."}},
        {"<ul reversed><li>a<li>b</ul>", {"\u2022", "\u2022"}},
    };
    // Every block in these cases is a list item, so each contributes one marker, in document
    // order.
    for (const Case& c : cases) {
        std::vector<std::string> markers;
        const auto document = ui::HtmlDocument::parse(c.html);
        for (const auto& block : document.blocks())
            markers.push_back(block.marker);
        EXPECT_EQ(markers, c.markers) << c.html;
    }
}

// Pages nested deeper or larger than any real page are not parsed: they
// show empty, with one line in the log saying why.
TEST(HtmlDocumentTest, PagesTooDeepOrTooLargeShowEmpty)
{
    auto repeat = [](const std::string& part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += part;
        return out;
    };
    // Each b is left open and each closing i matches nothing, so 600 style elements stay open.
    std::string unclosedStyles;
    for (int i = 0; i < 600; ++i)
        unclosedStyles += "<b class=c" + std::to_string(i) + "></i>";
    // Of the cases, 500 nested divs pass and 600 fail, 5000 siblings pass, and tags inside script
    // or a comment are not counted. Each table repeat opens a table and a cell, and the parser
    // adds two elements between them, so 200 repeats build 800 levels while the scan counts 400.
    // The last page is one character over 1 << 20 and is refused for size.
    struct Case {
        std::string html;
        // Whether the page yields any block; a refused page yields none.
        bool shown;
        // Refused by the scan of the markup, before the parser sees it
        // (not only by the walk over what the parser built).
        bool scanned = false;
    } cases[] = {
        {repeat("<div>", 500) + "x" + repeat("</div>", 500), true},
        {repeat("<div>", 600) + "x" + repeat("</div>", 600), false, true},
        {repeat("<div>x</div>", 5000), true},
        {repeat("<p>x", 5000), true},   // each paragraph closes the one before
        {"<script>" + repeat("<div>", 600) + "</script><p>x</p>", true},
        {"<!--" + repeat("<div>", 600) + "--><p>x</p>", true},
        {unclosedStyles + "x", false, true},   // the parser opens the styles again
        // A table's cell lies three elements inside it, two of them the
        // parser's own: more than the scan of the markup counts.
        {repeat("<table><td>", 100) + "x", true},
        {repeat("<table><td>", 200) + "x", false},
        // Comments end as the parser ends them, however short.
        {"<!-->" + repeat("<div>", 600) + "x", false, true},
        {"<!--->" + repeat("<div>", 600) + "x", false, true},
        {"<!-- a --!>" + repeat("<div>", 600) + "x", false, true},
        {"<p>" + std::string((1 << 20) + 1, 'x') + "</p>", false},
    };
    std::vector<std::string> lines;
    // The listener collects each log line so a refused page can be checked for exactly one
    // message; it is removed after the loop.
    int listener = foundation::Log::addListener([&](const std::string& line) { lines.push_back(line); });
    for (const Case& c : cases) {
        lines.clear();
        const auto document = ui::HtmlDocument::parse(c.html);
        EXPECT_EQ(!document.blocks().empty(), c.shown) << c.html.substr(0, 80);
        // Shown pages must log nothing.
        EXPECT_EQ(lines.size(), c.shown ? 0u : 1u) << c.html.substr(0, 80);
        // The nesting message is checked only for cases refused by the markup scan; the others are
        // refused later, by depth or by size.
        if (c.scanned && !lines.empty()) {
            EXPECT_NE(lines[0].find("tags nested more than"), std::string::npos) << lines[0];
        }
    }
    foundation::Log::removeListener(listener);
}
