#pragma once

#include "engine/platform/x11/KeyCodes.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace corvid {

// The toolkit's key code for a key (its keysym as the layout gives it) and the
// modifier state of the event. Only Control (Command) and Shift are looked at.
int mapKeyCode(KeySym keysym, unsigned int state);

// Whether each of the three reported modifiers is held in an X modifier state.
bool isModifierHeld(int modifier, unsigned int state);

// The text a key press types, one code point per element, with what the toolkit must
// not receive as text already left out: U+0000, U+FEFF, the private-use range
// U+E000..U+F8FF and control characters.
std::wstring filterTypedText(const std::wstring& text);

// The character a keysym stands for, or 0 (function and modifier keys, legacy
// keysyms outside Latin-1). Used when no input method is available.
char32_t keysymToCodePoint(KeySym keysym);

// X reports no click counts: presses of the same button close in time and place count
// up (2 = double click), others start again at 1.
class ClickCounter {
public:
    static constexpr Time interval = 400;  // ms, the usual desktop default
    static constexpr int distance = 4;     // pixels either way

    int press(unsigned int button, Time time, int x, int y);
    void reset() { count_ = 0; }

private:
    unsigned int button_ = 0;
    Time time_ = 0;
    int x_ = 0, y_ = 0;
    int count_ = 0;
};

// A wheel button (4 up, 5 down, 6 left, 7 right) as line deltas; false for others.
bool wheelDelta(unsigned int button, float& dx, float& dy);

// The toolkit's mouse button for an X button: 1 (left) is 0, 3 (right) is 1, the side
// buttons 8 (back) and 9 (forward) are 3 and 4; -1 for the others, which are not passed on.
int mouseButtonOf(unsigned int button);

} // namespace corvid
