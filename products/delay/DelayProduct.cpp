#include "products/delay/DelayProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/delay/DelayDsp.h"
#include "products/delay/DelayModels.h"

#include <memory>

namespace corvid::delay {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (DelayPanel) are added by the product's registration.
    return buildProductInstance<DelayDspModel, DelayEditorModel, Controller, DelayDsp>(
        context, makePluginDescriptor(context), L"wtdl.midi", [](const std::shared_ptr<DelayDspModel>&, DelayEditorModel&) {});
}

} // namespace corvid::delay
