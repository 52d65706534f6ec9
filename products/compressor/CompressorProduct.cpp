#include "products/compressor/CompressorProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/compressor/CompressorDsp.h"
#include "products/compressor/CompressorModels.h"

#include <memory>

namespace corvid::compressor {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel come with the dynamics panels; until then an instance has none.
    return buildProductInstance<CompressorDspModel, CompressorEditorModel, Controller, CompressorDsp>(
        context, makePluginDescriptor(context), L"wtcp.midi",
        [context](const std::shared_ptr<CompressorDspModel>& dspModel, CompressorEditorModel& editorModel) {
            connectKeyInput(dspModel, editorModel, context.hostKind);
        });
}

} // namespace corvid::compressor
