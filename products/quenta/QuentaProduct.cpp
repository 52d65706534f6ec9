#include "products/quenta/QuentaProduct.h"

#include "engine/platform/MidiBindings.h"
#include "products/modular/HostAssembly.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaDsp.h"
#include "products/quenta/QuentaDspModel.h"
#include "products/quenta/QuentaEditorModel.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace corvid::quenta {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    auto dspModel = std::make_shared<QuentaDspModel>(context);
    auto editorModel = std::make_shared<QuentaEditorModel>(makePluginDescriptor(context), context);

    auto bindings = std::make_shared<MidiBindings>(L"wqnt.midi");
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    modular::joinHostModels(editorModel->hostSources(), editorModel->lanes, dspModel, dspModel->lanes);

    editorModel->initialize();

    auto controller = std::make_shared<QuentaController>(editorModel, context);
    controller->resetToDefault();

    PluginInstance result;
    result.dspModel = dspModel;
    result.editorModel = editorModel;
    result.controller = controller;

    // Any count asked for is built (the source histories follow the processors made); a
    // negative count builds none.
    const int count = std::max(context.processorCount, 0);
    result.dsps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.dsps.push_back(std::make_shared<QuentaDsp>(*dspModel, context.hostingInstance, i));
    return result;
}

} // namespace corvid::quenta
