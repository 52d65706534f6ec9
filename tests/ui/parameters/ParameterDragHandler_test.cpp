// The parameter drag handler driven by real input through a UI: every edit (drag, fine
// drag, wheel, double-click reset, reset on release) is one gesture the host sees as
// begin, values, end, and one entry of the undo history.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/parameters/ParameterDragHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::place;
using test::Probe;

// Feeds pointer, wheel, modifier and clock input into a small UI and checks what a drag handler
// makes of its parameter. Handler, gesture log and undo history share one parameter, so an edit
// shows up as a value, as log entries ("begin", values with three decimals, "end") and as undo
// entries. A press or wheel step must land on the control, so the pointer goes back to a home
// point first; a running drag goes on outside it. Wheel gestures end by time, so frames have to
// pass before their "end" appears.
constexpr int shift = 0;
// Modifiers go by index. The handler's modifier styles use the same numbers, with 2 for option,
// and the wheel style also takes 3, which edits with no modifier held.
constexpr int command = 1;

class DragHandlerTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<Probe> control = place(ui->root(), 50, 20, 40, 40);
    // 25 on a range of 0 to 100, so both the starting value and the reset target are 0.25 in
    // normalised terms.
    std::shared_ptr<Parameter<float, false>> parameter = test::makeTestParameter(L"Gain", 0, 100, 25);
    ParameterDragHandler handler;
    test::GestureLog log;
    test::GestureUndo history;
    // 10 units in from the control's top left corner at (50, 20).
    Point home{60, 30};

    DragHandlerTest()
    {
        // Runs before the pointer is placed, so that the control has its position by the time the
        // pointer looks for it.
        frame();
        handler.attach(control);
        handler.setParameter(parameter);
        log.watch(*parameter);
        history.watch(*parameter);
        ui->mouseMoveTo(60, 30);
    }
    float value() const { return parameter->getNormalised(); }
    // A relative motion of the pointer by (dx, dy) units.
    void move(float dx, float dy)
    {
        // Passes the new position together with the delta. The handler works from the delta, as
        // the non-finite test shows by sending deltas with an unchanged position.
        const Point at = ui->mousePosition();
        ui->mouseMove(at.x + dx, at.y + dy, dx, dy);
    }
    // Back over the control (without a drag running), press, move, release.
    void drag(float dx, float dy, int button = 0)
    {
        // An earlier drag leaves the pointer off the control: 40 up from y = 30 ends at y = -10,
        // where a new press would miss it.
        ui->mouseMoveTo(home.x, home.y);
        ui->mouseDown(button);
        move(dx, dy);
        ui->mouseUp(button);
    }
    // Returns whether the step was taken; false means it was left for something else, such as a
    // scrolling container.
    bool wheel(float dy, bool inverted = false) { return ui->mouseWheel(inverted, 0, dy); }
    // Frames until the wheel gesture's time is over.
    void settle() { frame(300); frame(); }
};

// Interactions and what they leave: the host's log, the undo entries, the value.
TEST_F(DragHandlerTest, EveryEditIsOneGestureAndOneUndoEntry)
{
    struct Case
    {
        const char* what;
        // Set before the action, and also the value that undoing everything must bring back.
        float start;
        std::function<void()> act;
        std::vector<std::string> log;
        // Above zero, this also turns on the undo check at the end of the loop.
        int undoEntries;
        float value;
    };
    // The expected numbers follow from four rates: a unit of drag is 0.0025, so 40 units are 0.1;
    // fine drag is a fifth of that, so 40 units are 0.02; a wheel notch is 0.05, and a fine notch
    // 0.01. Up and right raise the value.
    const std::vector<Case> cases = {
        {"drag up", 0.25f, [this] { drag(0, -40); }, {"begin", "0.350", "end"}, 1, 0.35f},
        {"drag in steps", 0.25f, [this] {
             // Pressed and released by hand, because drag() would close the gesture between the
             // two motions. Up 40 and right 40 add 0.1 each within one gesture.
             ui->mouseDown(0);
             move(0, -40);
             move(40, 0);
             ui->mouseUp(0);
         },
         {"begin", "0.350", "0.450", "end"}, 1, 0.45f},
        {"fine drag", 0.25f, [this] {
             ui->modifierDown(shift);
             drag(0, -40);
             ui->modifierUp(shift);
         },
         {"begin", "0.270", "end"}, 1, 0.27f},
        {"wheel steps", 0.25f, [this] {
             ui->modifierDown(command);
             wheel(1);
             // Well below the 250 ms after which a wheel gesture ends, so the second step joins
             // the first.
             frame(100);
             wheel(1);
             ui->modifierUp(command);
             settle();
         },
         {"begin", "0.300", "0.350", "end"}, 1, 0.35f},
        {"fine wheel", 0.25f, [this] {
             ui->modifierDown(command);
             ui->modifierDown(shift);
             wheel(-1);
             ui->modifierUp(shift);
             ui->modifierUp(command);
             settle();
         },
         {"begin", "0.240", "end"}, 1, 0.24f},
        {"double click", 0.8f, [this] {
             parameter->setNormalised(0.8f, ParameterSource::host);
             ui->mouseDoubleClick(0);
         },
         {"begin", "0.250", "end"}, 1, 0.25f},
        {"double click at the default", 0.25f, [this] { ui->mouseDoubleClick(0); }, {"begin", "end"}, 0,
         0.25f},
        {"reset on release", 0.25f, [this] {
             handler.setResetOnRelease(true);
             drag(0, -40);
         },
         {"begin", "0.350", "0.250", "end"}, 1, 0.25f},
        {"drag during a wheel gesture", 0.25f, [this] {
             ui->modifierDown(command);
             wheel(1);
             drag(0, -40);
             // The drag ended above the control, and a wheel step there would not reach the
             // handler. Back home, the step continues the gesture that the first one opened: 0.30,
             // 0.40 by the drag, then 0.45, all in one undo entry.
             ui->mouseMoveTo(home.x, home.y);
             wheel(1);
             ui->modifierUp(command);
             settle();
         },
         {"begin", "0.300", "0.400", "0.450", "end"}, 1, 0.45f},
        {"two drags", 0.25f, [this] { drag(0, -40); drag(0, 80); },
         {"begin", "0.350", "end", "begin", "0.150", "end"}, 2, 0.15f},
        {"wheel without its modifier", 0.25f, [this] { wheel(1); settle(); }, {}, 0, 0.25f},
        {"right drag", 0.25f, [this] { drag(0, -40, 1); }, {}, 0, 0.25f},
    };
    // The cases share one handler and parameter, so each round first sets the start value and
    // switches off the reset on release that one case turns on. Log and history are cleared after
    // that, so the preparation cannot count as part of the edit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parameter->setNormalised(c.start, ParameterSource::host);
        handler.setResetOnRelease(false);
        log.entries.clear();
        history.undo.clear();
        ui->mouseMoveTo(home.x, home.y);
        c.act();
        EXPECT_EQ(log.entries, c.log);
        // Must hold for wheel cases too, which is why their actions finish with settle().
        EXPECT_FALSE(parameter->gestureActive);
        EXPECT_NEAR(value(), c.value, 1e-5f);
        EXPECT_EQ(history.entries(), c.undoEntries);
        // Undoes until nothing is left, so two drags have to lead back from 0.15 to 0.25, the
        // value before the first of them.
        if (c.undoEntries > 0) {
            while (history.undo.canUndo())
                history.undo.undo();
            EXPECT_NEAR(value(), c.start, 1e-5f) << "undo restores the value before the edit";
        }
    }
}

TEST_F(DragHandlerTest, DragValueIsClampedSoTheWayBackStartsAtOnce)
{
    parameter->setNormalised(0, ParameterSource::host);
    ui->mouseDown(0);
    // 400 units are exactly the full range. The 50 after that are dropped instead of being stored
    // as overshoot, so one unit down gives 1 - 0.0025 = 0.9975 at once.
    move(0, -400);
    EXPECT_FLOAT_EQ(value(), 1.0f);
    move(0, -50);
    EXPECT_FLOAT_EQ(value(), 1.0f);
    move(0, 1);
    EXPECT_NEAR(value(), 0.9975f, 1e-5f);
    ui->mouseUp(0);
}

TEST_F(DragHandlerTest, UnclampedDragValueMustTravelBackOverItsOvershoot)
{
    handler.setClampDragValue(false);
    parameter->setNormalised(0, ParameterSource::host);
    ui->mouseDown(0);
    // The drag's own value runs on to 1.25 while the parameter stays at 1. The 100 units back use
    // up the overshoot of 0.25, and the next 4 lower the value by 0.01.
    move(0, -500);
    EXPECT_FLOAT_EQ(value(), 1.0f);
    move(0, 100);
    EXPECT_FLOAT_EQ(value(), 1.0f);
    move(0, 4);
    EXPECT_NEAR(value(), 0.99f, 1e-5f);
    ui->mouseUp(0);
}

TEST_F(DragHandlerTest, FineModifierChangesTheRateMidDragWithoutAJump)
{
    parameter->setNormalised(0, ParameterSource::host);
    ui->mouseDown(0);
    move(0, -100);
    EXPECT_NEAR(value(), 0.25f, 1e-5f);
    ui->modifierDown(shift);
    // The new rate applies to motion from here on. Rescaling the whole drag instead would turn the
    // 200 units so far into 0.1 and make the value jump down from 0.25.
    move(0, -100);
    EXPECT_NEAR(value(), 0.30f, 1e-5f);
    ui->modifierUp(shift);
    move(0, -100);
    EXPECT_NEAR(value(), 0.55f, 1e-5f);
    ui->mouseUp(0);
}

TEST_F(DragHandlerTest, FineDragButtonsAreAlwaysFine)
{
    // Button 1 has to be accepted as well as marked fine, since a right drag does nothing by
    // default. It then gives 0.25 + 0.05 with no modifier held, while button 0 adds the usual
    // 0.25.
    handler.acceptedButtons = {0, 1};
    handler.setFineDragButtons({1});
    drag(0, -100, 1);
    EXPECT_NEAR(value(), 0.30f, 1e-5f);
    drag(0, -100, 0);
    EXPECT_NEAR(value(), 0.55f, 1e-5f);
}

TEST_F(DragHandlerTest, FineTuneModifierIsReadFromTheTargetsStyles)
{
    // Set on the root, not on the control, so the handler has to see the value its target
    // inherits.
    ui->root()->setStyle<styles::FineTuneModifier>(2); // option
    frame();
    ui->modifierDown(shift);
    drag(0, -40);
    ui->modifierUp(shift);
    EXPECT_NEAR(value(), 0.35f, 1e-5f) << "shift is no longer the fine modifier";
    ui->modifierDown(2);
    drag(0, -40);
    ui->modifierUp(2);
    EXPECT_NEAR(value(), 0.37f, 1e-5f);
}

TEST_F(DragHandlerTest, WheelWithoutModifierBubblesOnAndWithStyleThreeAlwaysEdits)
{
    EXPECT_FALSE(wheel(1)) << "left for a scrolling container";
    EXPECT_FLOAT_EQ(value(), 0.25f);
    // With style 3 the wheel edits with no modifier held, so the steps below are taken directly:
    // 0.25 to 0.30, back to 0.25 by the inverted step, then 0.275 by half a notch. The horizontal
    // delta of 3 adds nothing.
    ui->root()->setStyle<ParameterDragHandler::MouseWheelModifier>(3);
    frame();
    EXPECT_TRUE(wheel(1));
    EXPECT_NEAR(value(), 0.30f, 1e-5f);
    EXPECT_TRUE(wheel(1, true)) << "an inverted device reverses the step";
    EXPECT_NEAR(value(), 0.25f, 1e-5f);
    wheel(0.5f);
    EXPECT_NEAR(value(), 0.275f, 1e-5f) << "only the vertical delta counts, scaled";
    ui->mouseWheel(false, 3, 0);
    EXPECT_NEAR(value(), 0.275f, 1e-5f);
}

// A parameter of a few steps moves one step a notch (fine or not), where the usual step
// would round back to the value it left; one of many steps keeps the usual rate.
TEST_F(DragHandlerTest, WheelMovesAParameterOfFewStepsByAtLeastOneStep)
{
    const struct
    {
        int32_t max;
        bool fine;
        // From 1 to 6 there are five steps, so a notch of 0.05 is a quarter of a step and would
        // round back to 1; the handler moves a whole step instead. From 1 to 100 the notch is 0.05
        // * 99 = 4.95, which gives 5.95 and rounds to 6.
        int32_t after; // from 1, one notch up
    } cases[] = {{6, false, 2}, {6, true, 2}, {100, false, 6}};
    ui->root()->setStyle<ParameterDragHandler::MouseWheelModifier>(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        auto stepped = std::make_shared<Parameter<int32_t, false>>();
        stepped->setup(L"Slope", 1, std::make_shared<LinearMapper<int32_t>>(1, c.max),
                       std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 1, 2, true);
        handler.setParameter(stepped);
        frame();
        if (c.fine)
            ui->modifierDown(shift);
        wheel(1);
        if (c.fine)
            ui->modifierUp(shift);
        EXPECT_EQ(stepped->value, c.after);
        // Shift is up again, so the way back is at the normal rate even in the fine case: one step
        // from 2 to 1, or 6 - 4.95 = 1.05, which rounds to 1.
        wheel(-1);
        EXPECT_EQ(stepped->value, 1);
        // Ends the wheel gesture on this parameter before the next round binds another one.
        settle();
    }
}

TEST_F(DragHandlerTest, WheelGestureEndsOnTheFirstTickPast250ms)
{
    ui->modifierDown(command);
    wheel(1);
    EXPECT_TRUE(handler.wheelGestureRunning);
    frame(200);
    // Restarts the waiting time. Counted from the first step, the gesture would already be over at
    // the check 400 ms after it.
    wheel(1);
    frame(200);
    EXPECT_TRUE(parameter->gestureActive) << "steps 200 ms apart are one gesture";
    frame(50);
    EXPECT_TRUE(parameter->gestureActive) << "a tick 250 ms after the last step";
    // 267 ms after the last step. The limit itself still belongs to the gesture, so only a tick
    // beyond 250 ms ends it.
    frame(17);
    EXPECT_FALSE(parameter->gestureActive);
    EXPECT_FALSE(handler.wheelGestureRunning);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.300", "0.350", "end"}));
}

TEST_F(DragHandlerTest, DoubleClickWithoutResetBubblesAndItsPressDrags)
{
    handler.setDoubleClickResets(false);
    parameter->setNormalised(0.5f, ParameterSource::host);
    // False leaves the double click unhandled, so the UI can deliver the second press as an
    // ordinary press that starts a drag.
    EXPECT_FALSE(ui->mouseDoubleClick(0));
    EXPECT_FLOAT_EQ(value(), 0.5f);
    EXPECT_TRUE(ui->mouseDown(0)) << "the second press arrives as a press";
    EXPECT_TRUE(handler.dragging);
    ui->mouseUp(0);
}

TEST_F(DragHandlerTest, DoubleClickResetIsHandledAndAnnounced)
{
    int resets = 0;
    auto token = std::make_shared<int>(0);
    handler.onReset.connect(token, [&resets](ParameterDragHandler&) { ++resets; });
    parameter->setNormalised(0.9f, ParameterSource::host);
    EXPECT_TRUE(ui->mouseDoubleClick(0));
    EXPECT_EQ(resets, 1);
    EXPECT_FLOAT_EQ(value(), 0.25f);
}

TEST_F(DragHandlerTest, DoubleClickClosesAWheelGestureWhoseEndThenFiresNothing)
{
    ui->modifierDown(command);
    wheel(1);
    // The reset joins the open wheel gesture and closes it. Letting the time run out afterwards
    // must not add a second "end", or the host would see an end without a begin.
    ui->mouseDoubleClick(0);
    EXPECT_FALSE(parameter->gestureActive);
    settle();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.300", "0.250", "end"}));
}

TEST_F(DragHandlerTest, ReleaseDuringAWheelGestureLeavesTheGestureToTheWheel)
{
    handler.setResetOnRelease(true);
    ui->modifierDown(command);
    wheel(1);
    // The drag adds 0.1 to the wheel's 0.30. Its release neither resets nor closes, because the
    // wheel gesture is still running and ends by its own time.
    drag(0, -40);
    EXPECT_TRUE(parameter->gestureActive);
    EXPECT_NEAR(value(), 0.40f, 1e-5f) << "no reset on this release";
    settle();
    EXPECT_FALSE(parameter->gestureActive);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.300", "0.400", "end"}));
}

TEST_F(DragHandlerTest, BandLimitsDragsAndWheelButNotResets)
{
    // Limits outside 0 to 1 are pulled into that range when they are set.
    handler.setMinimum(1.5f);
    handler.setMaximum(-1);
    EXPECT_EQ(handler.minimum, 1.0f);
    EXPECT_EQ(handler.maximum, 0.0f);
    handler.setMinimum(0.25f);
    handler.setMaximum(0.75f);
    parameter->setNormalised(0.5f, ParameterSource::host);
    // 400 units are the full range, so either drag would leave the band by far; the value stops at
    // 0.75 and then at 0.25.
    drag(0, -400);
    EXPECT_FLOAT_EQ(value(), 0.75f);
    drag(0, 400);
    EXPECT_FLOAT_EQ(value(), 0.25f);
    ui->modifierDown(command);
    wheel(-3);
    EXPECT_FLOAT_EQ(value(), 0.25f);
    ui->modifierUp(command);
    settle();
    // Moves the default to 5 of 100, which is 0.05 and lies below the band. Both kinds of reset
    // have to reach it all the same.
    parameter->setup(L"Gain", 5, parameter->mapper, parameter->formatter, true, L"", false, 1, 2, true);
    ui->mouseDoubleClick(0);
    EXPECT_FLOAT_EQ(value(), 0.05f) << "the parameter's own default, outside the band";
    handler.setResetOnRelease(true);
    drag(0, -40);
    EXPECT_FLOAT_EQ(value(), 0.05f);
}

TEST_F(DragHandlerTest, ReversedBandGivesItsMaximum)
{
    handler.setMinimum(0.8f);
    handler.setMaximum(0.3f);
    // The drag asks for 0.35. Raising it to the minimum gives 0.8, and then lowering it to the
    // maximum gives 0.3; the limits in the other order would end at 0.8.
    drag(0, -40);
    EXPECT_FLOAT_EQ(value(), 0.3f);
}

TEST_F(DragHandlerTest, DetachingOrDestroyingEndsARunningWheelGestureAtOnce)
{
    ui->modifierDown(command);
    wheel(1);
    // Closes the gesture itself, since a detached handler can no longer count on a later tick to
    // do so. The frame after it must not produce another "end", as the log at the bottom shows.
    handler.detach();
    EXPECT_FALSE(parameter->gestureActive);
    EXPECT_FALSE(handler.wheelGestureRunning);
    frame(300);

    auto other = std::make_unique<ParameterDragHandler>();
    other->attach(control);
    other->setParameter(parameter);
    // Command is still held from the start of the test, so this step is taken and opens a gesture
    // of its own, from 0.30 to 0.35.
    wheel(1);
    EXPECT_TRUE(parameter->gestureActive);
    other.reset();
    EXPECT_FALSE(parameter->gestureActive);
    settle(); // no tick reaches the destroyed handler
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.300", "end", "begin", "0.350", "end"}));
}

TEST_F(DragHandlerTest, DestroyingMidDragClosesTheGesture)
{
    auto other = std::make_unique<ParameterDragHandler>();
    // Leaves the new handler as the one that answers input on this control; otherwise both would
    // edit the parameter.
    handler.detach();
    other->attach(control);
    other->setParameter(parameter);
    ui->mouseDown(0);
    move(0, -40);
    other.reset();
    EXPECT_FALSE(parameter->gestureActive);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.350", "end"}));
}

TEST_F(DragHandlerTest, TwoControlsOnOneParameterShareOneGesture)
{
    auto second = place(ui->root(), 120, 20, 40, 40);
    frame();
    ParameterDragHandler other;
    other.attach(second);
    other.setParameter(parameter);
    ui->modifierDown(command);
    wheel(1); // on the first control
    // Sends drag() to the second control, which spans 120 to 160 across.
    home = {130, 30};
    drag(0, -40); // on the second
    settle();
    // The second control's begin found the gesture open; its release closed it.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.300", "0.400", "end"}));
}

TEST_F(DragHandlerTest, WithoutParameterWheelIsStillTakenButChangesNothing)
{
    handler.setParameter(nullptr);
    ui->modifierDown(command);
    // Taken although nothing can change, and the handler's own gesture state runs as usual. The
    // double click is different: with nothing to reset it is left unhandled.
    EXPECT_TRUE(wheel(1));
    EXPECT_TRUE(handler.wheelGestureRunning);
    drag(0, -40);
    EXPECT_FALSE(ui->mouseDoubleClick(0));
    EXPECT_FLOAT_EQ(value(), 0.25f);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DragHandlerTest, NonFiniteMotionChangesNothing)
{
    ui->mouseDown(0);
    const Point at = ui->mousePosition();
    // A NaN or infinity added to the drag's running value would stay in it and spoil what follows.
    // Such motions are dropped whole, so the next 40 units still give 0.25 + 0.1.
    ui->mouseMove(at.x, at.y, 0, std::numeric_limits<float>::quiet_NaN());
    ui->mouseMove(at.x, at.y, std::numeric_limits<float>::infinity(), 0);
    move(0, -40);
    ui->mouseUp(0);
    EXPECT_NEAR(value(), 0.35f, 1e-5f);
}

// Positions do not map back to every stored value exactly: a motion that moves nothing
// must not store the position again.
TEST_F(DragHandlerTest, AMotionThatMovesNothingLeavesTheStoredValueAlone)
{
    // With a horizontal rate of zero, the moves by 30 and -30 are real motions that change
    // nothing. Going there and back also leaves the pointer on the control for the next press.
    handler.setPixelSteps(0, -ParameterDragHandler::defaultPixelStep); // up and down only
    for (int i = 1; i <= 200; ++i) {
        // Runs from 0.4937 to 98.74, inside the range of 100, over values that are mostly not
        // round.
        const float raw = float(i) * 0.4937f;
        parameter->setRawValue(raw, ParameterSource::host);
        log.entries.clear();
        ui->mouseDown(0);
        move(0, 0);
        move(30, 0);
        move(-30, 0);
        ui->mouseUp(0);
        ASSERT_EQ(log.entries, (std::vector<std::string>{"begin", "end"})) << raw;
        // Compared exactly, because even the smallest rounding on the way through the normalised
        // position counts as a change here.
        ASSERT_EQ(parameter->value, raw);
    }
}

TEST_F(DragHandlerTest, ValueChangesAndGesturesRepaintTheControl)
{
    frame();
    // An empty region is the starting point for the checks that follow; the frame between two of
    // them empties it again, so one repaint cannot pass for the next.
    ASSERT_TRUE(ui->dirtyRegion().isEmpty());
    parameter->setNormalised(0.75f, ParameterSource::host);
    EXPECT_FALSE(ui->dirtyRegion().isEmpty());
    frame();
    // The control is repainted although the value stays the same.
    parameter->beginGesture();
    EXPECT_FALSE(ui->dirtyRegion().isEmpty());
    frame();
    parameter->endGesture();
    EXPECT_FALSE(ui->dirtyRegion().isEmpty());
    frame();
    handler.setParameter(nullptr);
    parameter->setNormalised(0.5f, ParameterSource::host);
    EXPECT_TRUE(ui->dirtyRegion().isEmpty()) << "an unbound parameter no longer repaints";
}

TEST(ParameterRedrawBinder, AttachingToAComponentThatOutlivesNothingIsHarmless)
{
    auto parameter = test::makeTestParameter(L"Gain", 0, 1, 0);
    {
        ParameterDragHandler handler;
        {
            auto control = std::make_shared<Probe>();
            handler.attach(control);
            handler.setParameter(parameter);
        }
        // The inner scope has ended while handler and parameter are still bound. The change must
        // cope with a missing target, and so must the detach after it.
        parameter->setNormalised(0.5f, ParameterSource::user); // the control is gone
        handler.detach();
    }
    // By now the handler is gone too, so the change must not reach it.
    parameter->setNormalised(0.7f, ParameterSource::user);
    EXPECT_FLOAT_EQ(parameter->getNormalised(), 0.7f);
}

} // namespace
} // namespace corvid
