/*
 * Answers the host's two requests, for a descriptor and for an instance; the instance is assembled
 * from the models, controller and processor named as template arguments, and the empty callback
 * adds nothing to them.
 */
#include "products/trancegate/TranceGateProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/trancegate/TranceGateDsp.h"
#include "products/trancegate/TranceGateModels.h"

#include <memory>

namespace corvid::trancegate {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    return buildProductInstance<TranceGateDspModel, TranceGateEditorModel, Controller, TranceGateDsp>(
        context, makePluginDescriptor(context), L"wttg.midi",
        [](const std::shared_ptr<TranceGateDspModel>&, TranceGateEditorModel&) {});
}

} // namespace corvid::trancegate
