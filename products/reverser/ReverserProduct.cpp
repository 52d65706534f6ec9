#include "products/reverser/ReverserProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/reverser/ReverserDsp.h"
#include "products/reverser/ReverserModels.h"

#include <memory>

namespace corvid::reverser {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (ReverserPanel) are added by the product's registration.
    return buildProductInstance<ReverserDspModel, ReverserEditorModel, Controller, ReverserDsp>(
        context, makePluginDescriptor(context), L"wtrr.midi",
        [](const std::shared_ptr<ReverserDspModel>&, ReverserEditorModel&) {});
}

} // namespace corvid::reverser
