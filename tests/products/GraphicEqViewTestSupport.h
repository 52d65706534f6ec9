#pragma once
// A graphic EQ curve view on a real instance's editor model, in a UI the test clocks by hand.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/registry/PluginInstance.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/FilterHandle.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <memory>

namespace corvid::graphiceq::test {

// An undo step that does nothing: marks what a tool would have changed.
class MarkOperation : public Operation
{
public:
    MarkOperation() : Operation(L"mark") {}
    void redo(PluginInstance&) override {}
    void undo(PluginInstance&) override {}
};

class ViewFixture : public ::testing::Test
{
protected:
    static constexpr float width = 900;
    static constexpr float height = 520;

    ViewFixture()
        : ui(corvid::test::makeUI(clock, width, height)), instance(createPluginInstance(HostContext{1, 1, 0})),
          model(std::dynamic_pointer_cast<GraphicEqEditorModel>(instance.editorModel))
    {
        model->undoHandler = undo;
        view->setFixedSize(width, height);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(48000);
        frame();
    }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    // Window position of a point in the plot area.
    Point plotPoint(float x, float y) const
    {
        return {GraphicEqView::marginLeft + x, GraphicEqView::marginTop + y};
    }
    void moveTo(Point p)
    {
        ui->mouseMoveTo(p.x, p.y);
        frame();
    }
    BandEditorModel& band(int row, int i)
    {
        return (row == 0 ? model->bandsA : model->bandsB)[static_cast<size_t>(i)];
    }

    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui;
    PluginInstance instance;
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
};

} // namespace corvid::graphiceq::test
