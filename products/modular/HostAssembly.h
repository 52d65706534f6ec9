#pragma once

#include "engine/platform/MidiBindings.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginInstance.h"
#include "products/modular/HostDspModel.h"
#include "products/modular/SourceEditorModels.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

namespace corvid::modular {

// Joins a modular host's two models as its instance factory builds them: one plot for each
// selectable source (LFO 1, LFO 2, envelope 1, envelope 2, pitch) held on both sides, lane
// k's editor list mirrored to lane k's processing list and each source's input selector bound
// to its selection. The mirrors and selections share the processing model's ownership, so it
// outlives the editor-side lists and selectors that feed it.
void joinHostModels(const HostSourceModels& editor, std::span<LaneEditorModel> editorLanes,
                    const std::shared_ptr<HostDspModel>& dsp, std::span<LaneDspModel> dspLanes);

// A modular host's instance from its two fresh models: one set of MIDI bindings (stored in
// `bindingsFile`) for both, the models joined, the editor model initialised, the controller
// made and reset to its defaults, and every processor asked for.
template <class Controller, class Dsp, class EditorModel, class DspModel>
PluginInstance assembleHostInstance(const std::shared_ptr<EditorModel>& editorModel,
                                    const std::shared_ptr<DspModel>& dspModel, const wchar_t* bindingsFile,
                                    HostContext context)
{
    auto bindings = std::make_shared<MidiBindings>(bindingsFile);
    dspModel->midiBindings = bindings;
    editorModel->midiBindings = bindings;
    joinHostModels(editorModel->hostSources(), editorModel->lanes, dspModel, dspModel->lanes);

    editorModel->initialize();

    auto controller = std::make_shared<Controller>(editorModel, context);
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
        result.dsps.push_back(std::make_shared<Dsp>(*dspModel, context.hostingInstance, i));
    return result;
}

} // namespace corvid::modular
