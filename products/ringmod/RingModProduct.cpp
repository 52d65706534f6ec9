/*
 * Looks up the product's descriptor and assembles an instance from its processing model, editor
 * model, controller and processor.
 */
#include "products/ringmod/RingModProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/ringmod/RingModDsp.h"
#include "products/ringmod/RingModModels.h"

#include <memory>

namespace corvid::ringmod {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<RingModDspModel, RingModEditorModel, Controller, RingModDsp>(
        context, makePluginDescriptor(context), L"wtrm.midi",
        [context](const std::shared_ptr<RingModDspModel>& dspModel, RingModEditorModel& editorModel) {
            // Joins the key input of both models once they exist; the context is captured by copy,
            // so the callback holds its own.
            connectKeyInput(dspModel, editorModel, context.hostKind);
        });
}

} // namespace corvid::ringmod
