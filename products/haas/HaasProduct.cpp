#include "products/haas/HaasProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/haas/HaasDsp.h"
#include "products/haas/HaasModels.h"

namespace corvid::haas {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (HaasPanel) are added by the product's registration.
    return buildProductInstance<HaasDspModel, HaasEditorModel, Controller, HaasDsp>(
        context, makePluginDescriptor(context), L"wtha.midi", [](const std::shared_ptr<HaasDspModel>&, HaasEditorModel&) {});
}

} // namespace corvid::haas
