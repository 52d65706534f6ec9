/*
 * Assembles a tape stop instance by naming its models, controller and processor to the shared
 * product builder, with the descriptor looked up by product id.
 */
#include "products/tapestop/TapeStopProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/tapestop/TapeStopDsp.h"
#include "products/tapestop/TapeStopModels.h"

#include <memory>

namespace corvid::tapestop {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The last argument is a hook that receives both models; this product has nothing to connect
    // there.
    return buildProductInstance<TapeStopDspModel, TapeStopEditorModel, Controller, TapeStopDsp>(
        context, makePluginDescriptor(context), L"wtts.midi",
        [](const std::shared_ptr<TapeStopDspModel>&, TapeStopEditorModel&) {});
}

} // namespace corvid::tapestop
