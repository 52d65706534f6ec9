// What both equalisers' editors share, on a real parametric EQ instance: the A/B picker, the
// undoable copy between configurations with its button, and the output meter column.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"
#include "products/ConfigurationPicker.h"
#include "products/EqualizerMeterColumn.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace corvid {
namespace {

// Builds a two-way switch that belongs to no model, with a linear range of 0 to 1 and 0 as its
// default. Picker tests use it to watch one parameter without a controller or a history reacting
// to it.
std::shared_ptr<Parameter<int32_t, false>> switchParameter()
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(L"Configuration", 0, std::make_shared<LinearMapper<int32_t>>(0, 1),
             std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"Which settings are active.", false, 1, 2,
             true);
    return p;
}

// Gives the tests a 400 by 600 UI and a real controller, with helpers that act as a user would:
// click() goes through mouse events, and edit() wraps a value change in a gesture. Components are
// added to the root by the tests themselves.
class SharedControls : public test::UIFixture<>
{
protected:
    SharedControls() : UIFixture(400, 600) {}

    void click(const UIComponent& c)
    {
        // The position comes from the last layout, so a component has to have been through a frame
        // before it can be clicked.
        const Rect r = c.boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    // An edit as the editor makes it: inside a gesture, so the history records it at once.
    static void edit(Parameter<float, false>& parameter, float value)
    {
        parameter.beginGesture();
        parameter.setRawValue(value, ParameterSource::user);
        parameter.endGesture();
    }

    test::ControllerRig<equalizer::EqualizerEditorModel, equalizer::EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<equalizer::EqualizerEditorModel> model = rig.model;
};

// ---- picker ----

TEST_F(SharedControls, ThePickerLightsTheActiveConfiguration)
{
    const ThemePalette& palette = themePalette();
    auto parameter = switchParameter();
    auto picker = std::make_shared<ConfigurationPicker>();
    ui->root()->addChild(picker);
    picker->setParameter(parameter);
    frame();
    EXPECT_EQ(picker->getStyle<styles::DocTag>(), L"Which settings are active.");
    EXPECT_EQ(picker->boxA()->size().width + picker->boxB()->size().width, 60);
    // Taken from the picker itself: the unlit box must show the colour it inherits and not keep
    // one from when it was lit.
    const uint32_t inheritedText = picker->getStyle<styles::TextColor>();
    struct Case
    {
        int32_t value;
        bool aLit;
    };
    // A value outside the range (a state from elsewhere) counts as B.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{7, false}, Case{0, true}}) {
        // Writing the field directly skips setRawValue() and its notification. That is how 7 gets
        // past the range, and why the picker has to be told to update.
        parameter->value = c.value;
        picker->updateSelection();
        const auto& lit = c.aLit ? picker->boxA() : picker->boxB();
        const auto& dark = c.aLit ? picker->boxB() : picker->boxA();
        // Tested against the literal and, two lines below, against the palette, so that both the
        // shade and its source are pinned.
        EXPECT_EQ(lit->backgroundColor(), 0xFF6A9DEAu) << c.value;
        EXPECT_EQ(lit->getStyle<styles::TextColor>(), 0xFF454341u) << c.value;
        EXPECT_EQ(lit->backgroundColor(), palette.active);
        EXPECT_EQ(dark->backgroundColor(), palette.control_background) << c.value;
        EXPECT_EQ(dark->getStyle<styles::TextColor>(), inheritedText) << c.value;
    }
}

TEST_F(SharedControls, AClickFlipsTheValueInsideOneGesture)
{
    auto parameter = switchParameter();
    auto picker = std::make_shared<ConfigurationPicker>();
    picker->setMarginsLeftTop(10, 10);
    ui->root()->addChild(picker);
    picker->setParameter(parameter);
    frame();
    std::vector<std::string> events;
    parameter->onGestureBegin.connect([&](ParameterBase&) { events.push_back("begin"); });
    parameter->onGestureEnd.connect([&](ParameterBase&) { events.push_back("end"); });
    // Records the value as the listener finds it, which shows that the parameter already holds the
    // new value when the event fires.
    parameter->onValueChanged.connect([&](ParameterBase&, ParameterRawData, ParameterRawData) {
        events.push_back("set " + std::to_string(parameter->value));
    });
    struct Case
    {
        int32_t before, after;
    };
    // 1 − 7 is clamped into the range.
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{7, 0}}) {
        // Set directly so that no event is raised and 7 can be stored. The click then lands on the
        // box that is not lit, B for 0 and A for 1 and 7.
        parameter->value = c.before;
        events.clear();
        // Either box: the pill is one target.
        click(c.before == 0 ? *picker->boxB() : *picker->boxA());
        EXPECT_EQ(parameter->value, c.after) << c.before;
        // The exact list shows one gesture around a single change; a second set or a nested
        // gesture would fail here.
        EXPECT_EQ(events, (std::vector<std::string>{"begin", "set " + std::to_string(c.after), "end"})) << c.before;
        EXPECT_EQ(picker->boxA()->backgroundColor() == themePalette().active, c.after == 0);
    }
}

TEST_F(SharedControls, ThePickerFollowsItsParameterFromAnySourceAndOnlyTheBoundOne)
{
    auto configuration = model->share(&model->configuration);
    auto picker = std::make_shared<ConfigurationPicker>();
    ui->root()->addChild(picker);
    picker->setParameter(configuration);
    frame();
    // A is already lit, yet clicking it switches to B: a click toggles the value and does not
    // select the box under the pointer.
    click(*picker->boxA());
    ASSERT_EQ(configuration->value, 1);
    EXPECT_EQ(picker->boxB()->backgroundColor(), themePalette().active);
    // The switch is undoable; undoing recolours without a click.
    ASSERT_TRUE(rig.undo()->canUndo());
    rig.undo()->undo();
    EXPECT_EQ(configuration->value, 0);
    EXPECT_EQ(picker->boxA()->backgroundColor(), themePalette().active);

    auto other = switchParameter();
    picker->setParameter(other);
    // Both parameters are 0 at this point. If the picker still listened to the first one, this
    // change would light B.
    configuration->setRawValue(1, ParameterSource::host);
    EXPECT_EQ(picker->boxA()->backgroundColor(), themePalette().active);
    other->setRawValue(1, ParameterSource::host);
    EXPECT_EQ(picker->boxB()->backgroundColor(), themePalette().active);
    // Unbound: A shows, clicks do nothing, no help text.
    picker->setParameter(nullptr);
    EXPECT_EQ(picker->boxA()->backgroundColor(), themePalette().active);
    EXPECT_EQ(picker->getStyle<styles::DocTag>(), L"");
    // Called directly to reach the handler with no parameter bound. The previously bound one must
    // keep its 1.
    picker->onClicked();
    EXPECT_EQ(other->value, 1);
}

// ---- copy between configurations ----

// Records what a hosted history would receive.
class RecordingHooks final : public UndoHandlerHooks
{
public:
    // The recorder only collects: undo and redo leave the list as it is, and operations are never
    // run from here.
    void undo() override {}
    void redo() override {}
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return !operations.empty(); }
    bool canRedo() override { return false; }
    // Keeps a share of the operation, so its name can still be read after the copy has returned.
    void addOperation(std::shared_ptr<Operation> operation) override { operations.push_back(operation); }
    bool isUndoingOrRedoing() override { return false; }

    std::vector<std::shared_ptr<Operation>> operations;
    EventSlot<> starting, ended, changed;
};

TEST_F(SharedControls, ACopyIsOneUndoStepThatRestoresTheStoredConfiguration)
{
    auto& controller = *rig.controller;
    // Makes the active settings differ from the stored ones, so the copy has something to change.
    edit(model->gain, -6.0f);
    const std::string before = controller.getOtherConfiguration();
    auto undo = rig.undo();
    undo->clear();
    // Right after an edit: the copy is the only entry it leaves.
    copyConfiguration(controller, undo);
    // After the copy the other configuration holds the active settings, so reading it gives the
    // active text. The check below it stops the test if nothing changed.
    const std::string active = controller.getOtherConfiguration();
    ASSERT_NE(before, active);
    // The copy writes only to the stored side: neither the current gain nor the choice of
    // configuration moves.
    EXPECT_EQ(model->gain.value, -6.0f);
    EXPECT_EQ(model->configuration.value, 0);
    undo->undo();
    EXPECT_EQ(controller.getOtherConfiguration(), before);
    // One undo empties the history, so the copy left a single entry and did not bring the earlier
    // edit back in.
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(controller.getOtherConfiguration(), active);
    // After the copy, switching shows the same settings.
    model->configuration.setRawValue(1, ParameterSource::user);
    // Switching to B loads what was stored there. Without the copy, the gain would come from B's
    // former settings.
    EXPECT_EQ(model->gain.value, -6.0f);
}

// Two copies in a row stay two entries and are not merged, even though the second finds the other
// configuration already equal to the active one.
TEST_F(SharedControls, EachCopyRecordsItsOwnNamedEntry)
{
    auto hooks = std::make_shared<RecordingHooks>();
    auto undo = std::make_shared<UndoHandler>();
    undo->setHooks(hooks);
    copyConfiguration(*rig.controller, undo);
    copyConfiguration(*rig.controller, undo);
    ASSERT_EQ(hooks->operations.size(), 2u);
    for (const auto& op : hooks->operations)
        EXPECT_EQ(op->getName(), L"Copy configuration");
}

TEST_F(SharedControls, ACopyWithoutAHistoryCopiesAndRecordsNothing)
{
    auto& controller = *rig.controller;
    edit(model->gain, 3.0f);
    // Captured before the copy, so the comparison shows that the stored side received the settings
    // as they stood then.
    const std::string active = controller.captureConfiguration();
    auto undo = rig.undo();
    undo->clear();
    copyConfiguration(controller, nullptr);
    EXPECT_EQ(controller.getOtherConfiguration(), active);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(SharedControls, TheCopyButtonNamesTheInactiveConfiguration)
{
    auto controls = std::make_shared<ConfigurationControls>(rig.controller, model->share(&model->configuration),
                                                            [this] { return rig.undo(); });
    ui->root()->addChild(controls);
    frame();
    EXPECT_EQ(controls->copyButton()->text(), L"Copy to B");
    // Switching to B makes A the inactive side, and the undo below returns to A. The button's text
    // must follow in both cases.
    click(*controls->picker()->boxB());
    EXPECT_EQ(controls->copyButton()->text(), L"Copy to A");
    rig.undo()->undo();
    EXPECT_EQ(controls->copyButton()->text(), L"Copy to B");
    // After this edit the active gain differs from the stored one, so the equality below can only
    // come from the click on the copy button.
    edit(model->gain, -3.0f);
    click(*controls->copyButton());
    EXPECT_EQ(rig.controller->getOtherConfiguration(), rig.controller->captureConfiguration());
}

// ---- meter column ----

std::vector<std::wstring> labels(const std::vector<AxisTick>& ticks)
{
    std::vector<std::wstring> texts;
    for (const AxisTick& t : ticks)
        texts.push_back(t.text());
    return texts;
}

// Adds a meter column bound to the model's own readings and knob parameters, 560 high so that the
// scale has room for several ticks. The column is built as a member, before the constructor body
// sizes it, adds it to the root and lays it out.
class MeterColumns : public SharedControls
{
protected:
    MeterColumns()
    {
        column->setFixedHeight(560);
        ui->root()->addChild(column);
        frame();
    }
    // Each channel pairs a mean square for the bar with a peak. In a knob entry the third value is
    // the origin and the fourth the size variant, as the knob test reads them back; the order of
    // entries is the order of knobs.
    std::shared_ptr<EqualizerMeterColumn> column = std::make_shared<EqualizerMeterColumn>(
        EqualizerMeterColumn::Channel{model->share(&model->msLeft), model->share(&model->peakLeft)},
        EqualizerMeterColumn::Channel{model->share(&model->msRight), model->share(&model->peakRight)},
        std::vector<EqualizerMeterColumn::Knob>{{model->share(&model->offset), 5, 0.5f, 1},
                                                {model->share(&model->gain), 5, 0.5f, 1},
                                                {model->share(&model->mix), 0, 0, 0}},
        themePalette().active);
};

TEST_F(MeterColumns, ReadingsShowInDecibelsBetweenMinusSixtyAndTen)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float meanSquare, peak;
        float levelDb, peakDb;
    };
    const Case cases[] = {
        {0.0f, 0.0f, -60, -60},     // silence
        {1.0f, 1.0f, 0, 0},         // full scale
        {100.0f, 10.0f, 10, 10},    // above the top: clamped
        {nan, nan, -60, -60},       // a broken reading is silence, not NaN
        {inf, inf, -60, -60},
        {0.01f, 0.1f, -20, -20},
    };
    for (const Case& c : cases) {
        // Through the raw values, as the processor's readings arrive.
        model->msLeft.value = c.meanSquare;
        model->peakRight.value = c.peak;
        model->msLeft.onValueChanged.emit(model->msLeft, {}, model->msLeft.getRaw(), ParameterSource::host);
        model->peakRight.onValueChanged.emit(model->peakRight, {}, model->peakRight.getRaw(),
                                             ParameterSource::host);
        // The level is read from channel 0 and the peak from channel 1, so one pass covers a
        // conversion on each side.
        EXPECT_NEAR(column->level(0)->value, c.levelDb, 1e-4) << c.meanSquare;
        EXPECT_NEAR(column->peak(1)->value, c.peakDb, 1e-4) << c.peak;
    }
}

TEST_F(MeterColumns, AboveZeroDecibelsTheBarTurnsToTheAlertColour)
{
    auto& meter = *column->meter(0);
    EXPECT_EQ(meter.getStyle<styles::ForegroundColor>(), themePalette().active);
    EXPECT_EQ(meter.getStyle<styles::PanelBackgroundColor>(), 0u);
    EXPECT_EQ(meter.referenceLevel(), 0.0f);
    // A mean square of 0.5 is about −3 dB: under the reference level of 0 dB, so the bar is lit
    // but has no part in the alert colour. The next value, 4, is over it.
    model->msLeft.setRawValue(0.5f, ParameterSource::host);
    frame();
    EXPECT_EQ(meter.overPixels(), 0);
    EXPECT_GT(meter.litPixels(), 0);
    model->msLeft.setRawValue(4.0f, ParameterSource::host); // +6 dB
    frame();
    EXPECT_GT(meter.overPixels(), 0);
}

TEST_F(MeterColumns, TheScaleFollowsTheColumnHeight)
{
    // The spacing is 40 divided by the height, capped at 1: 400 gives 0.1, while 20 would give 2
    // and is held at 1. A height of 0, as before the first layout, must also give 1 and not a
    // division by zero.
    EXPECT_EQ(EqualizerMeterColumn::tickSpacing(0), 1.0);
    EXPECT_EQ(EqualizerMeterColumn::tickSpacing(20), 1.0);
    EXPECT_EQ(EqualizerMeterColumn::tickSpacing(400), 0.1);
    const auto& scale = *column->meterScale();
    // Above 40 the cap does not apply, so the plain quotient can serve as the expected spacing
    // below.
    ASSERT_GT(scale.size().height, 40);
    const size_t tall = scale.ticks().size();
    EXPECT_GE(tall, 3u);
    EXPECT_EQ(labels(scale.ticks()), labels(column->meterAxis()->ticks(40.0 / scale.size().height)));
    column->setFixedHeight(80);
    frame();
    frame();
    EXPECT_LT(scale.ticks().size(), tall);
    // The shrunken scale may be 40 or less, where the plain quotient would pass 1, so the expected
    // ticks come from the capped function.
    EXPECT_EQ(labels(scale.ticks()),
              labels(column->meterAxis()->ticks(EqualizerMeterColumn::tickSpacing(scale.size().height))));
}

// Origin and size variant identify the entries: offset comes first with 0.5 and 1, mix last with 0
// and 0. A swap of these two would show here.
TEST_F(MeterColumns, TheKnobsAreBoundInOrder)
{
    const auto& knobs = column->knobs();
    ASSERT_EQ(knobs.size(), 3u);
    EXPECT_EQ(knobs[0]->origin, 0.5f);
    EXPECT_EQ(knobs[0]->sizeVariant, 1);
    EXPECT_EQ(knobs[2]->origin, 0.0f);
    EXPECT_EQ(knobs[2]->sizeVariant, 0);
    EXPECT_EQ(column->size().width, 45);
}

} // namespace
} // namespace corvid
