#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/HtmlDocument.h"
#include "platform/ui/ScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class TextLayout;
class WebView;

// What a web view tells about its loads. Every method has an empty default.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
};

// Shows an HTML page given as text: headings, paragraphs, lists, bold and
// italic text, links, line breaks, preformatted text and rules, laid out in
// blocks on our text layout and scrolled vertically. Each block is a view of
// its own that shows its text, and each link a view over its words that
// takes the tap, so both can be found and tapped like any other view. It runs no scripts,
// applies no style sheets and loads nothing: images show their alternative
// text, and a tapped link is only reported (`setOnLinkActivated`); nothing is
// fetched, whatever the page or the base URL say.
class WebView : public ScrollView {
public:
    ~WebView() override;

    void initWithFrame(const Rect& frame) override;

    // Parses and lays out the page at once; the delegate hears
    // `webViewDidStartLoad` and then `webViewDidFinishLoad` on a later turn of
    // the run loop (a newer load makes an older one's callbacks lapse). The
    // base URL resolves nothing; it is kept for whoever asks.
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL = std::nullopt);
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    // A load was started and its callbacks have not run yet.
    bool isLoading() const { return loading_; }
    // The page's <title>.
    const std::string& title() const { return document_.title(); }
    const HtmlDocument& document() const { return document_; }

    std::weak_ptr<WebViewDelegate> webViewDelegate() const { return webDelegate_; }
    void setWebViewDelegate(std::weak_ptr<WebViewDelegate> delegate) { webDelegate_ = std::move(delegate); }
    // Called with the link's href, as written, when the user taps a link.
    void setOnLinkActivated(std::function<void(const std::string& url)> callback)
    {
        onLinkActivated_ = std::move(callback);
    }

    // The body text's font and colour (headings and code derive from it).
    Font baseFont() const { return baseFont_; }
    void setBaseFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    Color linkColor() const { return linkColor_; }
    void setLinkColor(const Color& color);

    // The link under a point of the web view (its own coordinates, so the
    // scroll offset counts), if any.
    std::optional<std::string> linkAt(Point point) const;
    // Where each link's segments lie, in content coordinates.
    std::vector<std::pair<Rect, std::string>> linkRects() const;

    std::optional<std::string> displayedText() const override;
    std::string typeName() const override { return "WebView"; }
    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;

    // One laid-out segment of text: a run of words in one style on one line.
    struct Fragment {
        Rect rect;   // content coordinates
        std::shared_ptr<TextLayout> layout;
        std::optional<std::string> href;
        int link = -1;   // index in `links()`
    };
    // A link: its address and its whole text (a link may wrap over lines,
    // one fragment a line).
    struct Link {
        std::string href;
        std::string text;
    };
    const std::vector<Link>& links() const { return links_; }
    struct RuleLine {
        Point from, to;
    };
    const std::vector<Fragment>& fragments() const { return fragments_; }

protected:
    WebView();

private:
    friend class WebDocumentView;
    friend class WebBlockView;
    friend class WebLinkView;
    struct Segment;
    struct Word;

    void relayout();
    void layoutBlock(const HtmlDocument::Block& block, double& y);
    Font fontFor(const HtmlDocument::Style& style, const HtmlDocument::Block& block) const;
    // The size of one line of the text; `made` receives the layout that
    // measured it (none when the size was known already).
    Size measure(const std::string& text, const Font& font, std::shared_ptr<TextLayout>* made = nullptr);
    double spaceWidth(const Font& font);
    void activateLink(const std::string& href);
    void finishLoad(unsigned generation);

    HtmlDocument document_;
    std::optional<std::string> baseURL_;
    bool loading_ = false;
    unsigned generation_ = 0;
    std::weak_ptr<WebViewDelegate> webDelegate_;
    std::function<void(const std::string&)> onLinkActivated_;
    Font baseFont_{"HelveticaNeue", 15};
    Color textColor_ = Color::black();
    Color linkColor_ = Color::rgb255(0, 0, 238);

    std::shared_ptr<View> documentView_;
    std::vector<Fragment> fragments_;
    std::vector<Link> links_;
    std::vector<RuleLine> rules_;
    double laidOutWidth_ = -1;
    std::map<std::pair<std::string, std::string>, Size> measureCache_;
};

} // namespace ui
