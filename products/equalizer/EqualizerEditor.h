#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/equalizer/editor/UIEqualizer.h"

#include <memory>

namespace corvid {
class Controller;
class ModalBlocker;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerController;
class UIEqualizerLarge;

// The parametric EQ's window outside the modular hosts: the large editor filling the root, the
// size handler ("width", "height" and "scale" in the product's settings file; a window resize
// keeps the scale) and the modal blocker. The handler is made at the first validation in a UI,
// so a host asking the size before it shows the editor hears the stored one; the editor itself
// when a window first shows it, so instances that are never shown pay nothing for it.
class EqualizerWindowPanel : public UIComponent
{
public:
    explicit EqualizerWindowPanel(const std::shared_ptr<Controller>& controller);
    ~EqualizerWindowPanel() override;

    void populate();
    bool populated() const { return view_ != nullptr; }

    const std::shared_ptr<UIEqualizerLarge>& view() const { return view_; }
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }
    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void restoreWindowSize();

    std::shared_ptr<EqualizerController> controller_;
    std::shared_ptr<UIEqualizerLarge> view_;
    std::shared_ptr<ModalBlocker> blocker_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
};

// The parametric EQ's editor: the large window at 950 × 600, at least 950 × 550, everywhere
// but inside the modular hosts (host kind 3), where it shows its compact panel.
class EqualizerEditor : public ProductEditor<EqualizerWindowPanel, UIEqualizer>
{
public:
    static constexpr float minimumHeight = 550;

    EqualizerEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~EqualizerEditor() override;
};

} // namespace corvid::equalizer
