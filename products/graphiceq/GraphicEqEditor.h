#pragma once

#include "engine/ui/editor/ProductEditor.h"
#include "products/LargeViewWindowPanel.h"
#include "products/graphiceq/ui/UIGraphicEq.h"

#include <cstdint>
#include <memory>

namespace corvid {
class Controller;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::graphiceq {

class GraphicEqController;
class UIGraphicEqLarge;

// The graphic EQ's window outside the modular hosts: the large editor filling the root, the
// size handler ("width", "height" and "scale" in the product's settings file; a window resize
// keeps the scale) and the modal blocker.
class GraphicEqWindowPanel : public LargeViewWindowPanel
{
public:
    explicit GraphicEqWindowPanel(const std::shared_ptr<Controller>& controller);
    ~GraphicEqWindowPanel() override;

    const std::shared_ptr<UIGraphicEqLarge>& view() const { return view_; }

protected:
    std::shared_ptr<UIComponent> makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler) override;

private:
    std::shared_ptr<GraphicEqController> controller_;
    std::shared_ptr<UIGraphicEqLarge> view_;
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
