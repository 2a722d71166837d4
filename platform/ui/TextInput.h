#pragma once

#include <string>

namespace ui {

// What takes typing while it is the first responder (text fields and text
// views). The host's physical keyboard, the simulated keyboard's keys and the
// driver type through it: find the window's first responder and, when it is
// a TextInput, hand it the keys.
class TextInput {
public:
    virtual ~TextInput() = default;
    // Inserts at the caret, as typed (the delegate may refuse a change).
    virtual void insertText(const std::string& text) = 0;
    // Removes the character before the caret (a whole character: an accent
    // with its letter, an emoji with its modifiers).
    virtual void deleteBackward() = 0;
    // The Return key: a field asks its delegate and may end editing; a text
    // view inserts a new line.
    virtual void pressReturn() = 0;
    virtual bool hasText() const = 0;
};

} // namespace ui
