/*
 * Tests the translation of X input into toolkit terms: keys, modifiers, typed text, click counts,
 * wheel steps and mouse buttons. The functions take plain numbers and strings, so nothing here
 * opens a display. Most tests walk a table of inputs and expected results, and the click test
 * feeds one counter a sequence in which each press depends on those before it.
 */
#include <gtest/gtest.h>

#include "engine/platform/x11/Input.h"

#include <X11/keysym.h>


namespace corvid {
namespace {

// One table row: a keysym with the modifier mask held at the time, and the toolkit code expected
// for the pair.
struct KeyCase {
    KeySym keysym;
    unsigned int state;
    int expected;
};

TEST(InputTest, MapsKeysToToolkitCodes)
{
    // Letters appear in both cases because Shift can change the keysym itself: Ctrl+Shift+Z must
    // mean Redo whether X reports z or Z. Likewise Shift+Tab may arrive as ISO_Left_Tab and must
    // still give 9.
    const KeyCase cases[] = {
        {XK_a, ControlMask, KeyCodes::SelectAll},
        {XK_z, ControlMask | ShiftMask, KeyCodes::Redo},
        {XK_Z, ControlMask | ShiftMask, KeyCodes::Redo},
        {XK_z, ControlMask, KeyCodes::Undo},
        {XK_y, ControlMask, KeyCodes::Redo},
        {XK_Y, ControlMask | ShiftMask, KeyCodes::Redo},
        {XK_y, 0, KeyCodes::NoKey},
        {XK_x, ControlMask, KeyCodes::Cut},
        {XK_c, ControlMask, KeyCodes::Copy},
        {XK_v, ControlMask, KeyCodes::Paste},
        {XK_z, 0, KeyCodes::NoKey},
        {XK_v, Mod1Mask, KeyCodes::NoKey}, // Option is not Command
        {XK_c, ShiftMask, KeyCodes::NoKey},
        {XK_Return, 0, 13},
        {XK_KP_Enter, 0, 13},
        {XK_Tab, 0, 9},
        {XK_ISO_Left_Tab, ShiftMask, 9},
        {XK_space, 0, 32},
        {XK_BackSpace, 0, 8},
        {XK_Escape, 0, 27},
        {XK_Home, 0, 36},
        {XK_Delete, 0, 46},
        {XK_End, 0, 35},
        {XK_Left, 0, 37},
        {XK_Right, 0, 39},
        {XK_Down, 0, 40},
        {XK_Up, 0, 38},
        {XK_F1, 0, KeyCodes::NoKey},
        {XK_Page_Up, 0, KeyCodes::NoKey},
        {XK_b, ControlMask, KeyCodes::NoKey},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapKeyCode(c.keysym, c.state), c.expected) << "keysym " << std::hex << c.keysym;
}

TEST(InputTest, ReportsShiftControlAndAltAsTheThreeModifiers)
{
    EXPECT_TRUE(isModifierHeld(Modifiers::Shift, ShiftMask));
    EXPECT_TRUE(isModifierHeld(Modifiers::Command, ControlMask));
    EXPECT_TRUE(isModifierHeld(Modifiers::Option, Mod1Mask));
    EXPECT_FALSE(isModifierHeld(Modifiers::Command, Mod4Mask)); // the Super key is not Command
    EXPECT_FALSE(isModifierHeld(Modifiers::Shift, LockMask));
    // A modifier number outside the known three is never held, even with all mask bits set.
    EXPECT_FALSE(isModifierHeld(3, ~0u));
}

TEST(InputTest, TypedTextLeavesOutWhatIsNotText)
{
    EXPECT_EQ(filterTypedText(L"a\u00e9\U0001F600"), L"a\u00e9\U0001F600");
    // The explicit length keeps the embedded zero in the string; a bare literal would end after x.
    EXPECT_EQ(filterTypedText(std::wstring(L"x\0y", 3)), L"xy");
    EXPECT_EQ(filterTypedText(L"\ufeffz"), L"z");
    // Private use characters are dropped, since some systems use them to encode function keys.
    EXPECT_EQ(filterTypedText(L"\ue000\uf700\uf8ff"), L"");
    EXPECT_EQ(filterTypedText(L"\x1a\r\t\x7f"), L""); // control characters of Ctrl combinations
    EXPECT_EQ(filterTypedText(L" "), L" ");
}

TEST(InputTest, ConvertsKeysymsToCharacters)
{
    EXPECT_EQ(keysymToCodePoint(XK_a), U'a');
    EXPECT_EQ(keysymToCodePoint(XK_eacute), U'\u00e9');
    // Keysyms from 0x01000000 upwards carry a Unicode code point in their low bits, here 0x0416.
    EXPECT_EQ(keysymToCodePoint(0x01000416), U'\u0416');
    EXPECT_EQ(keysymToCodePoint(XK_KP_7), U'7');
    EXPECT_EQ(keysymToCodePoint(XK_F1), 0u);
    EXPECT_EQ(keysymToCodePoint(XK_Shift_L), 0u);
    EXPECT_EQ(keysymToCodePoint(XK_Left), 0u);
}

TEST(InputTest, CountsClicksOfOneButtonCloseInTimeAndPlace)
{
    ClickCounter clicks;
    EXPECT_EQ(clicks.press(1, 1000, 10, 10), 1);
    // 200 ms later, two pixels right and one up: still within both limits, so the count goes on to
    // 2.
    EXPECT_EQ(clicks.press(1, 1200, 12, 9), 2);
    EXPECT_EQ(clicks.press(1, 1400, 12, 9), 3);
    EXPECT_EQ(clicks.press(3, 1500, 12, 9), 1); // another button starts again
    // Same button and place, but one millisecond past the allowed interval.
    EXPECT_EQ(clicks.press(3, 1500 + ClickCounter::interval + 1, 12, 9), 1);
    EXPECT_EQ(clicks.press(3, 2000, 12 + ClickCounter::distance + 1, 9), 1);
    EXPECT_EQ(clicks.press(3, 1900, 12 + ClickCounter::distance + 1, 9), 1); // time went back
}

TEST(InputTest, WheelButtonsGiveOneLinePerNotch)
{
    struct Case {
        unsigned int button;
        bool wheel;
        float dx, dy;
    } cases[] = {{4, true, 0, 1}, {5, true, 0, -1}, {6, true, 1, 0}, {7, true, -1, 0}, {1, false, 0, 0},
                 {8, false, 0, 0}};
    for (const auto& c : cases) {
        // Nonzero starting values show that both outputs are written in every row, including the
        // buttons that are no wheel and must give zeros.
        float dx = 9, dy = 9;
        EXPECT_EQ(wheelDelta(c.button, dx, dy), c.wheel) << c.button;
        EXPECT_EQ(dx, c.dx) << c.button;
        EXPECT_EQ(dy, c.dy) << c.button;
    }
}

TEST(InputTest, ButtonsPassedOnAreLeftRightBackAndForward)
{
    // X numbers the buttons 1 left, 2 middle, 3 right, and 4 to 7 for the wheel. A result of -1
    // means the button isn't passed on, so the wheel isn't also reported as clicks.
    const struct {
        unsigned int x;
        int ui;
    } cases[] = {{1, 0}, {2, -1}, {3, 1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}, {8, 3}, {9, 4}, {10, -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(mouseButtonOf(c.x), c.ui) << c.x;
}

} // namespace
} // namespace corvid
