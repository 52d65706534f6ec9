#include "products/resonator/ResonatorProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/resonator/ResonatorDsp.h"
#include "products/resonator/ResonatorModels.h"

namespace corvid::resonator {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (ResonatorPanel) are added by the product's registration.
    return buildProductInstance<ResonatorDspModel, ResonatorEditorModel, Controller, ResonatorDsp>(
        context, makePluginDescriptor(context), L"wtre.midi",
        [](const std::shared_ptr<ResonatorDspModel>&, ResonatorEditorModel&) {});
}

} // namespace corvid::resonator
