#pragma once

#include "engine/core/model/DspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/TipletList.h"
#include "engine/registry/HostContext.h"
#include "products/ProductDspModel.h"
#include "products/gondra/GondraDspModel.h"
#include "products/modular/SourceRings.h"
#include "products/quenta/QuentaConstants.h"

#include <array>
#include <cstdint>

namespace corvid::quenta {

// The product's complete list (517 positions, 310 empty), its host list (88) and save order:
// the one table both models of an instance are bound from.
const ProductParameterTable& quentaParameterTable();

// Lanes and sources hold the same states, defaults and records as the multiband host's.
using LaneDspModel = gondra::LaneDspModel;
using MacroDspModel = gondra::MacroDspModel;
using LfoDspModel = gondra::LfoDspModel;
using EnvelopeDspModel = gondra::EnvelopeDspModel;
using PitchDspModel = gondra::PitchDspModel;
using MidiDspModel = gondra::MidiDspModel;

// The processing-side model of the small modular host: every parameter state at the positions
// of quentaParameterTable(), the four lanes' module chains, the source records and input
// selections, and the source histories of every processor created. One model serves all
// processors of an instance; each uses its own block of histories.
class QuentaDspModel : public ProductDspModel<DspModel>
{
public:
    explicit QuentaDspModel(HostContext context);
    ~QuentaDspModel() override;

    void setSampleRate(float rate) override;
    SlaveTipletList& getTipletList(int i) override;
    int getTipletListCount() override { return kLaneCount; }
    SampleData& getSampleSlot(int i) override;
    int getSampleSlotCount() override { return 0; }
    DspObjectSlot& getObjectSlot(int i) override;
    int getObjectSlotCount() override { return 0; }
    SidechainSelection& getSidechainSelection(int i) override;
    int getSidechainSelectionCount() override { return kSelectableSourceCount; }

    // Audio thread: the lanes' pending list changes, then the five input selections.
    void applyPendingChanges() noexcept;
    // Audio thread: the routing rebuilt when it changed, then every group of routes applied
    // with this processor's histories.
    void applyModulations(ProcessContext& context, int processor) noexcept;
    using DspModel::applyModulations;
    void resetSourceValues(int processor) noexcept { rings.reset(processor); }

    bool switchOn(int k) const noexcept { return fromRawData<int32_t>(switches[static_cast<size_t>(k)].raw) != 0; }

    DspParameterState dspLatency;
    std::array<DspParameterState, kSwitchCount> switches;
    int32_t ownLatency = 0; // the latency word of every parameter: changes apply at once
    std::array<LaneDspModel, kLaneCount> lanes;
    std::array<MacroDspModel, kMacroCount> macros;
    std::array<LfoDspModel, kLfoCount> lfos;
    std::array<EnvelopeDspModel, kEnvelopeCount> envelopes;
    PitchDspModel pitch;
    MidiDspModel midi;
    modular::SourceRings rings;
};

} // namespace corvid::quenta
