/*
 * Builds the dynamics product for a host: createPluginInstance() takes the descriptor from
 * makePluginDescriptor() and hands it, with the product's model, controller and DSP types, to the
 * shared factory.
 */
#include "products/dynamics/DynamicsProduct.h"

#include "products/ProductFactory.h"
#include "products/dynamics/DynamicsController.h"
#include "products/dynamics/DynamicsDsp.h"
#include "products/dynamics/DynamicsModels.h"

namespace corvid::dynamics {

// The descriptor depends on the product id alone; the host context is ignored.
PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<DynamicsDspModel, DynamicsEditorModel, DynamicsController, DynamicsDsp>(
        context, makePluginDescriptor(context), L"wtot.midi",
        [](const std::shared_ptr<DynamicsDspModel>&, DynamicsEditorModel&) {});
}

} // namespace corvid::dynamics
