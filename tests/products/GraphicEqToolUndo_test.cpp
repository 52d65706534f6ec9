// Each press–drag–release of the editing tools is one undo entry, and undoing it restores
// every band bit-exactly: real pointer input through the view, the instance's own history.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/ui/editor/Editor.h"
#include "products/ProductTestRig.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqBrushTool.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"

#include <array>
#include <functional>

namespace corvid::graphiceq {
namespace {

// The view of the curve view tests, on an instance whose editor keeps the undo history.
class ToolUndoTest : public ::testing::Test
{
protected:
    // Sizes the view, connects it to the rig's model and gives the bands uneven gains: row A
    // cycles from -0.5 to 1.0 in steps of 0.25, row B from 0.3 down to about -0.2. A restore that
    // mixes up bands or rounds values therefore shows up.
    ToolUndoTest()
        : rig("wtge", 1), ui(corvid::test::makeUI(clock, 900, 520)), model(rig.model), history(rig.undo())
    {
        view->setFixedSize(900, 520);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(48000);
        for (int i = 0; i < 31; ++i) {
            setBand(band(0, i).gain, 0.25f * static_cast<float>(i % 7) - 0.5f);
            setBand(band(1, i).gain, -0.125f * static_cast<float>(i % 5) + 0.3f);
        }
        frame();
        // The set-up is the starting point, not a step to undo.
        history->clear();
    }
    static void setBand(Parameter<float, false>& p, float db)
    {
        p.beginGesture();
        p.setRawValue(db, ParameterSource::user);
        p.endGesture();
    }
    // The clock moves only when it is told to, so each frame advances it by hand before the UI
    // validates.
    void frame()
    {
        clock.now += 20;
        ui->validate();
    }
    Point plotPoint(float x, float y) const { return {GraphicEqView::marginLeft + x, GraphicEqView::marginTop + y}; }
    void moveTo(Point p)
    {
        ui->mouseMoveTo(p.x, p.y);
        frame();
    }
    BandEditorModel& band(int row, int i) { return (row == 0 ? model->bandsA : model->bandsB)[static_cast<size_t>(i)]; }
    // Wires up and activates a tool of the given type. The tests drop the returned pointer, so the
    // active member is what keeps the tool alive during the gesture.
    template <typename T>
    std::shared_ptr<T> use()
    {
        auto tool = std::make_shared<T>();
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(history);
        tool->activate();
        active = tool;
        frame();
        return tool;
    }
    // Snapshot of all gains, row A at 0 to 30 and row B at 31 to 61; band 11 of row B is at 42.
    std::array<float, 62> bands()
    {
        std::array<float, 62> v{};
        for (int i = 0; i < 31; ++i) {
            v[static_cast<size_t>(i)] = band(0, i).gain.value;
            v[static_cast<size_t>(31 + i)] = band(1, i).gain.value;
        }
        return v;
    }
    // Moves to the start first, because the press itself carries no position. The way is split
    // into four equal moves: x from 200 to 500 passes 275, 350 and 425.
    void drag(Point from, Point to)
    {
        moveTo(from);
        ui->mouseDown(0);
        for (int i = 1; i <= 4; ++i)
            moveTo({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
        ui->mouseUp(0);
        frame();
    }
    // Runs a gesture, then checks it made one entry and that undoing it restores every band.
    void expectOneUndoableStep(const std::function<void()>& gesture)
    {
        ASSERT_TRUE(history);
        const auto before = bands();
        const int32_t entries = history->getChangeCounter();
        gesture();
        // A gesture that missed its target would leave the gains as they were, and the comparison
        // after the undo would then prove nothing.
        ASSERT_NE(bands(), before);
        EXPECT_EQ(history->getChangeCounter(), entries + 1);
        history->undo();
        EXPECT_EQ(bands(), before);
    }

    // Must stay ahead of model and history, which are initialised from it; members are built in
    // declaration order. In the same way, clock has to precede ui.
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig;
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<UndoHandler> history;
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
    std::shared_ptr<GraphicEqTool> active;
};

TEST_F(ToolUndoTest, SculptDragIsOneStep)
{
    use<GraphicEqBellTool>();
    const float x = view->frequencyToX(graphicEqBandFrequency(15));
    expectOneUndoableStep([&] { drag(plotPoint(x, 200), plotPoint(x + 30, 120)); });
}

TEST_F(ToolUndoTest, PencilStrokeIsOneStep)
{
    use<GraphicEqBrushTool>();
    expectOneUndoableStep([&] { drag(plotPoint(200, 150), plotPoint(500, 300)); });
}

// The selection covers both rows, and pressing one of its handles drags the group; all the changed
// bands must still come back with a single undo.
TEST_F(ToolUndoTest, HandleGroupDragIsOneStep)
{
    use<GraphicEqSelectTool>();
    view->select({0, 10});
    view->select({0, 11});
    view->select({1, 11});
    const auto handle = view->getHandle({0, 10});
    // The handle's position is its top-left corner in plot coordinates, so half its size is added
    // to press in the middle.
    const Point centre{handle->position().x + handle->size().width / 2, handle->position().y + handle->size().height / 2};
    expectOneUndoableStep([&] { drag(plotPoint(centre.x, centre.y), plotPoint(centre.x, centre.y - 60)); });
}

} // namespace
} // namespace corvid::graphiceq
