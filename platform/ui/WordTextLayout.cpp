// Wrapped text broken into lines by our own code: each paragraph is cut
// where a line may break and where the style changes, each distinct piece
// (a word in one font) is shaped once, and the pieces fill the lines
// greedily, as the text engine's word-then-character wrapping does; a tab
// moves on to the next stop, every eight spaces of the text's first font,
// as the text engine's default tab stops do. Text
// that changes style every few characters (Markdown emphasis) costs the
// text engine's own layout time for every change of font; here it costs
// one lookup per piece.
#include "platform/ui/TextShaping.h"

#include "platform/ui/FontTable.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <unordered_map>

namespace ui {

namespace {

std::atomic<std::size_t> gRunsForWordLayout{TextLayout::kRunsForWordLayout};
std::atomic<std::size_t> gBytesForWordLayout{TextLayout::kBytesForWordLayout};

// A word is shaped in pieces of at most about this many characters (cut
// where characters may be cut), so that a word wider than a line is cut
// into lines over pieces of a bounded size, and positions inside a piece
// stay within the text engine's integer units.
constexpr std::size_t kPieceCharacters = 256;

class WordTextLayout final : public TextLayout {
public:
    WordTextLayout(AttributedString text, const Options& options) : text_(std::move(text)), options_(options) {}

    ~WordTextLayout() override
    {
        for (auto& [key, word] : words_)
            for (auto& shaped : word.items) {
                pango_item_free(shaped.item);
                pango_glyph_string_free(shaped.glyphs);
            }
        for (PangoFontDescription* description : descriptions_)
            pango_font_description_free(description);
    }

    // False where the text needs the text engine's own layout.
    bool build()
    {
        text_support::makeValidUtf8(text_.text);
        const std::string& text = text_.text;
        // A line separator breaks inside a paragraph and a soft hyphen shows
        // only where a line breaks after it: the text engine's own layout
        // handles these.
        if (text.find("\xe2\x80\xa8") != std::string::npos || text.find("\xc2\xad") != std::string::npos)
            return false;
        offsets_ = text_support::codePointOffsets(text);
        const std::size_t count = offsets_.size() - 1;
        if (!collectStyles(count))
            return false;
        context_ = cairo_support::pangoContext();
        language_ = pango_context_get_language(context_);
        available_ = options_.width >= 0 && options_.width < 1e6 ? std::lround(options_.width * PANGO_SCALE) : LONG_MAX;

        lineCap_ = options_.numberOfLines > 0 ? std::size_t(options_.numberOfLines) : SIZE_MAX;
        if (options_.height >= 0 && options_.height < 1e6)
            heightCap_ = std::lround((options_.height + 0.01) * PANGO_SCALE);
        charWrap_ = options_.lineBreak == LineBreakMode::CharWrap;
        if (text.find('\t') != std::string::npos)
            measureTabs();

        std::size_t start = 0;
        for (std::size_t byte = 0; byte <= text.size() && !done_;) {
            const std::size_t ending = byte < text.size() ? text_support::paragraphEnd(text, byte) : 0;
            if (byte < text.size() && ending == 0) {
                ++byte;
                continue;
            }
            if (!layParagraph(start, byte))
                return false;
            if (byte == text.size())
                break;
            byte += ending;
            start = byte;
        }
        limitLines(count);
        // Lines cut short with an ellipsis are left to the text engine.
        const bool truncates = options_.lineBreak == LineBreakMode::TruncateHead
                               || options_.lineBreak == LineBreakMode::TruncateMiddle
                               || options_.lineBreak == LineBreakMode::TruncateTail;
        if (truncates && available_ != LONG_MAX && int(lines_.size()) > visibleLines_ && visibleLines_ > 0)
            return false;
        align();
        return true;
    }

    Size size() const override { return size_; }
    int lineCount() const override { return visibleLines_; }
    const Options& options() const override { return options_; }
    const AttributedString& text() const override { return text_; }

    Rect characterRect(std::size_t index) const override
    {
        const std::size_t byte = offsets_[std::min(index, offsets_.size() - 1)];
        const Line& line = lineAt(byte);
        const double top = double(line.y) / PANGO_SCALE, height = double(line.height) / PANGO_SCALE;
        for (std::size_t p = line.first; p < line.end; ++p) {
            const Placed& placed = placed_[p];
            if (byte < placed.byte || byte >= placed.byte + placed.length)
                continue;
            for (const Shaped& shaped : placed.word->items) {
                const std::size_t from = placed.byte + static_cast<std::size_t>(shaped.item->offset);
                if (byte < from || byte >= from + static_cast<std::size_t>(shaped.item->length))
                    continue;
                if (placed.endsWrappedLine && byte - placed.byte >= placed.word->white) {
                    // White space where the line wraps takes no room.
                    const long x = line.offset + placed.x + placed.word->width - placed.word->trailing;
                    return {double(x) / PANGO_SCALE, double(line.y + line.ascent - shaped.ascent) / PANGO_SCALE, 0,
                            double(shaped.ascent + shaped.descent) / PANGO_SCALE};
                }
                const char* itemText = text_.text.data() + from;
                int leading = 0, trailing = 0;
                pango_glyph_string_index_to_x(shaped.glyphs, const_cast<char*>(itemText), shaped.item->length,
                                              &shaped.item->analysis, static_cast<int>(byte - from), FALSE, &leading);
                pango_glyph_string_index_to_x(shaped.glyphs, const_cast<char*>(itemText), shaped.item->length,
                                              &shaped.item->analysis, static_cast<int>(byte - from), TRUE, &trailing);
                // The box of the character's own font, on the line's baseline.
                const long x = line.offset + placed.x + shaped.x;
                return {double(x + leading) / PANGO_SCALE, double(line.y + line.ascent - shaped.ascent) / PANGO_SCALE,
                        double(trailing - leading) / PANGO_SCALE, double(shaped.ascent + shaped.descent) / PANGO_SCALE};
            }
        }
        // After the line's last character: the box of its font, as a caret there.
        if (line.end > line.first) {
            const Shaped& shaped = placed_[line.end - 1].word->items.back();
            return {double(line.offset + line.content) / PANGO_SCALE,
                    double(line.y + line.ascent - shaped.ascent) / PANGO_SCALE, 0,
                    double(shaped.ascent + shaped.descent) / PANGO_SCALE};
        }
        return {double(line.offset + line.content) / PANGO_SCALE, top, 0, height};
    }

    std::size_t characterIndexAt(Point point) const override
    {
        if (lines_.empty())
            return 0;
        const long y = std::lround(point.y * PANGO_SCALE);
        auto below = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return y < l.y + l.height; });
        const Line& line = below == lines_.end() ? lines_.back() : *below;
        const long x = std::lround(point.x * PANGO_SCALE) - line.offset;
        std::size_t byte = line.startByte;
        if (x > 0) {
            byte = line.endByte;
            for (std::size_t p = line.first; p < line.end; ++p) {
                const Placed& placed = placed_[p];
                if (x >= placed.x + placed.word->width)
                    continue;
                for (const Shaped& shaped : placed.word->items) {
                    const int width = pango_glyph_string_get_width(shaped.glyphs);
                    if (x >= placed.x + shaped.x + width && &shaped != &placed.word->items.back())
                        continue;
                    const std::size_t from = placed.byte + static_cast<std::size_t>(shaped.item->offset);
                    int index = 0, trailing = 0;
                    pango_glyph_string_x_to_index(shaped.glyphs, const_cast<char*>(text_.text.data() + from),
                                                  shaped.item->length, &shaped.item->analysis,
                                                  static_cast<int>(x - placed.x - shaped.x), &index, &trailing);
                    auto at = std::lower_bound(offsets_.begin(), offsets_.end(), from + static_cast<std::size_t>(index));
                    const std::size_t character = static_cast<std::size_t>(at - offsets_.begin());
                    return std::min(character + (trailing > 0 ? 1 : 0), offsets_.size() - 1);
                }
            }
        }
        auto at = std::lower_bound(offsets_.begin(), offsets_.end(), byte);
        return static_cast<std::size_t>(at - offsets_.begin());
    }

    std::vector<Cluster> clusters() const override
    {
        std::vector<std::pair<std::size_t, double>> advances;
        for (const Placed& placed : placed_)
            for (const Shaped& shaped : placed.word->items)
                for (int g = 0; g < shaped.glyphs->num_glyphs; ++g) {
                    const auto at = static_cast<std::size_t>(shaped.item->offset + shaped.glyphs->log_clusters[g]);
                    const bool roomless = placed.endsWrappedLine && at >= placed.word->white;
                    advances.emplace_back(placed.byte + at, roomless ? 0.0
                                                                     : double(shaped.glyphs->glyphs[g].geometry.width)
                                                                           / PANGO_SCALE);
                }
        return text_support::clustersFromAdvances(std::move(advances), offsets_);
    }

    void draw(cairo_t* cr, Point origin) const
    {
        double clipTop = 0, clipBottom = 0, ignored = 0;
        cairo_clip_extents(cr, &ignored, &clipTop, &ignored, &clipBottom);
        cairo_save(cr);
        std::size_t shownStyle = SIZE_MAX;
        for (int l = 0; l < visibleLines_; ++l) {
            const Line& line = lines_[std::size_t(l)];
            const double top = origin.y + double(line.y) / PANGO_SCALE;
            if (top > clipBottom || top + double(line.height) / PANGO_SCALE < clipTop)
                continue;   // nothing of this line shows
            const double baseline = top + double(line.ascent) / PANGO_SCALE;
            for (std::size_t p = line.first; p < line.end; ++p) {
                const Placed& placed = placed_[p];
                const Style& style = styles_[placed.style];
                if (placed.style != shownStyle) {
                    cairo_support::setSourceColor(cr, style.color);
                    shownStyle = placed.style;
                }
                for (const Shaped& shaped : placed.word->items) {
                    const double x = origin.x + double(line.offset + placed.x + shaped.x) / PANGO_SCALE;
                    cairo_move_to(cr, x, baseline);
                    pango_cairo_show_glyph_string(cr, shaped.item->analysis.font, shaped.glyphs);
                    if (style.underline) {
                        PangoFontMetrics* metrics = pango_font_get_metrics(shaped.item->analysis.font, language_);
                        const double position = double(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
                        const double thickness
                            = double(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
                        pango_font_metrics_unref(metrics);
                        int width = pango_glyph_string_get_width(shaped.glyphs);
                        if (placed.endsWrappedLine && &shaped == &placed.word->items.back())
                            width -= std::min(width, placed.word->trailing);
                        cairo_rectangle(cr, x, baseline - position, double(width) / PANGO_SCALE, thickness);
                        cairo_fill(cr);
                    }
                }
            }
        }
        cairo_restore(cr);
    }

private:
    // One item of a word as the text engine shaped it: its offset and length
    // count from the word's first byte.
    struct Shaped {
        PangoItem* item = nullptr;
        PangoGlyphString* glyphs = nullptr;
        int x = 0;   // from the word's left edge
        int ascent = 0, descent = 0;   // of its font
    };
    // A piece of text in one font, shaped (in pango units).
    struct Word {
        std::vector<Shaped> items;
        int width = 0;
        std::size_t white = 0;   // where the white space at its end starts
        int trailing = 0;        // its width
        int ascent = 0, descent = 0;
    };
    struct Style {
        std::size_t font = 0;
        Color color;
        bool underline = false;
    };
    // A word at its place in a line.
    struct Placed {
        const Word* word = nullptr;
        std::size_t byte = 0, length = 0;
        std::size_t style = 0;
        long x = 0;
        bool endsWrappedLine = false;   // its white space at the end takes no room
    };
    struct Line {
        std::size_t first = 0, end = 0;   // its words in placed_
        std::size_t startByte = 0, endByte = 0;
        long y = 0;
        int ascent = 0, height = 0;
        long content = 0;   // where its last character ends
        long width = 0;    // the same without the white space a wrap leaves at its end
        long offset = 0;   // from the left edge, where the text is centred or aligned right
    };

    // The style of each stretch of characters; false for what only the text
    // engine's own layout draws (letter spacing, our icon glyphs).
    bool collectStyles(std::size_t count)
    {
        auto& table = FontTable::shared();
        bool usable = true;
        text_support::forEachPiece(
            text_.runs, count,
            [&](std::size_t from, std::size_t to, const TextAttributes& attributes) {
                if (!usable)
                    return;
                if (attributes.kern) {
                    usable = false;
                    return;
                }
                const Font& font = attributes.font ? *attributes.font : options_.font;
                if (table.isIconFont(font.name)) {
                    usable = false;
                    return;
                }
                auto knownFont = std::find(fonts_.begin(), fonts_.end(), font);
                if (knownFont == fonts_.end()) {
                    knownFont = fonts_.insert(fonts_.end(), font);
                    descriptions_.push_back(text_support::describe(font));
                }
                const Style style{static_cast<std::size_t>(knownFont - fonts_.begin()),
                                  attributes.color ? *attributes.color : options_.color, attributes.underline};
                auto knownStyle = std::find_if(styles_.begin(), styles_.end(), [&](const Style& s) {
                    return s.font == style.font && s.color == style.color && s.underline == style.underline;
                });
                if (knownStyle == styles_.end())
                    knownStyle = styles_.insert(styles_.end(), style);
                const auto index = static_cast<std::size_t>(knownStyle - styles_.begin());
                if (!pieces_.empty() && pieces_.back().second == index)
                    return;
                pieces_.emplace_back(from, index);
            },
            [] {});
        if (pieces_.empty()) {
            fonts_.push_back(options_.font);
            descriptions_.push_back(text_support::describe(options_.font));
            styles_.push_back({0, options_.color, false});
            pieces_.emplace_back(0, 0);
        }
        return usable;
    }

    // The style in force at a character.
    std::size_t styleAt(std::size_t character) const
    {
        auto after = std::upper_bound(pieces_.begin(), pieces_.end(), character,
                                      [](std::size_t c, const auto& piece) { return c < piece.first; });
        return after == pieces_.begin() ? pieces_.front().second : std::prev(after)->second;
    }

    // The items of `length` bytes of text in one of our fonts.
    GList* itemize(const char* text, std::size_t length, std::size_t font) const
    {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_font_desc_new(descriptions_[font]));
        GList* items = pango_itemize(context_, text, 0, static_cast<int>(length), attributes, nullptr);
        pango_attr_list_unref(attributes);
        return items;
    }

    // The word shaped, with a hyphen after it where a line breaks inside a
    // word (null: it reads right to left, which our lines do not reorder).
    const Word* shape(std::size_t style, std::size_t byte, std::size_t length, bool hyphen = false)
    {
        const std::size_t font = styles_[style].font * 2 + (hyphen ? 1 : 0);
        key_.assign(reinterpret_cast<const char*>(&font), sizeof font);
        key_.append(text_.text, byte, length);
        auto known = words_.find(key_);
        if (known != words_.end())
            return &known->second;

        const char* text = text_.text.data() + byte;
        Word word;
        GList* items = itemize(text, length, styles_[style].font);
        bool leftToRight = true;
        for (GList* l = items; l; l = l->next) {
            auto* item = static_cast<PangoItem*>(l->data);
            leftToRight = leftToRight && item->analysis.level % 2 == 0;
            if (hyphen && !l->next)
                item->analysis.flags |= PANGO_ANALYSIS_FLAG_NEED_HYPHEN;
            PangoGlyphString* glyphs = pango_glyph_string_new();
            pango_shape_with_flags(text + item->offset, item->length, text, static_cast<int>(length), &item->analysis,
                                   glyphs, PANGO_SHAPE_NONE);
            // Its box: the glyphs' logical boxes (its font's ascent and
            // descent, or the box drawn for a character no font has).
            PangoRectangle logical;
            pango_glyph_string_extents(glyphs, item->analysis.font, nullptr, &logical);
            const int ascent = -logical.y, descent = logical.y + logical.height;
            word.items.push_back({item, glyphs, word.width, ascent, descent});
            word.width += pango_glyph_string_get_width(glyphs);
            word.ascent = std::max(word.ascent, ascent);
            word.descent = std::max(word.descent, descent);
        }
        g_list_free(items);
        // The white space at its end, which a line broken after it leaves out.
        std::size_t white = length;
        while (white > 0) {
            const char* previous = g_utf8_find_prev_char(text, text + white);
            if (!previous || !g_unichar_isspace(g_utf8_get_char(previous)))
                break;
            white = static_cast<std::size_t>(previous - text);
        }
        word.white = white;
        for (const Shaped& shaped : word.items)
            for (int g = 0; g < shaped.glyphs->num_glyphs; ++g)
                if (static_cast<std::size_t>(shaped.item->offset + shaped.glyphs->log_clusters[g]) >= white)
                    word.trailing += shaped.glyphs->glyphs[g].geometry.width;
        auto& stored = words_.emplace(key_, std::move(word)).first->second;
        return leftToRight ? &stored : nullptr;
    }

    // Lays the paragraph [start, end) (bytes, without its ending) into lines.
    bool layParagraph(std::size_t start, std::size_t end)
    {
        const std::size_t first = characterAt(start), last = characterAt(end);
        lineStart_ = start;
        if (first == last) {
            // An empty paragraph is one line as tall as its font.
            const Style& style = styles_[styleAt(first)];
            PangoFont* font = pango_context_load_font(context_, descriptions_[style.font]);
            if (font) {
                PangoFontMetrics* metrics = pango_font_get_metrics(font, language_);
                ascent_ = pango_font_metrics_get_ascent(metrics);
                descent_ = pango_font_metrics_get_descent(metrics);
                pango_font_metrics_unref(metrics);
                g_object_unref(font);
            }
            endLine(end, false);
            return true;
        }
        breaks_.resize(last - first + 1);
        pango_get_log_attrs(text_.text.data() + start, static_cast<int>(end - start), -1, language_, breaks_.data(),
                            static_cast<int>(breaks_.size()));
        auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), first,
                                      [](std::size_t c, const auto& p) { return c < p.first; });
        std::size_t style = piece == pieces_.begin() ? pieces_.front().second : std::prev(piece)->second;
        // A line breaks only where a line may break (anywhere characters
        // may be cut, wrapping by characters): the pieces between two such
        // places (of one style each, a long word in pieces of a bounded
        // size) go on a line together.
        std::size_t pieceStart = first;
        unit_.clear();
        for (std::size_t c = first + 1; c <= last && !done_; ++c) {
            const bool styleChanges = piece != pieces_.end() && piece->first == c;
            const bool breaks = c == last || (!charWrap_ && breaks_[c - first].is_line_break);
            const bool long_ = c - pieceStart >= kPieceCharacters && breaks_[c - first].is_char_break;
            // A tab is a piece of its own, its width known only where it is put.
            const bool tab = isTab(c - 1) || isTab(c);
            if (!breaks && !styleChanges && !long_ && !tab)
                continue;
            if (isTab(pieceStart)) {
                unit_.push_back({nullptr, pieceStart, c, style});
            } else {
                const Word* word = shape(style, offsets_[pieceStart], offsets_[c] - offsets_[pieceStart]);
                if (!word)
                    return false;
                unit_.push_back({word, pieceStart, c, style});
            }
            pieceStart = c;
            if (styleChanges) {
                style = piece->second;
                ++piece;
            }
            if (breaks && !placeUnit(first))
                return false;
        }
        if (!done_)
            endLine(end, false);
        return true;
    }

    // Puts the pieces between two places where a line may break on the
    // current line, or on the next when they do not fit there.
    bool placeUnit(std::size_t paragraphStart)
    {
        long width = unitWidth(x_);
        if (placed_.size() > lineFirst_ && x_ + width > available_ && !charWrap_) {
            endLine(offsets_[unit_.front().from], true);
            width = unitWidth(x_);
        }
        if (x_ + width <= available_) {
            for (const UnitPiece& piece : unit_)
                put(piece.word ? piece.word : tabWord(piece.style), piece.from, piece.to, piece.style);
        } else {
            // Wider than a whole line: cut between characters, each piece
            // filling what is left of the line (a tab is never cut).
            for (const UnitPiece& piece : unit_) {
                if (done_)
                    break;
                if (!piece.word)
                    put(tabWord(piece.style), piece.from, piece.to, piece.style);
                else if (!place(piece.from, piece.to, piece.style, paragraphStart))
                    return false;
            }
        }
        unit_.clear();
        return true;
    }

    // The width of the pieces since the last place a line may break, from
    // `x` on the line, without the white space at their end (tabs too).
    long unitWidth(long x) const
    {
        const long start = x;
        long content = x;
        for (const UnitPiece& piece : unit_) {
            if (!piece.word) {
                x = tabStop(x);
                continue;
            }
            if (piece.word->white > 0)
                content = x + piece.word->width - piece.word->trailing;
            x += piece.word->width;
        }
        return content - start;
    }

    bool isTab(std::size_t character) const
    {
        return character + 1 < offsets_.size() && text_.text[offsets_[character]] == '\t';
    }

    // Where a tab at `x` ends: the first stop at least a space beyond it.
    long tabStop(long x) const
    {
        const long space = tabWidth_ / 8;
        return (x + space + tabWidth_ - 1) / tabWidth_ * tabWidth_;
    }

    // A tab put at the end of the current line: no glyph, as wide as it
    // takes to reach the next stop (one word for each style and width).
    const Word* tabWord(std::size_t style)
    {
        const long width = tabStop(x_) - x_;
        const std::size_t font = styles_[style].font;
        key_.assign(reinterpret_cast<const char*>(&font), sizeof font);
        key_ += '\t';
        key_.append(reinterpret_cast<const char*>(&width), sizeof width);
        auto known = words_.find(key_);
        if (known != words_.end())
            return &known->second;
        GList* items = itemize("\t", 1, font);
        Word word;
        if (items) {
            auto* item = static_cast<PangoItem*>(items->data);
            for (GList* l = items->next; l; l = l->next)
                pango_item_free(static_cast<PangoItem*>(l->data));
            g_list_free(items);
            PangoGlyphString* glyphs = pango_glyph_string_new();
            pango_glyph_string_set_size(glyphs, 1);
            glyphs->glyphs[0].glyph = PANGO_GLYPH_EMPTY;
            glyphs->glyphs[0].geometry = {static_cast<int>(width), 0, 0};
            glyphs->glyphs[0].attr.is_cluster_start = 1;
            glyphs->log_clusters[0] = 0;
            PangoRectangle logical;
            pango_glyph_string_extents(glyphs, item->analysis.font, nullptr, &logical);
            const int ascent = -logical.y, descent = logical.y + logical.height;
            word.items.push_back({item, glyphs, 0, ascent, descent});
            word.width = word.trailing = static_cast<int>(width);
            word.ascent = ascent;
            word.descent = descent;
        }
        return &words_.emplace(key_, std::move(word)).first->second;
    }

    // The width of the default tab stops: eight spaces in the font the text
    // starts in.
    void measureTabs()
    {
        tabWidth_ = 0;
        static const char kEightSpaces[] = "        ";
        GList* items = itemize(kEightSpaces, 1, styles_[styleAt(0)].font);
        if (items) {
            auto* item = static_cast<PangoItem*>(items->data);
            PangoGlyphString* glyphs = pango_glyph_string_new();
            pango_shape_with_flags(kEightSpaces, 8, kEightSpaces, 8, &item->analysis, glyphs,
                                   pango_context_get_round_glyph_positions(context_) ? PANGO_SHAPE_ROUND_POSITIONS
                                                                                    : PANGO_SHAPE_NONE);
            tabWidth_ = pango_glyph_string_get_width(glyphs);
            pango_glyph_string_free(glyphs);
            g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
        }
        if (tabWidth_ <= 0)
            tabWidth_ = 50 * PANGO_SCALE;
    }

    // Puts the characters [from, to) of one style (a piece of bounded size)
    // on the current line, as many as fit there, cut between characters,
    // and the rest on the lines after it.
    bool place(std::size_t from, std::size_t to, std::size_t style, std::size_t paragraphStart)
    {
        // Each character's advance in the piece shaped whole, once.
        const std::size_t start = from;
        const Word* whole = shape(style, offsets_[from], offsets_[to] - offsets_[from]);
        if (!whole)
            return false;
        std::vector<long> advance(to - from, 0);
        {
            const bool oneByteEach = offsets_[to] - offsets_[from] == to - from;
            const auto first = offsets_.begin() + static_cast<std::ptrdiff_t>(from),
                       end = offsets_.begin() + static_cast<std::ptrdiff_t>(to);
            for (const Shaped& shaped : whole->items)
                for (int g = 0; g < shaped.glyphs->num_glyphs; ++g) {
                    const auto at = static_cast<std::size_t>(shaped.item->offset + shaped.glyphs->log_clusters[g]);
                    // Searched among the piece's own characters only.
                    const std::size_t character
                        = oneByteEach ? at
                                      : static_cast<std::size_t>(std::lower_bound(first, end, offsets_[from] + at) - first);
                    if (character < advance.size())
                        advance[character] += shaped.glyphs->glyphs[g].geometry.width;
                }
        }
        long rest = whole->width;   // of the characters from `from` on, about
        while (from < to && !done_) {
            const bool empty = placed_.size() == lineFirst_;
            const long room = available_ - x_;
            // Shaped again only where it may fit: a line of some characters
            // is shaped as it is drawn, a whole piece once.
            if (rest - whole->trailing <= room + room / 8 || (empty && to - from == 1)) {
                const Word* word = from == start ? whole : shape(style, offsets_[from], offsets_[to] - offsets_[from]);
                if (!word)
                    return false;
                if (word->width - word->trailing <= room || (empty && to - from == 1)) {
                    put(word, from, to, style);
                    return true;
                }
            }
            // As many characters as fit (at least one on a line of their
            // own), cut where characters may be cut.
            // The cuts where the head fits, widest first; where the cut
            // needs a hyphen, the head is shaped with it to see that it fits.
            std::vector<std::size_t> cuts;
            long width = 0;
            for (std::size_t c = from + 1; c < to; ++c) {
                width += advance[c - 1 - start];
                if (width > room && (!cuts.empty() || !empty))
                    break;
                if (breaks_[c - paragraphStart].is_char_break)
                    cuts.push_back(c);
            }
            std::size_t cut = to;
            const Word* head = nullptr;
            bool fits = false;
            for (auto c = cuts.rbegin(); c != cuts.rend(); ++c) {
                head = shape(style, offsets_[from], offsets_[*c] - offsets_[from],
                             breaks_[*c - paragraphStart].break_inserts_hyphen);
                if (!head)
                    return false;
                cut = *c;
                if (head->width <= room) {
                    fits = true;
                    break;
                }
            }
            if (!fits && !empty) {
                // Nothing fits after what the line holds: the next line,
                // with a hyphen after the piece before where the cut asks
                // for one and it still fits.
                Placed& last = placed_.back();
                if (breaks_[from - paragraphStart].break_inserts_hyphen && last.byte + last.length == offsets_[from]
                    && text_.text[last.byte] != '\t') {
                    const Word* hyphened = shape(last.style, last.byte, last.length, true);
                    if (hyphened && last.x + hyphened->width <= available_) {
                        last.word = hyphened;
                        x_ = last.x + hyphened->width;
                    }
                }
                endLine(offsets_[from], true);
                continue;
            }
            if (!head) {
                // Nowhere to cut it: all of it, alone on its line.
                head = from == start ? whole : shape(style, offsets_[from], offsets_[to] - offsets_[from]);
                if (!head)
                    return false;
            }
            put(head, from, cut, style);
            if (cut == to)
                return true;
            for (std::size_t c = from; c < cut; ++c)
                rest -= advance[c - start];
            endLine(offsets_[cut], true);
            from = cut;
        }
        return true;
    }

    void put(const Word* word, std::size_t from, std::size_t to, std::size_t style)
    {
        placed_.push_back({word, offsets_[from], offsets_[to] - offsets_[from], style, x_});
        x_ += word->width;
        ascent_ = std::max(ascent_, word->ascent);
        descent_ = std::max(descent_, word->descent);
    }

    // Ends the current line before `endByte`. A line ended by a wrap leaves
    // the white space at its end out of its width; one that ends its
    // paragraph counts it only up to the width (tabs run on past it).
    void endLine(std::size_t endByte, bool wrapped)
    {
        Line line;
        line.first = lineFirst_;
        line.end = placed_.size();
        line.startByte = lineStart_;
        line.endByte = endByte;
        line.y = y_;
        line.ascent = ascent_;
        line.height = ascent_ + descent_;
        line.content = x_;
        // The white space at its end: the tabs there, and the white space
        // that ends the word before them.
        long white = 0;
        for (std::size_t k = line.end; k > line.first; --k) {
            const Word* word = placed_[k - 1].word;
            white += word->trailing;
            if (word->trailing < word->width || word->width == 0)
                break;
        }
        line.width = wrapped ? x_ - white : std::max(x_ - white, std::min(x_, available_));
        if (wrapped && line.end > line.first)
            placed_.back().endsWrappedLine = true;
        lines_.push_back(line);
        y_ += line.height;
        // Enough lines to see that more follow than show: the rest is not
        // laid out.
        done_ = lines_.size() > lineCap_ || (heightCap_ >= 0 && lines_.size() >= 2 && y_ > heightCap_);
        lineFirst_ = placed_.size();
        lineStart_ = endByte;
        x_ = 0;
        ascent_ = descent_ = 0;
    }

    std::size_t characterAt(std::size_t byte) const
    {
        return static_cast<std::size_t>(std::lower_bound(offsets_.begin(), offsets_.end(), byte) - offsets_.begin());
    }

    const Line& lineAt(std::size_t byte) const
    {
        auto after = std::upper_bound(lines_.begin(), lines_.end(), byte,
                                      [](std::size_t b, const Line& line) { return b < line.startByte; });
        return after == lines_.begin() ? lines_.front() : *std::prev(after);
    }

    // How many lines show: the line limit, and what fits the height (always
    // at least one).
    void limitLines(std::size_t count)
    {
        int maxLines = options_.numberOfLines > 0 ? options_.numberOfLines : INT_MAX;
        if (options_.height >= 0 && options_.height < 1e6) {
            const long limit = std::lround((options_.height + 0.01) * PANGO_SCALE);
            int fit = 0;
            while (fit < int(lines_.size()) && lines_[std::size_t(fit)].y + lines_[std::size_t(fit)].height <= limit)
                ++fit;
            maxLines = std::min(maxLines, std::max(1, fit));
        }
        visibleLines_ = count == 0 ? 0 : std::min(int(lines_.size()), maxLines);
        long width = 0;
        for (int l = 0; l < visibleLines_; ++l)
            width = std::max(width, lines_[std::size_t(l)].width);
        const Line* bottom = visibleLines_ > 0 ? &lines_[std::size_t(visibleLines_) - 1] : nullptr;
        size_ = {double(width) / PANGO_SCALE, bottom ? double(bottom->y + bottom->height) / PANGO_SCALE : 0};
    }

    // Centred or right-aligned lines move right by the room they leave in
    // the width (the widest line's without a width limit).
    void align()
    {
        if (options_.alignment != TextAlignment::Center && options_.alignment != TextAlignment::Right)
            return;
        const long box = available_ != LONG_MAX ? available_ : std::lround(size_.width * PANGO_SCALE);
        for (Line& line : lines_) {
            const long room = std::max(0L, box - line.width);
            line.offset = options_.alignment == TextAlignment::Center ? room / 2 : room;
        }
    }

    AttributedString text_;
    Options options_;
    std::vector<std::size_t> offsets_;
    PangoContext* context_ = nullptr;
    PangoLanguage* language_ = nullptr;
    long available_ = LONG_MAX;

    std::vector<Font> fonts_;
    std::vector<PangoFontDescription*> descriptions_;   // one for each font
    std::vector<Style> styles_;
    std::vector<std::pair<std::size_t, std::size_t>> pieces_;   // (first character, style), in order
    std::unordered_map<std::string, Word> words_;   // by font and text
    std::string key_;

    std::vector<PangoLogAttr> breaks_;   // of the paragraph being laid out
    struct UnitPiece {
        const Word* word = nullptr;
        std::size_t from = 0, to = 0;   // characters
        std::size_t style = 0;
    };
    std::vector<UnitPiece> unit_;   // the pieces since the last place a line may break (a tab without a word)
    long tabWidth_ = 0;
    std::vector<Placed> placed_;
    std::vector<Line> lines_;
    // The line being filled.
    std::size_t lineFirst_ = 0, lineStart_ = 0;
    long x_ = 0, y_ = 0;
    int ascent_ = 0, descent_ = 0;

    // Laying out stops once a line beyond the limits ends.
    std::size_t lineCap_ = SIZE_MAX;
    long heightCap_ = -1;
    bool done_ = false;
    bool charWrap_ = false;

    int visibleLines_ = 0;
    Size size_;
};

} // namespace

void TextLayout::setWordLayoutFrom(std::size_t runs, std::size_t bytes)
{
    gRunsForWordLayout = runs;
    gBytesForWordLayout = bytes;
}

namespace text_support {

std::size_t bytesForWordLayout()
{
    return gBytesForWordLayout;
}

std::shared_ptr<TextLayout> makeWordLayout(const AttributedString& text, const TextLayout::Options& options)
{
    if (text.runs.size() < gRunsForWordLayout && text.text.size() < gBytesForWordLayout)
        return nullptr;
    // A single clipped line runs on past the edge, and justified lines
    // spread their words: the text engine draws both.
    const bool limitedWidth = options.width >= 0 && options.width < 1e6;
    if (options.alignment == TextAlignment::Justified
        || (options.lineBreak == LineBreakMode::Clip && options.numberOfLines == 1 && limitedWidth))
        return nullptr;
    auto layout = std::make_shared<WordTextLayout>(text, options);
    return layout->build() ? layout : nullptr;
}

bool drawWordLayout(cairo_t* cr, const TextLayout& layout, Point origin)
{
    const auto* words = dynamic_cast<const WordTextLayout*>(&layout);
    if (words)
        words->draw(cr, origin);
    return words != nullptr;
}

} // namespace text_support

} // namespace ui
