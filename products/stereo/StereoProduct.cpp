/*
 * Describes the stereo product by its id and assembles an instance from its processing model,
 * editor model, controller and DSP class.
 */
#include "products/stereo/StereoProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/stereo/StereoDsp.h"
#include "products/stereo/StereoModels.h"

namespace corvid::stereo {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The callback at the end receives both models and changes nothing in them.
    return buildProductInstance<StereoDspModel, StereoEditorModel, Controller, StereoDsp>(
        context, makePluginDescriptor(context), L"wtst.midi",
        [](const std::shared_ptr<StereoDspModel>&, StereoEditorModel&) {});
}

} // namespace corvid::stereo
