/*
 * Puts the large view into the window panel and fixes the window's size limits. The base panel
 * asks makeView for its content, which needs the controller to be a QuentaController. The editor
 * constructor runs after its base has set up the panel, and only then adjusts the UI root.
 */
#include "products/quenta/QuentaEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/ui/UIQuentaLarge.h"

namespace corvid::quenta {

QuentaWindowPanel::QuentaWindowPanel(const std::shared_ptr<Controller>& controller)
    : LargeViewWindowPanel(controller, WindowSizeHandler::FreeHeight), controller_(std::dynamic_pointer_cast<QuentaController>(controller))
{
}

QuentaWindowPanel::~QuentaWindowPanel() = default;

std::shared_ptr<UIComponent> QuentaWindowPanel::makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    // A controller of another kind leaves the cast empty, and the panel then gets no view.
    if (!controller_)
        return nullptr;
    view_ = std::make_shared<UIQuentaLarge>(controller_, sizeHandler);
    return view_;
}

QuentaEditor::QuentaEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    // Sizes and style sheet are applied only where a window panel exists.
    if (!getPanel())
        return;
    const auto& root = ui->root();
    root->setFixedSize(QuentaWindowPanel::width, QuentaWindowPanel::height);
    root->setMinSize(QuentaWindowPanel::width, QuentaWindowPanel::minimumHeight);
    root->setStyles(defaultStyleSheet());
}

QuentaEditor::~QuentaEditor() = default;

} // namespace corvid::quenta
