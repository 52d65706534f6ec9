#include "products/vocalfilter/VocalFilterProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/vocalfilter/VocalFilterDsp.h"
#include "products/vocalfilter/VocalFilterModels.h"

#include <memory>

namespace corvid::vocalfilter {

PluginDescriptor makePluginDescriptor(HostContext)
{
    PluginDescriptor descriptor = describeProduct(kProductId);
    // The product table holds one name; the short one follows it.
    descriptor.product.names.push_back(L"Formant");
    return descriptor;
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<VocalFilterDspModel, VocalFilterEditorModel, Controller, VocalFilterDsp>(
        context, makePluginDescriptor(context), L"wtvf.midi",
        [](const std::shared_ptr<VocalFilterDspModel>&, VocalFilterEditorModel&) {});
}

} // namespace corvid::vocalfilter
