#include "products/chorus/ChorusProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/chorus/ChorusDsp.h"
#include "products/chorus/ChorusModels.h"

#include <memory>

namespace corvid::chorus {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (ChorusPanel) are added by the product's registration.
    return buildProductInstance<ChorusDspModel, ChorusEditorModel, Controller, ChorusDsp>(
        context, makePluginDescriptor(context), L"wtch.midi", [](const std::shared_ptr<ChorusDspModel>&, ChorusEditorModel&) {});
}

} // namespace corvid::chorus
