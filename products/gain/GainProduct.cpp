#include "products/gain/GainProduct.h"

#include "engine/platform/MidiBindings.h"
#include "products/gain/GainController.h"
#include "products/gain/GainDsp.h"
#include "products/gain/GainModels.h"

#include <memory>

namespace corvid::gain {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // Built in a fixed order; anything that throws releases what was built and passes on.
    PluginInstance result;

    std::shared_ptr<GainDspModel> dspModel(new GainDspModel(context));

    std::shared_ptr<GainEditorModel> editorModel;
    {
        const PluginDescriptor descriptor = makePluginDescriptor(context);
        editorModel.reset(new GainEditorModel(descriptor, context));
    }

    auto bindings = std::make_shared<MidiBindings>(L"wtgn.midi");
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    editorModel->initialize();

    auto controller = std::make_shared<GainController>(editorModel, context);
    controller->resetToDefault();

    result.dspModel = dspModel;
    result.editorModel = editorModel;
    result.controller = controller;

    // The editor and its panel (GainPanel) are added by the product's registration.

    const int count = context.processorCount > 0 ? context.processorCount : 0;
    result.dsps.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        result.dsps.push_back(std::make_shared<GainDsp>(dspModel.get(), context, i));
    return result;
}

} // namespace corvid::gain
