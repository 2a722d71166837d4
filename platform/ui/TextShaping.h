#pragma once

// Inside the ui library only: what the two text layouts share (pango's own
// line layout, and ours over shaped words).

#include "platform/ui/CairoDrawing.h"
#include "platform/ui/TextLayout.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui::text_support {

// Invalid UTF-8 in the text replaced as the text engine shows it.
void makeValidUtf8(std::string& text);
// A paragraph ends at a line feed, a carriage return (with the line feed
// after it) or a paragraph separator: the length in bytes of the ending at
// a byte of the text, 0 for none.
std::size_t paragraphEnd(const std::string& text, std::size_t byte);

// Byte offsets of each code point of valid UTF-8, plus the end.
std::vector<std::size_t> codePointOffsets(const std::string& text);

// The pango description of one of our fonts (the caller frees it).
PangoFontDescription* describe(const Font& font);

// Each stretch of the text's characters [from, to) with the attributes in
// force over it, in order (the gaps between runs with none); `end` is called
// last, while the attributes handed out are still there.
void forEachPiece(const std::vector<AttributedString::Run>& runs, std::size_t count,
                  const std::function<void(std::size_t, std::size_t, const TextAttributes&)>& piece,
                  const std::function<void()>& end);

// The clusters of a text from each glyph's advance, given by the byte its
// cluster starts at (in any order).
std::vector<TextLayout::Cluster> clustersFromAdvances(std::vector<std::pair<std::size_t, double>> advances,
                                                      const std::vector<std::size_t>& offsets);

// Text of many styled runs or many bytes laid out by our own line breaking
// over shaped words, each distinct word shaped once (a long word in pieces
// of a bounded size); null where the text or the options need pango's own
// layout (short text of few runs, lines cut short with an ellipsis, a
// single clipped line, justified lines, letter spacing, icon glyphs, line
// separators, soft hyphens, right-to-left text).
std::shared_ptr<TextLayout> makeWordLayout(const AttributedString& text, const TextLayout::Options& options);
// The size from which text is laid out by our own line breaking, and from
// which a layout of limited lines lays out only what it can show.
std::size_t bytesForWordLayout();
// Draws a layout made by makeWordLayout; false for any other layout.
bool drawWordLayout(cairo_t* cr, const TextLayout& layout, Point origin);

} // namespace ui::text_support
