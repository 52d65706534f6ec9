#include "products/quickeq/QuickEqProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/quickeq/QuickEqDsp.h"
#include "products/quickeq/QuickEqModels.h"

#include <memory>

namespace corvid::quickeq {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (QuickEqPanel) are added by the product's registration.
    return buildProductInstance<QuickEqDspModel, QuickEqEditorModel, Controller, QuickEqDsp>(
        context, makePluginDescriptor(context), L"wtqe.midi",
        [](const std::shared_ptr<QuickEqDspModel>& dspModel, QuickEqEditorModel& editorModel) {
            // One stream for the instance: the processors write it, the panel reads it.
            const std::shared_ptr<QuickEqSpectrumStream> stream = makeQuickEqSpectrumStream();
            dspModel->spectrumStream = stream;
            editorModel.spectrumStream = stream;
        });
}

} // namespace corvid::quickeq
