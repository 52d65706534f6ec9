/*
 * Builds the pitch shifter's plugin instance from its processing model, editor model, controller
 * and processor, and describes the product by its id. The descriptor is the same for every
 * context, and the model callback has nothing to connect.
 */
#include "products/pitchshift/PitchShiftProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/pitchshift/PitchShiftDsp.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <memory>

namespace corvid::pitchshift {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor (its panel) is added by the product's registration.
    return buildProductInstance<PitchShiftDspModel, PitchShiftEditorModel, Controller, PitchShiftDsp>(
        context, makePluginDescriptor(context), L"wtps.midi",
        [](const std::shared_ptr<PitchShiftDspModel>&, PitchShiftEditorModel&) {});
}

} // namespace corvid::pitchshift
