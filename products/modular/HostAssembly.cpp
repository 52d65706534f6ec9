/*
 * Connects an editor model and a processing model that were built apart, so that both sides share
 * plots and the editor's lists and selectors reach their processing counterparts. `dspLanes` must
 * be the lanes of `dsp`, because the pointers made here keep only `dsp` itself alive.
 */
#include "products/modular/HostAssembly.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace corvid::modular {

void joinHostModels(const HostSourceModels& editor, std::span<LaneEditorModel> editorLanes,
                    const std::shared_ptr<HostDspModel>& dsp, std::span<LaneDspModel> dspLanes)
{
    // Checked before anything is joined, so a mismatch leaves both models untouched and index k is
    // valid in both spans below.
    if (editorLanes.size() != dspLanes.size())
        throw std::invalid_argument("a modular host's models have different lane counts");
    // Plain addresses into the two models, used only during this call.
    struct Source
    {
        std::shared_ptr<SourcePlot>* editorPlot;
        std::shared_ptr<SourcePlot>* dspPlot;
        SidechainSelector* selector;
        SidechainSelection* selection;
    };
    const std::array<Source, kSelectableSourceCount> sources{{
        {&editor.lfos[0].plot, &dsp->lfos[0].plot, &editor.lfos[0].selector, &dsp->lfos[0].selection},
        {&editor.lfos[1].plot, &dsp->lfos[1].plot, &editor.lfos[1].selector, &dsp->lfos[1].selection},
        {&editor.envelopes[0].plot, &dsp->envelopes[0].plot, &editor.envelopes[0].selector,
         &dsp->envelopes[0].selection},
        {&editor.envelopes[1].plot, &dsp->envelopes[1].plot, &editor.envelopes[1].selector,
         &dsp->envelopes[1].selection},
        {&editor.pitch.plot, &dsp->pitch.plot, &editor.pitch.selector, &dsp->pitch.selection},
    }};
    for (const Source& source : sources) {
        // A fresh plot per source replaces whatever either side held, so the two sides cannot end
        // up with different ones.
        auto plot = std::make_shared<SourcePlot>();
        *source.editorPlot = plot;
        *source.dspPlot = plot;
    }
    for (std::size_t k = 0; k < editorLanes.size(); ++k)
        editorLanes[k].modules.setMirror(std::shared_ptr<SlaveTipletList>(dsp, &dspLanes[k].modules));
    for (const Source& source : sources)
        source.selector->bindDsp(std::shared_ptr<SidechainSelection>(dsp, source.selection));
}

} // namespace corvid::modular
