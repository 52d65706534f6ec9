#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/Styles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class ParameterBase;
class UI;
class UIComponent;

// Repaints a component whenever its parameter changes value or opens or closes a gesture.
// Connected only while both are present; the connections lapse with the component.
class ParameterRedrawBinder
{
public:
    ParameterRedrawBinder() = default;
    ~ParameterRedrawBinder();
    ParameterRedrawBinder(const ParameterRedrawBinder&) = delete;
    ParameterRedrawBinder& operator=(const ParameterRedrawBinder&) = delete;

    void setComponent(const std::shared_ptr<UIComponent>& component);
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    // Disconnects, then forgets the component.
    void unbind();

private:
    void connect();
    void disconnect();

    std::weak_ptr<UIComponent> component_;
    std::shared_ptr<ParameterBase> parameter_;
};

// The gesture handler through which a control edits one parameter with the mouse:
// relative drags (400 units cover the range, right and up increase), fine tuning with a
// modifier, wheel steps gathered into one gesture that ends 250 ms after the last step,
// reset to the default by double click, and an optional reset when a drag ends.
//
// Every change is an editor edit (source 2) framed by the parameter's own gesture, so the
// format adapters report begin, values and end to the host and the editor records one
// undo entry. Overlapping drag and wheel gestures share one parameter gesture: whichever
// began first opened it, whichever finishes last closes it. Main thread.
class ParameterDragHandler : public DragHandler
{
public:
    // The modifier that must be held for the wheel to edit: 0 shift, 1 command, 2 option,
    // 3 none needed.
    CORVID_STYLE_KEY(MouseWheelModifier, int32_t, 1);

    static constexpr float defaultPixelStep = 0.0025f;
    static constexpr float wheelStep = 0.05f;
    static constexpr uint32_t wheelGestureTimeoutMs = 250;

    ParameterDragHandler() = default;
    ~ParameterDragHandler() override;

    void attach(const std::shared_ptr<UIComponent>& component) override;
    void detach() override;

    // An empty pointer unbinds; a gesture open on the previous parameter stays open.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    const std::shared_ptr<ParameterBase>& getParameter() const { return parameter_; }

    void setPixelSteps(float x, float y);
    void setClampDragValue(bool on) { clampDragValue = on; }
    void setResetOnRelease(bool on) { resetOnRelease = on; }
    void setDoubleClickResets(bool on) { doubleClickResets = on; }
    // Each wheel notch moves a stepped parameter by at least one of its steps (a knob on an
    // integer parameter), where a notch would otherwise round back to the value it left.
    void setWheelMovesWholeSteps(bool on) { wheelMovesWholeSteps = on; }
    // Both clamp to [0, 1] first.
    void setMinimum(float value);
    void setMaximum(float value);
    // Drags with one of these buttons are always fine.
    void setFineDragButtons(std::vector<int32_t> buttons) { fineDragButtons = std::move(buttons); }

    // The wheel gesture: opened or extended by each step, ended by the tick check.
    void beginWheelGesture();
    void endWheelGesture();

    bool doubleClickResets = true;
    float dragValue = 0;
    bool wheelGestureRunning = false;
    uint32_t lastWheelTime = 0;
    float pixelStepX = defaultPixelStep;
    float pixelStepY = -defaultPixelStep;
    float fineFactor = 0.2f;
    bool clampDragValue = true;
    bool resetOnRelease = false;
    bool wheelMovesWholeSteps = false;
    float minimum = 0;
    float maximum = 1;
    std::vector<int32_t> fineDragButtons;

    EventSlot<ParameterDragHandler&> onReset;

protected:
    void onDragStarted() override;
    void onDragEnded() override;
    void onDragged(MouseEvent& event) override;
    virtual void onMouseWheel(MouseEvent& event);

private:
    void onDoubleClick(MouseEvent& event);
    void onWheelTick();
    void detachParameterDragHandler();
    // max first, then min: a band whose minimum lies above its maximum gives the maximum.
    float clampToBand(float value) const;

    std::shared_ptr<ParameterBase> parameter_;
    ParameterRedrawBinder redrawBinder_;
    std::weak_ptr<UIComponent> attached_;
    // The UI whose tick checks the end of the wheel gesture.
    std::weak_ptr<UI> wheelUI_;
    std::shared_ptr<int> wheelToken_ = std::make_shared<int>(0);
};

} // namespace corvid
