#include "products/gondra/GondraProduct.h"

#include "engine/platform/MidiBindings.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraDspModel.h"
#include "products/gondra/GondraEditorModel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace corvid::gondra {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

namespace {

// The selectable sources' plots and input selections, in the order LFO 1, LFO 2, envelope 1,
// envelope 2, pitch tracker, on both sides.
struct SelectableSource
{
    std::shared_ptr<modular::SourcePlot>* editorPlot;
    std::shared_ptr<modular::SourcePlot>* dspPlot;
    SidechainSelector* selector;
    SidechainSelection* selection;
};

std::array<SelectableSource, kSelectableSourceCount> selectableSources(GondraEditorModel& e, GondraDspModel& d)
{
    return {{
        {&e.lfos[0].plot, &d.lfos[0].plot, &e.lfos[0].selector, &d.lfos[0].selection},
        {&e.lfos[1].plot, &d.lfos[1].plot, &e.lfos[1].selector, &d.lfos[1].selection},
        {&e.envelopes[0].plot, &d.envelopes[0].plot, &e.envelopes[0].selector, &d.envelopes[0].selection},
        {&e.envelopes[1].plot, &d.envelopes[1].plot, &e.envelopes[1].selector, &d.envelopes[1].selection},
        {&e.pitch.plot, &d.pitch.plot, &e.pitch.selector, &d.pitch.selection},
    }};
}

} // namespace

PluginInstance createPluginInstance(HostContext context)
{
    auto dspModel = std::make_shared<GondraDspModel>(context);
    auto editorModel = std::make_shared<GondraEditorModel>(makePluginDescriptor(context), context);

    auto bindings = std::make_shared<MidiBindings>(L"wgnd.midi");
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;

    const auto sources = selectableSources(*editorModel, *dspModel);
    for (const SelectableSource& source : sources) {
        auto plot = std::make_shared<modular::SourcePlot>();
        *source.editorPlot = plot;
        *source.dspPlot = plot;
    }

    // Analysis for the views only: never part of a saved state.
    auto spectrum = std::make_shared<SpectrumBlock>();
    spectrum->stateMode = 0;
    spectrum->stateVersions.clear();
    editorModel->spectrum = spectrum;
    dspModel->spectrum = spectrum;

    // The mirrors and selections share the processing model's ownership, so it outlives the
    // editor-side lists and selectors that feed it.
    for (int k = 0; k < kLaneCount; ++k)
        editorModel->lanes[static_cast<size_t>(k)].modules.setMirror(
            std::shared_ptr<SlaveTipletList>(dspModel, &dspModel->lanes[static_cast<size_t>(k)].modules));
    for (const SelectableSource& source : sources)
        source.selector->bindDsp(std::shared_ptr<SidechainSelection>(dspModel, source.selection));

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
