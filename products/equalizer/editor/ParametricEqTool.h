#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/workspace/Command.h"
#include "products/equalizer/editor/ParametricEqView.h"

#include <memory>
#include <string>

namespace corvid {
class HListContainer;
class UndoHandler;
class UIComponent;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerEditorModel;
class ParametricEqTool;

// The tool-bar face of a tool: a checkable command whose options panel is its tool's.
class ParametricEqToolCommand : public Command
{
public:
    explicit ParametricEqToolCommand(ParametricEqTool& tool) : tool(&tool) {}
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    ParametricEqTool* getTool() const { return tool; }

private:
    ParametricEqTool* tool;
};

// The base of the parametric EQ graph's mouse tools. Exactly one is active at a time: the one
// whose command is checked in the workspace's command container. While active it receives
// the view's pointer signals (already in frequency and gain) and its doc tag is the view's
// own help text. Owned through a shared pointer; main thread only.
class ParametricEqTool : public std::enable_shared_from_this<ParametricEqTool>
{
public:
    ParametricEqTool();
    virtual ~ParametricEqTool();
    ParametricEqTool(const ParametricEqTool&) = delete;
    ParametricEqTool& operator=(const ParametricEqTool&) = delete;

    // Built anew each time the command becomes checked.
    virtual std::shared_ptr<UIComponent> createOptionsPanel() = 0;
    virtual void onMouseDown(MouseEvent&, const FrequencyGainPoint&) {}
    virtual void onMouseMove(MouseEvent&, const FrequencyGainPoint&) {}
    virtual void onMouseUp(MouseEvent&, const FrequencyGainPoint&) {}
    virtual void onDoubleClick(MouseEvent&, const FrequencyGainPoint&) {}
    virtual void onMouseLeave(MouseEvent&) {}
    // Run when the command is checked and when it is deactivated.
    virtual void activate();
    virtual void deactivate();

    // Shares the tool's ownership; throws std::bad_weak_ptr for a tool no shared pointer owns
    // (constructors use command()).
    std::shared_ptr<Command> getCommand();
    ParametricEqToolCommand& command() { return command_; }

    std::shared_ptr<EqualizerEditorModel> getModel() const { return model_; }
    void setModel(std::shared_ptr<EqualizerEditorModel> model) { model_ = std::move(model); }
    std::shared_ptr<ParametricEqView> getView() const { return view_; }
    // Subscribes to the view's pointer signals once, so that switching tools allocates nothing
    // but the new options row; only an active tool acts on them.
    void setView(std::shared_ptr<ParametricEqView> view);
    std::shared_ptr<UndoHandler> getUndoHandler() const { return undoHandler_; }
    void setUndoHandler(std::shared_ptr<UndoHandler> handler) { undoHandler_ = std::move(handler); }
    // The view's help text while the tool is active.
    void setDocTag(const std::wstring& text);
    const std::wstring& getDocTag() const { return docTag_; }
    bool isActive() const { return active_; }

protected:
    // The options row the zoom, pan and reference tools share: tinted icon, label, separator.
    std::shared_ptr<HListContainer> createStandardOptionsPanel();
    // Pointer position as fractions of the graph area, y upwards; false for an empty area.
    bool graphFraction(const MouseEvent& event, double& x, double& y) const;

private:
    void applyDocTag();

    ParametricEqToolCommand command_;
    std::shared_ptr<EqualizerEditorModel> model_;
    std::shared_ptr<ParametricEqView> view_;
    std::shared_ptr<UndoHandler> undoHandler_;
    std::wstring docTag_;
    bool active_ = false;
    // Ends the command subscriptions with the tool.
    std::shared_ptr<LifeToken> lifeToken_ = makeLifeToken();
    // Ends the subscriptions to the bound view (on rebinding and with the tool).
    std::shared_ptr<LifeToken> viewToken_;
};

// Drags to zoom both axes around the point pressed: 50 units right halve the octaves shown,
// 50 units down double the gain span. A double click resets both axes.
class ParametricEqZoomTool : public ParametricEqTool
{
public:
    ParametricEqZoomTool();
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseMove(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseUp(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onDoubleClick(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void activate() override;
    void deactivate() override;
    bool isDragging() const { return dragging; }

private:
    double anchorX = 0.0;
    double anchorY = 0.0;
    double anchorFrequency = 0.0;
    double anchorGain = 0.0;
    bool dragging = false;
};

// Grabs the graph: the frequency and gain pressed stay under the pointer while it drags,
// within the axes' limits. A double click resets both axes.
class ParametricEqPanTool : public ParametricEqTool
{
public:
    ParametricEqPanTool();
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseMove(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseUp(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onDoubleClick(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void activate() override;
    void deactivate() override;
    bool isPanning() const { return panning; }

private:
    double grabFrequency = 0.0;
    double grabGain = 0.0;
    bool panning = false;
};

} // namespace corvid::equalizer
