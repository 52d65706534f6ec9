/*
 * Describes the equaliser and assembles an instance from its two models, controller and processor.
 * The wiring step gives both models the same streams and reference block, so what the processing
 * side writes is what the editor side reads.
 */
#include "products/equalizer/EqualizerProduct.h"

#include "products/ProductFactory.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerDsp.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerModels.h"

#include <memory>

namespace corvid::equalizer {

// The context plays no part: the description depends on the product id alone.
PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The registration adds the product editor.
    return buildProductInstance<EqualizerDspModel, EqualizerEditorModel, EqualizerController, EqualizerDsp>(
        context, makePluginDescriptor(context), L"wpeq.midi",
        [](const std::shared_ptr<EqualizerDspModel>& dspModel, EqualizerEditorModel& editorModel) {
            // One set of analysis objects per instance, shared by both models.
            const auto mono = makeMonoStream();
            const auto processed = makeFrameStream();
            const auto sidechain = makeFrameStream();
            // All three streams exist before the first is handed out, so a failed stream
            // allocation leaves neither model partly wired with them.
            editorModel.monoStream = dspModel->monoStream = mono;
            editorModel.processedStream = dspModel->processedStream = processed;
            editorModel.sidechainStream = dspModel->sidechainStream = sidechain;
            const auto reference = makeReferenceBlock();
            // Three holders, one block: the editor's model keeps it directly and in its reference
            // settings.
            editorModel.referenceBlock = editorModel.reference.referenceBlock = dspModel->reference.referenceBlock =
                reference;
        });
}

} // namespace corvid::equalizer
