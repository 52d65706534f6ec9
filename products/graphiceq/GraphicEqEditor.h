#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/graphiceq/ui/UIGraphicEq.h"

#include <cstdint>
#include <memory>

namespace corvid {
class Controller;
class ModalBlocker;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::graphiceq {

class GraphicEqController;
class UIGraphicEqLarge;

// The graphic EQ's window outside the modular hosts: the large editor filling the root, the
// size handler ("width", "height" and "scale" in the product's settings file; a window resize
// keeps the scale) and the modal blocker. The handler is made at the first validation in a
// UI, so a host asking the size before it shows the editor hears the stored one; the editor
// itself when a window first shows it, so instances never shown pay nothing for it.
class GraphicEqWindowPanel : public UIComponent
{
public:
    explicit GraphicEqWindowPanel(const std::shared_ptr<Controller>& controller);
    ~GraphicEqWindowPanel() override;

    void populate();
    bool populated() const { return view_ != nullptr; }

    const std::shared_ptr<UIGraphicEqLarge>& view() const { return view_; }
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }
    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void restoreWindowSize();

    std::shared_ptr<GraphicEqController> controller_;
    std::shared_ptr<UIGraphicEqLarge> view_;
    std::shared_ptr<ModalBlocker> blocker_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
};

// The graphic EQ's editor: inside the modular hosts (host kind 3) its compact panel, which
// opens the large editor in a window of its own; everywhere else the large editor at
// 950 × 600, at least 950 × 550.
class GraphicEqEditor : public ProductEditor<GraphicEqWindowPanel, GraphicEqPanel>
{
public:
    static constexpr float minimumHeight = 550;

    GraphicEqEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~GraphicEqEditor() override;

private:
    // Owned here alone: references to the editor made from it lapse with the editor.
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

} // namespace corvid::graphiceq
