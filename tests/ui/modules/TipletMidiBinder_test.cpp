// MIDI learn: the binder's texts, learning from what the audio side reports, removing a
// binding, following changes of the table, and a learned controller moving its parameter
// through the processing path.
#include "ui/modules/MidiLearnSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/SettingsFile.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/modules/TipletCloseButton.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvid {
namespace {

using test::midiEvent;

// Covers MIDI learn from the click to the saved table. While learning, a binder waits for a source
// reported by processing: process() plays the audio side and frame() lets the binder pick up the
// result, so both are needed, in that order, before a learned binding can be checked. The binding
// goes into a table that the binders follow for text, colours and close button, and into a
// settings file. The first two tests check the fixed rules for slots and need no window.
TEST(TipletMidiBinderTexts, EverySourceHasItsText)
{
    struct Case
    {
        int slot;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"CC #0"},        {1, L"CC #1 - Mod Wheel"},  {2, L"CC #2 - Breath Controller"},
        {3, L"CC #3"},        {4, L"CC #4 - Foot Controller"}, {64, L"CC #64 - Sustain Pedal"},
        {74, L"CC #74"},      {127, L"CC #127"},          {128, L"Pitch Wheel"},
        {129, L"Pressure"},   {130, L"Note"},             {131, L"Velocity"},
        {132, L"Aftertouch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TipletMidiBinder::sourceText(c.slot), c.text) << c.slot;
}

TEST(TipletMidiBinderTexts, OnlyDeliberateSourcesAreLearnable)
{
    // -1 and 133 lie just outside the slots that have texts. Slot 1, the mod wheel, and 128..131,
    // from pitch wheel to velocity, have texts but are refused for learning.
    for (int slot = -1; slot <= 133; ++slot) {
        const bool expected = slot == 0 || (slot >= 2 && slot <= 127) || slot == 132;
        EXPECT_EQ(TipletMidiBinder::isLearnable(slot), expected) << slot;
    }
}

// Members are built in the order written, so instance has to stand before gain and level, whose
// initialisers read its editor. The binder is tied to gain and enabled, so tests start from the
// idle, unbound state.
class TipletMidiBinderTest : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    test::MidiLearnInstance instance;
    std::shared_ptr<ParameterBase> gain = instance.editor->getAnyParameter(test::gainIndex);
    std::shared_ptr<ParameterBase> level = instance.editor->getAnyParameter(test::levelIndex);
    std::shared_ptr<TipletMidiBinder> binder = std::make_shared<TipletMidiBinder>();

    TipletMidiBinderTest()
    {
        binder->setFixedSize(150, 20);
        ui->root()->addChild(binder);
        binder->setParameter(gain);
        binder->setEnabled(true);
        frame();
    }
    std::wstring text() const { return binder->label()->text(); }
    // The default x of 40 lies off the close button, and y 10 is the middle of the binder, which
    // is 20 high at the top of the window.
    void click(float x = 40)
    {
        ui->mouseMoveTo(x, 10);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    // What the bindings file holds for the slot: the target, or -1.
    int storedBinding(int slot)
    {
        // A new SettingsFile is read here, so the result is what was saved and not the table in
        // memory. With no bindings node yet, an empty tree is turned into a table.
        SettingsFile file(L"LearnMidi", instance.scratch.path);
        return MidiBindings::tableFromTree(file.getChild(L"bindings", boost::property_tree::ptree()))[size_t(slot)];
    }
};

TEST_F(TipletMidiBinderTest, IdleTextsAndColours)
{
    EXPECT_EQ(text(), L"Click to bind");
    EXPECT_EQ(binder->backgroundColor(), themePalette().control_background);
    EXPECT_EQ(binder->label()->getStyle<styles::TextColor>(), themePalette().passive);
    binder->setEnabled(false);
    frame();
    EXPECT_EQ(text(), L"None");
    EXPECT_EQ(binder->backgroundColor(), themePalette().panel_background);
    click();
    EXPECT_FALSE(binder->learning) << "a disabled binder ignores clicks";
}

TEST_F(TipletMidiBinderTest, LearningWaitsForALearnableSourceAndBindsIt)
{
    click();
    ASSERT_TRUE(binder->learning);
    EXPECT_EQ(text(), L"Move MIDI controller");
    // No source is on record at this point, so the binder has nothing from before the click to
    // learn from.
    EXPECT_EQ(instance.bindings->getLastSource(), -1);

    // A note ends on velocity; mod wheel, pitch wheel and pressure do not bind either.
    instance.process({midiEvent(9, 60, 0.5f)});
    instance.process({midiEvent(11, 1, 0.5f)});
    ProcessEvent bend;
    bend.type = 14;
    instance.process({bend});
    frame();
    EXPECT_TRUE(binder->learning);
    EXPECT_TRUE(binder->hasLayerPaint()) << "pulses while waiting";
    EXPECT_EQ(instance.bindings->findBinding(test::gainIndex), -1);

    // Controller 74 is learnable, so the next frame binds it, ends learning and saves the table in
    // one go.
    instance.process({midiEvent(11, 74, 0.2f)});
    frame();
    EXPECT_FALSE(binder->learning);
    EXPECT_TRUE(binder->bound);
    EXPECT_EQ(text(), L"CC #74");
    EXPECT_EQ(instance.bindings->findBinding(test::gainIndex), 74);
    EXPECT_EQ(storedBinding(74), test::gainIndex) << "saved";
    EXPECT_FALSE(binder->hasLayerPaint());
    EXPECT_EQ(binder->closeButton()->visibility(), UIComponent::Visible);
    EXPECT_EQ(binder->label()->getStyle<styles::TextColor>(), 0xFFFFFFFFu);
}

TEST_F(TipletMidiBinderTest, AftertouchIsLearnable)
{
    click();
    // Event type 10 is reported as slot 132, the one learnable source above the controllers.
    instance.process({midiEvent(10, 60, 0.5f)});
    frame();
    EXPECT_EQ(text(), L"Aftertouch");
}

TEST_F(TipletMidiBinderTest, EscapeAndLosingFocusEndLearning)
{
    click();
    ASSERT_TRUE(binder->learning);
    EXPECT_TRUE(test::pressKey(*ui, 27));
    // Learning ends within the key press itself, without a frame. The same holds for the loss of
    // focus below.
    EXPECT_FALSE(binder->learning);
    EXPECT_EQ(text(), L"Click to bind");
    click();
    ASSERT_TRUE(binder->learning);
    ui->setFocus(nullptr);
    EXPECT_FALSE(binder->learning);
    // Controller 20 is learnable, so it would be bound here if learning were still on.
    instance.process({midiEvent(11, 20, 0.5f)});
    frame();
    EXPECT_EQ(instance.bindings->findBinding(test::gainIndex), -1) << "nothing learned after the end";
}

TEST_F(TipletMidiBinderTest, ALearnedControllerMovesTheParameterThroughProcessing)
{
    click();
    // This event makes the binding. The one after the frame is the first to find it in place, and
    // its 0.5 puts a range of 0..10 at 5.
    instance.process({midiEvent(11, 74, 0.0f)});
    frame();
    ASSERT_TRUE(binder->bound);
    instance.process({midiEvent(11, 74, 0.5f)});
    EXPECT_FLOAT_EQ(instance.gainValue(), 5.0f) << "the processing side, Gain 0..10";
    // Processing and editor hold separate values. This call carries the new one over to the
    // editor's parameter.
    instance.sync->applyDspOutputs();
    EXPECT_FLOAT_EQ(gain->getNormalised(), 0.5f) << "and the editor side";
}

TEST_F(TipletMidiBinderTest, TheCloseButtonRemovesTheBindingAndSavesThat)
{
    instance.bindings->setBinding(74, test::gainIndex);
    // The binding is saved first, so the -1 read from the file below shows a removal and not a
    // binding that was never written.
    instance.bindings->save();
    // A value away from 0 makes the reset by the close button visible.
    gain->setNormalised(0.7f, ParameterSource::host);
    frame();
    ASSERT_TRUE(binder->bound);
    const Rect cross = binder->closeButton()->boundsInWindow();
    click((cross.left + cross.right) / 2);
    EXPECT_FALSE(binder->bound);
    EXPECT_EQ(text(), L"Click to bind");
    EXPECT_EQ(instance.bindings->findBinding(test::gainIndex), -1);
    EXPECT_FLOAT_EQ(gain->getNormalised(), 0) << "the unbound parameter goes back to 0";
    EXPECT_EQ(storedBinding(74), -1) << "the removal is saved too";
    EXPECT_EQ(binder->closeButton()->visibility(), UIComponent::Gone);
}

TEST_F(TipletMidiBinderTest, AClickOnABoundBinderDoesNothing)
{
    instance.bindings->setBinding(3, test::gainIndex);
    frame();
    click();
    // A bound binder does not start learning again: the binding has to be removed with the close
    // button first.
    EXPECT_FALSE(binder->learning);
    EXPECT_EQ(text(), L"CC #3");
}

TEST_F(TipletMidiBinderTest, TableChangesResetOnlyAParameterThatLostItsBinding)
{
    auto other = std::make_shared<TipletMidiBinder>();
    other->setFixedSize(150, 20);
    // The margin puts the second binder below the first, which is 20 high.
    other->setMarginTop(30);
    ui->root()->addChild(other);
    other->setParameter(level);
    other->setEnabled(true);
    instance.bindings->setBinding(74, test::levelIndex);
    frame();
    gain->setNormalised(0.6f, ParameterSource::host);
    level->setNormalised(0.4f, ParameterSource::host);

    // An unrelated change: neither parameter moves.
    instance.bindings->setBinding(20, test::modeIndex);
    EXPECT_FLOAT_EQ(gain->getNormalised(), 0.6f) << "never bound, left alone";
    EXPECT_FLOAT_EQ(level->getNormalised(), 0.4f);

    // The controller moves from level to gain: level lost its binding.
    instance.bindings->setBinding(74, test::gainIndex);
    frame();
    // A slot holds one target, so giving 74 to gain takes it from level, and level drops to 0.
    // Gain has won a binding and keeps its 0.6.
    EXPECT_FLOAT_EQ(level->getNormalised(), 0);
    EXPECT_FLOAT_EQ(gain->getNormalised(), 0.6f);
    EXPECT_EQ(binder->label()->text(), L"CC #74");
    EXPECT_EQ(other->label()->text(), L"Click to bind");
}

TEST_F(TipletMidiBinderTest, TheValueBarFollowsTheValueParameter)
{
    // The bar shows level, while bound or unbound is still decided by gain, the binder's own
    // parameter.
    binder->setValueParameter(level);
    level->setNormalised(0.5f, ParameterSource::host);
    frame();
    auto surface = test::renderAll(*ui);
    // At 0.5 the bar covers half of the width of 150 and ends at 75, so x 10 lies in it and x 100
    // does not.
    EXPECT_EQ(surface->pixel(10, 0), themePalette().passive);
    EXPECT_NE(surface->pixel(100, 0), themePalette().passive);
    instance.bindings->setBinding(9, test::gainIndex);
    frame();
    surface = test::renderAll(*ui);
    // The value has not changed, so the new colour comes from the binding alone.
    EXPECT_EQ(surface->pixel(10, 0), themePalette().active);
}

TEST_F(TipletMidiBinderTest, WithoutATableItActsUnbound)
{
    auto lone = std::make_shared<TipletMidiBinder>();
    ui->root()->addChild(lone);
    // This parameter does not come from the instance and has no bindings table behind it, and the
    // binder still has to show its idle text.
    lone->setParameter(test::makeTestParameter(L"Loose", 0, 1, 0));
    lone->setEnabled(true);
    frame();
    EXPECT_EQ(lone->label()->text(), L"Click to bind");
    EXPECT_FALSE(lone->bound);
}

} // namespace
} // namespace corvid
