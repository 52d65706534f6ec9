#include "products/transientshaper/TransientShaperProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/transientshaper/TransientShaperDsp.h"
#include "products/transientshaper/TransientShaperModels.h"

#include <memory>

namespace corvid::transientshaper {

PluginDescriptor makePluginDescriptor(HostContext)
{
    PluginDescriptor descriptor = describeProduct(kProductId);
    // The product table holds one name; the short one follows it.
    descriptor.product.names.push_back(L"Trns. Shpr");
    return descriptor;
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<TransientShaperDspModel, TransientShaperEditorModel, Controller, TransientShaperDsp>(
        context, makePluginDescriptor(context), L"wttr.midi",
        [context](const std::shared_ptr<TransientShaperDspModel>& dspModel, TransientShaperEditorModel& editorModel) {
            connectKeyInput(dspModel, editorModel, context.hostKind);
        });
}

} // namespace corvid::transientshaper
