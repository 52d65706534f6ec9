// The note keyboard: key geometry and hit testing, notes played by pressing and sliding,
// the note-name bubble, highlights and what is painted.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::colourDistance;
using test::hexColour;

// Checks a keyboard of notes 24 to 96 by driving it with the mouse and listening to its note
// signals. The fixture lays the keyboard out at a size that makes each white key 10 units wide and
// turns each signal into a string, so the order of ons and offs can be compared as one list. Tests
// aim at keys through the keyboard's own rectangles, which are pinned to literal numbers in the
// geometry test. Input shows in the bubble and the painting after a frame.
class NoteKeyboardTest : public test::UIFixture<>
{
protected:
    // Declared before the keyboard, so it is constructed first and destroyed last.
    test::BundleResources resources;
    std::shared_ptr<NoteKeyboard> keyboard = std::make_shared<NoteKeyboard>();
    std::vector<std::string> played;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    NoteKeyboardTest() : test::UIFixture<>(500, 120)
    {
        // Notes 24 to 96 are six octaves of seven white keys plus the closing C, 6 * 7 + 1 = 43.
        keyboard->setFixedSize(430, 60); // 43 white keys of 10 units
        ui->root()->addChild(keyboard);
        keyboard->onNoteOn.connect(token, [this](NoteKeyboard&, int32_t n) { played.push_back("on " + std::to_string(n)); });
        keyboard->onNoteOff.connect(token,
                                    [this](NoteKeyboard&, int32_t n) { played.push_back("off " + std::to_string(n)); });
        // The keyboard needs a layout before key rectangles mean anything.
        frame();
    }
    // Note 60 is three octaves above 24, so 21 white keys precede it, its rectangle runs from 210
    // to 220 and the result is 215. The x belongs to the white key only below the black ones,
    // hence y 50 in the tests.
    float whiteX(int note) const
    {
        const Rect r = keyboard->keyRect(note);
        return (r.left + r.right) / 2;
    }
};

// Black keys are 5 wide and 36 high, half and 0.6 of a white key. They are not simply centred on
// the gap: 25 is centred on 9.5 and 30 on 39, not on 10 and 40. Notes outside 24 to 96 give an
// empty rectangle.
TEST_F(NoteKeyboardTest, KeyGeometry)
{
    struct Case
    {
        int note;
        Rect rect;
    };
    const Case cases[] = {
        {24, {0, 0, 10, 60}},          {25, {7, 0, 12, 36}},      {27, {18, 0, 23, 36}},
        {29, {30, 0, 40, 60}},         {30, {36.5f, 0, 41.5f, 36}}, {35, {60, 0, 70, 60}},
        {36, {70, 0, 80, 60}},         {96, {420, 0, 430, 60}},   {97, {}},
        {23, {}},                      {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const Rect r = keyboard->keyRect(c.note);
        EXPECT_NEAR(r.left, c.rect.left, 1e-4);
        EXPECT_NEAR(r.right, c.rect.right, 1e-4);
        EXPECT_NEAR(r.top, c.rect.top, 1e-4);
        EXPECT_NEAR(r.bottom, c.rect.bottom, 1e-4);
    }
}

// At x 8 the black key 25, from 7 to 12, wins at y 10, but at y 50 it has ended and 24 is found.
// Left and top edges belong to the keyboard, right and bottom edges do not, so x 430 and y 60 give
// -1.
TEST_F(NoteKeyboardTest, BlackKeysAreFoundBeforeTheWhiteKeysUnderThem)
{
    struct Case
    {
        float x, y;
        int note;
    };
    const Case cases[] = {
        {8, 10, 25},  {8, 50, 24},  {15, 50, 26}, {15, 10, 26}, {425, 30, 96},
        {0, 59, 24},  {430, 30, -1}, {5, 60, -1}, {5, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyboard->noteAt(c.x, c.y), c.note) << c.x << ", " << c.y;
    // The octave is the note divided by 12, less one: 60 gives 4, 0 gives -1, and 42 gives 3 - 1 =
    // 2 with a remainder of 6, F#.
    EXPECT_EQ(NoteKeyboard::noteName(60), L"C4");
    EXPECT_EQ(NoteKeyboard::noteName(61), L"C#4");
    EXPECT_EQ(NoteKeyboard::noteName(0), L"C-1");
    EXPECT_EQ(NoteKeyboard::noteName(42), L"F#2");
}

TEST_F(NoteKeyboardTest, SlidingPlaysAGlissandoAndLeavingEndsIt)
{
    ui->mouseMoveTo(whiteX(60), 50);
    ui->mouseDown(0);
    frame();
    EXPECT_EQ(keyboard->pressedNote, 60);
    ASSERT_EQ(keyboard->overlay()->visibility(), UIComponent::Visible);
    EXPECT_EQ(keyboard->overlay()->label()->text(), L"C4");
    ui->mouseMoveTo(whiteX(62), 50);
    frame();
    // Below the keyboard's height of 60 but inside the window. The button is still down, yet the
    // note has to end here.
    ui->mouseMoveTo(whiteX(62), 90);
    frame();
    // The old note goes off before the new one comes on, so two never sound together.
    EXPECT_EQ(played, (std::vector<std::string>{"on 60", "off 60", "on 62", "off 62"}));
    EXPECT_EQ(keyboard->overlay()->visibility(), UIComponent::Gone);
    ui->mouseUp(0);
    EXPECT_EQ(played.size(), 4u) << "nothing sounding any more";
}

TEST_F(NoteKeyboardTest, TheBubbleIsCentredBelowTheKey)
{
    const Rect key = keyboard->keyRect(61);
    ui->mouseMoveTo((key.left + key.right) / 2, 10);
    ui->mouseDown(0);
    frame();
    frame();
    const Rect bubble = keyboard->overlay()->boundsInWindow();
    EXPECT_EQ(keyboard->overlay()->label()->text(), L"C#4");
    EXPECT_NEAR((bubble.left + bubble.right) / 2, (key.left + key.right) / 2, 1);
    // One unit below the keyboard's bottom edge at 60, not below the black key's own end at 36.
    EXPECT_FLOAT_EQ(bubble.top, 61);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(keyboard->overlay()->visibility(), UIComponent::Gone);
}

TEST_F(NoteKeyboardTest, HighlightsAndPaint)
{
    keyboard->setNoteHighlighted(60, true);
    // Neither 128 nor -1 is a MIDI note; both must be ignored without disturbing note 60.
    keyboard->setNoteHighlighted(128, true);
    keyboard->setNoteHighlighted(-1, true);
    frame();
    const auto surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(int(whiteX(60)), 50), themePalette().active) << hexColour(surface->pixel(int(whiteX(60)), 50));
    EXPECT_EQ(surface->pixel(int(whiteX(62)), 50), themePalette().text);
    const Rect black = keyboard->keyRect(61);
    // Two units into a key 5 wide and well above its end at 36, so the pixel is clear of the
    // edges.
    EXPECT_EQ(surface->pixel(int(black.left + 2), 20), themePalette().passive);
    EXPECT_EQ(surface->pixel(int(whiteX(60)), 0), themePalette().panel_background) << "a unit above the white keys";
}

TEST_F(NoteKeyboardTest, NotInteractiveTakesNoPresses)
{
    keyboard->setInteractive(false);
    frame();
    ui->mouseMoveTo(whiteX(60), 50);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(keyboard->overlay()->visibility(), UIComponent::Gone);
}

} // namespace
} // namespace corvid
