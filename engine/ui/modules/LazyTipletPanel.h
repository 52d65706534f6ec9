#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class Controller;
class WindowSizeHandler;

// A product panel whose module frame (`UITiplet`) and controls are made only when a window
// first shows it (`populate`): a frame costs a few thousand allocations, which instances
// that are never shown (hosted modules, closed editors, fuzzing) should not pay. Until then
// it is an empty component of the frame's size. Every product panel derives from it; the
// frame's header press and remove request come out as the panel's own, so the editor
// relays them whether or not the frame exists yet. Main thread only.
class LazyTipletPanel : public UIComponent
{
public:
    // The frame's height for a content area of `contentHeight`, with its footer unless hosted.
    static float frameHeight(float contentHeight, int32_t hostKind);

    LazyTipletPanel(const std::shared_ptr<Controller>& controller, float contentHeight);
    ~LazyTipletPanel() override;

    // Makes the frame, with the content area's height, then the product's header and
    // controls (`populateContent`); later calls do nothing.
    void populate();
    bool populated() const { return frame_ != nullptr; }
    const std::shared_ptr<UITiplet>& frame() const { return frame_; }

    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }
    // The frame's header press and remove request, passed on once it exists: the editor
    // connects to the panel when the frame is not made yet.
    EventSlot<float, float>& onHeaderPressed() { return headerPressed_; }
    EventSlot<>& onRemoveRequested() { return removeRequested_; }
    // Standalone, the window's size and scale as the frame keeps them, made at the panel's
    // first validation in a UI; empty before and when hosted.
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }

    void commitProperties(const DirtyFlags& flags) override;

protected:
    virtual void populateContent(UITiplet& frame) = 0;
    // The frame populate() makes; a product whose frame paints differently makes its own.
    virtual std::shared_ptr<UITiplet> makeFrame(HostContext context);
    const std::shared_ptr<Controller>& controller() const { return controller_; }

private:
    std::shared_ptr<Controller> controller_;
    float contentHeight_;
    std::shared_ptr<UITiplet> frame_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
    EventSlot<float, float> headerPressed_;
    EventSlot<> removeRequested_;
};

} // namespace corvid
