#include "products/gondra/GondraProduct.h"

#include "engine/platform/MidiBindings.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraDspModel.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/modular/HostAssembly.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace corvid::gondra {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    auto dspModel = std::make_shared<GondraDspModel>(context);
    auto editorModel = std::make_shared<GondraEditorModel>(makePluginDescriptor(context), context);

    auto bindings = std::make_shared<MidiBindings>(L"wgnd.midi");
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    // Analysis for the views only: never part of a saved state.
    auto spectrum = std::make_shared<SpectrumBlock>();
    spectrum->stateMode = 0;
    spectrum->stateVersions.clear();
    editorModel->spectrum = spectrum;
    dspModel->spectrum = spectrum;

    modular::joinHostModels(editorModel->hostSources(), editorModel->lanes, dspModel, dspModel->lanes);

    editorModel->initialize();

    auto controller = std::make_shared<GondraController>(editorModel, context);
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
        result.dsps.push_back(std::make_shared<GondraDsp>(*dspModel, context.hostingInstance, i));
    return result;
}

} // namespace corvid::gondra
