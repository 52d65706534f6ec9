#pragma once

#include "engine/gfx/Geometry.h"

#include <memory>

namespace corvid {

class ParameterBase;
class ParameterValueOverlay;
class UIComponent;

// Gives a control a value bubble that floats above the whole window while a gesture on
// its parameter runs (from any control), or always with alwaysVisible. The bubble hangs
// from an anchor in the control's coordinates, centred on it horizontally, and is kept
// inside the window vertically. A member object of the control. Main thread.
class ValueOverlayHandler
{
public:
    ValueOverlayHandler();
    virtual ~ValueOverlayHandler();
    ValueOverlayHandler(const ValueOverlayHandler&) = delete;
    ValueOverlayHandler& operator=(const ValueOverlayHandler&) = delete;

    // Removes the bubble and forgets a running gesture first.
    void attach(const std::shared_ptr<UIComponent>& control);
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    void setAnchor(float x, float y);
    void setAlwaysVisible(bool on);

    const std::shared_ptr<ParameterValueOverlay>& bubble() const { return bubble_; }
    bool isShown() const;
    Point anchor{0, 0};
    bool alwaysVisible = false;
    bool gestureRunning = false;

private:
    void onGestureBegin();
    void onGestureEnd();
    void updateVisibility();
    void showBubble();
    void hideBubble();
    void reposition();
    void disconnectControl();
    void disconnectParameter();

    std::weak_ptr<UIComponent> control_;
    std::shared_ptr<ParameterValueOverlay> bubble_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

} // namespace corvid
