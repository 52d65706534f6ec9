#pragma once

#include "engine/ui/workspace/SubWorkspace.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {
class EqualizerMeterColumn;
class MouseEvent;
class PopupMenuItem;
class TipletDropDown;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerEditorModel;
class FilterHandle;
class FilterLane;
class ParametricEqTool;
class ParametricEqView;

// The editing area of the parametric EQ's large window: the graph with the output meter
// column beside it and the filter lane to its right, the edit, reference, pan and zoom tools
// on the tool bar, the channel buttons over the L/R - M/S drop-down, and Select All, Deselect
// and Delete over the 32 sections. The menu bar is hidden; the commands keep their keys.
// The selection belongs to the view; it is emptied after every state read. Main thread only.
class ParametricEqWorkspace : public SubWorkspace
{
public:
    static constexpr unsigned commandSet = UndoRedo | CutCopyPaste | DeleteCommand | SelectAllDeselect | ZoomToSelection;

    explicit ParametricEqWorkspace(std::shared_ptr<EqualizerEditorModel> model);
    ~ParametricEqWorkspace() override;

    void setSampleRate(double sampleRate);

    void selectAll() override;
    void deselect() override;
    // Both channels edited: the selected sections go. One channel edited: its own sections go,
    // sections of both channels keep only the other one. One undo step.
    void deleteSelection() override;

    const std::shared_ptr<ParametricEqView>& view() const { return view_; }
    const std::shared_ptr<FilterLane>& lane() const { return lane_; }
    const std::vector<std::shared_ptr<ParametricEqTool>>& tools() const { return tools_; }
    const std::shared_ptr<TipletDropDown>& eqModeDropDown() const { return eqModeDropDown_; }
    const std::shared_ptr<EqualizerMeterColumn>& meterColumn() const { return meterColumn_; }

private:
    void addTool(const std::shared_ptr<ParametricEqTool>& tool);
    void updateEqModeLabel();
    void onEqModeChosen(TipletDropDown& dropDown, const PopupMenuItem& item, int32_t source);
    void onHandleClicked(FilterHandle& handle, MouseEvent& event);

    std::shared_ptr<EqualizerEditorModel> model_;
    std::shared_ptr<ParametricEqView> view_;
    std::vector<std::shared_ptr<ParametricEqTool>> tools_;
    std::shared_ptr<TipletDropDown> eqModeDropDown_;
    std::shared_ptr<EqualizerMeterColumn> meterColumn_;
    std::shared_ptr<FilterLane> lane_;
};

} // namespace corvid::equalizer
