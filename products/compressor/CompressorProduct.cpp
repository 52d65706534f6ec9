/*
 * Describes the compressor as a plugin and builds instances of it from its processor, models and
 * controller.
 */
#include "products/compressor/CompressorProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/compressor/CompressorDsp.h"
#include "products/compressor/CompressorModels.h"

#include <memory>

namespace corvid::compressor {

PluginDescriptor makePluginDescriptor(HostContext)
{
    // The host context plays no part here: the description depends on the product id alone.
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the editor with the product's panel (products/Registrations.cpp).
    return buildProductInstance<CompressorDspModel, CompressorEditorModel, Controller, CompressorDsp>(
        context, makePluginDescriptor(context), L"wtcp.midi",
        [context](const std::shared_ptr<CompressorDspModel>& dspModel, CompressorEditorModel& editorModel) {
            // The context is captured by value, so this callback does not depend on the lifetime
            // of the function's parameter.
            connectKeyInput(dspModel, editorModel, context.hostKind);
        });
}

} // namespace corvid::compressor
