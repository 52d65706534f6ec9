/*
 * Builds the row of modulation tabs over the editor model's sources. Each tab pairs a page with
 * the ids of the sources it stands for, and the order of the calls is the order of the tabs. The
 * pages work on the model's own macros, LFOs, envelopes, pitch and MIDI parts, not on copies made
 * here.
 */
#include "products/quenta/ui/QuentaModulationTabs.h"

#include "products/modular/ui/MacroArea.h"
#include "products/modular/ui/MidiArea.h"
#include "products/modular/ui/PitchArea.h"
#include "products/modular/ui/SourcePages.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/ui/QuentaPageLayouts.h"

#include <span>
#include <vector>

namespace corvid::quenta {

std::shared_ptr<modular::ModulationArea> makeModulationArea(const std::shared_ptr<QuentaEditorModel>& model)
{
    using modular::ownSourceId;
    auto area = std::make_shared<modular::ModulationArea>(model, kTabSize);

    // The macro page stands for several sources at once, so their ids are collected first and
    // handed over as a list.
    std::vector<ModulationSourceId> macroSources;
    for (auto& macro : model->macros)
        macroSources.push_back(ownSourceId(macro.source));
    // The span does not own the macros; the model has to outlive its use.
    area->addTab(L"MACRO", std::make_shared<modular::MacroArea>(std::span(model->macros), macroAreaLayout()), model,
                 std::move(macroSources));
    // Indices start at 0 and titles at 1, so lfos[0] becomes "LFO 1".
    for (size_t i = 0; i < model->lfos.size(); ++i)
        area->addSingleSourceTab(L"LFO " + std::to_wstring(i + 1),
                                 std::make_shared<modular::LfoArea>(model->share(&model->lfos[i]), lfoAreaLayout()),
                                 model, ownSourceId(model->lfos[i].source));
    for (size_t i = 0; i < model->envelopes.size(); ++i)
        area->addSingleSourceTab(
            L"ENV " + std::to_wstring(i + 1),
            std::make_shared<modular::EnvelopeArea>(model->share(&model->envelopes[i]), envelopeAreaLayout()), model,
            ownSourceId(model->envelopes[i].source));
    area->addSingleSourceTab(
        L"PITCH",
        std::make_shared<modular::PitchArea>(model->share(&model->pitch), modular::PitchAreaLayout::smallHost()),
        model, ownSourceId(model->pitch.source));
    // MIDI also covers several sources, hence addTab with a list and not addSingleSourceTab.
    area->addTab(L"MIDI",
                 std::make_shared<modular::MidiArea>(model->share(&model->midi), modular::MidiAreaLayout::smallHost()),
                 model, modular::midiPageSources(model->midi));
    return area;
}

} // namespace corvid::quenta
