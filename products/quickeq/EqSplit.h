#pragma once

#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

class ModulationSelectorArea;
template <typename T, bool isEnum>
class Parameter;

namespace quickeq {

// The equaliser's two split frequencies as handles over a logarithmic frequency axis: a
// vertical line with a notch at the top each, in the handle colour while hovered or dragged.
// A left press within 20 units of a handle drags it by the pointer's movement (a fifth of it
// with the fine-tune modifier), a double-click resets it, a right click on it opens its
// parameter menu. Modulated splits show as translucent lines. Main thread only.
class EqSplit : public UIComponent
{
public:
    static constexpr float grabDistance = 20;

    EqSplit();
    ~EqSplit() override;

    // Either may be empty.
    void setParameters(const std::shared_ptr<Parameter<float, false>>& low,
                       const std::shared_ptr<Parameter<float, false>>& high);
    // The frequencies at the left and right edges, Hz.
    void setRange(float lowest, float highest);

    // Position of a frequency in units from the left edge, and back.
    float positionOf(float frequency) const;
    float frequencyAt(float position) const;
    // Where a line for the frequency is drawn: the middle of the nearest device pixel.
    float drawnPositionOf(float frequency) const;

    void paint(Canvas& canvas) override;
    void update() override;

    int32_t hoveredHandle() const { return hovered_; }
    int32_t draggedHandle() const { return dragged_; }
    float dragPosition() const { return dragPosition_; }
    const std::shared_ptr<ModulationSelectorArea>& lowArea() const { return lowArea_; }
    const std::shared_ptr<ModulationSelectorArea>& highArea() const { return highArea_; }

    DragHandler dragHandler;
    ClickHandler clickHandler;
    ValueOverlayHandler lowBubble;
    ValueOverlayHandler highBubble;

private:
    const std::shared_ptr<Parameter<float, false>>& parameterOf(int32_t handle) const;
    ValueOverlayHandler& bubbleOf(int32_t handle) { return handle == 0 ? lowBubble : highBubble; }
    // Under one unit of width the axis has no length: positions would be infinite or NaN.
    bool usable() const;
    void placeBubble(int32_t handle);
    void onMove(MouseEvent& event);
    void onDown(MouseEvent& event);
    void onDoubleClick(MouseEvent& event);
    void onDrag(MouseEvent& event);
    void onDragEnd();
    void onRightClick();

    float lowest_ = 1;
    float highest_ = 2;
    float dragPosition_ = 0;
    int32_t hovered_ = -1;
    int32_t dragged_ = -1;
    int32_t rightPressed_ = -1;
    std::shared_ptr<Parameter<float, false>> low_;
    std::shared_ptr<Parameter<float, false>> high_;
    std::shared_ptr<ModulationSelectorArea> lowArea_;
    std::shared_ptr<ModulationSelectorArea> highArea_;
    std::shared_ptr<int> parameterToken_ = std::make_shared<int>(0);
};

} // namespace quickeq
} // namespace corvid
