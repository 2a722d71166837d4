/*
 * Converts between code-point positions and byte offsets in UTF-8 strings, and builds substrings,
 * replacements, masked copies and backspace ranges from those positions. Every function walks the
 * text with decode, which always advances by at least one byte. A malformed byte therefore counts
 * as one character, and no loop can stall. characterRangeBefore decodes only up to the requested
 * position, then steps backwards over the code points it collected.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

// Code points drawn as part of the character before them.
bool extendsPrevious(char32_t c)
{
    // Membership is by code-point range only. Grapheme rules outside these ranges are not applied.
    return (c >= 0x0300 && c <= 0x036F)       // combining diacritical marks
           || (c >= 0x1AB0 && c <= 0x1AFF)    // ... extended
           || (c >= 0x1DC0 && c <= 0x1DFF)    // ... supplement
           || (c >= 0x20D0 && c <= 0x20FF)    // ... for symbols (keycap)
           || (c >= 0xFE20 && c <= 0xFE2F)    // half marks
           || (c >= 0xFE00 && c <= 0xFE0F)    // variation selectors
           || (c >= 0xE0100 && c <= 0xE01EF)  // ... supplement
           || (c >= 0x1F3FB && c <= 0x1F3FF)  // skin tones
           || (c >= 0xE0020 && c <= 0xE007F)  // tag sequences
           || c == kZeroWidthJoiner;
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

} // namespace

// Checks the lead byte, then each continuation byte for the 10xxxxxx pattern. The result is
// rejected if it is overlong, above 0x10FFFF, or a surrogate. Any rejection yields the lead byte
// alone with a length of 1. The offset must be below text.size(); no bound is checked for the lead
// byte.
char32_t TextEditing::decode(std::string_view text, std::size_t offset, std::size_t* bytes)
{
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto malformed = [&]() -> char32_t {
        if (bytes)
            *bytes = 1;
        return byteAt(offset);
    };
    unsigned char lead = byteAt(offset);
    std::size_t need;
    char32_t cp;
    char32_t minimum;
    if (lead < 0x80) {
        if (bytes)
            *bytes = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        need = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return malformed();
    }
    // The last continuation byte sits at offset + need, so it must be below size. For example, a
    // 3-byte lead at offset 8 in 10 bytes gives 10 >= 10, which is malformed.
    if (offset + need >= text.size())
        return malformed();
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char b = byteAt(offset + k);
        if ((b & 0xC0) != 0x80)
            return malformed();
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return malformed();
    if (bytes)
        *bytes = need + 1;
    return cp;
}

std::size_t TextEditing::length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        std::size_t n;
        decode(text, i, &n);
        i += n;
    }
    return count;
}

std::size_t TextEditing::byteOffset(std::string_view text, std::size_t position)
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < position && i < text.size(); ++k) {
        std::size_t n;
        decode(text, i, &n);
        i += n;
    }
    return i;
}

std::string TextEditing::substring(std::string_view text, TextRange range)
{
    std::size_t begin = byteOffset(text, range.location);
    // The length is measured from begin, so a range that runs past the end stops at the text's
    // end.
    std::size_t end = begin + byteOffset(text.substr(begin), range.length);
    return std::string(text.substr(begin, end - begin));
}

std::string TextEditing::replace(std::string_view text, TextRange range, std::string_view replacement)
{
    std::size_t begin = byteOffset(text, range.location);
    std::size_t end = begin + byteOffset(text.substr(begin), range.length);
    std::string out;
    out.reserve(text.size() - (end - begin) + replacement.size());
    out.append(text.substr(0, begin));
    out.append(replacement);
    out.append(text.substr(end));
    return out;
}

TextRange TextEditing::characterRangeBefore(std::string_view text, std::size_t position)
{
    std::vector<char32_t> cps;
    // Stops decoding once position code points are collected. A position past the end simply
    // yields the whole text.
    for (std::size_t i = 0; i < text.size() && cps.size() < position;) {
        std::size_t n;
        cps.push_back(decode(text, i, &n));
        i += n;
    }
    if (cps.empty())
        return {0, 0};
    std::size_t end = cps.size();
    std::size_t i = end - 1;
    // CR followed by LF is removed as one unit.
    if (cps[i] == U'\n' && i > 0 && cps[i - 1] == U'\r')
        return {i - 1, 2};
    for (;;) {
        while (i > 0 && extendsPrevious(cps[i]))
            --i;
        // A joiner glues the character before it to this one.
        if (i >= 2 && cps[i - 1] == kZeroWidthJoiner) {
            i -= 2;
            continue;
        }
        break;
    }
    if (isRegionalIndicator(cps[i])) {
        // Flags are pairs counted from the start of the run.
        std::size_t run = 0;
        // Counts the indicators that end at i. For example, two flags are four indicators; at
        // position 4 the run is 4, which is even, so i drops to 2 and the range is {2,2}, one
        // whole flag.
        for (std::size_t k = i + 1; k > 0 && isRegionalIndicator(cps[k - 1]); --k)
            ++run;
        if (run % 2 == 0)
            --i;
    }
    return {i, end - i};
}

std::string TextEditing::masked(std::string_view text, std::string_view mask)
{
    std::string out;
    std::size_t count = length(text);
    // The count is in code points, so a letter with a combining accent shows two masks.
    out.reserve(count * mask.size());
    for (std::size_t k = 0; k < count; ++k)
        out.append(mask);
    return out;
}

} // namespace ui
