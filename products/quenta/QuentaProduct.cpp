/*
 * Looks up the product's descriptor and assembles an instance: a processing model and an editor
 * model are made from one host context, then joined with the controller and the processor by the
 * shared host assembly.
 */
#include "products/quenta/QuentaProduct.h"

#include "products/modular/HostAssembly.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaDsp.h"
#include "products/quenta/QuentaDspModel.h"
#include "products/quenta/QuentaEditorModel.h"

#include <memory>

namespace corvid::quenta {

PluginDescriptor makePluginDescriptor(HostContext)
{
    // The context is not used: the descriptor depends on the product id alone.
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    auto dspModel = std::make_shared<QuentaDspModel>(context);
    auto editorModel = std::make_shared<QuentaEditorModel>(makePluginDescriptor(context), context);

    return modular::assembleHostInstance<QuentaController, QuentaDsp>(editorModel, dspModel, L"wqnt.midi", context);
}

} // namespace corvid::quenta
