/*
 * Describes the bitcrush by its product id and assembles an instance from its two models, the
 * controller and the processor. Both functions rest on kProductId, since createPluginInstance
 * takes its descriptor from makePluginDescriptor.
 */
#include "products/bitcrush/BitcrushProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/bitcrush/BitcrushDsp.h"
#include "products/bitcrush/BitcrushModels.h"

#include <memory>

namespace corvid::bitcrush {

// The context is ignored; the product id alone selects the descriptor.
PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<BitcrushDspModel, BitcrushEditorModel, Controller, BitcrushDsp>(
        context, makePluginDescriptor(context), L"wtbc.midi",
        [](const std::shared_ptr<BitcrushDspModel>&, BitcrushEditorModel&) {});
}

} // namespace corvid::bitcrush
