/*
 * Turns a parsed HTML page into positioned text fragments on a page view that the scroll view
 * scrolls. `loadHTMLString` parses the page and calls `relayout`, which clears `fragments_`,
 * `links_`, `rules_` and the page's subviews, stacks the blocks with collapsed margins and hands
 * each one to `layoutBlock`. `layoutBlock` splits runs into words, measures them through a cache,
 * cuts words too wide for the line, breaks lines greedily and merges same-style segments into
 * fragments. It then adds a block view and link views that keep a raw owner pointer and read those
 * vectors when they draw or answer. Load callbacks come later through the main run loop, guarded
 * by a generation counter.
 */
#include "platform/ui/WebView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kPageMargin = 8;     // around the page, as a browser's body margin
constexpr double kListIndent = 24;    // per nesting level
constexpr double kMarkerGap = 6;      // between a list marker and the item's text
constexpr double kTapSlop = 10;       // a finger may wander this far and still tap
constexpr double kMinimumWidth = 40;  // narrower pages are not laid out

// The space a block wants above and below it; `relayout` keeps only the larger of two neighbouring
// values.
struct Margins {
    double before, after;
};

} // namespace

// The page's content: as tall as the laid-out text, scrolled by the web
// view. It holds a view per block and a view per link line, and draws the
// rules between blocks.
class WebDocumentView : public View {
public:
    // Rules are stored in content coordinates, and the page view sits at (0, 0) in the content, so
    // they need no conversion here.
    void draw(Canvas& canvas, const Rect&) override
    {
        for (const WebView::RuleLine& rule : owner_->rules_)
            canvas.drawLine(rule.from, rule.to, 1, Color::white(0.75));
    }
    std::string typeName() const override { return "WebDocumentView"; }

protected:
    explicit WebDocumentView(WebView* owner) : owner_(owner) {}

private:
    WebView* owner_;   // owns this view
};

// One block (heading, paragraph, list item): draws its fragments and shows
// its text. Touches pass through to the page.
class WebBlockView : public View {
public:
    // Fragments are in content coordinates and the block's frame starts at x 0 and the block's
    // top; subtracting the origin gives this view's own coordinates (a fragment at y 130 in a
    // block whose top is 120 draws at y 10).
    void draw(Canvas& canvas, const Rect&) override
    {
        Point origin = frame().origin();
        for (std::size_t i = first_; i < last_ && i < owner_->fragments_.size(); ++i) {
            const WebView::Fragment& fragment = owner_->fragments_[i];
            canvas.drawText(*fragment.layout, {fragment.rect.x - origin.x, fragment.rect.y - origin.y});
        }
    }
    std::optional<std::string> displayedText() const override { return text_; }
    std::string typeName() const override { return "WebBlock"; }

protected:
    WebBlockView(WebView* owner, std::size_t first, std::size_t last, std::string text)
        : owner_(owner), first_(first), last_(last), text_(std::move(text))
    {
        // Without interaction the block takes no touches, so drags on text reach the scroll view.
        setDefaultUserInteraction(false);
    }

private:
    WebView* owner_;   // owns this view
    // A half-open range [first_, last_) into the owner's `fragments_`, fixed when the block was
    // laid out; it includes the list marker's fragment.
    std::size_t first_, last_;   // its fragments
    std::string text_;
};

// A link's words on one line: takes the tap and reports the link. The first
// line of a link shows the link's whole text, so that it can be found by it.
class WebLinkView : public View {
public:
    // Continuation lines of a wrapped link return nothing, so the link's text is found once, on
    // its first line's view.
    std::optional<std::string> displayedText() const override
    {
        if (!first_)
            return std::nullopt;
        return owner_->links_[static_cast<std::size_t>(link_)].text;
    }
    std::string typeName() const override { return "WebLink"; }

protected:
    WebLinkView(WebView* owner, int link, bool first) : owner_(owner), link_(link), first_(first) {}

    void touchesBegan(const std::vector<Touch>& touches) override
    {
        if (!touches.empty())
            start_ = touches.front().locationInView(this);
    }
    void touchesEnded(const std::vector<Touch>& touches) override
    {
        // Nothing is activated when the owner's `touchWasNoTap()` is true for this touch.
        if (touches.empty() || owner_->touchWasNoTap())
            return;
        Point end = touches.front().locationInView(this);
        // A tap counts only if the finger moved at most 10 from where it began and ended within 10
        // of this view; starting at (5, 5) and ending at (12, 11) gives a distance of about 9.2,
        // which is a tap.
        if (std::hypot(end.x - start_.x, end.y - start_.y) > kTapSlop || !bounds().insetBy(-kTapSlop, -kTapSlop).contains(end))
            return;
        owner_->activateLink(owner_->links_[static_cast<std::size_t>(link_)].href);
    }

private:
    WebView* owner_;   // owns this view
    // Index into the owner's `links_`.
    int link_;
    // Whether this is the first link view for its link in the block.
    bool first_;
    // Where the touch began, in this view's coordinates; compared with the end point in
    // `touchesEnded`.
    Point start_;
};

// A segment of a word in one style, and a word: the segments between two spaces.
struct WebView::Segment {
    std::string text;
    // Points at the style of a run in `document_`'s block; the segment lives only during one
    // `layoutBlock` call.
    const HtmlDocument::Style* style;
    Font font;
    // Filled by `measure` after the words are built, or set directly for the pieces of a cut word.
    Size size;
    // Index into `links_`, or -1 for text outside a link.
    int link = -1;
};

struct WebView::Word {
    std::vector<Segment> segments;
    // A space came before this word; line breaking adds a space's width for it, and merging puts a
    // single " " back.
    bool spaceBefore = false;
    bool lineBreak = false;   // an explicit break, no segments
    // Sum of the segments' measured widths; 0 for an explicit break, which has no segments.
    double width() const
    {
        double w = 0;
        for (const Segment& p : segments)
            w += p.size.width;
        return w;
    }
};

WebView::WebView() = default;
WebView::~WebView() = default;

void WebView::initWithFrame(const Rect& frame)
{
    ScrollView::initWithFrame(frame);
    setBackgroundColor(Color::white());
    setOpaque(true);
    setShowsHorizontalScrollIndicator(false);
    setAlwaysBounceVertical(true);
    // The page view starts with height 0; `relayout` gives it the page's height, or leaves 0 when
    // the width is under the minimum.
    documentView_ = create<WebDocumentView>({0, 0, frame.width, 0}, this);
    addSubview(documentView_);
    relayout();
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL)
{
    document_ = HtmlDocument::parse(html);
    baseURL_ = baseURL;
    relayout();
    // Each new page starts scrolled to the top.
    setContentOffset(minimumContentOffset());
    loading_ = true;
    // Any later load increments `generation_`, so this closure's `finishLoad` sees a mismatch and
    // does nothing.
    unsigned generation = ++generation_;
    // A weak pointer, so a web view destroyed before the run loop's next turn gets no call.
    auto weak = weakSelf<WebView>();
    foundation::RunLoop::main().post([weak, generation] {
        if (auto self = weak.lock())
            self->finishLoad(generation);
    });
}

void WebView::finishLoad(unsigned generation)
{
    if (generation != generation_)
        return;
    if (auto delegate = webDelegate_.lock())
        delegate->webViewDidStartLoad(*this);
    // Checked again because `webViewDidStartLoad` may start a newer load; this load's finish
    // callback then lapses and `loading_` stays true for the newer one.
    if (generation != generation_)
        return;
    loading_ = false;
    if (auto delegate = webDelegate_.lock())
        delegate->webViewDidFinishLoad(*this);
}

void WebView::setBaseFont(const Font& font)
{
    baseFont_ = font;
    relayout();
}

void WebView::setTextColor(const Color& color)
{
    // The colours are baked into each fragment's text layout, so they only show after a relayout.
    textColor_ = color;
    relayout();
}

void WebView::setLinkColor(const Color& color)
{
    linkColor_ = color;
    relayout();
}

void WebView::setFrame(const Rect& frame)
{
    ScrollView::setFrame(frame);
    // Only a width change moves text; a height change only resizes the visible area of the scroll
    // view.
    if (bounds().width != laidOutWidth_)
        relayout();
}

void WebView::setBounds(const Rect& bounds)
{
    ScrollView::setBounds(bounds);
    if (this->bounds().width != laidOutWidth_)
        relayout();
}

std::optional<std::string> WebView::displayedText() const
{
    return document_.plainText();
}

std::optional<std::string> WebView::linkAt(Point point) const
{
    // Adding the bounds origin, which is the scroll offset, turns view coordinates into content
    // coordinates: (20, 30) scrolled down by 100 becomes (20, 130).
    Point content = {point.x + bounds().x, point.y + bounds().y};
    // Rects grow by 2 on each side as the link views do; the first matching fragment, in layout
    // order, wins.
    for (const Fragment& fragment : fragments_)
        if (fragment.href && fragment.rect.insetBy(-2, -2).contains(content))
            return fragment.href;
    return std::nullopt;
}

std::vector<std::pair<Rect, std::string>> WebView::linkRects() const
{
    std::vector<std::pair<Rect, std::string>> out;
    // One entry per link fragment, so a link that wraps over three lines gives three rects.
    for (const Fragment& fragment : fragments_)
        if (fragment.href)
            out.emplace_back(fragment.rect, *fragment.href);
    return out;
}

void WebView::activateLink(const std::string& href)
{
    // Reported only: the page never navigates by itself.
    if (onLinkActivated_)
        onLinkActivated_(href);
}

Font WebView::fontFor(const HtmlDocument::Style& style, const HtmlDocument::Block& block) const
{
    static const double kHeadingScale[] = {1.6, 1.35, 1.15, 1.0, 0.87, 0.8};
    double size = baseFont_.size;
    bool bold = style.bold;
    if (block.kind == HtmlDocument::BlockKind::Heading) {
        // A level-clamped scale of the base size rounded to half points: base 15 at level 1 gives
        // 24; at level 3, 15 × 1.15 = 17.25, round(34.5) = 35, so 17.5.
        size = std::round(baseFont_.size * kHeadingScale[std::clamp(block.headingLevel, 1, 6) - 1] * 2) / 2;
        bold = true;
    }
    // Code keeps the body face: the font table has no fixed-width face.
    if (bold && style.italic)
        return Font{"HelveticaNeue-BoldItalic", size};
    if (bold)
        return Font{"HelveticaNeue-Bold", size};
    if (style.italic)
        return Font{"HelveticaNeue-Italic", size};
    // Bold and italic use fixed face names, whatever the base font's name; only plain text keeps
    // it.
    return Font{baseFont_.name, size};
}

namespace {

// Text measured as one line.
TextLayout::Options measuringOptions(const Font& font)
{
    TextLayout::Options options;
    options.font = font;
    options.numberOfLines = 1;
    // One clipped line, so the layout's size is the width of the whole text without wrapping.
    options.lineBreak = LineBreakMode::Clip;
    return options;
}

} // namespace

Size WebView::measure(const std::string& text, const Font& font, std::shared_ptr<TextLayout>* made)
{
    // The key joins font name and size with "/" and pairs that with the text.
    auto key = std::make_pair(font.name + "/" + std::to_string(font.size), text);
    auto found = measureCache_.find(key);
    // A cache hit makes no layout, so `*made` is left as the caller had it.
    if (found != measureCache_.end())
        return found->second;
    auto layout = TextLayout::make(text, measuringOptions(font));
    Size size = layout->size();
    measureCache_.emplace(std::move(key), size);
    if (made)
        *made = std::move(layout);
    return size;
}

double WebView::spaceWidth(const Font& font)
{
    // Measuring "x x" against "xx" leaves only the space's width; the difference is clamped at
    // zero.
    return std::max(0.0, measure("x x", font).width - measure("xx", font).width);
}

void WebView::relayout()
{
    if (!documentView_)
        return;
    fragments_.clear();
    links_.clear();
    rules_.clear();
    // Iterates over a copy, since `removeFromSuperview` changes the subview list being walked.
    for (const auto& view : std::vector<std::shared_ptr<View>>(documentView_->subviews()))
        view->removeFromSuperview();
    laidOutWidth_ = bounds().width;
    // Also returns the page to zero size; `laidOutWidth_` is still set, so a later frame change to
    // the same width does not retry.
    if (laidOutWidth_ < kMinimumWidth) {
        // Not placed yet (constraints come later): nothing to lay out.
        documentView_->setFrame({0, 0, std::max(0.0, laidOutWidth_), 0});
        setContentSize({std::max(0.0, laidOutWidth_), 0});
        return;
    }
    double y = kPageMargin;
    double previousAfter = 0;
    bool first = true;
    for (const HtmlDocument::Block& block : document_.blocks()) {
        Margins margins{12, 12};
        switch (block.kind) {
        case HtmlDocument::BlockKind::Heading:
            // Headings take 0.6 of their font size above and below: base 15, level 1 gives
            // round(14.4) = 14.
            margins.before = margins.after = std::round(fontFor({}, block).size * 0.6);
            break;
        case HtmlDocument::BlockKind::ListItem:
            margins = {4, 4};
            break;
        case HtmlDocument::BlockKind::Rule:
            margins = {8, 8};
            break;
        default:
            break;
        }
        // Collapsed margins: a paragraph (after 12) followed by a list item (before 4) is 12
        // apart, not 16.
        if (!first)
            y += std::max(previousAfter, margins.before);
        first = false;
        layoutBlock(block, y);
        previousAfter = margins.after;
    }
    // An empty document has height 0 rather than two bare margins.
    double height = document_.blocks().empty() ? 0 : y + kPageMargin;
    documentView_->setFrame({0, 0, laidOutWidth_, height});
    setContentSize({laidOutWidth_, height});
}

void WebView::layoutBlock(const HtmlDocument::Block& block, double& y)
{
    // Each nesting level indents 24: level 1 starts at 8 + 24 = 32.
    double left = kPageMargin + kListIndent * block.indent;
    HtmlDocument::Style plain;
    Font blockFont = fontFor(plain, block);
    // A list item's marker stands left of its text; a wide one ("-2147483648.")
    // moves the text right rather than leave the page.
    std::shared_ptr<TextLayout> marker;
    if (!block.marker.empty()) {
        TextLayout::Options options;
        options.font = blockFont;
        options.color = textColor_;
        options.numberOfLines = 1;
        marker = TextLayout::make(block.marker, options);
        left = std::max(left, kPageMargin + marker->size().width + kMarkerGap);
    }
    // Keeps at least 1 of width even when a wide marker pushes `left` past the right margin.
    double right = std::max(left + 1, laidOutWidth_ - kPageMargin);
    double available = right - left;

    if (block.kind == HtmlDocument::BlockKind::Rule) {
        // A rule is a horizontal line half a point below `y`; it takes 1 of height and gets no
        // block view or fragments.
        rules_.push_back({{left, y + 0.5}, {right, y + 0.5}});
        y += 1;
        return;
    }
    const std::size_t firstFragment = fragments_.size();
    const double top = y;

    // Words: segments between spaces (a segment per style); explicit breaks apart.
    bool pre = block.kind == HtmlDocument::BlockKind::Preformatted;
    std::vector<Word> words;
    Word word;
    // Drops empty words, such as those between two spaces, but the next word still records that a
    // space came before it.
    auto endWord = [&](bool spaceFollows) {
        if (!word.segments.empty())
            words.push_back(std::move(word));
        word = Word{};
        word.spaceBefore = spaceFollows;
    };
    // Consecutive runs with one address are one link.
    std::vector<int> runLinks(block.runs.size(), -1);
    for (std::size_t i = 0; i < block.runs.size(); ++i) {
        const HtmlDocument::Run& run = block.runs[i];
        if (run.lineBreak || !run.style.href)
            continue;
        // When the previous run has a link it is the last one pushed, so `links_.back()` is that
        // same link.
        if (i > 0 && runLinks[i - 1] >= 0 && links_[static_cast<std::size_t>(runLinks[i - 1])].href == *run.style.href) {
            runLinks[i] = runLinks[i - 1];
            links_.back().text += run.text;
        } else {
            runLinks[i] = static_cast<int>(links_.size());
            links_.push_back({*run.style.href, run.text});
        }
    }
    // Trims leading and trailing spaces from each link's text; links from earlier blocks are
    // already trimmed and stay unchanged.
    for (Link& link : links_) {
        while (!link.text.empty() && link.text.front() == ' ')
            link.text.erase(link.text.begin());
        while (!link.text.empty() && link.text.back() == ' ')
            link.text.pop_back();
    }

    std::size_t runIndex = 0;
    for (const HtmlDocument::Run& run : block.runs) {
        int link = runLinks[runIndex++];
        if (run.lineBreak) {
            endWord(false);
            Word br;
            br.lineBreak = true;
            words.push_back(br);
            continue;
        }
        Font font = fontFor(run.style, block);
        std::size_t start = 0;
        const std::string& text = run.text;
        // `i` reaches `text.size()` so the last piece is flushed; the run's end closes only the
        // segment, so a word like "cat" + bold "s" stays one word of two segments.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            // In preformatted text spaces do not split, so each run stays one word, cut below only
            // if wider than the line.
            bool split = i == text.size() || (!pre && text[i] == ' ');
            if (!split)
                continue;
            if (i > start)
                word.segments.push_back(Segment{text.substr(start, i - start), &run.style, font, {}, link});
            if (i < text.size())
                endWord(true);
            start = i + 1;
        }
    }
    endWord(false);

    // A word of one segment wider than the line keeps the layout that
    // measured it, to be cut from below.
    std::vector<std::shared_ptr<TextLayout>> wideLayouts(words.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
        Word& w = words[index];
        for (Segment& p : w.segments) {
            std::shared_ptr<TextLayout> made;
            // Only words of one segment ask for the layout, since only those are cut by clusters.
            p.size = measure(p.text, p.font, w.segments.size() == 1 ? &made : nullptr);
            if (made && p.size.width > available)
                wideLayouts[index] = std::move(made);
        }
    }

    // Words wider than the line are cut by characters: as many clusters on
    // each line as fit, measured in one layout of the word.
    std::vector<Word> fitted;
    for (std::size_t index = 0; index < words.size(); ++index) {
        Word& w = words[index];
        // Breaks, words of several segments and words that fit pass through unchanged; a too-wide
        // word of several styles is not cut.
        if (w.lineBreak || w.segments.size() != 1 || w.width() <= available) {
            fitted.push_back(std::move(w));
            continue;
        }
        const Segment& whole = w.segments.front();
        std::shared_ptr<TextLayout> layout = std::move(wideLayouts[index]);
        if (!layout)
            layout = TextLayout::make(whole.text, measuringOptions(whole.font));
        const std::vector<TextLayout::Cluster> clusters = layout->clusters();
        layout.reset();
        // Offsets of UTF-8 lead bytes, those not of the form 10xxxxxx, so cluster starts index
        // characters: "héllo" gives 0, 1, 3, 4, 5 and the end 6.
        std::vector<std::size_t> bytes;   // where each character starts, and the end
        for (std::size_t i = 0; i < whole.text.size(); ++i)
            if ((static_cast<unsigned char>(whole.text[i]) & 0xc0) != 0x80)
                bytes.push_back(i);
        bytes.push_back(whole.text.size());
        bool spaceBefore = w.spaceBefore;
        auto addPiece = [&](std::size_t from, std::size_t to, double width) {
            // Character indexes are clamped to the last entry, the end of the text, before they
            // become byte offsets.
            from = bytes[std::min(from, bytes.size() - 1)];
            to = bytes[std::min(to, bytes.size() - 1)];
            if (to <= from)
                return;
            Word part;
            part.spaceBefore = spaceBefore;
            // Only the first piece keeps the space before the word.
            spaceBefore = false;
            part.segments.push_back(
                Segment{whole.text.substr(from, to - from), whole.style, whole.font, {width, whole.size.height}, whole.link});
            fitted.push_back(std::move(part));
        };
        std::size_t pieceStart = 0;
        double pieceWidth = 0;
        for (const TextLayout::Cluster& cluster : clusters) {
            // A piece breaks before a cluster that would overflow, but never before its own first
            // cluster, so each piece holds at least one; with 100 available and clusters of 30,
            // pieces hold 3 clusters each.
            if (cluster.start > pieceStart && pieceWidth + cluster.width > available) {
                addPiece(pieceStart, cluster.start, pieceWidth);
                pieceStart = cluster.start;
                pieceWidth = 0;
            }
            pieceWidth += cluster.width;
        }
        addPiece(pieceStart, bytes.size() - 1, pieceWidth);
    }

    // Lines, greedy.
    struct Placed {
        const Word* word;
        double x;
    };
    // Starts with one empty line; a word goes on the current line unless the line already has
    // words and it would overflow, so a word is never left without a line.
    std::vector<std::vector<Placed>> lines(1);
    double x = 0;
    for (const Word& w : fitted) {
        if (w.lineBreak) {
            lines.emplace_back();
            x = 0;
            continue;
        }
        // The gap uses the space width of the word's first font and is skipped at the start of a
        // line.
        double gap = (w.spaceBefore && !lines.back().empty()) ? spaceWidth(w.segments.front().font) : 0;
        if (!lines.back().empty() && x + gap + w.width() > available) {
            lines.emplace_back();
            x = 0;
            gap = 0;
        }
        lines.back().push_back({&w, x + gap});
        x += gap + w.width();
    }

    bool firstLine = true;
    double lineHeightOfBlock = measure("x", blockFont).height;
    for (const auto& line : lines) {
        // An empty line, from a break at the start or two breaks in a row, still takes the height
        // of the block font's "x".
        double lineHeight = line.empty() ? lineHeightOfBlock : 0;
        for (const Placed& placed : line)
            for (const Segment& p : placed.word->segments)
                lineHeight = std::max(lineHeight, p.size.height);

        // Runs of one style on the line become one fragment.
        struct Pending {
            std::string text;
            const HtmlDocument::Style* style = nullptr;
            Font font;
            double x = 0;
            int link = -1;
        };
        std::optional<Pending> pending;
        // Merged text is laid out again as one layout, so a fragment's width comes from that
        // layout, not from the sum of its segments.
        auto emit = [&] {
            if (!pending)
                return;
            AttributedString text;
            text.text = pending->text;
            TextAttributes attributes;
            if (pending->style->href) {
                attributes.underline = true;
                attributes.color = linkColor_;
            }
            // The whole fragment is underlined and link-coloured when its style has an address.
            text.addAttributes(0, TextEditing::length(text.text), attributes);
            TextLayout::Options options;
            options.font = pending->font;
            options.color = textColor_;
            options.numberOfLines = 1;
            options.lineBreak = LineBreakMode::Clip;
            auto layout = TextLayout::make(text, options);
            Size size = layout->size();
            fragments_.push_back({{left + pending->x, y + (lineHeight - size.height), size.width, size.height},
                                  layout,
                                  pending->style->href,
                                  pending->link});
            pending.reset();
        };
        for (const Placed& placed : line) {
            double px = placed.x;
            for (std::size_t k = 0; k < placed.word->segments.size(); ++k) {
                const Segment& p = placed.word->segments[k];
                bool joinsWithSpace = k == 0 && placed.word->spaceBefore;
                // Segments merge only when style, font and link are all equal; a word's leading
                // space is restored as " ".
                if (pending && *pending->style == *p.style && pending->font == p.font && pending->link == p.link) {
                    pending->text += (joinsWithSpace ? " " : "") + p.text;
                } else {
                    emit();
                    pending = Pending{p.text, p.style, p.font, px, p.link};
                }
                px += p.size.width;
            }
        }
        emit();

        // The marker ends 6 left of the text on the first line and aligns to its bottom; an empty
        // item still gets it, as there is always one line.
        if (firstLine && marker) {
            Size size = marker->size();
            fragments_.push_back(
                {{left - kMarkerGap - size.width, y + (lineHeight - size.height), size.width, size.height}, marker, {}, -1});
        }
        firstLine = false;
        y += lineHeight;
    }

    // The block view spans the page's width from the block's top to the new `y`, covering its
    // fragments including the marker.
    auto blockView = create<WebBlockView>({0, top, laidOutWidth_, y - top}, this, firstFragment, fragments_.size(),
                                          block.text());
    documentView_->addSubview(blockView);
    // One link view per link fragment, grown by 2 like `linkAt`; `seen` marks the first fragment
    // of each link so only its view shows the link's text.
    std::vector<bool> seen(links_.size(), false);
    for (std::size_t i = firstFragment; i < fragments_.size(); ++i) {
        const Fragment& fragment = fragments_[i];
        if (fragment.link < 0)
            continue;
        auto index = static_cast<std::size_t>(fragment.link);
        auto linkView = create<WebLinkView>(fragment.rect.insetBy(-2, -2), this, fragment.link, !seen[index]);
        seen[index] = true;
        documentView_->addSubview(linkView);
    }
}

} // namespace ui
