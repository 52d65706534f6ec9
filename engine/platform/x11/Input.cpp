/*
 * Translates raw X11 input values into the toolkit's terms: keysyms into key codes or characters,
 * state bits into modifiers, and button numbers into wheel steps or mouse buttons. The functions
 * depend on their arguments alone and need no display. ClickCounter is the exception: it remembers
 * the last press, so presses must reach it in the order they happened.
 */
#include "engine/platform/x11/Input.h"

#include <X11/keysym.h>

#include <cstdlib>

namespace corvid {

int mapKeyCode(KeySym keysym, unsigned int state)
{
    const bool command = (state & ControlMask) != 0;
    const bool shift = (state & ShiftMask) != 0;
    switch (keysym) {
    // Both cases are listed because Shift and Caps Lock change the keysym. Without Control a
    // letter is no command and gives NoKey.
    case XK_a: case XK_A: return command ? KeyCodes::SelectAll : KeyCodes::NoKey;
    case XK_z: case XK_Z: return command ? (shift ? KeyCodes::Redo : KeyCodes::Undo) : KeyCodes::NoKey;
    case XK_y: case XK_Y: return command ? KeyCodes::Redo : KeyCodes::NoKey;
    case XK_x: case XK_X: return command ? KeyCodes::Cut : KeyCodes::NoKey;
    case XK_c: case XK_C: return command ? KeyCodes::Copy : KeyCodes::NoKey;
    case XK_v: case XK_V: return command ? KeyCodes::Paste : KeyCodes::NoKey;
    case XK_Return: case XK_KP_Enter: return KeyCodes::Return;
    // Shift+Tab usually arrives as ISO_Left_Tab, so it must map to Tab as well.
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return KeyCodes::Tab;
    case XK_space: case XK_KP_Space: return KeyCodes::Space;
    case XK_BackSpace: return KeyCodes::Backspace;
    case XK_Escape: return KeyCodes::Escape;
    case XK_Home: case XK_KP_Home: return KeyCodes::Home;
    case XK_Delete: case XK_KP_Delete: return KeyCodes::Delete;
    case XK_End: case XK_KP_End: return KeyCodes::End;
    case XK_Left: case XK_KP_Left: return KeyCodes::Left;
    case XK_Right: case XK_KP_Right: return KeyCodes::Right;
    case XK_Down: case XK_KP_Down: return KeyCodes::Down;
    case XK_Up: case XK_KP_Up: return KeyCodes::Up;
    default: return KeyCodes::NoKey;
    }
}

bool isModifierHeld(int modifier, unsigned int state)
{
    switch (modifier) {
    case Modifiers::Shift: return (state & ShiftMask) != 0;
    case Modifiers::Command: return (state & ControlMask) != 0;
    case Modifiers::Option: return (state & Mod1Mask) != 0;
    default: return false;
    }
}

std::wstring filterTypedText(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        const auto u = static_cast<char32_t>(c);
        // Tab and newline are dropped too: "a\tb" becomes "ab". The cast to char32_t turns a
        // negative wchar_t into a huge value, which the upper bound rejects along with surrogates.
        if (u == 0 || u == 0xfeff || (u >= 0xe000 && u <= 0xf8ff) || u < 0x20 || (u >= 0x7f && u < 0xa0) ||
            u > 0x10ffff || (u >= 0xd800 && u <= 0xdfff))
            continue;
        out.push_back(c);
    }
    return out;
}

char32_t keysymToCodePoint(KeySym keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return char32_t(keysym); // Latin-1 keysyms are their code points
    // The low 24 bits hold the code point: 0x010020ac gives U+20AC.
    if ((keysym & 0xff000000) == 0x01000000)
        return char32_t(keysym & 0x00ffffff); // Unicode keysyms
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return char32_t('0' + (keysym - XK_KP_0));
    switch (keysym) {
    case XK_KP_Decimal: return U'.';
    case XK_KP_Add: return U'+';
    case XK_KP_Subtract: return U'-';
    case XK_KP_Multiply: return U'*';
    case XK_KP_Divide: return U'/';
    case XK_KP_Equal: return U'=';
    case XK_KP_Space: return U' ';
    case XK_EuroSign: return U'\u20ac';
    default: return 0;
    }
}

int ClickCounter::press(unsigned int button, Time time, int x, int y)
{
    // Time is unsigned, so time >= time_ must come before the subtraction, or an earlier timestamp
    // would wrap to a huge gap. The count_ test keeps the zeroed fields of a new or reset counter
    // from matching.
    const bool continues = count_ > 0 && button == button_ && time >= time_ && time - time_ <= interval &&
                           std::abs(x - x_) <= distance && std::abs(y - y_) <= distance;
    // Each press is compared with the one before it, not with the first: presses at 1000, 1300 and
    // 1700 ms count 1, 2, 3, and one at 2101 starts again at 1.
    count_ = continues ? count_ + 1 : 1;
    button_ = button;
    time_ = time;
    x_ = x;
    y_ = y;
    return count_;
}

bool wheelDelta(unsigned int button, float& dx, float& dy)
{
    // Positive deltas scroll up and left, one per notch.
    dx = dy = 0;
    switch (button) {
    case 4: dy = 1; return true;
    case 5: dy = -1; return true;
    case 6: dx = 1; return true;
    case 7: dx = -1; return true;
    default: return false;
    }
}

// Wheel buttons 4 to 7 give -1 here; wheelDelta handles them.
int mouseButtonOf(unsigned int button)
{
    switch (button) {
    case 1: return 0;
    case 3: return 1;
    case 8: return 3;
    case 9: return 4;
    default: return -1;
    }
}

} // namespace corvid
