#pragma once

#include "engine/ui/workspace/SubWorkspace.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <memory>
#include <vector>

namespace corvid {
class EqualizerMeterColumn;
class TipletDropDown;
class PopupMenuItem;
} // namespace corvid

namespace corvid::graphiceq {

class GraphicEqEditorModel;
class GraphicEqTool;

// The editing area of the graphic equaliser's window: the curve view, the seven edit tools
// on the tool bar (sculpt, select, pencil | reference, match | pan, zoom), the stereo-mode
// buttons and the EQ-mode drop-down beside them, and a meter column (output meters with
// their dB scale, "Gain" and "Mix"). The menu bar is hidden; the standard commands still
// run through the command container's keys. Cut, Copy, Paste and Delete go to the active
// tool; no clipboard is touched. Main thread only.
class GraphicEqWorkspace : public SubWorkspace
{
public:
    static constexpr unsigned commandFlags = UndoRedo | CutCopyPaste | DeleteCommand | SelectAllDeselect | ZoomToSelection;

    explicit GraphicEqWorkspace(std::shared_ptr<GraphicEqEditorModel> model);
    ~GraphicEqWorkspace() override;

    void setSampleRate(double sampleRate);

    void selectAll() override;
    void deselect() override;
    void zoomToSelection() override {}
    void cut() override;
    void copy() override;
    void paste() override;
    void deleteSelection() override;

    const std::shared_ptr<GraphicEqView>& view() const { return view_; }
    const std::vector<std::shared_ptr<GraphicEqTool>>& tools() const { return tools_; }
    const std::shared_ptr<GraphicEqTool>& activeTool() const { return activeTool_; }
    const std::shared_ptr<TipletDropDown>& eqModeDropDown() const { return eqModeDropDown_; }
    const std::shared_ptr<UIComponent>& stereoModeButtons() const { return stereoModeButtons_; }
    // Output meters with their dB scale, then "Gain" and "Mix".
    const std::shared_ptr<EqualizerMeterColumn>& meterColumn() const { return meterColumn_; }

private:
    void addTool(const std::shared_ptr<GraphicEqTool>& tool);
    void buildTrailingArea();
    void buildMeterColumn();
    void updateEqModeDropDown();
    void onEqModeSelected(const PopupMenuItem& item, int32_t source);
    void onToolTriggered(GraphicEqTool& tool);
    void onToolDeactivated(GraphicEqTool& tool);

    std::shared_ptr<GraphicEqEditorModel> editorModel_;
    std::shared_ptr<GraphicEqView> view_;
    std::vector<std::shared_ptr<GraphicEqTool>> tools_;
    std::shared_ptr<TipletDropDown> eqModeDropDown_;
    std::shared_ptr<UIComponent> stereoModeButtons_;
    std::shared_ptr<EqualizerMeterColumn> meterColumn_;
    std::shared_ptr<GraphicEqTool> activeTool_;
};

} // namespace corvid::graphiceq
