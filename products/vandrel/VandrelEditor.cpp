/*
 * Leaves the panel to ProductEditor and adjusts only the root, in the constructor's body because
 * the base must have built the UI first.
 */
#include "products/vandrel/VandrelEditor.h"

#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid::vandrel {

VandrelEditor::VandrelEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    const auto& root = ui->root();
    root->setStyles(defaultStyleSheet());
    root->clearFixedSize();
}

VandrelEditor::~VandrelEditor() = default;

} // namespace corvid::vandrel
