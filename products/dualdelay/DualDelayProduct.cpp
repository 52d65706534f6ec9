#include "products/dualdelay/DualDelayProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/dualdelay/DualDelayDsp.h"
#include "products/dualdelay/DualDelayModels.h"

#include <memory>

namespace corvid::dualdelay {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (DualDelayPanel) are added by the product's registration.
    return buildProductInstance<DualDelayDspModel, DualDelayEditorModel, Controller, DualDelayDsp>(
        context, makePluginDescriptor(context), L"wtdd.midi",
        [](const std::shared_ptr<DualDelayDspModel>&, DualDelayEditorModel&) {});
}

} // namespace corvid::dualdelay
