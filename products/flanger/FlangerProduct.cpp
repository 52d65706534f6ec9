#include "products/flanger/FlangerProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/flanger/FlangerDsp.h"
#include "products/flanger/FlangerModels.h"

#include <memory>

namespace corvid::flanger {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (FlangerPanel) are added by the product's registration.
    return buildProductInstance<FlangerDspModel, FlangerEditorModel, Controller, FlangerDsp>(
        context, makePluginDescriptor(context), L"wtfl.midi",
        [](const std::shared_ptr<FlangerDspModel>&, FlangerEditorModel&) {});
}

} // namespace corvid::flanger
