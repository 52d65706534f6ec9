/*
 * Ties the distortion product to the shared plug-in machinery: the descriptor is looked up by
 * kProductId, and the instance builder receives that same descriptor with the product's models,
 * controller and DSP, plus a callback that does nothing.
 */
#include "products/distortion/DistortionProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/distortion/DistortionDsp.h"
#include "products/distortion/DistortionModels.h"

#include <memory>

namespace corvid::distortion {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    return buildProductInstance<DistortionDspModel, DistortionEditorModel, Controller, DistortionDsp>(
        context, makePluginDescriptor(context), L"wtdt.midi",
        [](const std::shared_ptr<DistortionDspModel>&, DistortionEditorModel&) {});
}

} // namespace corvid::distortion
