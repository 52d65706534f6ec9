#pragma once

// Checks every modular host's instance factory must pass, whatever its lanes and own
// parameters: what its two models share, and how long the processing model lives.

#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/PluginInstance.h"
#include "products/modular/HostConstants.h"
#include "products/modular/SourceEditorModels.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace corvid::test {

// The factory's instance, with `model` and `dspModel` taken from it: they share the MIDI
// bindings and each source's plot, each lane's chain mirrors its own processing chain, each
// selector writes its own source's selection, and the mirrors keep the processing model alive
// after the instance let go (the instance is emptied here; the models must be handed over).
template <class EditorModel, class DspModel>
void expectHostModelsShared(PluginInstance& instance, std::shared_ptr<EditorModel> model,
                            std::shared_ptr<DspModel> dspModel)
{
    using modular::kSelectableSourceCount;
    ASSERT_TRUE(model->midiBindings);
    EXPECT_EQ(model->midiBindings, dspModel->midiBindings);

    const std::shared_ptr<modular::SourcePlot> editorPlots[] = {model->lfos[0].plot, model->lfos[1].plot,
                                                                model->envelopes[0].plot, model->envelopes[1].plot,
                                                                model->pitch.plot};
    const std::shared_ptr<modular::SourcePlot> dspPlots[] = {dspModel->lfos[0].plot, dspModel->lfos[1].plot,
                                                             dspModel->envelopes[0].plot, dspModel->envelopes[1].plot,
                                                             dspModel->pitch.plot};
    std::set<const modular::SourcePlot*> distinct;
    for (int k = 0; k < kSelectableSourceCount; ++k) {
        ASSERT_TRUE(editorPlots[k]);
        EXPECT_EQ(editorPlots[k], dspPlots[k]) << k;
        distinct.insert(editorPlots[k].get());
    }
    EXPECT_EQ(distinct.size(), size_t(kSelectableSourceCount));

    // Lane by lane, never crossed.
    ASSERT_EQ(model->lanes.size(), dspModel->lanes.size());
    for (size_t k = 0; k < model->lanes.size(); ++k)
        EXPECT_EQ(model->lanes[k].modules.getMirror().get(), &dspModel->lanes[k].modules) << k;

    // Each selector writes its choice into its own source's selection.
    SidechainSelector* selectors[] = {&model->lfos[0].selector, &model->lfos[1].selector,
                                      &model->envelopes[0].selector, &model->envelopes[1].selector,
                                      &model->pitch.selector};
    SidechainSelection* selections[] = {&dspModel->lfos[0].selection, &dspModel->lfos[1].selection,
                                        &dspModel->envelopes[0].selection, &dspModel->envelopes[1].selection,
                                        &dspModel->pitch.selection};
    for (int k = 0; k < kSelectableSourceCount; ++k) {
        EXPECT_EQ(selections[k]->getPending(), 1) << k; // Main
        selectors[k]->select(0x657874);                 // External
        for (int j = 0; j < kSelectableSourceCount; ++j)
            EXPECT_EQ(selections[j]->getPending(), j <= k ? 0 : 1) << k << " " << j;
    }

    // The mirrors and selections keep the processing model alive after the instance let go.
    std::weak_ptr<DspModel> weak = dspModel;
    auto mirror = model->lanes.back().modules.getMirror();
    dspModel.reset();
    instance = PluginInstance();
    EXPECT_FALSE(weak.expired());
    model.reset();
    mirror.reset();
    EXPECT_TRUE(weak.expired());
}

} // namespace corvid::test
