#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {

class Label;
class ParameterValueOverlay;
class VectorDrawing;
class WindowSizeHandler;

// The grip in the lower right corner of a window: dragging it resizes the window through
// its WindowSizeHandler (the start size plus the pointer's travel, in UI units), while a
// bubble in the window's lower right corner reads the scale; the size is stored when the
// drag ends. Does nothing but the look until a handler is set. Main thread only.
class ResizeHandle : public UIComponent
{
public:
    ResizeHandle();
    ~ResizeHandle() override;

    void setWindowSizeHandler(const std::shared_ptr<WindowSizeHandler>& handler) { windowSizeHandler_ = handler; }
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }
    void setShowScaleOverlay(bool show);
    bool showScaleOverlay() const { return showScaleOverlay_; }

    const std::shared_ptr<ParameterValueOverlay>& scaleOverlay() const { return scaleOverlay_; }
    const std::shared_ptr<VectorDrawing>& icon() const { return icon_; }
    const DragHandler& dragHandler() const { return dragHandler_; }

    // Once after each drag.
    EventSlot<ResizeHandle&> onResizeEnd;

    void commitProperties(const DirtyFlags& flags) override;

private:
    void dragStarted(MouseEvent& event);
    void dragged(MouseEvent& event);
    void dragEnded();
    void updateBubble();

    bool showScaleOverlay_ = true;
    DragHandler dragHandler_;
    SizeF startSize_;
    Point startPosition_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    std::shared_ptr<ParameterValueOverlay> scaleOverlay_;
    std::shared_ptr<VectorDrawing> icon_;
};

// "UI scale:" and the scale in percent; dragging it up or down changes the scale in
// steps of 5 % with the pointer hidden, keeping the window's size, and stores the result
// when the drag ends. The percentage follows every scale change of its handler.
// Main thread only.
class UIScaleDropDown : public UIComponent
{
public:
    UIScaleDropDown();
    ~UIScaleDropDown() override;

    void setWindowSizeHandler(const std::shared_ptr<WindowSizeHandler>& handler);
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }

    const std::shared_ptr<Label>& percentLabel() const { return percentLabel_; }
    const DragHandler& dragHandler() const { return dragHandler_; }
    float dragScale() const { return dragScale_; }

private:
    void dragStarted();
    void dragged(MouseEvent& event);
    void dragEnded();
    void updateAppearance();
    void updateText();

    std::shared_ptr<Label> percentLabel_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    DragHandler dragHandler_;
    float dragScale_ = 0;
    // Tracks the connection to the handler's scale signal.
    std::shared_ptr<int> scaleConnection_ = std::make_shared<int>(0);
};

} // namespace corvid
