/*
 * Describes the ladder product and assembles its instance from the processing model, editor model,
 * controller and processor.
 */
#include "products/ladder/LadderProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/ladder/LadderDsp.h"
#include "products/ladder/LadderModels.h"

#include <memory>

namespace corvid::ladder {

PluginDescriptor makePluginDescriptor(HostContext)
{
    PluginDescriptor descriptor = describeProduct(kProductId);
    // The product table holds one name; the short one follows it.
    descriptor.product.names.push_back(L"Ladder");
    return descriptor;
}

PluginInstance createPluginInstance(HostContext context)
{
    // The descriptor is made afresh for each instance, and the closing callback is empty because
    // the ladder adds no wiring of its own.
    return buildProductInstance<LadderDspModel, LadderEditorModel, Controller, LadderDsp>(
        context, makePluginDescriptor(context), L"wtla.midi", [](const std::shared_ptr<LadderDspModel>&, LadderEditorModel&) {});
}

} // namespace corvid::ladder
