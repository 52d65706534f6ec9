/*
 * Describes the limiter and assembles an instance from its two models, the shared controller and
 * its processor. The final callback is empty because the limiter adds no wiring of its own between
 * the models.
 */
#include "products/limiter/LimiterProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/limiter/LimiterDsp.h"
#include "products/limiter/LimiterModels.h"

namespace corvid::limiter {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<LimiterDspModel, LimiterEditorModel, Controller, LimiterDsp>(
        context, makePluginDescriptor(context), L"wtlt.midi",
        [](const std::shared_ptr<LimiterDspModel>&, LimiterEditorModel&) {});
}

} // namespace corvid::limiter
