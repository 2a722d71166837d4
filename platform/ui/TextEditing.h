#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// A range of text in characters (code points), as delegates see it.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
    std::size_t end() const { return location + length; }
};

// Editing of UTF-8 text by character (code point) positions. Byte offsets
// appear only inside; a malformed byte counts as one character so that no
// input can make these loop or cut a sequence in half.
class TextEditing {
public:
    // Number of characters.
    static std::size_t length(std::string_view text);
    // Byte offset of a character position (clamped to the end).
    static std::size_t byteOffset(std::string_view text, std::size_t position);
    // The characters in the range (clamped to the text).
    static std::string substring(std::string_view text, TextRange range);
    // The text with the range (clamped) replaced.
    static std::string replace(std::string_view text, TextRange range, std::string_view replacement);
    // The range a backspace at `position` removes: the whole character before
    // it, with what is drawn together with it (combining accents, variation
    // selectors, skin tones, joined emoji, flag pairs). Empty at position 0.
    static TextRange characterRangeBefore(std::string_view text, std::size_t position);
    // The same text with each character replaced by `mask` (secure entry).
    static std::string masked(std::string_view text, std::string_view mask = "\u2022");
    // The code point at a byte offset and the number of bytes it takes
    // (malformed: the byte itself and 1).
    static char32_t decode(std::string_view text, std::size_t offset, std::size_t* bytes = nullptr);
};

} // namespace ui
