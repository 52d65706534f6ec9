#include "products/hostproxy/HostProxyProduct.h"

#include "engine/platform/MidiBindings.h"
#include "products/hostproxy/HostProxyController.h"
#include "products/hostproxy/HostProxyDsp.h"
#include "products/hostproxy/HostProxyModels.h"

#include <memory>

namespace corvid::hostproxy {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // Built in a fixed order; anything that throws releases what was built and passes on.
    // The hosting-context word is not used: the proxy stands in front and hosts nothing.
    PluginInstance result;

    std::shared_ptr<HostProxyDspModel> dspModel(new HostProxyDspModel(context));

    std::shared_ptr<HostProxyEditorModel> editorModel;
    {
        const PluginDescriptor descriptor = makePluginDescriptor(context);
        editorModel.reset(new HostProxyEditorModel(descriptor, context));
    }

    auto bindings = std::make_shared<MidiBindings>(L"prox.midi");
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    editorModel->externalInput.bindDsp(std::shared_ptr<SidechainSelection>(dspModel, &dspModel->externalInput));

    editorModel->initialize();

    auto controller = std::make_shared<HostProxyController>(editorModel, context);
    controller->resetToDefault();

    result.dspModel = dspModel;
    result.editorModel = editorModel;
    result.controller = controller;

    // The proxy's editor (one without a panel) comes with the product editors; until then
    // the instance has none.

    const int count = context.processorCount > 0 ? context.processorCount : 0;
    result.dsps.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        result.dsps.push_back(std::make_shared<HostProxyDsp>(dspModel.get(), context, i));
    return result;
}

} // namespace corvid::hostproxy
