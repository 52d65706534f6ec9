#include "products/frequencyshifter/FrequencyShifterProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/frequencyshifter/FrequencyShifterDsp.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"

#include <memory>

namespace corvid::frequencyshifter {

PluginDescriptor makePluginDescriptor(HostContext)
{
    PluginDescriptor descriptor = describeProduct(kProductId);
    // The product table holds one name; the short one follows it.
    descriptor.product.names.push_back(L"Frq. Shift");
    return descriptor;
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (FrequencyShifterPanel) are added by the product's registration.
    return buildProductInstance<FrequencyShifterDspModel, FrequencyShifterEditorModel, Controller, FrequencyShifterDsp>(
        context, makePluginDescriptor(context), L"wtfs.midi",
        [](const std::shared_ptr<FrequencyShifterDspModel>&, FrequencyShifterEditorModel&) {});
}

} // namespace corvid::frequencyshifter
