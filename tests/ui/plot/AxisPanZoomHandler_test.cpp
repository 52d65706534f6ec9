// The axis pan and zoom gesture driven through the UI's own input: left drags pan, other
// buttons only grab, the wheel zooms about the pointer, double clicks reset, modifier
// filters, vertical axes, and targets without extent.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisPanZoomHandler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

class PanZoom : public ::testing::Test
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 200, 150);
    // 100 × 100 at the top left: positions are x / 100 and 1 - y / 100.
    std::shared_ptr<Probe> plot = place(ui->root(), 0, 0, 100, 100);
    std::shared_ptr<LinearAxis> axis = std::make_shared<LinearAxis>(0, 100);
    AxisPanZoomHandler handler;

    void SetUp() override
    {
        settle();
        handler.setAxis(axis);
        handler.setTarget(plot);
    }
    void settle()
    {
        clock.now += 20;
        ui->validate();
    }
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        settle();
    }
    void expectRange(double min, double max)
    {
        EXPECT_NEAR(axis->getVisibleMin(), min, 1e-9);
        EXPECT_NEAR(axis->getVisibleMax(), max, 1e-9);
    }
};

TEST_F(PanZoom, LeftDragKeepsTheGrabbedValueUnderThePointer)
{
    axis->setVisibleRange(25, 75);
    moveTo(50, 50);
    EXPECT_TRUE(ui->mouseDown(0)); // the press is taken
    EXPECT_DOUBLE_EQ(handler.grabbedValue(), 50);
    EXPECT_EQ(ui->captured(), plot);
    moveTo(60, 50);
    expectRange(20, 70);
    // Outside the target the capture still delivers the moves.
    moveTo(130, 50);
    expectRange(0, 50);
    moveTo(50, 50);
    expectRange(25, 75);
    ui->mouseUp(0);
    EXPECT_FALSE(handler.isDragging());
    EXPECT_EQ(ui->captured(), nullptr);
    moveTo(70, 50);
    expectRange(25, 75);
}

TEST_F(PanZoom, DragsAreBoundedByTheAxisLimits)
{
    axis->setVisibleRange(25, 75);
    moveTo(50, 50);
    ui->mouseDown(0);
    moveTo(-20, 50); // asks for 70..120
    expectRange(50, 100);
    moveTo(160, 50); // asks for -35..15
    expectRange(0, 50);
    moveTo(50, 50);
    expectRange(25, 75);
    ui->mouseUp(0);
}

TEST_F(PanZoom, OtherButtonsGrabWithoutPanning)
{
    axis->setVisibleRange(25, 75);
    moveTo(20, 50);
    ui->mouseDown(1);
    EXPECT_DOUBLE_EQ(handler.grabbedValue(), 35);
    EXPECT_FALSE(handler.isDragging());
    moveTo(60, 50);
    expectRange(25, 75);
    ui->mouseUp(1);
    // The wheel still zooms.
    ui->mouseWheel(false, 0, 1);
    EXPECT_LT(axis->getVisibleMax() - axis->getVisibleMin(), 50);
}

TEST_F(PanZoom, WheelZoomsAboutTheValueUnderThePointer)
{
    moveTo(50, 50);
    ui->mouseWheel(false, 0, 4); // four notches up: 2^-1
    expectRange(25, 75);
    EXPECT_DOUBLE_EQ(handler.grabbedValue(), 50);
    ui->mouseWheel(false, 0, -4);
    expectRange(0, 100);
}

TEST_F(PanZoom, WheelOnALogarithmicAxis)
{
    auto frequency = std::make_shared<LogarithmicAxis>(20, 20000);
    handler.setAxis(frequency);
    moveTo(50, 50);
    ui->mouseWheel(false, 0, 1);
    EXPECT_NEAR(frequency->getVisibleMin(), 34.649, 1e-3);
    EXPECT_NEAR(frequency->getVisibleMax(), 11544.5, 0.1);
    EXPECT_NEAR(frequency->toNormalised(632.456), 0.5, 1e-6);
}

TEST_F(PanZoom, DoubleClickResetsToTheDefaultRange)
{
    axis->setDefaultRange(10, 90);
    axis->setVisibleRange(30, 40);
    moveTo(50, 50);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    expectRange(10, 90);
    // Not with the right button.
    axis->setVisibleRange(30, 40);
    ui->mouseDoubleClick(1);
    ui->mouseUp(1);
    expectRange(30, 40);
}

TEST_F(PanZoom, ModifierFilters)
{
    moveTo(50, 50);
    handler.setRequiredModifier(Modifiers::Command, true);
    handler.setExcludedModifier(Modifiers::Shift, true);
    ui->mouseWheel(false, 0, 4);
    expectRange(0, 100);
    // A filtered press neither grabs nor pans.
    const double grabbed = handler.grabbedValue();
    ui->mouseDown(0);
    moveTo(70, 50);
    expectRange(0, 100);
    EXPECT_EQ(handler.grabbedValue(), grabbed);
    EXPECT_FALSE(handler.isDragging());
    ui->mouseUp(0);
    moveTo(50, 50);
    ui->modifierDown(Modifiers::Command);
    ui->mouseWheel(false, 0, 4);
    expectRange(25, 75);
    ui->modifierDown(Modifiers::Shift);
    ui->mouseWheel(false, 0, -4);
    expectRange(25, 75);
    ui->modifierUp(Modifiers::Shift);
    ui->modifierUp(Modifiers::Command);
}

TEST_F(PanZoom, VerticalAxesMeasureFromTheBottom)
{
    handler.setVertical(true);
    axis->setLimits(0, 200);
    axis->setVisibleRange(25, 75);
    moveTo(50, 25); // position 0.75
    ui->mouseDown(0);
    EXPECT_DOUBLE_EQ(handler.grabbedValue(), 62.5);
    // Dragged to the bottom edge the grabbed value lands at position 0.
    moveTo(50, 100);
    expectRange(62.5, 112.5);
    ui->mouseUp(0);
    handler.setVertical(false);
    moveTo(50, 99);
    handler.setVertical(true);
    ui->mouseDown(1);
    EXPECT_NEAR(handler.grabbedValue(), axis->fromNormalised(0.01), 1e-9);
    ui->mouseUp(1);
}

TEST_F(PanZoom, ATargetWithoutExtentGivesPositionZero)
{
    axis->setVisibleRange(25, 75);
    moveTo(50, 50);
    ui->mouseDown(0);
    plot->setFixedSize(0, 0);
    settle();
    moveTo(60, 60);
    // The grabbed 50 goes to position 0 instead of to a NaN range.
    expectRange(50, 100);
    EXPECT_TRUE(std::isfinite(axis->getVisibleMin()));
    ui->mouseUp(0);
}

TEST_F(PanZoom, DetachingAndDestroyingLetGo)
{
    moveTo(50, 50);
    {
        AxisPanZoomHandler second;
        second.setAxis(axis);
        second.setTarget(plot);
        handler.setTarget(nullptr);
        ui->mouseDown(0);
        EXPECT_TRUE(second.isDragging());
    }
    // The destroyed handler released its capture and its connections.
    EXPECT_EQ(ui->captured(), nullptr);
    moveTo(60, 50);
    ui->mouseWheel(false, 0, 4);
    ui->mouseUp(0);
    expectRange(0, 100);
}

} // namespace
} // namespace corvid
