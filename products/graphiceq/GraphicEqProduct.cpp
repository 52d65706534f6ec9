/*
 * Puts a plug-in instance together from the product's two models, its controller and its audio
 * processor. The host context and the descriptor go to a generic builder, along with a callback
 * that links the two models. The link is by shared ownership: both models hold the same streams
 * and blocks, so what one side writes the other can read.
 */
#include "products/graphiceq/GraphicEqProduct.h"

#include "products/ProductFactory.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqDsp.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <memory>

namespace corvid::graphiceq {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the product editor.
    return buildProductInstance<GraphicEqDspModel, GraphicEqEditorModel, GraphicEqController, GraphicEqDsp>(
        context, makePluginDescriptor(context), L"wtge.midi",
        [](const std::shared_ptr<GraphicEqDspModel>& dspModel, GraphicEqEditorModel& editorModel) {
            // One set of analysis objects per instance, shared by both models.
            const auto output = makeMonoStream();
            const auto spectrum = makePairStream();
            const auto sidechain = makePairStream();
            editorModel.outputStream = dspModel->outputStream = output;
            editorModel.spectrumStream = dspModel->spectrumStream = spectrum;
            editorModel.sidechainStream = dspModel->sidechainStream = sidechain;
            const auto reference = makeSpectrumBlock();
            const auto profile = makeSpectrumBlock();
            // Three holders get the one reference block; a separate block in one of them would cut
            // it off from the others' data.
            editorModel.referenceBlock = editorModel.reference.referenceBlock = dspModel->reference.referenceBlock =
                reference;
            editorModel.profile.profileBlock = dspModel->profileBlock = profile;
        });
}

} // namespace corvid::graphiceq
