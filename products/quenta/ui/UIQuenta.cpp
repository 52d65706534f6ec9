/*
 * Adapts the shared compact panel to this product. Two helpers take the macros and the host macro
 * proxy out of the controller for the base class, a constant table gives icon, spacing and window
 * size, and makeLargeView supplies the full view when the base asks for it. With a controller of
 * another kind the helpers return empty results and no large view is made.
 */
#include "products/quenta/ui/UIQuenta.h"

#include "engine/control/Controller.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/ui/UIQuentaLarge.h"

#include <span>

namespace corvid::quenta {

namespace {

// The span points into the editor model and is usable only while that model lives.
std::span<MacroModulationSourceEditorModel> macrosOf(const std::shared_ptr<Controller>& controller)
{
    const auto quenta = std::dynamic_pointer_cast<QuentaController>(controller);
    if (!quenta || !quenta->getQuentaEditorModel())
        return {};
    return quenta->getQuentaEditorModel()->macros;
}

std::shared_ptr<hostproxy::HostProxyEditorModel> proxyOf(const std::shared_ptr<Controller>& controller)
{
    const auto quenta = std::dynamic_pointer_cast<QuentaController>(controller);
    return quenta ? quenta->getHostMacros() : nullptr;
}

} // namespace

const modular::CompactPanelLayout& UIQuenta::panelLayout()
{
    // The window sizes repeat those of QuentaWindowPanel (695, 650 and 508); change both together.
    static const modular::CompactPanelLayout layout{
        .iconResource = L"wqnt/icons/varnick.vec",
        .iconBoxWidth = 90,
        .iconLeft = -25,
        .innerSpacing = 5,
        .innerBottomPadding = 0,
        .macroMargins = {0, 0, 0, 0},
        .macroPadding = {0, 10, 10, 10},
        .windowWidth = 695,
        .windowHeight = 650,
        .windowMinimumHeight = 508,
    };
    return layout;
}

// The base is constructed before quenta_, so the helpers cast the controller themselves. The
// controller is not moved into the base because the cast for quenta_ still reads it afterwards.
UIQuenta::UIQuenta(modular::EditorLink editor, std::shared_ptr<Controller> controller, HostContext context)
    : CompactHostPanel(editor, controller, context, macrosOf(controller), proxyOf(controller), panelLayout()),
      quenta_(std::dynamic_pointer_cast<QuentaController>(controller))
{
}

UIQuenta::~UIQuenta() = default;

std::shared_ptr<UIComponent> UIQuenta::makeLargeView(std::shared_ptr<WindowSizeHandler> sizeHandler)
{
    if (!quenta_)
        return nullptr;
    return std::make_shared<UIQuentaLarge>(quenta_, std::move(sizeHandler));
}

} // namespace corvid::quenta
