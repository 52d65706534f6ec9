#pragma once

#include "engine/platform/MidiBindings.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <cstddef>
#include <memory>

namespace corvid {

// The build order of a product instance: processing model, editor model (given the
// product's descriptor), the MIDI bindings both share, the product's own wiring of the two
// models, initialisation, the controller reset to default, then the requested processors.
// Anything that throws releases what was built and passes on.
template <typename DspModelType, typename EditorModelType, typename ControllerType, typename DspType, typename Wire>
PluginInstance buildProductInstance(HostContext context, const PluginDescriptor& descriptor,
                                    const wchar_t* midiBindingsName, Wire&& wire)
{
    PluginInstance result;

    std::shared_ptr<DspModelType> dspModel(new DspModelType(context));
    std::shared_ptr<EditorModelType> editorModel(new EditorModelType(descriptor, context));

    auto bindings = std::make_shared<MidiBindings>(midiBindingsName);
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    wire(dspModel, *editorModel);
    editorModel->initialize();

    auto controller = std::make_shared<ControllerType>(editorModel, context);
    controller->resetToDefault();

    result.dspModel = dspModel;
    result.editorModel = editorModel;
    result.controller = controller;

    const int count = context.processorCount > 0 ? context.processorCount : 0;
    result.dsps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.dsps.push_back(std::make_shared<DspType>(dspModel.get(), context, i));
    return result;
}

} // namespace corvid
