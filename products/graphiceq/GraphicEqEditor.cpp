/*
 * Chooses between two layouts for the graphic equaliser's editor and builds the large view. The
 * editor's constructor branches on which panel its base class made: a hosted compact panel gets a
 * link back to the editor, a window panel gets its root sized and styled. The window panel creates
 * its view through makeView.
 */
#include "products/graphiceq/GraphicEqEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

namespace corvid::graphiceq {

// The cast yields null for a controller of another type, which makeView checks before building.
GraphicEqWindowPanel::GraphicEqWindowPanel(const std::shared_ptr<Controller>& controller)
    : LargeViewWindowPanel(controller, WindowSizeHandler::FreeSize),
      controller_(std::dynamic_pointer_cast<GraphicEqController>(controller))
{
}

GraphicEqWindowPanel::~GraphicEqWindowPanel() = default;

std::shared_ptr<UIComponent> GraphicEqWindowPanel::makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    if (!controller_)
        return nullptr;
    view_ = std::make_shared<UIGraphicEqLarge>(controller_, sizeHandler);
    // Popups can be tied to the root's layer only once a UI exists; without one the view is still
    // returned.
    if (const std::shared_ptr<UI> shown = ui())
        usePopupLayerOf(*shown->root(), *view_);
    return view_;
}

GraphicEqEditor::GraphicEqEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    if (const auto& hosted = getHostedPanel(); hosted && !getPanel()) {
        // Expires with this editor: the compact panel's window may be asked for after it.
        hosted->setOwner(std::shared_ptr<Editor>(lifeToken_, this));
        return;
    }
    if (!getPanel())
        return;
    const auto& root = ui->root();
    root->setFixedSize(UIGraphicEqLarge::width, UIGraphicEqLarge::height);
    root->setMinSize(UIGraphicEqLarge::width, minimumHeight);
    root->setStyles(defaultStyleSheet());
}

GraphicEqEditor::~GraphicEqEditor() = default;

} // namespace corvid::graphiceq
