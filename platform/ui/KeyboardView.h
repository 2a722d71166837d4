#pragma once

#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace ui {

// The simulated keyboard's face: rows of keys in the phone's grey. A tap on
// a key types into the keyboard's input (letters, digits, space, delete,
// Return; shift for one capital, "123" / "ABC" to switch layers).
class KeyboardView : public View {
public:
    enum class KeyKind { Character, Shift, Delete, Layer, Space, Return };
    struct Key {
        KeyKind kind = KeyKind::Character;
        std::string label;   // what it types (characters) or shows
        Rect frame;
    };

    void initWithFrame(const Rect& frame) override;
    void layoutSubviews() override;
    void setFrame(const Rect& frame) override;

    const std::vector<Key>& keys() const { return keys_; }
    // Acts as a tap on the key.
    void pressKey(const Key& key);
    bool isShifted() const { return shifted_; }
    bool showsNumbers() const { return numbers_; }

    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "KeyboardView"; }

protected:
    KeyboardView() = default;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

private:
    void buildKeys();
    const Key* keyAt(Point point) const;

    std::vector<Key> keys_;
    bool shifted_ = false;
    bool numbers_ = false;
    int pressed_ = -1;
};

} // namespace ui
