#include "products/ravelon/RavelonProduct.h"

#include "products/ProductFactory.h"
#include "products/ravelon/RavelonController.h"
#include "products/ravelon/RavelonDsp.h"
#include "products/ravelon/RavelonModels.h"

#include <memory>

namespace corvid::ravelon {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    return buildProductInstance<RavelonDspModel, RavelonEditorModel, RavelonController, RavelonDsp>(
        context, makePluginDescriptor(context), L"wrvl.midi",
        [](const std::shared_ptr<RavelonDspModel>& dspModel, RavelonEditorModel& editorModel) {
            // One input and one output block per instance, written by its processors and read
            // by its spectrum; never saved.
            auto input = std::make_shared<AnalysisBlock>();
            auto output = std::make_shared<AnalysisBlock>();
            editorModel.inputBlock = input;
            editorModel.outputBlock = output;
            dspModel->inputBlock = std::move(input);
            dspModel->outputBlock = std::move(output);
        });
}

} // namespace corvid::ravelon
