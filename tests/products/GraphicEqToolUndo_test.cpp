// Each press–drag–release of the editing tools is one undo entry, and undoing it restores
// every band bit-exactly: real pointer input through the view, the instance's own history.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/ui/editor/Editor.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqBrushTool.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"

#include <array>
#include <functional>

namespace corvid::graphiceq {
namespace {

class ToolUndoTest : public test::ViewFixture
{
protected:
    ToolUndoTest()
    {
        history = instance.editor ? instance.editor->getUndoHandler() : nullptr;
        if (history) {
            history->setContext(&instance);
            model->undoHandler = history;
        }
        for (int i = 0; i < 31; ++i) {
            band(0, i).gain.setRawValue(0.25f * static_cast<float>(i % 7) - 0.5f, ParameterSource::user);
            band(1, i).gain.setRawValue(-0.125f * static_cast<float>(i % 5) + 0.3f, ParameterSource::user);
        }
        frame();
    }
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
    std::array<float, 62> bands()
    {
        std::array<float, 62> v{};
        for (int i = 0; i < 31; ++i) {
            v[static_cast<size_t>(i)] = band(0, i).gain.value;
            v[static_cast<size_t>(31 + i)] = band(1, i).gain.value;
        }
        return v;
    }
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
        ASSERT_NE(bands(), before);
        EXPECT_EQ(history->getChangeCounter(), entries + 1);
        history->undo();
        EXPECT_EQ(bands(), before);
    }

    std::shared_ptr<UndoHandler> history;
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

TEST_F(ToolUndoTest, HandleGroupDragIsOneStep)
{
    use<GraphicEqSelectTool>();
    view->select({0, 10});
    view->select({0, 11});
    view->select({1, 11});
    const auto handle = view->getHandle({0, 10});
    const Point centre{handle->position().x + handle->size().width / 2, handle->position().y + handle->size().height / 2};
    expectOneUndoableStep([&] { drag(plotPoint(centre.x, centre.y), plotPoint(centre.x, centre.y - 60)); });
}

} // namespace
} // namespace corvid::graphiceq
