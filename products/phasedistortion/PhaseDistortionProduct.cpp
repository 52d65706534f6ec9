#include "products/phasedistortion/PhaseDistortionProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/phasedistortion/PhaseDistortionDsp.h"
#include "products/phasedistortion/PhaseDistortionModels.h"

#include <memory>

namespace corvid::phasedistortion {

PluginDescriptor makePluginDescriptor(HostContext)
{
    PluginDescriptor descriptor = describeProduct(kProductId);
    // The product table holds one name; the short one follows it.
    descriptor.product.names.push_back(L"Phase Dist");
    return descriptor;
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<PhaseDistortionDspModel, PhaseDistortionEditorModel, Controller, PhaseDistortionDsp>(
        context, makePluginDescriptor(context), L"wtpd.midi",
        [context](const std::shared_ptr<PhaseDistortionDspModel>& dspModel, PhaseDistortionEditorModel& editorModel) {
            connectKeyInput(dspModel, editorModel, context.hostKind);
        });
}

} // namespace corvid::phasedistortion
