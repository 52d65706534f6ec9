#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace corvid {

// Key codes the toolkit understands (navigation and editing keys follow the common
// virtual-key numbering; 255..260 are its clipboard, selection and undo commands).
namespace KeyCodes {
constexpr int NoKey = 0; // any other key
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Return = 13;
constexpr int Escape = 27;
constexpr int Space = 32;
constexpr int End = 35;
constexpr int Home = 36;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
constexpr int Delete = 46;
constexpr int Paste = 255;
constexpr int Cut = 256;
constexpr int Copy = 257;
constexpr int SelectAll = 258;
constexpr int Undo = 259;
constexpr int Redo = 260;
} // namespace KeyCodes

// Modifier numbers: Command is Control here, Option is Alt.
namespace Modifiers {
constexpr int Shift = 0;
constexpr int Command = 1;
constexpr int Option = 2;
} // namespace Modifiers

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

} // namespace corvid
