/*
 * Makes the saturator's descriptor from its product id, and its instance by handing the four
 * Torvax classes to the shared product builder.
 */
#include "products/torvax/TorvaxProduct.h"

#include "products/ProductFactory.h"
#include "products/torvax/TorvaxController.h"
#include "products/torvax/TorvaxDsp.h"
#include "products/torvax/TorvaxModels.h"

#include <memory>

namespace corvid::torvax {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The callback is given both models and does nothing with them.
    return buildProductInstance<TorvaxDspModel, TorvaxEditorModel, TorvaxController, TorvaxDsp>(
        context, makePluginDescriptor(context), L"wtvx.midi", [](const std::shared_ptr<TorvaxDspModel>&, TorvaxEditorModel&) {});
}

} // namespace corvid::torvax
