// The pitch page's note-limit handles on a multiband host instance made by its VST3 factory,
// over a plot and a seven-octave keyboard laid out as the page lays them out: where the lines
// sit, how far drags go (a semitone short of the other limit), double click, the note bubble,
// the paint, and following automation, state loads and undo.
#include "ui/editor/PitchMidiTestInstance.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "products/modular/ui/PitchLimitEditor.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace corvid::modular {
namespace {

constexpr float kLeft = 20;
constexpr float kPlotTop = 9;
constexpr float kWidth = 405;
constexpr float kPlotHeight = 82;

class PitchLimits : public ::testing::Test
{
protected:
    PitchLimits() : pitch(h.model->pitch), ui(test::makeUI(clock, 460, 130))
    {
        ui->root()->setBackgroundColor(themePalette().main_background);
        plot = std::make_shared<UIComponent>();
        plot->setMarginsLeftTop(kLeft, kPlotTop);
        plot->setFixedSize(kWidth, kPlotHeight);
        keyboard = std::make_shared<NoteKeyboard>();
        keyboard->setMarginsLeftTop(kLeft, 90);
        keyboard->setFixedSize(kWidth, 20);
        keyboard->setFirstOctave(2);
        keyboard->setOctaves(7);
        keyboard->setInteractive(false);
        const auto lowest = pitch.share(&pitch.lowestNote);
        const auto highest = pitch.share(&pitch.highestNote);
        lower = std::make_shared<PitchLimitEditor>(keyboard);
        lower->setParameter(lowest);
        lower->setBounds(nullptr, highest);
        lower->setVerticalAlignment(UIComponent::Stretch);
        upper = std::make_shared<PitchLimitEditor>(keyboard);
        upper->setParameter(highest);
        upper->setBounds(lowest, nullptr);
        upper->setVerticalAlignment(UIComponent::Stretch);
        plot->addChild(lower);
        plot->addChild(upper);
        ui->root()->addChild(keyboard);
        ui->root()->addChild(plot);
        frame();
    }
    ~PitchLimits() override { ui->root()->removeAllChildren(); }

    void frame()
    {
        clock.now += 20;
        ui->validate();
    }
    void limits(int32_t lowest, int32_t highest)
    {
        // As the host sets them: the order keeps each inside the other's drag bounds.
        h.automate(pitch.lowestNote, 0.0);
        h.automate(pitch.highestNote, double(highest - 24) / 84.0);
        h.automate(pitch.lowestNote, double(lowest - 24) / 84.0);
        frame();
    }
    // The handle's line in window coordinates.
    float lineX(const PitchLimitEditor& handle) const { return handle.boundsInWindow().left + 4.5f; }
    float keyCentre(int32_t note) const
    {
        const Rect r = keyboard->keyRect(note);
        return kLeft + (r.left + r.right) * 0.5f;
    }
    // Press on the handle's line, move in three steps, release.
    void drag(const PitchLimitEditor& handle, float dx, float dy = 0)
    {
        const float x = lineX(handle), y = kPlotTop + 40;
        ui->mouseMoveTo(x, y);
        frame();
        ui->mouseDown(0);
        for (int step = 1; step <= 3; ++step) {
            ui->mouseMoveTo(x + dx * float(step) / 3, y + dy * float(step) / 3);
            frame();
        }
        ui->mouseUp(0);
        frame();
    }

    test::BundleResources resources;
    test::PitchMidiTestInstance h;
    PitchModulationSourceEditorModel& pitch;
    test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIComponent> plot;
    std::shared_ptr<NoteKeyboard> keyboard;
    std::shared_ptr<PitchLimitEditor> lower;
    std::shared_ptr<PitchLimitEditor> upper;
};

TEST_F(PitchLimits, LinesSitOnTheCentresOfTheirNotesKeys)
{
    EXPECT_EQ(lower->size().width, 11);
    EXPECT_EQ(lower->size().height, kPlotHeight) << "spans the plot";
    const struct
    {
        int32_t lowest, highest;
    } cases[] = {{24, 108}, {36, 84}, {60, 61}, {107, 108}};
    for (const auto& c : cases) {
        limits(c.lowest, c.highest);
        ASSERT_EQ(pitch.lowestNote.value, c.lowest);
        ASSERT_EQ(pitch.highestNote.value, c.highest);
        for (const auto& [handle, note] : {std::pair{lower, c.lowest}, std::pair{upper, c.highest}}) {
            const Rect key = keyboard->keyRect(note);
            ASSERT_GT(key.right, key.left) << note << " is on the keyboard";
            EXPECT_FLOAT_EQ(handle->boundsInWindow().left, keyCentre(note) - 5) << note;
        }
    }
    // The lowest C and the extra top C are the keyboard's first and last keys.
    limits(24, 108);
    EXPECT_LT(keyCentre(24), kLeft + 6);
    EXPECT_GT(keyCentre(108), kLeft + kWidth - 6);
}

TEST_F(PitchLimits, DragsCoverTheRangeAcrossThePlotAndStopASemitoneShort)
{
    const struct
    {
        const char* name;
        int32_t lowest, highest;
        bool upperHandle;
        float dx, dy;
        int32_t wantLowest, wantHighest;
    } cases[] = {
        {"the lower handle right into the upper", 36, 84, false, kWidth, 0, 83, 84},
        {"the upper handle left into the lower", 36, 84, true, -kWidth, 0, 36, 37},
        {"half the plot is half the range", 24, 108, false, kWidth / 2, 0, 66, 108},
        {"the whole plot is the whole range", 24, 108, true, -kWidth, 0, 24, 25},
        {"vertical movement does nothing", 36, 84, false, 0, -60, 36, 84},
    };
    for (const auto& c : cases) {
        limits(c.lowest, c.highest);
        drag(c.upperHandle ? *upper : *lower, c.dx, c.dy);
        EXPECT_EQ(pitch.lowestNote.value, c.wantLowest) << c.name;
        EXPECT_EQ(pitch.highestNote.value, c.wantHighest) << c.name;
        EXPECT_FLOAT_EQ(lower->boundsInWindow().left, keyCentre(pitch.lowestNote.value) - 5) << c.name;
        EXPECT_FLOAT_EQ(upper->boundsInWindow().left, keyCentre(pitch.highestNote.value) - 5) << c.name;
    }
}

TEST_F(PitchLimits, MovingTheUpperHandleAtOnceMovesTheLowersStop)
{
    limits(36, 84);
    drag(*upper, -100);
    const int32_t highest = pitch.highestNote.value;
    ASSERT_LT(highest, 80);
    drag(*lower, kWidth);
    EXPECT_EQ(pitch.lowestNote.value, highest - 1);
}

TEST_F(PitchLimits, DoubleClickResetsAndTheBubbleNamesTheNoteOverTheLine)
{
    limits(48, 84);
    ui->mouseMoveTo(lineX(*lower), kPlotTop + 40);
    frame();
    ui->mouseDoubleClick(0);
    frame();
    EXPECT_EQ(pitch.lowestNote.value, 36);

    // While a drag runs, the bubble names the note, centred over the line at the top.
    const float x = lineX(*lower);
    ui->mouseMoveTo(x, kPlotTop + 40);
    ui->mouseDown(0);
    ui->mouseMoveTo(x + 20, kPlotTop + 40);
    frame();
    ASSERT_TRUE(lower->valueOverlay.isShown());
    const auto& bubble = lower->valueOverlay.bubble();
    // 20 of 405 pixels from note 36 is 4.1 semitones up.
    EXPECT_EQ(pitch.lowestNote.value, 40);
    EXPECT_EQ(bubble->label()->text(), L"E2");
    const Rect b = bubble->boundsInWindow();
    EXPECT_NEAR((b.left + b.right) / 2, lower->boundsInWindow().left + 4, 0.5f);
    ui->mouseUp(0);
    frame();
}

TEST_F(PitchLimits, HandlesFollowAutomationStateLoadsAndUndo)
{
    limits(36, 84);
    const std::string saved = h.state();
    const struct
    {
        const char* name;
        std::function<void()> change;
        int32_t lowest;
    } steps[] = {
        {"automation", [this] { h.automate(pitch.lowestNote, double(60 - 24) / 84.0); }, 60},
        {"a drag", [this] { drag(*lower, 30); }, 60 + 6},
        {"undo of the drag", [this] { h.undoHandler()->undo(); }, 60},
        {"a state load", [this, &saved] { h.loadState(saved); }, 36},
    };
    for (const auto& s : steps) {
        s.change();
        frame();
        EXPECT_EQ(pitch.lowestNote.value, s.lowest) << s.name;
        EXPECT_FLOAT_EQ(lower->boundsInWindow().left, keyCentre(s.lowest) - 5) << s.name;
    }
}

// Sum of the channel differences of two opaque pixels.
int distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

// A one-pixel line with two barbs at its top, in the active colour, in the handle colour
// while hovered. The line sits on a key's centre, so it may straddle two pixels: the column
// it covers most is compared.
TEST_F(PitchLimits, PaintsALineWithBarbsInTheActiveOrHandleColour)
{
    limits(36, 84);
    const auto line = int32_t(std::floor(lower->boundsInWindow().left + 4.5f));
    const auto top = int32_t(kPlotTop);
    const uint32_t active = themePalette().active;
    const uint32_t handle = themePalette().handle;
    auto idle = test::renderAll(*ui);
    const uint32_t background = idle->pixel(line - 3, top + 40);
    EXPECT_LT(distance(idle->pixel(line, top + 40), active), distance(background, active) / 2);
    EXPECT_LT(distance(idle->pixel(line, top + int32_t(kPlotHeight) - 1), active), distance(background, active) / 2)
        << "over the plot's whole height";
    EXPECT_EQ(idle->pixel(line + 3, top + 40), background) << "one pixel wide";
    EXPECT_NE(idle->pixel(line + 3, top), background) << "right barb";
    EXPECT_NE(idle->pixel(line - 3, top), background) << "left barb";
    EXPECT_EQ(idle->pixel(line + 3, top + 6), background) << "barbs are short";
    ui->mouseMoveTo(lineX(*lower), kPlotTop + 40);
    frame();
    auto hovered = test::renderAll(*ui);
    EXPECT_LT(distance(hovered->pixel(line, top + 40), handle), distance(idle->pixel(line, top + 40), handle));
}

} // namespace
} // namespace corvid::modular
