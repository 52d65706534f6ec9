#include "products/reverb/ReverbProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/reverb/ReverbDsp.h"
#include "products/reverb/ReverbModels.h"

#include <memory>

namespace corvid::reverb {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (ReverbPanel) are added by the product's registration.
    return buildProductInstance<ReverbDspModel, ReverbEditorModel, Controller, ReverbDsp>(
        context, makePluginDescriptor(context), L"wtrv.midi", [](const std::shared_ptr<ReverbDspModel>&, ReverbEditorModel&) {});
}

} // namespace corvid::reverb
