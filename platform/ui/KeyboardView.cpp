/*
 * Builds and draws a grid of on-screen keys and turns taps on them into edits of the shared
 * keyboard's current text input. buildKeys works out every key frame from the view's width and the
 * letter/number layer flag. It runs again on init, on each layout pass, when the width changes and
 * when the layer switches. A touch marks the key under it as pressed for drawing, and the tap
 * counts only if the touch ends on that same key. pressKey then toggles shift or the layer, or
 * sends text, delete or return to the input; shift lasts for one character and draw shows labels
 * in capitals while it is on.
 */
#include "platform/ui/KeyboardView.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"

#include <cctype>

namespace ui {

namespace {

// Key geometry in points: rows are kRowHeight tall and kRowGap apart, starting kTopPadding below
// the top; keys in a row are kKeyGap apart, inside kSideMargin on each side.
constexpr double kTopPadding = 10;
constexpr double kRowHeight = 42;
constexpr double kRowGap = 12;
constexpr double kKeyGap = 6;
constexpr double kSideMargin = 3;

const Color kBackground = Color::rgb255(209, 212, 217);
const Color kKeyFace = Color::white();
const Color kSpecialKeyFace = Color::rgb255(171, 178, 188);
const Color kKeyShadow = Color::rgb255(136, 138, 142);

// Splits a row string into one string per character, using TextEditing::decode to get each
// character's byte length so that multi-byte characters stay whole.
std::vector<std::string> characters(std::string_view row)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < row.size();) {
        std::size_t n;
        TextEditing::decode(row, i, &n);
        out.emplace_back(row.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

void KeyboardView::initWithFrame(const Rect& frame)
{
    View::initWithFrame(frame);
    setBackgroundColor(kBackground);
    setOpaque(true);
    buildKeys();
}

void KeyboardView::setFrame(const Rect& frame)
{
    bool resized = frame.width != bounds().width;
    View::setFrame(frame);
    if (resized)
        buildKeys();
}

void KeyboardView::layoutSubviews() { buildKeys(); }

void KeyboardView::buildKeys()
{
    keys_.clear();
    double width = bounds().width;
    // Ten keys and nine gaps fill the width between the margins; for a width of 320, (320 - 6 -
    // 54) / 10 = 26 points per key.
    double keyWidth = (width - 2 * kSideMargin - 9 * kKeyGap) / 10;
    // Row tops step by row height plus gap, so row 3 starts at 10 + 3 * 54 = 172.
    auto rowY = [](int row) { return kTopPadding + row * (kRowHeight + kRowGap); };
    auto characterRow = [&](int row, std::string_view text, double left) {
        double x = left;
        for (const std::string& c : characters(text)) {
            keys_.push_back({KeyKind::Character, c, {x, rowY(row), keyWidth, kRowHeight}});
            x += keyWidth + kKeyGap;
        }
    };
    double wideKey = keyWidth * 1.5;
    if (numbers_) {
        characterRow(0, "1234567890", kSideMargin);
        characterRow(1, "-/:;()$&@\"", kSideMargin);
        // Five keys centred in the width: at 320 wide with 26-point keys, the row starts at (320 -
        // (130 + 24)) / 2 = 83.
        characterRow(2, ".,?!'", (width - (5 * keyWidth + 4 * kKeyGap)) / 2);
    } else {
        characterRow(0, "qwertyuiop", kSideMargin);
        // The nine-letter row is moved in by half a key plus half a gap, so its keys sit between
        // the keys of the row above.
        characterRow(1, "asdfghjkl", kSideMargin + (keyWidth + kKeyGap) / 2);
        // Centring the seven letters leaves room on either side for the 1.5-key-wide shift and
        // delete keys on the same row; at 320 wide the letters start at 51, and shift ends at 3 +
        // 39 = 42.
        characterRow(2, "zxcvbnm", (width - (7 * keyWidth + 6 * kKeyGap)) / 2);
        keys_.push_back({KeyKind::Shift, "\u21E7", {kSideMargin, rowY(2), wideKey, kRowHeight}});
    }
    // Delete exists on both layers, right-aligned on row 2.
    keys_.push_back({KeyKind::Delete, "\u232B", {width - kSideMargin - wideKey, rowY(2), wideKey, kRowHeight}});
    // The layer and return keys each span two keys and one gap, and space takes what is left
    // between them: 320 - 2 * (3 + 58 + 6) = 186 points at 320 wide.
    double bottomKey = keyWidth * 2 + kKeyGap;
    keys_.push_back({KeyKind::Layer, numbers_ ? "ABC" : "123", {kSideMargin, rowY(3), bottomKey, kRowHeight}});
    keys_.push_back({KeyKind::Space, "space",
                     {kSideMargin + bottomKey + kKeyGap, rowY(3), width - 2 * (kSideMargin + bottomKey + kKeyGap),
                      kRowHeight}});
    keys_.push_back({KeyKind::Return, "return", {width - kSideMargin - bottomKey, rowY(3), bottomKey, kRowHeight}});
}

const KeyboardView::Key* KeyboardView::keyAt(Point point) const
{
    // Gaps belong to the nearest key of the row, as on the phone.
    const Key* best = nullptr;
    // Only keys whose row band holds the point are candidates, the band widened by half the row
    // gap above and below; the first key with the smallest horizontal distance wins.
    double bestDistance = 1e9;
    for (const Key& key : keys_) {
        if (point.y < key.frame.y - kRowGap / 2 || point.y >= key.frame.maxY() + kRowGap / 2)
            continue;
        // Horizontal distance from the point to the key's frame, which is 0 when the point is
        // inside the frame.
        double dx = point.x < key.frame.x ? key.frame.x - point.x : point.x >= key.frame.maxX() ? point.x - key.frame.maxX() : 0;
        if (dx < bestDistance) {
            bestDistance = dx;
            best = &key;
        }
    }
    // A point farther than one key gap from every key in its row, or outside every row band, hits
    // nothing.
    return bestDistance <= kKeyGap ? best : nullptr;
}

void KeyboardView::pressKey(const Key& key)
{
    // The shared keyboard's input is typed into only when it is a TextInput; with any other input,
    // the shift and layer keys still work but no text changes.
    auto target = Keyboard::shared().input();
    auto* input = dynamic_cast<TextInput*>(target.get());
    switch (key.kind) {
    case KeyKind::Shift:
        shifted_ = !shifted_;
        return;
    case KeyKind::Layer:
        numbers_ = !numbers_;
        // The layer switch replaces every key, so any reference into keys_ taken before this call
        // no longer points at a live key.
        buildKeys();
        return;
    case KeyKind::Character: {
        std::string text = key.label;
        // Only single-byte labels are upper-cased, and shift is cleared after any character key,
        // so it applies to one character.
        if (shifted_ && text.size() == 1)
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        shifted_ = false;
        if (input)
            input->insertText(text);
        return;
    }
    case KeyKind::Space:
        if (input)
            input->insertText(" ");
        return;
    case KeyKind::Delete:
        if (input)
            input->deleteBackward();
        return;
    case KeyKind::Return:
        if (input)
            input->pressReturn();
        return;
    }
}

void KeyboardView::draw(Canvas& canvas, const Rect&)
{
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[i];
        // Special keys use the darker face; a pressed key, or the shift key while shift is on,
        // swaps to the other face.
        bool special = key.kind != KeyKind::Character && key.kind != KeyKind::Space;
        Color face = special ? kSpecialKeyFace : kKeyFace;
        if (static_cast<int>(i) == pressed_ || (key.kind == KeyKind::Shift && shifted_))
            face = special ? kKeyFace : kSpecialKeyFace;
        // A shadow is drawn one point below the key first, then the face is drawn on top of it.
        canvas.fillRoundedRect(key.frame.offsetBy(0, 1), 5, kKeyShadow);
        canvas.fillRoundedRect(key.frame, 5, face);
        TextLayout::Options options;
        options.font = Font{"HelveticaNeue-Light", key.kind == KeyKind::Character ? 22.0 : 15.0};
        std::string label = key.label;
        if (key.kind == KeyKind::Character && shifted_ && label.size() == 1)
            label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
        auto layout = TextLayout::make(label, options);
        Size size = layout->size();
        // The label's laid-out size is used to centre it in the key's frame.
        canvas.drawText(*layout, {key.frame.midX() - size.width / 2, key.frame.midY() - size.height / 2});
    }
}

void KeyboardView::touchesBegan(const std::vector<Touch>& touches)
{
    // The press starts out cleared, so a touch that lands off every key leaves nothing
    // highlighted.
    pressed_ = -1;
    if (touches.empty())
        return;
    if (const Key* key = keyAt(touches.front().locationInView(this)))
        pressed_ = static_cast<int>(key - keys_.data());
}

void KeyboardView::touchesEnded(const std::vector<Touch>& touches)
{
    // Only a touch that ends on the key where it began counts as a tap.
    int pressed = pressed_;
    pressed_ = -1;
    if (touches.empty() || pressed < 0)
        return;
    const Key* key = keyAt(touches.front().locationInView(this));
    if (key && key - keys_.data() == pressed) {
        Key copy = *key;   // a layer switch rebuilds the keys
        pressKey(copy);
    }
}

// A cancelled touch only clears the highlight; no key is pressed.
void KeyboardView::touchesCancelled(const std::vector<Touch>&) { pressed_ = -1; }

} // namespace ui
