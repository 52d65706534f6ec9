#include "products/vandrel/VandrelProduct.h"

#include "engine/platform/MidiBindings.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelDsp.h"
#include "products/vandrel/VandrelModels.h"

#include <memory>

namespace corvid::vandrel {

PluginDescriptor makePluginDescriptor(HostContext)
{
    PluginDescriptor descriptor = describeProduct(kProductId);
    descriptor.product.presetFolders = PresetFolderScheme::flagship;
    return descriptor;
}

PluginInstance createPluginInstance(HostContext context)
{
    // Built in a fixed order: the controller needs an initialised editor model, the defaults
    // apply once the controller exists. Anything that throws releases what was built.
    auto dspModel = std::make_shared<VandrelDspModel>(context);
    std::shared_ptr<VandrelEditorModel> editorModel;
    {
        const PluginDescriptor descriptor = makePluginDescriptor(context);
        editorModel = std::make_shared<VandrelEditorModel>(descriptor, context);
    }

    auto bindings = std::make_shared<MidiBindings>(L"VnDl.midi");
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    editorModel->innerChain->setMirror(std::shared_ptr<SlaveTipletList>(dspModel, &dspModel->innerChain));
    editorModel->initialize();

    auto controller = std::make_shared<VandrelController>(editorModel, context);
    controller->resetToDefault();

    PluginInstance result;
    result.dspModel = dspModel;
    result.editorModel = editorModel;
    result.controller = controller;

    // The editor (its own panel) is added by the product's registration.
    const int count = context.processorCount > 0 ? context.processorCount : 0;
    result.dsps.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        result.dsps.push_back(std::make_shared<VandrelDsp>(dspModel.get(), context, i));
    return result;
}

} // namespace corvid::vandrel
