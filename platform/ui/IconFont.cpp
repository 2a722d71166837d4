/*
 * Reads an icon glyph table from JSON into an IconFont. `parse` scales the metrics and every
 * shape's coordinates from the file's `unitsPerEm` to the 1000-unit em, and keys each glyph by the
 * first code point of its name. A shape is path data run through PathParser, a whole circle, or a
 * rectangle built from lines and corner curves. `shared` keeps looking for the bundle resource
 * under a mutex until it is found, then reads it once. `glyph`, `advance` and `characters` then
 * read the glyph map, falling back to the default advance for characters the font lacks.
 */
#include "platform/ui/IconFont.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {

// The first code point of UTF-8 text (0 for empty or malformed text).
char32_t firstCodePoint(const std::string& text)
{
    if (text.empty())
        return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return lead;
    // The lead byte gives the number of continuation bytes: 0xc0–0xdf one, 0xe0–0xef two, 0xf0 and
    // above three. A stray continuation byte (0x80–0xbf) gives -1 and so 0.
    int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;
    if (extra < 0 || text.size() < std::size_t(extra) + 1)
        return 0;
    // The mask keeps the lead's payload bits. For "é" (c3 a9): 0xc3 & 0x1f = 3, then (3 << 6) |
    // 0x29 = 0xe9. Bytes after the first code point are ignored.
    char32_t cp = lead & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i) & 0x3f);
    }
    return cp;
}

// Walks the data left to right, keeping the current point and the start of the subpath for Z. A
// command stays in force, so further numbers repeat it. `s_` is a reference, so the text must
// outlive the parser.
class PathParser {
public:
    explicit PathParser(const std::string& text) : s_(text) {}

    std::optional<std::vector<IconFont::PathOp>> run()
    {
        using Kind = IconFont::PathOp::Kind;
        char command = 0;
        while (skipSeparators(), pos_ < s_.size()) {
            if (std::isalpha(static_cast<unsigned char>(s_[pos_])))
                command = s_[pos_++];
            else if (command == 0 || command == 'Z' || command == 'z')
                return std::nullopt;   // numbers with no command before them
            bool relative = std::islower(static_cast<unsigned char>(command));
            // Relative commands add to the point where the command starts: at (10, 20), "l 5 5"
            // ends at (15, 25).
            double ox = relative ? x_ : 0, oy = relative ? y_ : 0;
            switch (std::toupper(static_cast<unsigned char>(command))) {
            case 'M': {
                double x, y;
                if (!number(x) || !number(y))
                    return std::nullopt;
                moveTo(ox + x, oy + y);
                // Further pairs after a move are lines.
                command = relative ? 'l' : 'L';
                break;
            }
            case 'L': {
                double x, y;
                if (!number(x) || !number(y))
                    return std::nullopt;
                lineTo(ox + x, oy + y);
                break;
            }
            case 'H': {
                double x;
                if (!number(x))
                    return std::nullopt;
                // H moves only x and keeps the current y; V below does the same for y.
                lineTo(ox + x, y_);
                break;
            }
            case 'V': {
                double y;
                if (!number(y))
                    return std::nullopt;
                lineTo(x_, oy + y);
                break;
            }
            case 'C': {
                double v[6];
                for (double& d : v)
                    if (!number(d))
                        return std::nullopt;
                // All three points of a relative curve are offsets from the same starting point,
                // not from each other.
                ops_.push_back({Kind::Curve, ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]});
                x_ = ox + v[4];
                y_ = oy + v[5];
                break;
            }
            case 'Q': {
                double v[4];
                for (double& d : v)
                    if (!number(d))
                        return std::nullopt;
                // The quadratic as the cubic that traces it.
                double qx = ox + v[0], qy = oy + v[1], ex = ox + v[2], ey = oy + v[3];
                // From (0,0) with control (30,30) to (60,0), the cubic's controls are (20,20) and
                // (40,20).
                ops_.push_back({Kind::Curve, x_ + 2.0 / 3 * (qx - x_), y_ + 2.0 / 3 * (qy - y_),
                                ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), ex, ey});
                x_ = ex;
                y_ = ey;
                break;
            }
            case 'Z':
                ops_.push_back({Kind::Close});
                // Z takes the current point back to the last move, so a following relative command
                // starts there.
                x_ = startX_;
                y_ = startY_;
                break;
            default:
                // Letters other than those handled above (such as A, S or T) make the whole path
                // fail.
                return std::nullopt;
            }
        }
        // Empty data, or data with only separators, gives an empty list rather than nothing.
        return ops_;
    }

private:
    void moveTo(double x, double y)
    {
        ops_.push_back({IconFont::PathOp::Kind::Move, x, y});
        x_ = startX_ = x;
        y_ = startY_ = y;
    }
    void lineTo(double x, double y)
    {
        // Only the very first op can turn a line into a move: "L 5 5" alone starts a subpath at
        // (5,5).
        if (ops_.empty())
            return moveTo(x, y);
        ops_.push_back({IconFont::PathOp::Kind::Line, x, y});
        x_ = x;
        y_ = y;
    }
    void skipSeparators()
    {
        while (pos_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == ','))
            ++pos_;
    }
    bool number(double& out)
    {
        skipSeparators();
        if (pos_ >= s_.size())
            return false;
        const char* begin = s_.c_str() + pos_;
        char* end = nullptr;
        // strtod stops where a number ends, so "10-5" reads as 10 and then -5 with no separator
        // between them.
        out = std::strtod(begin, &end);
        if (end == begin)
            return false;
        pos_ += static_cast<std::size_t>(end - begin);
        return true;
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    double x_ = 0, y_ = 0, startX_ = 0, startY_ = 0;
    std::vector<IconFont::PathOp> ops_;
};

std::optional<IconFont::Shape> parseShape(const foundation::Value& value)
{
    using Kind = IconFont::PathOp::Kind;
    IconFont::Shape shape;
    // A negative stroke width is clamped to 0, which means the shape is filled.
    if (const auto* width = value.find("stroke"))
        shape.strokeWidth = std::max(0.0, width->doubleValue());
    // Needs at least `count` entries but keeps them all, so a rect's fifth entry reaches the
    // radius below.
    auto numbers = [](const foundation::Value* v, std::size_t count) -> std::optional<std::vector<double>> {
        if (!v || !v->array() || v->array()->size() < count)
            return std::nullopt;
        std::vector<double> out;
        for (const auto& n : *v->array())
            out.push_back(n.doubleValue());
        return out;
    };
    // Path data comes before circle and rect. A path that fails to parse fails the shape rather
    // than falling through to them.
    if (const auto* path = value.find("path")) {
        auto ops = IconFont::parsePath(path->stringValue());
        if (!ops)
            return std::nullopt;
        shape.ops = std::move(*ops);
    } else if (auto c = numbers(value.find("circle"), 3)) {
        // The radius goes in x1, as PathOp's Arc layout expects.
        shape.ops.push_back({Kind::Arc, (*c)[0], (*c)[1], (*c)[2]});
    } else if (auto r = numbers(value.find("rect"), 4)) {
        // x, y, width, height and an optional corner radius, as a path.
        double x = (*r)[0], y = (*r)[1], w = (*r)[2], h = (*r)[3];
        // The radius is capped at half the width and half the height so the corners meet: a rect
        // of 100 by 40 with radius 30 gets 20.
        double rad = r->size() > 4 ? std::min({(*r)[4], w / 2, h / 2}) : 0;
        constexpr double k = 0.5523;   // cubic approximation of a quarter circle
        auto& ops = shape.ops;
        // Traced top edge, right, bottom, left, each corner curve bridging two straight edges.
        ops.push_back({Kind::Move, x + rad, y});
        ops.push_back({Kind::Line, x + w - rad, y});
        if (rad > 0)
            ops.push_back({Kind::Curve, x + w - rad + k * rad, y, x + w, y + rad - k * rad, x + w, y + rad});
        ops.push_back({Kind::Line, x + w, y + h - rad});
        if (rad > 0)
            ops.push_back({Kind::Curve, x + w, y + h - rad + k * rad, x + w - rad + k * rad, y + h, x + w - rad, y + h});
        ops.push_back({Kind::Line, x + rad, y + h});
        if (rad > 0)
            ops.push_back({Kind::Curve, x + rad - k * rad, y + h, x, y + h - rad + k * rad, x, y + h - rad});
        ops.push_back({Kind::Line, x, y + rad});
        if (rad > 0)
            ops.push_back({Kind::Curve, x, y + rad - k * rad, x + rad - k * rad, y, x + rad, y});
        ops.push_back({Kind::Close});
    } else {
        return std::nullopt;
    }
    return shape;
}

} // namespace

std::optional<std::vector<IconFont::PathOp>> IconFont::parsePath(const std::string& data)
{
    return PathParser(data).run();
}

std::optional<IconFont> IconFont::parse(const std::string& json)
{
    auto root = foundation::parseJson(json);
    if (!root || !root->dictionary())
        return std::nullopt;
    IconFont font;
    // A missing unitsPerEm means 1000. With 2048, toEm is about 0.488 and an ascent of 1640
    // becomes about 800.8. A zero or negative value leaves the scale at 1.
    double units = root->find("unitsPerEm") ? root->find("unitsPerEm")->doubleValue(kUnitsPerEm) : kUnitsPerEm;
    double toEm = units > 0 ? kUnitsPerEm / units : 1;
    // Absent metrics keep the class defaults of 800, 200 and 1000, already in em units.
    if (const auto* v = root->find("ascent"))
        font.ascent_ = v->doubleValue() * toEm;
    if (const auto* v = root->find("descent"))
        font.descent_ = v->doubleValue() * toEm;
    if (const auto* v = root->find("defaultAdvance"))
        font.defaultAdvance_ = v->doubleValue() * toEm;
    const auto* glyphs = root->find("glyphs");
    if (!glyphs || !glyphs->dictionary())
        return std::nullopt;
    for (const auto& [key, value] : *glyphs->dictionary()) {
        char32_t character = firstCodePoint(key);
        // Names that are empty or not valid UTF-8 are skipped. Two names with the same first code
        // point leave only one glyph.
        if (character == 0)
            continue;
        Glyph glyph;
        // The default advance was scaled above, so metrics must be read before glyphs.
        glyph.advance = font.defaultAdvance_;
        if (const auto* advance = value.find("advance"))
            glyph.advance = advance->doubleValue() * toEm;
        if (const auto* shapes = value.find("shapes"); shapes && shapes->array()) {
            for (const auto& shapeValue : *shapes->array()) {
                auto shape = parseShape(shapeValue);
                // A bad shape is dropped with a diagnostic, and the glyph keeps its other shapes.
                if (!shape) {
                    DIAG("Icon glyph %@ has a shape that does not parse", key);
                    continue;
                }
                // Scale to the 1000-unit em.
                for (auto& op : shape->ops) {
                    // An Arc's radius sits in x1, so scaling every field keeps circles round.
                    op.x0 *= toEm, op.y0 *= toEm, op.x1 *= toEm, op.y1 *= toEm, op.x2 *= toEm, op.y2 *= toEm;
                }
                shape->strokeWidth *= toEm;
                glyph.shapes.push_back(std::move(*shape));
            }
        }
        // A glyph with no usable shapes is still stored, so it draws nothing but uses its own
        // advance.
        font.glyphs_[character] = std::move(glyph);
    }
    return font;
}

IconFont& IconFont::shared()
{
    // Looked for again until a bundle has the glyphs (tests may point the
    // bundle at a folder of their own first).
    static IconFont font;
    static bool loaded = false, reported = false;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (loaded)
        return font;
    if (auto path = foundation::Bundle::main().pathForResource("zelvo-icons", "json")) {
        // Set once the resource is found, even if reading or parsing fails. A broken file is
        // reported once and the font stays empty from then on.
        loaded = true;
        if (auto text = foundation::Files::readFile(*path))
            if (auto parsed = parse(*text)) {
                font = std::move(*parsed);
                return font;
            }
        DIAG("The icon glyphs in %@ do not parse", *path);
    } else if (!reported) {
        // Reports a missing resource only once, while later calls keep looking for it.
        reported = true;
        DIAG("No icon glyphs in the bundle");
    }
    return font;
}

const IconFont::Glyph* IconFont::glyph(char32_t character) const
{
    auto it = glyphs_.find(character);
    return it == glyphs_.end() ? nullptr : &it->second;
}

double IconFont::advance(char32_t character) const
{
    const Glyph* g = glyph(character);
    // A missing character gives the default advance, already in em units.
    return g ? g->advance : defaultAdvance_;
}

std::vector<char32_t> IconFont::characters() const
{
    std::vector<char32_t> out;
    // std::map iterates in key order, so the list comes out in ascending code point order.
    for (const auto& [c, g] : glyphs_)
        out.push_back(c);
    return out;
}

} // namespace ui
