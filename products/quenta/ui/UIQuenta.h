#pragma once

#include "products/modular/ui/CompactHostPanel.h"

#include <memory>

namespace corvid::quenta {

class QuentaController;

// The small modular host's compact panel inside a modular host: the shared compact panel
// (preset bar, knobs for the named and assigned macros, the input selector) with this
// product's icon and spacing; its pencil opens the large view in a window 695 wide whose
// height grows from 508. Nothing of its own changes between model signals. Main thread only.
class UIQuenta : public modular::CompactHostPanel
{
public:
    static const modular::CompactPanelLayout& panelLayout();

    UIQuenta(modular::EditorLink editor, std::shared_ptr<Controller> controller, HostContext context);
    ~UIQuenta() override;

protected:
    std::shared_ptr<UIComponent> makeLargeView(std::shared_ptr<WindowSizeHandler> sizeHandler) override;

private:
    std::shared_ptr<QuentaController> quenta_;
};

} // namespace corvid::quenta
