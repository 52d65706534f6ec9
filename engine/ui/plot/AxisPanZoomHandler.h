#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <array>
#include <memory>

namespace corvid {

class Axis;
class UIComponent;

// Drives one axis from mouse gestures on one component: a left drag pans so that the
// grabbed value follows the pointer, the wheel zooms about the value under the pointer
// (one unit up zooms in by 2^0.25), a left double click resets the axis to its default
// range. A gesture handler, not a component: the click side reports the double click, a
// drag member (which never starts a drag by itself) carries the pan with the mouse
// captured. Main thread only.
class AxisPanZoomHandler : public ClickHandler
{
public:
    AxisPanZoomHandler();
    ~AxisPanZoomHandler() override;
    AxisPanZoomHandler(const AxisPanZoomHandler&) = delete;
    AxisPanZoomHandler& operator=(const AxisPanZoomHandler&) = delete;

    // Kept weakly; an empty pointer detaches.
    void setTarget(const std::shared_ptr<UIComponent>& target);
    void setAxis(std::shared_ptr<Axis> axis) { axis_ = std::move(axis); }
    // Measures the pointer from the bottom edge up instead of from the left edge.
    void setVertical(bool vertical) { vertical_ = vertical; }

    // Modifier filters of press and wheel (0 shift, 1 command, 2 option): when any is
    // required one of those must be held, and none of the excluded ones may be.
    void setRequiredModifier(int modifier, bool on) { required_.at(static_cast<std::size_t>(modifier)) = on; }
    void setExcludedModifier(int modifier, bool on) { excluded_.at(static_cast<std::size_t>(modifier)) = on; }

    // The axis value under the pointer at the last accepted press or wheel event.
    double grabbedValue() const { return grabbedValue_; }
    bool isDragging() const { return panDrag_.dragging; }

private:
    // 0..1 along the axis; 0 when the target is gone or has no extent on that axis.
    double pointerPosition(const MouseEvent& event) const;
    bool passesModifierFilter(const MouseEvent& event) const;
    void press(MouseEvent& event);
    void pan(MouseEvent& event);
    void wheel(MouseEvent& event);

    double grabbedValue_ = 0.0;
    std::weak_ptr<UIComponent> target_;
    std::shared_ptr<Axis> axis_;
    std::array<bool, 3> required_{};
    std::array<bool, 3> excluded_{};
    bool vertical_ = false;
    double savedMin_ = 0.0;
    double savedMax_ = 0.0;
    DragHandler panDrag_;
    // Tracks the press and wheel connections on the target; they lapse with it.
    std::shared_ptr<int> targetToken_ = std::make_shared<int>(0);
};

} // namespace corvid
