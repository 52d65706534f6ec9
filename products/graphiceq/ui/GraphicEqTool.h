#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/workspace/Command.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <memory>
#include <string>

namespace corvid {
class HListContainer;
class UndoHandler;
class UIComponent;
} // namespace corvid

namespace corvid::graphiceq {

class GraphicEqEditorModel;
class GraphicEqTool;

// The tool-bar face of a tool: a checkable command whose options panel is its tool's.
class GraphicEqToolCommand : public Command
{
public:
    explicit GraphicEqToolCommand(GraphicEqTool& tool) : tool_(tool) {}
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    GraphicEqTool& tool() const { return tool_; }

private:
    GraphicEqTool& tool_;
};

// The base of the curve view's mouse tools. A tool is active while its command is checked:
// it then receives the plot's input signals (double clicks too), and its help text is the
// view's help text. Owned through a shared pointer; main thread only.
class GraphicEqTool : public std::enable_shared_from_this<GraphicEqTool>
{
public:
    GraphicEqTool();
    virtual ~GraphicEqTool();
    GraphicEqTool(const GraphicEqTool&) = delete;
    GraphicEqTool& operator=(const GraphicEqTool&) = delete;

    // Edit menu, forwarded to the active tool.
    virtual void cut() {}
    virtual void copy() {}
    virtual void paste() {}
    virtual void deleteSelection() {}
    // Built anew each time the tool becomes checked.
    virtual std::shared_ptr<UIComponent> createOptionsPanel() = 0;
    virtual void onMouseWheel(MouseEvent&, GraphPoint) {}
    virtual void onMouseDown(MouseEvent&, GraphPoint) {}
    virtual void onMouseMove(MouseEvent&, GraphPoint) {}
    virtual void onMouseUp(MouseEvent&, GraphPoint) {}
    virtual void onDoubleClick(MouseEvent&, GraphPoint) {}
    virtual void onMouseLeave(MouseEvent&) {}
    // Run when the command is checked and unchecked.
    virtual void activate();
    virtual void deactivate();

    // Shares the tool's ownership; throws std::bad_weak_ptr for a tool no shared pointer owns.
    std::shared_ptr<Command> getCommand();
    // The command itself, for the constructors of concrete tools.
    GraphicEqToolCommand& command() { return command_; }

    std::shared_ptr<GraphicEqEditorModel> getModel() const { return model_; }
    void setModel(std::shared_ptr<GraphicEqEditorModel> model) { model_ = std::move(model); }
    std::shared_ptr<GraphicEqView> getView() const { return view_; }
    void setView(std::shared_ptr<GraphicEqView> view) { view_ = std::move(view); }
    std::shared_ptr<UndoHandler> getUndoHandler() const { return undoHandler_; }
    void setUndoHandler(std::shared_ptr<UndoHandler> handler) { undoHandler_ = std::move(handler); }
    // Shown on the view while the tool is active.
    void setHelpText(const std::wstring& text);
    const std::wstring& getHelpText() const { return helpText_; }
    bool isActive() const { return active_; }

    // The gain parameter of band 0..30 of set A (row 0) or B (row 1) of a model.
    static Parameter<float, false>& bandGain(GraphicEqEditorModel& model, int32_t row, int32_t band);

    // The common head of every options panel: icon and label, then a separator.
    std::shared_ptr<HListContainer> createOptionsHeader();

private:
    GraphicEqToolCommand command_;
    std::shared_ptr<GraphicEqEditorModel> model_;
    std::shared_ptr<GraphicEqView> view_;
    std::shared_ptr<UndoHandler> undoHandler_;
    std::wstring helpText_;
    bool active_ = false;
    // Ends the command subscriptions with the tool.
    std::shared_ptr<LifeToken> lifeToken_ = makeLifeToken();
    // Ends the view subscriptions of one activation.
    std::shared_ptr<LifeToken> viewToken_;
};

// Drags vertically to zoom the gain axis about the pressed gain: 50 pixels down double the
// visible span.
class GraphicEqZoomTool : public GraphicEqTool
{
public:
    GraphicEqZoomTool();
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, GraphPoint point) override;
    void onMouseMove(MouseEvent& event, GraphPoint point) override;
    void onMouseUp(MouseEvent& event, GraphPoint point) override;
    void onDoubleClick(MouseEvent& event, GraphPoint point) override;
    void activate() override;
    void deactivate() override;

private:
    double anchorPosition_ = 0.0;
    double anchorGain_ = 0.0;
    bool zooming_ = false;
};

// Grabs the graph and moves both axes so that the grabbed point follows the pointer.
class GraphicEqPanTool : public GraphicEqTool
{
public:
    GraphicEqPanTool();
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, GraphPoint point) override;
    void onMouseMove(MouseEvent& event, GraphPoint point) override;
    void onMouseUp(MouseEvent& event, GraphPoint point) override;
    void onDoubleClick(MouseEvent& event, GraphPoint point) override;
    void activate() override;
    void deactivate() override;

private:
    double grabbedFrequency_ = 0.0;
    double grabbedGain_ = 0.0;
    bool panning_ = false;
};

} // namespace corvid::graphiceq
