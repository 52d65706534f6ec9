/*
 * Gives tests four tools sharing one view, model, undo handler and command container. Triggering a
 * tool's command makes the container switch off the active tool and switch on the new one; mouse
 * input sent through the UI then reaches that tool by way of the view. Switches of the reference,
 * pan and zoom tools go into one log, pointer events of the test tool into a counter. The helpers
 * that act end with a frame, so sizes and ranges can be read right after them.
 */
#pragma once
// The parametric EQ graph's tools bound to a view on a real instance, their commands in one
// container whose options area sits in the window, as the editor's workspace arranges them.
#include "products/ParametricEqViewTestSupport.h"

#include "engine/ui/plot/Axis.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "products/equalizer/editor/ParametricEqReferenceTool.h"
#include "products/equalizer/editor/ParametricEqTool.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid::equalizer::test {

// A tool of the test's own with a doc tag: counts the pointer events it receives.
class DocTagTool : public ParametricEqTool
{
public:
    DocTagTool()
    {
        command().setLabel(L"Test tool");
        setDocTag(L"Test tool help.");
    }
    // Null means no options row: the area stays empty while this tool is active.
    std::shared_ptr<UIComponent> createOptionsPanel() override { return nullptr; }
    void onMouseDown(MouseEvent&, const FrequencyGainPoint&) override { ++events; }
    void onMouseMove(MouseEvent&, const FrequencyGainPoint&) override { ++events; }
    void onMouseUp(MouseEvent&, const FrequencyGainPoint&) override { ++events; }
    void onDoubleClick(MouseEvent&, const FrequencyGainPoint&) override { ++events; }
    void onMouseLeave(MouseEvent&) override { ++events; }
    int events = 0;
};

// Records the order in which tools are switched.
template <typename Tool>
class Logged : public Tool
{
public:
    // Keeps a reference to the log, so the log must outlive the tool.
    Logged(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void activate() override
    {
        // Logged before the base class acts, so entries follow the order of the calls.
        log_.push_back(name_ + " on");
        Tool::activate();
    }
    void deactivate() override
    {
        log_.push_back(name_ + " off");
        Tool::deactivate();
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

class ToolFixture : public ViewFixture
{
protected:
    ToolFixture()
    {
        // A graph area of 800 × 400.
        const float extraHeight = height - view->graphArea()->size().height;
        // extraHeight is what the view needs besides its graph, so adding it to 400 leaves the
        // graph itself 400 high.
        view->setFixedSize(800 + ParametricEqView::marginLeft + ParametricEqView::marginRight, 400 + extraHeight);
        optionsArea->setFixedSize(600, 30);
        optionsArea->setHorizontalAlignment(UIComponent::Start);
        optionsArea->setVerticalAlignment(UIComponent::End);
        ui->root()->addChild(optionsArea);
        container->attach(ui, optionsArea);
        for (const std::shared_ptr<ParametricEqTool>& tool :
             std::vector<std::shared_ptr<ParametricEqTool>>{testTool, referenceTool, panTool, zoomTool}) {
            tool->setModel(model);
            tool->setView(view);
            tool->setUndoHandler(rig.undo());
            container->addCommand(tool->getCommand());
        }
        frame();
    }
    ~ToolFixture() override
    {
        // Done in the destructor body, while the window and the tools still exist; members and the
        // base fixture go afterwards.
        if (container)
            container->detach();
    }

    void trigger(ParametricEqTool& tool)
    {
        tool.command().trigger();
        frame();
    }
    Point graphCentre() const { return graphPoint(view->gridWidth() / 2, view->gridHeight() / 2); }
    // A left (or other) button drag through the window.
    void drag(Point from, Point to, int button = 0)
    {
        moveTo(from);
        ui->mouseDown(button);
        moveTo(to);
        ui->mouseUp(button);
        frame();
    }
    // Clicks wherever the pointer was last moved to. If mouseDoubleClick returns false, a plain
    // second press is sent instead; a release follows either way.
    void doubleClick(int button)
    {
        ui->mouseDown(button);
        ui->mouseUp(button);
        if (!ui->mouseDoubleClick(button))
            ui->mouseDown(button);
        ui->mouseUp(button);
        frame();
    }
    double octavesShown() const
    {
        // One octave is a ratio of 2: 200 to 2000 gives log2(10), about 3.32.
        return std::log2(view->getFrequencyAxis()->getVisibleMax() / view->getFrequencyAxis()->getVisibleMin());
    }
    double gainSpan() const { return view->getGainAxis()->getVisibleMax() - view->getGainAxis()->getVisibleMin(); }

    // Declared before the tools that refer to it, so it is built before them and destroyed after
    // them.
    std::vector<std::string> log;
    std::shared_ptr<CommandContainer> container = std::make_shared<CommandContainer>();
    std::shared_ptr<UIComponent> optionsArea = std::make_shared<UIComponent>();
    std::shared_ptr<DocTagTool> testTool = std::make_shared<DocTagTool>();
    std::shared_ptr<Logged<ParametricEqReferenceTool>> referenceTool =
        std::make_shared<Logged<ParametricEqReferenceTool>>(log, "reference");
    std::shared_ptr<Logged<ParametricEqPanTool>> panTool = std::make_shared<Logged<ParametricEqPanTool>>(log, "pan");
    std::shared_ptr<Logged<ParametricEqZoomTool>> zoomTool =
        std::make_shared<Logged<ParametricEqZoomTool>>(log, "zoom");
};

} // namespace corvid::equalizer::test
