// Gesture handlers driven by real input sequences through a UI: drags with capture,
// clicks, double clicks, hover, child targets, detaching mid-drag.
#include "ToolkitTestSupport.h"

#include "engine/ui/toolkit/GestureHandlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using test::place;
using test::Probe;

// The button lies in the panel and the child in the button, at window positions 20 to 60 by 20 to
// 50 and 25 to 35 by 25 to 35. So (30, 40) hits the button itself, (27, 27) the child and (150,
// 90) just the panel. record() and recordClicks() turn a handler's signals into words in log, and
// the tests compare the list as a whole, which fixes the order of the signals as well as their
// number.
class Gestures : public test::UIFixture<>
{
protected:
    std::shared_ptr<Probe> panel = place(ui->root(), 0, 0, 200, 100);
    std::shared_ptr<Probe> button = place(panel, 20, 20, 40, 30);
    std::shared_ptr<Probe> child = place(button, 5, 5, 10, 10);
    std::vector<std::string> log;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    Gestures() { frame(); }
    void record(DragHandler& h)
    {
        // The suffix tells an end caused by losing the capture from one caused by a release, as
        // both arrive through onDragEnd.
        auto add = [this](const char* name) {
            return [this, name](DragHandler&, MouseEvent& e) {
                log.push_back(std::string(name) + (e.type() == MouseEvent::CaptureLost ? "(lost)" : ""));
            };
        };
        h.onDragStart.connect(token, add("start"));
        h.onDrag.connect(token, add("drag"));
        h.onDragEnd.connect(token, add("end"));
        h.onEnter.connect(token, add("enter"));
        h.onLeave.connect(token, add("leave"));
    }
    void recordClicks(ClickHandler& h)
    {
        auto add = [this](const char* name) {
            return [this, name](UIComponent&, MouseEvent&) { log.push_back(name); };
        };
        h.onClick.connect(token, add("click"));
        h.onDoubleClick.connect(token, add("double"));
        // Pressed and hover changes are logged without their new state, so a press and its release
        // show as the same word twice.
        h.onPressedChanged.connect(token, add("pressed"));
        h.onHoverChanged.connect(token, add("hover"));
    }
    // A handler on the button, recorded, in a drag that the pointer began over it.
    void dragging(DragHandler& h)
    {
        h.attach(button);
        record(h);
        ui->mouseMoveTo(30, 40);
        ui->mouseDown(0);
        log.clear();
    }
    // Moves seen by the panel in its bubble phase.
    int panelMoves()
    {
        int moves = 0;
        panel->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(token, [&moves] { ++moves; });
        // Both points lie on the button, so the panel hears these moves by bubbling, and hears
        // none if a handler stops them on the way.
        ui->mouseMoveTo(45, 40);
        ui->mouseMoveTo(46, 41);
        // The slot refers to a local counter, so it must be gone before the function returns.
        panel->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).disconnect(token);
        return moves;
    }
};

TEST_F(Gestures, ALeftPressDragsWithCaptureUntilItsRelease)
{
    DragHandler drag;
    drag.attach(button);
    record(drag);
    ui->mouseMoveTo(30, 40);
    EXPECT_TRUE(drag.hovered);
    EXPECT_TRUE(ui->mouseDown(0)) << "the press is taken";
    EXPECT_TRUE(drag.dragging);
    EXPECT_EQ(drag.dragButton, 0);
    EXPECT_EQ(ui->captured(), button);
    EXPECT_EQ(panelMoves(), 0) << "moves during a drag are consumed";
    ui->mouseMoveTo(150, 90); // far outside: the capture keeps them coming
    EXPECT_TRUE(ui->mouseUp(0));
    EXPECT_FALSE(drag.dragging);
    EXPECT_EQ(drag.dragButton, MouseEvent::noButton);
    EXPECT_EQ(ui->captured(), nullptr);
    // The first two drags come from the moves inside panelMoves(); the move to (150, 90) gives the
    // leave and then the third.
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "start", "drag", "drag", "leave", "drag", "end"}))
        << "one end: the capture-lost event of the release finds the drag over";
    EXPECT_EQ(panelMoves(), 2) << "outside a drag moves pass";
}

TEST_F(Gestures, OnlyAcceptedButtonsStartDragsAndTheDragButtonEndsThem)
{
    DragHandler drag;
    drag.attach(button);
    record(drag);
    ui->mouseMoveTo(30, 40);
    log.clear();
    EXPECT_FALSE(ui->mouseDown(1));
    EXPECT_FALSE(drag.dragging);
    ui->mouseUp(1);
    drag.acceptedButtons.push_back(1);
    ui->mouseDown(1);
    EXPECT_TRUE(drag.dragging);
    EXPECT_EQ(drag.dragButton, 1);
    ui->mouseUp(0);
    EXPECT_TRUE(drag.dragging) << "another button's release does not end it";
    ui->mouseUp(1);
    EXPECT_FALSE(drag.dragging);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "end"}));
}

TEST_F(Gestures, PressesOnChildrenCountOnlyWhenAskedFor)
{
    DragHandler drag;
    drag.attach(button);
    ui->mouseMoveTo(27, 27); // over the child
    ui->mouseDown(0);
    EXPECT_FALSE(drag.dragging);
    ui->mouseUp(0);
    drag.acceptChildTargets = true;
    ui->mouseDown(0);
    EXPECT_TRUE(drag.dragging);
    ui->mouseUp(0);
    EXPECT_FALSE(drag.dragging);

    // A child that takes the press itself keeps it from the handler.
    child->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(token, [](MouseEvent& e) {
        // The child's bubble slot runs before the button's, so stopping here means the press does
        // not climb to the handler.
        e.stopPropagation();
    });
    ui->mouseDown(0);
    EXPECT_FALSE(drag.dragging);
}

TEST_F(Gestures, ALockedDragHidesAndHoldsThePointer)
{
    DragHandler drag;
    drag.lockCursor = true;
    drag.attach(button);
    ui->mouseMoveTo(30, 40);
    ui->mouseDown(0);
    EXPECT_TRUE(ui->isCursorLocked());
    ui->mouseUp(0);
    EXPECT_FALSE(ui->isCursorLocked());
}

TEST_F(Gestures, DetachingMidDragEndsItOnceAsLost)
{
    DragHandler drag;
    dragging(drag);
    // Detaching gives up the capture, and it is the capture-lost event that ends the drag, hence
    // the mark in the log.
    drag.detach();
    EXPECT_EQ(log, (std::vector<std::string>{"end(lost)"}));
    EXPECT_FALSE(drag.dragging);
    EXPECT_EQ(ui->captured(), nullptr);
    EXPECT_EQ(drag.component(), nullptr);
    ui->mouseMoveTo(35, 40);
    ui->mouseUp(0);
    EXPECT_EQ(log.size(), 1u) << "the handler hears nothing more";
    EXPECT_EQ(button->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connectionCount(), 0u);
}

TEST_F(Gestures, ACaptureTakenAwayEndsTheDrag)
{
    DragHandler drag;
    dragging(drag);
    // The capture passes straight to the panel. The handler has to end its drag without releasing
    // a capture that is no longer its own, or the panel would lose it.
    ui->captureMouse(panel, false);
    EXPECT_EQ(log, (std::vector<std::string>{"end(lost)"}));
    EXPECT_FALSE(drag.dragging);
    EXPECT_EQ(ui->captured(), panel) << "the new capture stays";
}

TEST_F(Gestures, ADragOfAComponentOutsideAnyUIDoesNotStart)
{
    DragHandler drag;
    auto loose = std::make_shared<UIComponent>();
    drag.attach(loose);
    // Built by hand, as a component outside the tree gets no events from the UI. Left unstopped,
    // it shows that the refused press is not consumed.
    MouseEvent press(MouseEvent::Down, 0, 0, nullptr, nullptr, false, 1, 1, 0, 0);
    drag.beginDrag(press, true);
    EXPECT_FALSE(drag.dragging);
    EXPECT_FALSE(press.isStopped());
}

TEST_F(Gestures, AHandlerMayBeDestroyedByItsOwnDragEnd)
{
    auto drag = std::make_unique<DragHandler>();
    drag->attach(button);
    drag->redrawOnDrag = true;
    // The slot deletes the handler while the handler is still sending this signal, so the code
    // after the sending must not touch its members.
    drag->onDragEnd.connect(token, [&drag] { drag.reset(); });
    ui->mouseMoveTo(30, 40);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(drag, nullptr);
    // A second press and release would run into freed memory if the destroyed handler had left
    // slots on the button.
    ui->mouseDown(0);
    ui->mouseUp(0);
}

TEST_F(Gestures, AClickIsAPressReleasedOverTheComponent)
{
    ClickHandler click;
    click.attach(button);
    recordClicks(click);
    ui->mouseMoveTo(30, 40);
    ui->mouseDown(0);
    EXPECT_TRUE(click.isPressed());
    EXPECT_TRUE(click.isHovered());
    ui->mouseUp(0);
    EXPECT_FALSE(click.isPressed());
    // The release first reports the pressed change and then the click; the list holds the handler
    // to that order.
    EXPECT_EQ(log, (std::vector<std::string>{"hover", "pressed", "pressed", "click"}));

    log.clear();
    ui->mouseDown(0);
    ui->mouseMoveTo(150, 90);
    ui->mouseUp(0);
    EXPECT_EQ(log, (std::vector<std::string>{"pressed", "hover", "pressed"})) << "released outside: no click";
}

TEST_F(Gestures, ADoubleClickIsReportedWithoutBeingTaken)
{
    ClickHandler click;
    click.attach(button);
    recordClicks(click);
    ui->mouseMoveTo(30, 40);
    log.clear();
    EXPECT_FALSE(ui->mouseDoubleClick(0));
    EXPECT_FALSE(ui->mouseDoubleClick(1));
    EXPECT_EQ(log, (std::vector<std::string>{"double"}));
    click.detach();
    ui->mouseDoubleClick(0);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Gestures, DetachingAClickHandlerMidPressCountsAsAClickOverTheComponent)
{
    ClickHandler click;
    click.attach(button);
    recordClicks(click);
    ui->mouseMoveTo(30, 40);
    ui->mouseDown(0);
    log.clear();
    // The pointer is still over the button, so giving up the press here reads as a release over
    // it, in the same order as a real one.
    click.detach();
    EXPECT_EQ(log, (std::vector<std::string>{"pressed", "click"}));
}

TEST_F(Gestures, HoverHandlersReportChangesOnly)
{
    HoverHandler hover;
    hover.attach(button);
    int changes = 0;
    hover.onHoverChanged.connect(token, [&changes] { ++changes; });
    ui->mouseMoveTo(30, 40);
    EXPECT_TRUE(hover.hovered);
    EXPECT_EQ(changes, 1);
    // Onto the child: the component hears its own leave, then the child's enter, and
    // children count as the component.
    ui->mouseMoveTo(27, 27);
    EXPECT_TRUE(hover.hovered);
    // Crossing to the child may add changes for the leave and the enter, so the count restarts
    // before the check below.
    changes = 0;
    // A second enter without a leave changes nothing.
    MouseEvent enter(MouseEvent::Enter, 0, MouseEvent::noButton, nullptr, nullptr, false, 30, 40, 0, 0);
    ui->dispatchMouseEvent(button, enter);
    EXPECT_EQ(changes, 0);
    ui->mouseMoveTo(150, 90);
    EXPECT_FALSE(hover.hovered);
    EXPECT_EQ(changes, 1);

    hover.acceptChildTargets = false;
    ui->mouseMoveTo(27, 27);
    EXPECT_FALSE(hover.hovered) << "only events aimed at the component itself count now";
    ui->mouseMoveTo(50, 40);
    EXPECT_TRUE(hover.hovered);
    hover.detach();
    EXPECT_FALSE(hover.hovered);
    // The leave to (150, 90) and the enter at (50, 40) make the two; detach() clears the flag
    // without a signal.
    EXPECT_EQ(changes, 2) << "detaching says nothing";
}

} // namespace
} // namespace corvid
