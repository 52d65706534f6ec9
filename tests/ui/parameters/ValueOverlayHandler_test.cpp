// The value bubble: shown above everything while a gesture on the parameter runs (or
// always), hung centred from the control's anchor and kept inside the window vertically.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace corvid {
namespace {

using test::place;
using test::Probe;

// Checks when the value bubble is up and where it hangs. A drag handler and an overlay handler
// share one control and one parameter but do not refer to each other here: the drag opens a
// gesture on the parameter, and the overlay shows its bubble for as long as that gesture runs.
// Showing and hiding happen within the input event, while size and position need a frame before
// they can be read. The later tests cover permanent display, a control without a window, and the
// removal of the bubble.
class OverlayTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<Probe> control = place(ui->root(), 50, 20, 40, 40);
    std::shared_ptr<Parameter<float, false>> gain = test::makeTestParameter(L"Gain", 0, 100, 25);
    ParameterDragHandler drag;
    ValueOverlayHandler overlay;

    OverlayTest()
    {
        drag.attach(control);
        drag.setParameter(gain);
        overlay.attach(control);
        overlay.setParameter(gain);
        // Relative to the control: the middle of its bottom edge, which is (70, 60) in the window.
        overlay.setAnchor(20, 40);
        frame();
        ui->mouseMoveTo(60, 30);
    }
    // The bubble is a child of the root, so its bounds are in window units and not relative to the
    // control.
    Rect bubbleRect() const { return overlay.bubble()->bounds(); }
};

TEST_F(OverlayTest, ShownDuringADragAboveEverything)
{
    EXPECT_FALSE(overlay.isShown());
    // The press alone opens the gesture, so the bubble is up before the pointer has moved.
    ui->mouseDown(0);
    ASSERT_TRUE(overlay.isShown());
    // The last child is drawn on top of its siblings.
    EXPECT_EQ(ui->root()->children().back(), overlay.bubble());
    frame();
    const Rect r = bubbleRect();
    // The half width is rounded, which keeps the left edge on a whole unit: a width of 35 would
    // give 70 - 18 = 52.
    EXPECT_FLOAT_EQ(r.left, 50 + 20 - std::round(r.width() * 0.5f)) << "centred on the anchor";
    EXPECT_FLOAT_EQ(r.top, 60);
    // 6 is what the bubble adds to the width of its label, so a greater width means there is text
    // in it.
    EXPECT_GT(r.width(), 6);
    ui->mouseUp(0);
    EXPECT_FALSE(overlay.isShown());
}

TEST_F(OverlayTest, ADoubleClickResetShowsAndHidesWithinTheEvent)
{
    int shown = 0;
    auto token = std::make_shared<int>(0);
    // Adds one for a value change that finds the bubble up. The host's change to 0.9 comes outside
    // a gesture and adds nothing, so the reset accounts for the whole count.
    gain->onValueChanged.connect(token, [&] { shown += overlay.isShown(); });
    gain->setNormalised(0.9f, ParameterSource::host);
    ui->mouseDoubleClick(0);
    EXPECT_EQ(shown, 1) << "up while the value changed";
    EXPECT_FALSE(overlay.isShown());
}

TEST_F(OverlayTest, WheelStepsKeepItUpUntilTheWheelGestureEnds)
{
    ui->modifierDown(1);
    ui->mouseWheel(false, 0, 1);
    frame(200);
    EXPECT_TRUE(overlay.isShown());
    // 300 ms after the step, past the 250 ms a wheel gesture waits for another one.
    frame(100);
    EXPECT_FALSE(overlay.isShown());
}

TEST_F(OverlayTest, AGestureFromAnotherControlShowsItToo)
{
    // Opened on the parameter itself with no input to the control, as an edit made elsewhere would
    // do.
    gain->beginGesture();
    EXPECT_TRUE(overlay.isShown());
    gain->endGesture();
    EXPECT_FALSE(overlay.isShown());
}

TEST_F(OverlayTest, AlwaysVisibleNeedsAParameter)
{
    overlay.setAlwaysVisible(true);
    EXPECT_TRUE(overlay.isShown());
    gain->beginGesture();
    // The end of a gesture must not take down a bubble that is to stay.
    gain->endGesture();
    EXPECT_TRUE(overlay.isShown());
    overlay.setParameter(nullptr);
    EXPECT_FALSE(overlay.isShown());
}

TEST_F(OverlayTest, AlwaysVisibleShowsOnceTheControlJoinsAWindow)
{
    auto later = std::make_shared<Probe>();
    ValueOverlayHandler other;
    other.attach(later);
    other.setParameter(gain);
    other.setAlwaysVisible(true);
    EXPECT_FALSE(other.isShown()) << "no window yet";
    // Nothing is called on the handler here; joining the window is enough to bring the bubble up,
    // and leaving it takes the bubble down.
    ui->root()->addChild(later);
    EXPECT_TRUE(other.isShown());
    later->removeFromParent();
    EXPECT_FALSE(other.isShown()) << "leaves with its control";
}

TEST_F(OverlayTest, KeptInsideTheWindowVertically)
{
    struct Case
    {
        const char* what;
        float anchorY;
        float windowHeight;
        bool bottomAligned;
    };
    const Case cases[] = {
        {"room below", 40, 100, false},
        {"at the bottom edge", 95, 100, true},
        {"taller than the window", 40, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->root()->setFixedSize(200, c.windowHeight);
        // With the control at the top of the window, anchorY is also the height in the window at
        // which the bubble would hang.
        control->setMarginsLeftTop(50, 0);
        overlay.setAnchor(20, c.anchorY);
        overlay.setAlwaysVisible(true);
        frame();
        // The position depends on the bubble's size, so two frames pass before either is read.
        frame();
        const Rect r = bubbleRect();
        const float h = r.height();
        ASSERT_GT(h, 0);
        // A bubble that does not fit starts at the top, so its overflow is at the bottom. An
        // anchor at 95 in a window of 100 instead moves the bubble up until its bottom edge is at
        // 100.
        if (c.windowHeight < h)
            EXPECT_FLOAT_EQ(r.top, 0);
        else if (c.bottomAligned)
            EXPECT_FLOAT_EQ(r.bottom, c.windowHeight);
        else
            EXPECT_FLOAT_EQ(r.top, c.anchorY);
        overlay.setAlwaysVisible(false);
    }
}

TEST_F(OverlayTest, ALongerTextWidensTheBubbleAroundTheSameCentre)
{
    overlay.setAlwaysVisible(true);
    frame();
    const Rect before = bubbleRect();
    gain->setNormalised(1.0f, ParameterSource::host); // "100.00" is longer than "25.00"
    frame();
    frame();
    const Rect after = bubbleRect();
    EXPECT_GT(after.width(), before.width());
    // The centre stays at 50 + 20 = 70, so the left edge moves outwards as the text grows.
    EXPECT_FLOAT_EQ(after.left, 70 - std::round(after.width() * 0.5f));
}

TEST_F(OverlayTest, ReattachingRemovesTheBubbleAndForgetsTheGesture)
{
    gain->beginGesture();
    ASSERT_TRUE(overlay.isShown());
    auto other = place(ui->root(), 100, 20, 40, 40);
    overlay.attach(other);
    EXPECT_FALSE(overlay.isShown());
    // The parameter's gesture is still open at this point. The handler must forget it, or the
    // bubble would belong to a gesture that began on the old control.
    EXPECT_FALSE(overlay.gestureRunning);
    gain->endGesture();
}

TEST_F(OverlayTest, DestroyingTheHandlerTakesTheBubbleAway)
{
    auto doomed = std::make_unique<ValueOverlayHandler>();
    doomed->attach(control);
    doomed->setParameter(gain);
    doomed->setAlwaysVisible(true);
    // Held weakly, so it expires only if the root has let go of the bubble as well as the handler.
    std::weak_ptr<ParameterValueOverlay> bubble = doomed->bubble();
    doomed.reset();
    EXPECT_TRUE(bubble.expired());
    gain->beginGesture(); // nothing listens any more
    gain->endGesture();
}

TEST(ParameterValueOverlay, SizesToItsTextAndFillsWithTheThemesControlBackground)
{
    test::ManualClock clock;
    auto ui = test::makeUI(clock);
    auto bubble = std::make_shared<ParameterValueOverlay>();
    bubble->setMarginsLeftTop(10, 10);
    ui->root()->addChild(bubble);
    bubble->setText(L"12 %");
    // This test has no fixture, so it moves the clock and validates the layout itself before
    // reading sizes.
    clock.now += 20;
    ui->validate();
    const SizeF label = bubble->label()->size();
    EXPECT_FLOAT_EQ(bubble->size().width, label.width + 6);
    EXPECT_FLOAT_EQ(bubble->size().height, label.height + 2);
    // The bubble lies above the other controls and must not take the pointer from what is under
    // it.
    EXPECT_FALSE(bubble->isMouseEnabled());

    bubble->setText(L"12 %");
    EXPECT_FALSE(bubble->label()->hasDirtyFlags()) << "the same text changes nothing";

    auto surface = test::renderAll(*ui);
    // Column 11 is one pixel inside the bubble's left edge at 10, within the margin beside the
    // label, so the sample meets the background and not the text.
    EXPECT_EQ(surface->pixel(11, int(10 + bubble->size().height / 2)), themePalette().control_background);
}

} // namespace
} // namespace corvid
