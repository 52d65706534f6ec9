#pragma once

#include "engine/ui/editor/ProductEditor.h"
#include "products/modular/ui/CompactHostPanel.h"
#include "products/LargeViewWindowPanel.h"
#include "products/quenta/ui/UIQuenta.h"

#include <cstdint>
#include <memory>

namespace corvid {
class Controller;
}

namespace corvid::quenta {

class QuentaController;
class UIQuentaLarge;

// The small modular host's window outside the modular hosts: its large view at 695 × 650,
// at least 695 × 508; the width fixes the UI scale.
class QuentaWindowPanel : public LargeViewWindowPanel
{
public:
    static constexpr float width = 695;
    static constexpr float height = 650;
    static constexpr float minimumHeight = 508;

    explicit QuentaWindowPanel(const std::shared_ptr<Controller>& controller);
    ~QuentaWindowPanel() override;

    const std::shared_ptr<UIQuentaLarge>& view() const { return view_; }

protected:
    std::shared_ptr<UIComponent> makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler) override;

private:
    std::shared_ptr<QuentaController> controller_;
    std::shared_ptr<UIQuentaLarge> view_;
};

// The small modular host's editor: inside the modular hosts (host kind 3) its compact panel
// (`UIQuenta`, made when a window first shows it, which opens the large view in a window of
// its own), everywhere else the large view.
// Insertions and removals in the lanes get their undo entries from the Editor base.
class QuentaEditor : public ProductEditor<QuentaWindowPanel, modular::CompactPanelSlot<UIQuenta>>
{
public:
    QuentaEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~QuentaEditor() override;
};

} // namespace corvid::quenta
