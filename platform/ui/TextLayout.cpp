#include "platform/ui/TextLayout.h"

#include "platform/foundation/Log.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/FontTable.h"
#include "platform/ui/IconFont.h"
#include "platform/ui/TextShaping.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>

namespace ui {

TextAttributes TextAttributes::mergedWith(const TextAttributes& add) const
{
    TextAttributes out = *this;
    if (add.font)
        out.font = add.font;
    if (add.color)
        out.color = add.color;
    if (add.kern)
        out.kern = add.kern;
    out.underline = underline || add.underline;
    return out;
}

namespace text_support {

void makeValidUtf8(std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
}

std::size_t paragraphEnd(const std::string& text, std::size_t byte)
{
    const char c = text[byte];
    if (c == '\n')
        return 1;
    if (c == '\r')
        return byte + 1 < text.size() && text[byte + 1] == '\n' ? 2 : 1;
    if (static_cast<unsigned char>(c) == 0xe2 && text.compare(byte, 3, "\xe2\x80\xa9") == 0)
        return 3;
    return 0;
}

std::vector<std::size_t> codePointOffsets(const std::string& text)
{
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80)
            offsets.push_back(i);
    offsets.push_back(text.size());
    return offsets;
}

PangoFontDescription* describe(const Font& font)
{
    auto& table = FontTable::shared();
    FontTable::Face face = table.face(font.name);
    if (face.icons)
        face = table.face(table.fallbackName());   // line metrics for the icon runs
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, face.family.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(face.weight, 100, 1000)));
    pango_font_description_set_style(description, face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    double size = std::max(font.size, 0.0);
    pango_font_description_set_size(description, static_cast<gint>(std::lround(size * PANGO_SCALE)));
    return description;
}

std::vector<TextLayout::Cluster> clustersFromAdvances(std::vector<std::pair<std::size_t, double>> advances,
                                                      const std::vector<std::size_t>& offsets)
{
    // The glyphs of a right-to-left run come in visual order: the clusters
    // are put in text order.
    std::stable_sort(advances.begin(), advances.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<TextLayout::Cluster> out;
    for (const auto& [byte, width] : advances) {
        if (!out.empty() && offsets[out.back().start] == byte) {
            out.back().width += width;
            continue;
        }
        auto at = std::lower_bound(offsets.begin(), offsets.end(), byte);
        out.push_back({static_cast<std::size_t>(at - offsets.begin()), width});
    }
    return out;
}

// Each stretch of the text's characters [from, to) with the attributes in
// force over it, in order (the gaps between runs with none); `end` is called
// last, while the attributes handed out are still there.
void forEachPiece(const std::vector<AttributedString::Run>& runs, std::size_t count,
                  const std::function<void(std::size_t, std::size_t, const TextAttributes&)>& piece,
                  const std::function<void()>& end)
{
    auto startOf = [&](std::size_t run) { return std::min(runs[run].start, count); };
    auto endOf = [&](std::size_t run) { return std::min(runs[run].start + runs[run].length, count); };
    // Runs in order that never overlap (as the text's own editing and the
    // converters make them) are the pieces themselves.
    bool ordered = true;
    for (std::size_t run = 1; run < runs.size() && ordered; ++run)
        ordered = runs[run].start >= runs[run - 1].start + runs[run - 1].length;
    const TextAttributes none;
    // The attributes of the pieces where runs overlap (kept until the
    // spans made from them end).
    std::vector<TextAttributes> merged;
    if (ordered) {
        std::size_t at = 0;
        for (std::size_t run = 0; run < runs.size(); ++run) {
            const std::size_t from = startOf(run), to = endOf(run);
            if (from >= to)
                continue;
            if (from > at)
                piece(at, from, none);
            piece(from, to, runs[run].attributes);
            at = to;
        }
        if (at < count)
            piece(at, count, none);
    } else {
        // One sweep over the text: the runs in force between two cuts are
        // those started and not yet ended, merged in their order.
        std::vector<std::size_t> byStart, byEnd;
        std::vector<std::size_t> cuts{0, count};
        for (std::size_t run = 0; run < runs.size(); ++run) {
            if (startOf(run) >= endOf(run))
                continue;
            byStart.push_back(run);
            byEnd.push_back(run);
            cuts.push_back(startOf(run));
            cuts.push_back(endOf(run));
        }
        std::sort(byStart.begin(), byStart.end(), [&](auto l, auto r) { return startOf(l) < startOf(r); });
        std::sort(byEnd.begin(), byEnd.end(), [&](auto l, auto r) { return endOf(l) < endOf(r); });
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::set<std::size_t> active;   // runs in force, in their order
        std::size_t nextStart = 0, nextEnd = 0;
        merged.reserve(cuts.size());   // never moved: the spans point into it
        for (std::size_t cut = 0; cut + 1 < cuts.size(); ++cut) {
            const std::size_t from = cuts[cut], to = cuts[cut + 1];
            for (; nextEnd < byEnd.size() && endOf(byEnd[nextEnd]) <= from; ++nextEnd)
                active.erase(byEnd[nextEnd]);
            for (; nextStart < byStart.size() && startOf(byStart[nextStart]) <= from; ++nextStart)
                if (endOf(byStart[nextStart]) > from)
                    active.insert(byStart[nextStart]);
            TextAttributes attributes;
            for (std::size_t run : active)
                attributes = attributes.mergedWith(runs[run].attributes);
            merged.push_back(std::move(attributes));
            piece(from, to, merged.back());
        }
    }
    end();
}
} // namespace text_support

namespace {

using text_support::codePointOffsets;
using text_support::describe;
using text_support::forEachPiece;

// Widths beyond this are "no limit" (pango's widths are ints of 1/1024 point).
constexpr double kUnlimited = 1e6;
std::size_t gParagraphsForParts = TextLayout::kParagraphsForParts;

char32_t codePointAt(const std::string& text, std::size_t byte)
{
    return g_utf8_get_char(text.c_str() + byte);
}

// What a "Zelvo" character carries into pango: its glyph and the size it is drawn at.
struct IconShape {
    const IconFont::Glyph* glyph = nullptr;
    double size = 0;
    double ascent = 0;   // in em units
};

gpointer copyIconShape(gconstpointer data)
{
    return new IconShape(*static_cast<const IconShape*>(data));
}

void destroyIconShape(gpointer data)
{
    delete static_cast<IconShape*>(data);
}

void appendIconPath(cairo_t* cr, const IconFont::Shape& shape)
{
    using Kind = IconFont::PathOp::Kind;
    for (const auto& op : shape.ops) {
        switch (op.kind) {
        case Kind::Move:
            cairo_move_to(cr, op.x0, op.y0);
            break;
        case Kind::Line:
            cairo_line_to(cr, op.x0, op.y0);
            break;
        case Kind::Curve:
            cairo_curve_to(cr, op.x0, op.y0, op.x1, op.y1, op.x2, op.y2);
            break;
        case Kind::Arc:
            cairo_new_sub_path(cr);
            cairo_arc(cr, op.x0, op.y0, op.x1, 0, 2 * M_PI);
            cairo_close_path(cr);
            break;
        case Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

// Pango calls this for each "Zelvo" character with the current point on the
// baseline at the character's left edge and the run's colour as the source.
void renderIconShape(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer)
{
    const auto* icon = static_cast<const IconShape*>(attr->data);
    if (!icon || !icon->glyph)
        return;
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    double unit = icon->size / IconFont::kUnitsPerEm;
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    if (!doPath)
        cairo_new_path(cr);
    cairo_translate(cr, x, y - icon->ascent * unit);
    cairo_scale(cr, unit, unit);
    for (const auto& shape : icon->glyph->shapes) {
        appendIconPath(cr, shape);
        if (doPath)
            continue;
        if (shape.strokeWidth > 0) {
            cairo_set_line_width(cr, shape.strokeWidth);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
        } else {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(cr);
        }
    }
    cairo_set_matrix(cr, &saved);
}


guint16 channel16(double c)
{
    return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535));
}

// One kind of attribute over consecutive pieces of text: `follow` gives the
// value from a byte on (none: nothing of the kind), and a stretch of one
// value ends in one call of `make`. The values are not copied: they must
// outlive the span.
template <class T, class Make>
class Span {
public:
    explicit Span(Make make) : make_(std::move(make)) {}
    void follow(const T* value, std::size_t byte)
    {
        if (value == value_ || (value && value_ && *value == *value_))
            return;
        if (value_ && byte > start_)
            make_(*value_, start_, byte);
        value_ = value;
        start_ = byte;
    }

private:
    Make make_;
    const T* value_ = nullptr;
    std::size_t start_ = 0;
};

template <class T, class Make>
Span<T, Make> makeSpan(Make make)
{
    return Span<T, Make>(std::move(make));
}

class PangoTextLayout final : public TextLayout {
public:
    PangoTextLayout(AttributedString text, const Options& options) : text_(std::move(text)), options_(options)
    {
        text_support::makeValidUtf8(text_.text);
        offsets_ = codePointOffsets(text_.text);
        layout_ = pango_layout_new(cairo_support::pangoContext());
        build();
    }
    ~PangoTextLayout() override { g_object_unref(layout_); }

    Size size() const override { return size_; }
    int lineCount() const override { return visibleLines_; }
    const Options& options() const override { return options_; }
    const AttributedString& text() const override { return text_; }

    Rect characterRect(std::size_t index) const override
    {
        std::size_t byte = offsets_[std::min(index, offsets_.size() - 1)];
        PangoRectangle pos;
        pango_layout_index_to_pos(layout_, static_cast<int>(byte), &pos);
        double x = double(pos.x) / PANGO_SCALE, w = double(pos.width) / PANGO_SCALE;
        if (w < 0) {   // right-to-left characters report a negative width
            x += w;
            w = -w;
        }
        return {x, double(pos.y) / PANGO_SCALE, w, double(pos.height) / PANGO_SCALE};
    }

    std::size_t characterIndexAt(Point point) const override
    {
        int byte = 0, trailing = 0;
        pango_layout_xy_to_index(layout_, static_cast<int>(std::lround(point.x * PANGO_SCALE)),
                                 static_cast<int>(std::lround(point.y * PANGO_SCALE)), &byte, &trailing);
        auto it = std::lower_bound(offsets_.begin(), offsets_.end(), static_cast<std::size_t>(byte));
        std::size_t index = static_cast<std::size_t>(it - offsets_.begin());
        return std::min(index + (trailing > 0 ? 1 : 0), offsets_.size() - 1);
    }

    std::vector<Cluster> clusters() const override
    {
        // Each glyph's advance goes to the cluster it belongs to, found by
        // the byte its cluster starts at.
        std::vector<std::pair<std::size_t, double>> advances;
        for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
            for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
                const auto* run = static_cast<PangoGlyphItem*>(r->data);
                for (int g = 0; g < run->glyphs->num_glyphs; ++g)
                    advances.emplace_back(static_cast<std::size_t>(run->item->offset + run->glyphs->log_clusters[g]),
                                          double(run->glyphs->glyphs[g].geometry.width) / PANGO_SCALE);
            }
        }
        return text_support::clustersFromAdvances(std::move(advances), offsets_);
    }

    void draw(cairo_t* cr, Point origin) const
    {
        if (visibleLines_ == 0)
            return;
        cairo_save(cr);
        if (clipWidth_ || clipHeight_) {
            double x0 = clipWidth_ ? origin.x : origin.x - kUnlimited;
            double w = clipWidth_ ? *clipWidth_ : 2 * kUnlimited;
            double y0 = clipHeight_ ? origin.y : origin.y - kUnlimited;
            double h = clipHeight_ ? *clipHeight_ : 2 * kUnlimited;
            cairo_rectangle(cr, x0, y0, w, h);
            cairo_clip(cr);
        }
        cairo_support::setSourceColor(cr, drawColor_.value_or(options_.color));
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_show_layout(cr, layout_);
        cairo_restore(cr);
    }

private:
    std::size_t characterCount() const { return offsets_.size() - 1; }

    void build()
    {
        const std::string& text = text_.text;
        pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
        PangoFontDescription* base = describe(options_.font);
        pango_layout_set_font_description(layout_, base);
        pango_font_description_free(base);
        applyAttributes();

        // Alignment.
        switch (options_.alignment) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout_, PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::Justified:
            pango_layout_set_justify(layout_, TRUE);
            pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
            break;
        case TextAlignment::Left:
        case TextAlignment::Natural:
            pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
            break;
        }

        const LineBreakMode mode = options_.lineBreak;
        const bool limitedWidth = options_.width >= 0 && options_.width < kUnlimited;
        const bool singleLine = options_.numberOfLines == 1;
        pango_layout_set_wrap(layout_, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        if (limitedWidth) {
            // A single clipped line is not wrapped: it runs on past the edge
            // and the edge cuts it.
            if (singleLine && mode == LineBreakMode::Clip)
                clipWidth_ = options_.width;
            else {
                pango_layout_set_width(layout_, static_cast<int>(std::lround(options_.width * PANGO_SCALE)));
                keepHyphensInside();
            }
        }

        // How many lines show: the line limit, and what fits the height
        // (always at least one).
        int maxLines = options_.numberOfLines > 0 ? options_.numberOfLines : INT_MAX;
        std::vector<LineExtent> lines = lineExtents();
        if (options_.height >= 0 && options_.height < kUnlimited) {
            int fit = 0;
            while (fit < int(lines.size()) && lines[fit].bottom <= options_.height + 0.01)
                ++fit;
            maxLines = std::min(maxLines, std::max(1, fit));
        }
        const bool truncates = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateMiddle
                               || mode == LineBreakMode::TruncateTail;
        if (truncates && limitedWidth && int(lines.size()) > maxLines) {
            // Cut at the height of the lines that stay: the last of them gets
            // the ellipsis.
            pango_layout_set_ellipsize(layout_, mode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                                : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                        : PANGO_ELLIPSIZE_END);
            double keep = lines[std::size_t(maxLines) - 1].bottom;
            pango_layout_set_height(layout_, static_cast<int>(std::lround(keep * PANGO_SCALE)));
            lines = lineExtents();
        }
        visibleLines_ = std::min(int(lines.size()), maxLines);
        if (characterCount() == 0)
            visibleLines_ = 0;
        if (int(lines.size()) > visibleLines_ && visibleLines_ > 0)
            clipHeight_ = lines[std::size_t(visibleLines_) - 1].bottom;

        double width = 0;
        for (int line = 0; line < visibleLines_; ++line)
            width = std::max(width, lines[std::size_t(line)].width);
        if (clipWidth_)
            width = std::min(width, *clipWidth_);
        double height = visibleLines_ > 0 ? lines[std::size_t(visibleLines_) - 1].bottom : 0;
        size_ = {width, height};
    }

    // The text engine cuts a word where its style changes (or a character
    // takes another font) without room for the hyphen it then adds, so the
    // line runs past the width by the hyphen. Where a wrapped line ends
    // inside a word past the width, that place gets no hyphen and the text
    // is laid out again, once.
    void keepHyphensInside()
    {
        if (noHyphensAnywhere_)
            return;
        const int width = pango_layout_get_width(layout_);
        const std::string& text = text_.text;
        std::vector<std::pair<std::size_t, std::size_t>> cuts;   // bytes around each such line end
        for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
            auto* line = static_cast<PangoLayoutLine*>(l->data);
            const auto end = static_cast<std::size_t>(line->start_index + line->length);
            if (end == 0 || end >= text.size())
                continue;
            const char* before = g_utf8_find_prev_char(text.data(), text.data() + end);
            if (g_unichar_isspace(g_utf8_get_char(text.data() + end)) || g_unichar_isspace(g_utf8_get_char(before)))
                continue;
            PangoRectangle logical;
            pango_layout_line_get_extents(line, nullptr, &logical);
            if (logical.width <= width)
                continue;
            const char* after = g_utf8_find_next_char(text.data() + end, text.data() + text.size());
            cuts.emplace_back(static_cast<std::size_t>(before - text.data()),
                              after ? static_cast<std::size_t>(after - text.data()) : text.size());
        }
        if (cuts.empty())
            return;
        PangoAttrList* attributes = pango_layout_get_attributes(layout_);
        PangoAttrList* list = attributes ? pango_attr_list_copy(attributes) : pango_attr_list_new();
        if (hyphenPlacesAffordable(hyphenPlaces_ + cuts.size())) {
            for (const auto& [from, to] : cuts)
                pango_attr_list_insert(list, noHyphens(from, to));
            hyphenPlaces_ += cuts.size();
        } else {
            pango_attr_list_insert(list, noHyphens(0, text.size()));
            noHyphensAnywhere_ = true;
        }
        pango_layout_set_attributes(layout_, list);
        pango_attr_list_unref(list);
    }

    // The text engine applies each place without hyphens to every
    // paragraph, finding it by counting characters from the paragraph's
    // start: places times paragraphs times the text. Beyond a budget the
    // whole text goes without hyphens (one place that spans all paragraphs
    // costs nothing to find); a word cut between lines then shows no hyphen.
    bool hyphenPlacesAffordable(std::size_t places) const
    {
        if (places == 0)
            return true;
        const std::string& text = text_.text;
        std::size_t paragraphs = 1;
        for (std::size_t byte = 0; byte < text.size(); ++byte) {
            const std::size_t ending = text_support::paragraphEnd(text, byte);
            paragraphs += ending > 0;
            byte += ending > 0 ? ending - 1 : 0;
        }
        constexpr double kBudget = 1 << 25;   // characters counted, a few tens of milliseconds
        return double(places) * double(paragraphs) * double(text.size()) <= kBudget;
    }

    static PangoAttribute* noHyphens(std::size_t from, std::size_t to)
    {
        PangoAttribute* plain = pango_attr_insert_hyphens_new(FALSE);
        plain->start_index = static_cast<guint>(from);
        plain->end_index = static_cast<guint>(to);
        return plain;
    }

    // Each line's bottom, from the top of the layout, and its width.
    struct LineExtent {
        double bottom = 0;
        double width = 0;
    };
    // White space where a line wraps takes no room, and where a paragraph
    // ends no more than the width has left (the text engine leaves a
    // wrapped line's final space out, but counts tabs however far they run
    // past the width).
    std::vector<LineExtent> lineExtents() const
    {
        std::vector<LineExtent> lines;
        const int limit = pango_layout_get_width(layout_);
        PangoLayoutIter* iter = pango_layout_get_iter(layout_);
        GSList* each = pango_layout_get_lines_readonly(layout_);
        do {
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(iter, &y0, &y1);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            // (The lines in the same order as the iterator goes.)
            const bool wraps = each && each->next && !static_cast<PangoLayoutLine*>(each->next->data)->is_paragraph_start;
            const int white = each ? whiteWidthAtEnd(static_cast<PangoLayoutLine*>(each->data)) : 0;
            each = each ? each->next : nullptr;
            const int content = std::max(0, logical.width - white);
            const int width = limit < 0 ? logical.width
                              : wraps   ? content
                                        : std::max(content, std::min(logical.width, limit));
            lines.push_back({double(y1) / PANGO_SCALE, double(width) / PANGO_SCALE});
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        return lines;
    }

    // The width of the white space at the end of a line.
    int whiteWidthAtEnd(const PangoLayoutLine* line) const
    {
        const std::string& text = text_.text;
        const auto start = static_cast<std::size_t>(line->start_index);
        const auto end = static_cast<std::size_t>(line->start_index + line->length);
        std::size_t white = end;
        while (white > start) {
            const char* previous = g_utf8_find_prev_char(text.data() + start, text.data() + white);
            if (!previous || !g_unichar_isspace(g_utf8_get_char(previous)))
                break;
            white = static_cast<std::size_t>(previous - text.data());
        }
        if (white == end)
            return 0;
        int width = 0;
        for (GSList* r = line->runs; r; r = r->next) {
            const auto* run = static_cast<PangoGlyphItem*>(r->data);
            for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
                if (static_cast<std::size_t>(run->item->offset + run->glyphs->log_clusters[g]) >= white)
                    width += run->glyphs->glyphs[g].geometry.width;
            }
        }
        return width;
    }

    void applyAttributes()
    {
        const std::size_t count = characterCount();
        // Each kind of attribute spans the neighbouring pieces that share its
        // value, and none is made where the layout's own font and colour
        // hold: a text whose styles change often makes few attributes, which
        // the text engine's time grows with.
        std::vector<PangoAttribute*> pending;
        auto addTo = [](std::vector<PangoAttribute*>& list, PangoAttribute* attribute, std::size_t from,
                        std::size_t to) {
            attribute->start_index = static_cast<guint>(from);
            attribute->end_index = static_cast<guint>(to);
            list.push_back(attribute);
        };
        auto add = [&](PangoAttribute* attribute, std::size_t from, std::size_t to) {
            addTo(pending, attribute, from, to);
        };
        // Text that changes style often changes between a few fonts: each is
        // described once.
        std::vector<std::pair<const Font*, PangoFontDescription*>> described;
        auto fontSpan = makeSpan<Font>([&](const Font& font, std::size_t from, std::size_t to) {
            auto known = std::find_if(described.begin(), described.end(),
                                      [&](const auto& entry) { return *entry.first == font; });
            if (known == described.end())
                known = described.insert(described.end(), {&font, describe(font)});
            add(pango_attr_font_desc_new(known->second), from, to);
        });
        // Colours are kept apart: one colour over all the text is drawn as
        // the layout's own instead (the text engine splits its lines' runs
        // by each attribute).
        std::vector<PangoAttribute*> colours;
        const Color* onlyColour = nullptr;
        bool oneColour = true;
        auto colorSpan = makeSpan<Color>([&](const Color& color, std::size_t from, std::size_t to) {
            addTo(colours, pango_attr_foreground_new(channel16(color.r), channel16(color.g), channel16(color.b)), from,
                  to);
            addTo(colours, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(color.a))), from, to);
        });
        auto underlineSpan = makeSpan<bool>([&](bool, std::size_t from, std::size_t to) {
            add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), from, to);
        });
        auto kernSpan = makeSpan<double>([&](double kern, std::size_t from, std::size_t to) {
            add(pango_attr_letter_spacing_new(static_cast<int>(std::lround(kern * PANGO_SCALE))), from, to);
        });
        static const bool kUnderlined = true;
        auto& fonts = FontTable::shared();
        // The characters [from, to) in these attributes (which outlive the
        // spans: they are the runs' own, or the sweep's below).
        auto piece = [&](std::size_t from, std::size_t to, const TextAttributes& attributes) {
            const Font& font = attributes.font ? *attributes.font : options_.font;
            const Color& color = attributes.color ? *attributes.color : options_.color;
            if (!onlyColour)
                onlyColour = &color;
            else if (oneColour && !(color == *onlyColour))
                oneColour = false;
            const std::size_t startByte = offsets_[from];
            fontSpan.follow(font == options_.font ? nullptr : &font, startByte);
            colorSpan.follow(color == options_.color ? nullptr : &color, startByte);
            underlineSpan.follow(attributes.underline ? &kUnderlined : nullptr, startByte);
            kernSpan.follow(attributes.kern ? &*attributes.kern : nullptr, startByte);

            if (fonts.isIconFont(font.name)) {
                // Each character is one of our glyphs, sized by the run's font
                // (the glyphs are read when a text first uses them).
                auto& icons = IconFont::shared();
                double unit = font.size / IconFont::kUnitsPerEm;
                for (std::size_t i = from; i < to; ++i) {
                    char32_t character = codePointAt(text_.text, offsets_[i]);
                    IconShape shape{icons.glyph(character), font.size, icons.ascent()};
                    PangoRectangle logical;
                    logical.x = 0;
                    logical.y = static_cast<int>(std::lround(-icons.ascent() * unit * PANGO_SCALE));
                    logical.width = static_cast<int>(std::lround(icons.advance(character) * unit * PANGO_SCALE));
                    logical.height
                        = static_cast<int>(std::lround((icons.ascent() + icons.descent()) * unit * PANGO_SCALE));
                    PangoRectangle ink = logical;
                    add(pango_attr_shape_new_with_data(&ink, &logical, new IconShape(shape), copyIconShape,
                                                       destroyIconShape),
                        offsets_[i], offsets_[i + 1]);
                }
            }
        };

        forEachPiece(text_.runs, count, piece, [&] {
            // The spans end while the pieces' attributes are still there.
            const std::size_t endByte = offsets_[count];
            fontSpan.follow(nullptr, endByte);
            colorSpan.follow(nullptr, endByte);
            underlineSpan.follow(nullptr, endByte);
            kernSpan.follow(nullptr, endByte);
        });
        for (const auto& entry : described)
            pango_font_description_free(entry.second);
        if (oneColour && onlyColour && !colours.empty()) {
            // Drawn as the text engine draws a colour attribute.
            const Color& c = *onlyColour;
            drawColor_ = Color{channel16(c.r) / 65535.0, channel16(c.g) / 65535.0, channel16(c.b) / 65535.0,
                               std::max<guint16>(1, channel16(c.a)) / 65535.0};
            for (PangoAttribute* attribute : colours)
                pango_attribute_destroy(attribute);
        } else {
            pending.insert(pending.end(), colours.begin(), colours.end());
        }
        cutLongWords(pending);
        // In order of their starts, each is appended rather than searched for a place.
        std::stable_sort(pending.begin(), pending.end(),
                         [](const PangoAttribute* l, const PangoAttribute* r) { return l->start_index < r->start_index; });
        PangoAttrList* list = pango_attr_list_new();
        for (PangoAttribute* attribute : pending)
            pango_attr_list_insert(list, attribute);
        pango_layout_set_attributes(layout_, list);
        pango_attr_list_unref(list);
    }

    // The text engine wraps a line by cutting its item (a stretch shaped at
    // once) where the line ends and shaping again all that is left of it,
    // so a word of many lines costs the square of its length. Wrapped text
    // gives each word of at least `longWord` (512) characters items of about
    // kWordPiece characters, cut where characters may be cut, by an
    // attribute that changes nothing else (the fallback to other fonts is
    // on anyway): each line then shapes no more than a piece again. Such a
    // word is wrapped by characters without hyphens: the text engine wants
    // room for a hyphen where it cuts inside an item, but not where a piece
    // ends, so with hyphens a line ending with a piece could run past the
    // width. Ordinary words are left as they are.
    void cutLongWords(std::vector<PangoAttribute*>& pending)
    {
        const bool limitedWidth = options_.width >= 0 && options_.width < kUnlimited;
        const bool wraps = limitedWidth
                           && !(options_.numberOfLines == 1 && options_.lineBreak == LineBreakMode::Clip);
        // (Half the size from which our own line layout takes text: moving
        // that to lay text out both ways leaves the text engine's layout
        // as it is.)
        const std::size_t longWord = std::max(kWordPiece, text_support::bytesForWordLayout() / 2);
        const std::string& text = text_.text;
        const std::size_t count = characterCount();
        if (!wraps || count < longWord)
            return;
        // Text whose stretches between spaces all have fewer bytes has no
        // such word.
        std::size_t longest = 0, stretch = 0;
        for (char c : text) {
            stretch = c == ' ' || c == '\n' || c == '\t' ? 0 : stretch + 1;
            longest = std::max(longest, stretch);
        }
        if (longest < longWord)
            return;
        std::vector<PangoLogAttr> breaks(count + 1);
        pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1,
                            pango_context_get_language(pango_layout_get_context(layout_)), breaks.data(),
                            static_cast<int>(breaks.size()));
        auto cut = [&](std::size_t from, std::size_t to) {
            PangoAttribute* attribute = pango_attr_fallback_new(TRUE);
            attribute->start_index = static_cast<guint>(offsets_[from]);
            attribute->end_index = static_cast<guint>(offsets_[to]);
            pending.push_back(attribute);
        };
        // Each stretch between two places where a line may break (or a
        // paragraph ends).
        std::vector<std::pair<std::size_t, std::size_t>> words;
        std::size_t start = 0;
        for (std::size_t c = 1; c <= count; ++c) {
            if (c < count && !breaks[c].is_line_break && !breaks[c].is_mandatory_break)
                continue;
            if (c - start >= longWord) {
                std::size_t piece = start;
                for (std::size_t k = start + 1; k < c; ++k)
                    if (k - piece >= kWordPiece && breaks[k].is_char_break) {
                        cut(piece, k);
                        piece = k;
                    }
                cut(piece, c);
                words.emplace_back(offsets_[start], offsets_[c]);
            }
            start = c;
        }
        if (hyphenPlacesAffordable(words.size())) {
            for (const auto& [from, to] : words)
                pending.push_back(noHyphens(from, to));
            hyphenPlaces_ = words.size();
        } else {
            pending.push_back(noHyphens(0, text.size()));
            noHyphensAnywhere_ = true;
        }
    }
    static constexpr std::size_t kWordPiece = 64;
    std::size_t hyphenPlaces_ = 0;   // places the text engine goes without hyphens
    bool noHyphensAnywhere_ = false;

    AttributedString text_;
    Options options_;
    PangoLayout* layout_ = nullptr;
    std::vector<std::size_t> offsets_;
    int visibleLines_ = 0;
    Size size_;
    std::optional<double> clipWidth_, clipHeight_;
    std::optional<Color> drawColor_;   // the text's one colour, where it is not the options' colour
};

// The text engine lays out each paragraph in time that grows with all the
// text after it, so text of many paragraphs costs the square of its length.
// Left to the text engine (right to left, letter spaced, justified...),
// wrapped text of as many lines as it needs is laid out in parts of a few
// paragraphs each, stacked one under the other: each paragraph is laid out
// alone as it would be in the whole text. (A paragraph without a letter of
// either direction takes the direction of the text before it only within
// its part.)
class StackedTextLayout final : public TextLayout {
public:
    static constexpr std::size_t kParagraphsPerPart = 32;

    // Null where the text is better laid out whole.
    static std::shared_ptr<TextLayout> make(const AttributedString& text, const Options& options)
    {
        const bool limitedWidth = options.width > 0 && options.width < kUnlimited;
        const bool limitedHeight = options.height >= 0 && options.height < kUnlimited;
        if (!limitedWidth || limitedHeight || options.numberOfLines != 0)
            return nullptr;
        std::size_t delimiters = 0;   // at least as many as paragraph breaks
        for (char c : text.text)
            delimiters += c == '\n' || c == '\r' || c == '\xe2';
        if (delimiters + 1 < gParagraphsForParts)
            return nullptr;
        auto layout = std::shared_ptr<StackedTextLayout>(new StackedTextLayout(text, options));
        if (layout->paragraphs_ + 1 < gParagraphsForParts || layout->spans_.size() < 2)
            return nullptr;
        layout->layOutParts();
        return layout;
    }

    Size size() const override { return size_; }
    int lineCount() const override { return lines_; }
    const Options& options() const override { return options_; }
    const AttributedString& text() const override { return text_; }

    Rect characterRect(std::size_t index) const override
    {
        const Part& part = partOf(index);
        Rect box = part.layout->characterRect(std::min(index, part.end) - part.start);
        box.y += part.y;
        return box;
    }

    std::size_t characterIndexAt(Point point) const override
    {
        auto it = std::upper_bound(parts_.begin(), parts_.end(), point.y,
                                   [](double y, const Part& part) { return y < part.y + part.height; });
        const Part& part = it == parts_.end() ? parts_.back() : *it;
        return part.start + part.layout->characterIndexAt({point.x, point.y - part.y});
    }

    std::vector<Cluster> clusters() const override
    {
        std::vector<Cluster> all;
        for (const Part& part : parts_)
            for (Cluster cluster : part.layout->clusters()) {
                cluster.start += part.start;
                all.push_back(cluster);
            }
        return all;
    }

    // Only the parts that reach the area drawn into.
    void draw(cairo_t* cr, Point origin) const
    {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        for (const Part& part : parts_) {
            const double top = origin.y + part.y;
            if (top > y1 || top + part.height < y0)
                continue;
            part.layout->draw(cr, {origin.x, top});
        }
    }

private:
    struct Part {
        std::size_t start = 0, end = 0;   // its characters; the paragraph break after it belongs to none
        double y = 0, height = 0;
        std::shared_ptr<PangoTextLayout> layout;
    };

    // Finds the parts.
    StackedTextLayout(const AttributedString& text, const Options& options) : text_(text), options_(options)
    {
        text_support::makeValidUtf8(text_.text);
        const std::string& bytes = text_.text;
        offsets_ = codePointOffsets(bytes);
        const std::size_t count = offsets_.size() - 1;
        // Where each part's characters start and end: every
        // kParagraphsPerPart paragraph breaks (\n, \r, \r\n, U+2029).
        std::size_t start = 0;
        for (std::size_t c = 0; c < count; ++c) {
            const std::size_t ending = text_support::paragraphEnd(bytes, offsets_[c]);
            if (ending == 0)
                continue;
            const std::size_t breakLength = ending == 2 ? 2 : 1;   // in characters
            if (++paragraphs_ % kParagraphsPerPart == 0 && c + breakLength < count) {
                spans_.emplace_back(start, c);
                start = c + breakLength;
            }
            c += breakLength - 1;
        }
        spans_.emplace_back(start, count);
    }

    void layOutParts()
    {
        const std::string& bytes = text_.text;
        const std::vector<std::size_t>& offsets = offsets_;
        const std::size_t count = offsets.size() - 1;
        const auto& spans = spans_;
        // Each run's pieces, in the order of the runs (a later run wins).
        std::vector<AttributedString> texts(spans.size());
        for (std::size_t k = 0; k < spans.size(); ++k)
            texts[k].text = bytes.substr(offsets[spans[k].first], offsets[spans[k].second] - offsets[spans[k].first]);
        for (const auto& run : text_.runs) {
            const std::size_t runEnd = std::min(run.start + run.length, count);
            auto first = std::upper_bound(spans.begin(), spans.end(), run.start,
                                          [](std::size_t at, const auto& span) { return at < span.second; });
            for (auto it = first; it != spans.end() && it->first < runEnd; ++it) {
                const std::size_t from = std::max(run.start, it->first), to = std::min(runEnd, it->second);
                if (from < to)
                    texts[std::size_t(it - spans.begin())].runs.push_back({from - it->first, to - from, run.attributes});
            }
        }

        double y = 0, width = 0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            auto layout = std::make_shared<PangoTextLayout>(std::move(texts[k]), options_);
            const Size size = layout->size();
            parts_.push_back({spans[k].first, spans[k].second, y, size.height, layout});
            y += size.height;
            width = std::max(width, size.width);
            lines_ += layout->lineCount();
        }
        size_ = {width, y};
    }

    const Part& partOf(std::size_t index) const
    {
        auto it = std::upper_bound(parts_.begin(), parts_.end(), index,
                                   [](std::size_t at, const Part& part) { return at < part.start; });
        return it == parts_.begin() ? parts_.front() : *(it - 1);
    }

    AttributedString text_;
    Options options_;
    std::vector<std::size_t> offsets_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;   // the parts' characters
    std::vector<Part> parts_;
    std::size_t paragraphs_ = 0;   // paragraph breaks
    int lines_ = 0;
    Size size_;
};

} // namespace

// --- AttributedString ---

std::size_t AttributedString::length() const
{
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++count;
    return count;
}

void AttributedString::addAttributes(std::size_t start, std::size_t length, const TextAttributes& attributes)
{
    if (length == 0)
        return;
    const std::size_t end = start + length;
    std::vector<Run> result;
    std::vector<std::pair<std::size_t, std::size_t>> covered;
    for (const Run& run : runs) {
        std::size_t runEnd = run.start + run.length;
        if (run.length == 0)
            continue;
        if (runEnd <= start || run.start >= end) {
            result.push_back(run);
            continue;
        }
        if (run.start < start)
            result.push_back({run.start, start - run.start, run.attributes});
        std::size_t a = std::max(run.start, start), b = std::min(runEnd, end);
        result.push_back({a, b - a, run.attributes.mergedWith(attributes)});
        covered.emplace_back(a, b);
        if (runEnd > end)
            result.push_back({end, runEnd - end, run.attributes});
    }
    // The parts of the range no run had yet.
    std::sort(covered.begin(), covered.end());
    std::size_t at = start;
    for (const auto& [a, b] : covered) {
        if (a > at)
            result.push_back({at, a - at, attributes});
        at = std::max(at, b);
    }
    if (at < end)
        result.push_back({at, end - at, attributes});
    std::stable_sort(result.begin(), result.end(), [](const Run& l, const Run& r) { return l.start < r.start; });
    runs = std::move(result);
}

TextAttributes AttributedString::attributesAt(std::size_t index) const
{
    TextAttributes attributes;
    for (const Run& run : runs)
        if (index >= run.start && index < run.start + run.length)
            attributes = attributes.mergedWith(run.attributes);
    return attributes;
}

// --- TextLayout ---

namespace {

// The characters [from, to) of a text with the runs over them.
AttributedString slice(const AttributedString& text, std::size_t from, std::size_t to)
{
    std::size_t byte = 0, character = 0, fromByte = text.text.size(), toByte = text.text.size();
    for (; byte <= text.text.size(); ++byte) {
        if (byte < text.text.size() && (static_cast<unsigned char>(text.text[byte]) & 0xc0) == 0x80)
            continue;
        if (character == from)
            fromByte = byte;
        if (character == to) {
            toByte = byte;
            break;
        }
        ++character;
    }
    AttributedString out{text.text.substr(fromByte, toByte - fromByte), {}};
    for (const auto& run : text.runs) {
        const std::size_t start = std::max(run.start, from), end = std::min(run.start + run.length, to);
        if (start < end)
            out.runs.push_back({start - from, end - start, run.attributes});
    }
    return out;
}

bool endsParagraph(char32_t c)
{
    return c == '\n' || c == '\r' || c == 0x2029 || c == 0x2028;
}

// Fills lines of the width with the advances of the characters [from, to)
// laid out on one line, in text order or backwards from the end, white
// space counted as nothing (a wrap leaves it at a line's end); answers
// where the text reaches more than `lines` lines, or none.
std::optional<std::size_t> fillLines(const AttributedString& text, std::size_t from, std::size_t to,
                                     const TextLayout::Options& options, std::size_t lines, bool backwards)
{
    const AttributedString part = slice(text, from, to);
    TextLayout::Options oneLine;
    oneLine.font = options.font;
    oneLine.width = -1;
    oneLine.numberOfLines = 0;
    oneLine.lineBreak = LineBreakMode::WordWrap;
    std::vector<double> advance(to - from, 0);
    for (const auto& cluster : TextLayout::make(part, oneLine)->clusters())
        if (cluster.start < advance.size())
            advance[cluster.start] += cluster.width;
    std::vector<char32_t> characters;
    characters.reserve(to - from);
    for (const char* p = part.text.c_str(); *p; p = g_utf8_next_char(p))
        characters.push_back(g_utf8_get_char(p));
    characters.resize(to - from, ' ');
    std::size_t line = 1;
    double x = 0;
    for (std::size_t k = 0; k < advance.size(); ++k) {
        const std::size_t i = backwards ? advance.size() - 1 - k : k;
        const char32_t c = characters[i];
        bool newLine = false;
        if (endsParagraph(c)) {
            newLine = !(c == '\r' && !backwards && i + 1 < characters.size() && characters[i + 1] == '\n')
                      && !(c == '\n' && backwards && i > 0 && characters[i - 1] == '\r');
            x = 0;
        } else if (!g_unichar_isspace(c) && advance[i] > 0) {
            newLine = x > 0 && x + advance[i] > options.width;
            x = newLine ? advance[i] : x + advance[i];
        }
        if (newLine && ++line > lines)
            return backwards ? from + i + 1 : from + i;
    }
    return std::nullopt;
}

// Where the text a layout may show ends: a layout of limited lines in a
// limited width shows no more than fills two lines more than it shows,
// character after character (lines broken between words hold fewer), so
// the rest is never laid out. Measured over a stretch of the text that
// grows until it holds that many lines.
std::size_t shownEnd(const AttributedString& text, std::size_t count, const TextLayout::Options& options,
                     std::size_t lines)
{
    for (std::size_t stretch = lines * 64 + 256;; stretch *= 4) {
        if (stretch >= count)
            return count;
        if (auto end = fillLines(text, 0, stretch, options, lines, false))
            return *end;
    }
}

// Where the paragraph that ends after `from` ends.
std::size_t paragraphEndAfter(const AttributedString& text, std::size_t from, std::size_t count)
{
    std::size_t character = 0;
    for (const char* p = text.text.c_str(); *p; p = g_utf8_next_char(p), ++character)
        if (character >= from && endsParagraph(g_utf8_get_char(p)))
            return character;
    return count;
}

// The text a layout of limited lines in a limited width may show; null
// where that is all of it.
std::optional<AttributedString> shownText(const AttributedString& text, const TextLayout::Options& options)
{
    const bool limitedWidth = options.width > 0 && options.width < kUnlimited;
    if (!limitedWidth || text.text.size() < text_support::bytesForWordLayout())
        return std::nullopt;
    std::size_t lines = options.numberOfLines > 0 ? std::size_t(options.numberOfLines) : SIZE_MAX;
    if (options.height >= 0 && options.height < kUnlimited) {
        // No line is lower than about its font's size.
        double smallest = options.font.size;
        for (const auto& run : text.runs)
            if (run.attributes.font)
                smallest = std::min(smallest, run.attributes.font->size);
        if (smallest >= 1)
            lines = std::min(lines, std::size_t(options.height / (smallest * 0.8)) + 1);
    }
    if (lines > 10000)
        return std::nullopt;
    lines += 2;
    const std::size_t count = text.length();
    const std::size_t end = shownEnd(text, count, options, lines);
    if (end >= count)
        return std::nullopt;
    AttributedString shown = slice(text, 0, end);
    if (options.lineBreak == LineBreakMode::TruncateHead || options.lineBreak == LineBreakMode::TruncateMiddle) {
        // The last line shown ends with the end of its paragraph.
        const std::size_t paragraphEnd = paragraphEndAfter(text, end, count);
        std::size_t from = end;   // all the rest of it, where that fills no more than two lines
        for (std::size_t stretch = 256;; stretch *= 4) {
            const std::size_t start = paragraphEnd - std::min(stretch, paragraphEnd - end);
            if (auto found = fillLines(text, start, paragraphEnd, options, 2, true)) {
                from = std::max(*found, end);
                break;
            }
            if (start == end)
                break;
        }
        AttributedString tail = slice(text, from, paragraphEnd);
        const std::size_t offset = end;
        for (auto run : tail.runs) {
            run.start += offset;
            shown.runs.push_back(run);
        }
        shown.text += tail.text;
    }
    return shown;
}

} // namespace

void TextLayout::setPartsFrom(std::size_t paragraphs)
{
    gParagraphsForParts = paragraphs;
}

std::shared_ptr<TextLayout> TextLayout::make(const AttributedString& text, const Options& options)
{
    // A layout of a few lines lays out no more text than it can show.
    const std::optional<AttributedString> shown = shownText(text, options);
    const AttributedString& laid = shown ? *shown : text;
    if (auto words = text_support::makeWordLayout(laid, options))
        return words;
    if (auto stacked = StackedTextLayout::make(laid, options))
        return stacked;
    return std::make_shared<PangoTextLayout>(laid, options);
}

std::shared_ptr<TextLayout> TextLayout::make(const std::string& text, const Options& options)
{
    return make(AttributedString{text, {}}, options);
}

Size measureText(const std::string& text, const Font& font, Size constraint, LineBreakMode lineBreak, int numberOfLines)
{
    TextLayout::Options options;
    options.font = font;
    options.width = constraint.width > 0 ? constraint.width : -1;
    options.height = constraint.height > 0 ? constraint.height : -1;
    options.numberOfLines = numberOfLines;
    options.lineBreak = lineBreak;
    Size size = TextLayout::make(text, options)->size();
    return {std::ceil(size.width - 1e-6), std::ceil(size.height - 1e-6)};
}

namespace cairo_support {

void drawText(cairo_t* cr, const TextLayout& layout, Point origin)
{
    if (const auto* ours = dynamic_cast<const PangoTextLayout*>(&layout))
        ours->draw(cr, origin);
    else if (const auto* stacked = dynamic_cast<const StackedTextLayout*>(&layout))
        stacked->draw(cr, origin);
    else
        text_support::drawWordLayout(cr, layout, origin);
}

// The system's font configuration, loaded as fontconfig's own start-up
// would load it (the configuration file the environment names or the
// system's, with every file it includes, then the fonts from their caches)
// but without also reading the descriptions of every configuration snippet
// the system could enable, which fontconfig's start-up parses only for its
// listing tool and which cost nearly as much as the configuration itself.
// Made the current configuration before pango first asks for it; when
// anything is amiss, fontconfig's own start-up stays in charge.
void loadFontConfiguration()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FcConfig* config = FcConfigCreate();
        if (!config)
            return;
        bool usable = FcConfigParseAndLoad(config, nullptr, FcTrue) == FcTrue;
        if (usable) {
            FcStrList* caches = FcConfigGetCacheDirs(config);
            usable = caches && FcStrListNext(caches) != nullptr;
            if (caches)
                FcStrListDone(caches);
        }
        if (usable)
            usable = FcConfigBuildFonts(config) == FcTrue;
        if (usable)
            usable = FcConfigSetCurrent(config) == FcTrue;
        FcConfigDestroy(config);   // the current configuration keeps its own reference
        if (!usable)
            DIAG("Fonts: the font configuration is left to fontconfig's own start-up");
    });
}

PangoContext* pangoContext()
{
    struct Holder {
        Holder()
        {
            loadFontConfiguration();
            // The default font map is the thread's own. It measures at the
            // context's resolution too: pango works out a font's line metrics
            // in a context of the font map's own, and at any other
            // resolution that loads every font a second time (another
            // fontconfig sort, on threads of its own, for each face and size).
            PangoFontMap* fontMap = pango_cairo_font_map_get_default();
            pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72);
            context = pango_font_map_create_context(fontMap);
            pango_cairo_context_set_resolution(context, 72);
            cairo_font_options_t* fontOptions = cairo_font_options_create();
            cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(context, fontOptions);
            cairo_font_options_destroy(fontOptions);
            pango_context_set_round_glyph_positions(context, FALSE);
            pango_cairo_context_set_shape_renderer(context, renderIconShape, nullptr, nullptr);
        }
        ~Holder() { g_object_unref(context); }
        PangoContext* context = nullptr;
    };
    thread_local Holder holder;
    return holder.context;
}

} // namespace cairo_support

} // namespace ui
