#pragma once

#include "engine/core/Parameter.h"
#include "products/SelectionBox.h"
#include "products/equalizer/editor/ParametricEqTool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvid {
class UndoGroupHandler;
class VectorDrawing;
} // namespace corvid

namespace corvid::equalizer {

class FilterHandle;
class PreviewFilterHandle;
using corvid::SelectionBox;

// The graph's default tool. A click on or near the 0 dB line adds a filter (of the type the
// options row chooses, or one picked by frequency) and hands the still-held button to its
// handle; a press beside the line drags out a rubber band that selects handles (Shift adds to
// the selection). Dragging a handle moves every selected filter (frequency and gain or Q;
// Ctrl: roll-off; Alt: Q; the fine modifier: a fifth of the speed) and widens the visible
// ranges to keep them in sight; the wheel over a handle changes Q, with Ctrl the roll-off.
// While one channel is edited a selected filter that serves both is first split in two and
// only the edited channel's copy moves. Each such user action is one undo step: one group of
// the instance's history runs from the press (or wheel event) to the release, and every
// parameter's gesture closes with it. Main thread only.
class ParametricEqSelectTool : public ParametricEqTool
{
public:
    static const std::wstring idleHelp;
    static const std::wstring selectionHelp;
    // "Type" −1 (automatic) .. 5: the filter type each value stands for, low to high.
    static constexpr std::array<int32_t, 6> newFilterTypeOrder{1, 3, 4, 2, 5, 0};
    static constexpr int32_t sectionCount = 32;
    static constexpr float q707 = 0.70710677f;

    ParametricEqSelectTool();
    ~ParametricEqSelectTool() override;

    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseMove(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseUp(MouseEvent& event, const FrequencyGainPoint& valuePoint) override;
    void onMouseLeave(MouseEvent& event) override;
    void activate() override;
    void deactivate() override;

    // The handle layer's events while active.
    void onHandleDragStarted(FilterHandle& handle);
    void onHandleDragged(FilterHandle& handle, MouseEvent& event);
    void onHandleDragEnded(FilterHandle& handle);
    void onHandleEntered(FilterHandle& handle);
    void onHandleLeft(FilterHandle& handle);
    void onHandleWheel(FilterHandle& handle, MouseEvent& event);

    // The sections a gesture on section `index` moves (splitting two-channel filters while
    // one channel is edited); an unselected `index` becomes the only selected one.
    void collectDragSections(int32_t index);
    // Ends every running gesture of the 32 sections and closes the action's atomic block.
    void endAllGestures();

    // The filter type and Q a click at `frequency` adds with the automatic choice.
    static std::pair<int32_t, float> automaticType(float frequency);
    // The type and Q a click at `frequency` adds with the current "Type".
    std::pair<int32_t, float> typeAt(float frequency) const;

    const std::shared_ptr<Parameter<int32_t, false>>& getNewFilterType() const { return newFilterType; }
    const std::shared_ptr<PreviewFilterHandle>& getPreviewHandle() const { return previewHandle; }
    const std::shared_ptr<UIComponent>& getTypeIconHolder() const { return typeIconHolder; }
    const std::shared_ptr<SelectionBox>& getSelectionBox() const { return selectionBox; }
    const std::shared_ptr<VectorDrawing>& getTypeIcon(int32_t type) const
    {
        return typeIcons.at(static_cast<size_t>(type));
    }
    const std::vector<int32_t>& getDragSections() const { return dragSections; }
    bool isSelecting() const { return selecting; }
    float getWheelAccumulator() const { return wheelAccumulator; }

private:
    // Opens the atomic block of one user action unless one is open.
    void beginAction();
    void closeAction();
    void hidePreview();
    // Selects what the band holds and takes the band away.
    void finishBand();
    void clearCursor();
    // The box's bounds and the active, visible handles inside them (edges included) as bits.
    uint32_t handlesInBox() const;

    bool selecting = false;
    Point selectionStart;
    // The band in graph-area pixels, as the pointer left it (the box shows it after layout).
    Rect selectionRect;
    std::vector<int32_t> dragSections;
    float verticalFactor = 1.0f;
    std::array<float, sectionCount> dragX{};
    std::array<float, sectionCount> dragQ{};
    std::array<float, sectionCount> dragGain{};
    std::array<float, sectionCount> dragRollOff{};
    std::shared_ptr<Parameter<int32_t, false>> newFilterType;
    std::shared_ptr<PreviewFilterHandle> previewHandle;
    std::shared_ptr<UIComponent> typeIconHolder;
    std::array<std::shared_ptr<VectorDrawing>, 6> typeIcons;
    std::shared_ptr<SelectionBox> selectionBox;
    std::pair<double, double> dragStartFrequencyRange{};
    std::pair<double, double> dragStartGainRange{};
    float wheelAccumulator = 0.0f;

    // The history group the running action holds open, so the action is one undo step.
    std::shared_ptr<UndoGroupHandler> actionGroup;
    bool actionOpen = false;
    // Ends the handle-layer connections of one activation.
    std::shared_ptr<LifeToken> handleToken;
};

} // namespace corvid::equalizer
