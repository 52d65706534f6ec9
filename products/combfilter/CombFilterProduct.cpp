/*
 * Joins the comb filter's two models, its processor and the general Controller into one plugin
 * instance, using the descriptor looked up by product id.
 */
#include "products/combfilter/CombFilterProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/combfilter/CombFilterDsp.h"
#include "products/combfilter/CombFilterModels.h"

#include <memory>

namespace corvid::combfilter {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

// The callback passed last is empty because this product adds no wiring between its two models.
PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (CombFilterPanel) are added by the product's registration.
    return buildProductInstance<CombFilterDspModel, CombFilterEditorModel, Controller, CombFilterDsp>(
        context, makePluginDescriptor(context), L"wtcf.midi",
        [](const std::shared_ptr<CombFilterDspModel>&, CombFilterEditorModel&) {});
}

} // namespace corvid::combfilter
