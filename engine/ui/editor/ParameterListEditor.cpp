/*
 * Builds an editor around a panel of a product's host parameters and gives it to instances that
 * have no editor yet.
 */
#include "engine/ui/editor/ParameterListEditor.h"

#include "engine/control/Controller.h"
#include "engine/core/model/EditorModel.h"
#include "engine/registry/PluginInstance.h"

namespace corvid {

ParameterListEditor::ParameterListEditor(std::shared_ptr<Controller> c, int32_t kind)
    : TipletEditor(std::move(c), kind)
{
    const auto model = getController()->getEditorModel();
    const ProductInfo& product = model->getDescriptor().product;
    // The panel fixes its size from the parameter count here, before any control exists.
    panel = std::make_shared<ParameterListPanel>(model, product.getName(), product.getColour());
    setupTipletUi(panel);
    // The controls are made when a window first shows the editor.
    ui->onWindowChanged.connect(panel, [shown = panel.get()](UI&, const std::shared_ptr<UIWindow>& window) {
        // Later windows add nothing, because populate() returns early once it has run.
        if (window)
            shown->populate();
    });
}

} // namespace corvid

namespace corvid {

void ensureParameterListEditor(PluginInstance& instance, int32_t hostKind)
{
    // The constructor uses the controller and its model unchecked; a repeated call keeps the first
    // editor.
    if (!instance.editor && instance.controller && instance.editorModel)
        instance.editor = std::make_shared<ParameterListEditor>(instance.controller, hostKind);
}

} // namespace corvid
