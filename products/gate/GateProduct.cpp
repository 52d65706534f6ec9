#include "products/gate/GateProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/gate/GateDsp.h"
#include "products/gate/GateModels.h"

#include <memory>

namespace corvid::gate {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<GateDspModel, GateEditorModel, Controller, GateDsp>(
        context, makePluginDescriptor(context), L"wtgt.midi",
        [context](const std::shared_ptr<GateDspModel>& dspModel, GateEditorModel& editorModel) {
            connectKeyInput(dspModel, editorModel, context.hostKind);
        });
}

} // namespace corvid::gate
