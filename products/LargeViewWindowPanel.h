#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <memory>

namespace corvid {

class Controller;
class ModalBlocker;

// A product's window outside the modular hosts: its large view filling the root, the
// window-size handler ("width", "height" and "scale" in the product's settings file; the
// product's resize mode) and the modal blocker over the view. The handler is made at the first validation in a UI, so a host
// asking the size before it shows the editor hears the stored one; the view and the blocker
// when a window first shows the editor, so instances that are never shown (a VST2 instance
// validates at its creation) pay nothing for the view, its preset browser and its bank scan.
class LargeViewWindowPanel : public UIComponent
{
public:
    ~LargeViewWindowPanel() override;

    // Makes the view (and the size handler, unless a validation made it); later calls do
    // nothing.
    void populate();
    bool populated() const { return shownView_ != nullptr; }

    const std::shared_ptr<ModalBlocker>& blocker() const { return blocker_; }
    // Empty until the first validation in a UI or the view is made.
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }
    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }

    void commitProperties(const DirtyFlags& flags) override;

protected:
    LargeViewWindowPanel(std::shared_ptr<Controller> controller, WindowSizeHandler::ResizeMode resizeMode);

    // The product's view for the window's size handler; null leaves the window empty.
    virtual std::shared_ptr<UIComponent> makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler) = 0;

private:
    // Makes the size handler and applies the stored size and scale; later calls do nothing.
    void restoreWindowSize();

    std::shared_ptr<Controller> controller_;
    WindowSizeHandler::ResizeMode resizeMode_;
    std::shared_ptr<UIComponent> shownView_;
    std::shared_ptr<ModalBlocker> blocker_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
};

// Context requests of a window's controls reach the editor's handler on the window's root,
// which opens the popup in the root's popup layer: this makes that the layer the large view
// keeps for its own popups (clear of its status bar). Nothing changes for a view without one.
void usePopupLayerOf(UIComponent& root, const UIComponent& view);

} // namespace corvid
