#pragma once

#include "engine/core/DataBlock.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/TipletList.h"
#include "engine/registry/HostContext.h"
#include "products/ProductDspModel.h"
#include "products/gondra/GondraConstants.h"
#include "products/modular/LaneProcessor.h"
#include "products/modular/ModulationRecords.h"
#include "products/modular/SourceRings.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid::gondra {

using SpectrumBlock = DataBlock<float, 2048>;

// The product's complete list (544 positions), its host list (111) and save order: the one
// table both models of an instance are bound from.
const ProductParameterTable& gondraParameterTable();

// One lane's processing states and module chain. `record.latencyWord` is the lane's latency
// word: the latency at which its audio runs, written by the processor.
struct LaneDspModel
{
    LaneDspModel();
    LaneDspModel(const LaneDspModel&) = delete;
    LaneDspModel& operator=(const LaneDspModel&) = delete;

    // The raw values into the record the lane processor reads.
    void read() noexcept;

    DspParameterState enabled, gain, pan, mix, post, mute, solo, vuLevel;
    modular::LaneParameters record;
    SlaveTipletList modules;
};

struct MacroDspModel
{
    MacroDspModel();
    DspParameterState value;
    int32_t sourceNumber = 0;
};

struct LfoDspModel
{
    LfoDspModel();
    void read() noexcept;

    std::array<DspParameterState, LfoParameter::count> states;
    modular::LfoParameters record;
    SidechainSelection selection;
    std::shared_ptr<modular::SourcePlot> plot; // set by the instance factory
    int32_t sourceNumber = 0;
};

struct EnvelopeDspModel
{
    EnvelopeDspModel();
    void read() noexcept;

    std::array<DspParameterState, EnvelopeParameter::count> states;
    modular::EnvelopeParameters record;
    SidechainSelection selection;
    std::shared_ptr<modular::SourcePlot> plot;
    int32_t sourceNumber = 0;
};

struct PitchDspModel
{
    PitchDspModel();
    void read() noexcept;

    std::array<DspParameterState, PitchParameter::count> states;
    modular::PitchParameters record;
    SidechainSelection selection;
    std::shared_ptr<modular::SourcePlot> plot;
    int32_t sourceNumber = SourceNumber::pitch;
};

// Mod wheel, pitch wheel, the nine MIDI sources (each a source of its own) and the three
// MIDI source outputs.
struct MidiDspModel
{
    MidiDspModel();

    DspParameterState modWheel, pitchWheel;
    std::array<DspParameterState, kMidiSourceCount> sources;
    std::array<DspParameterState, kMidiOutputCount> outputs;
};

// The processing-side model of the multiband host: every parameter state at the positions
// of gondraParameterTable(), the seven lanes' module chains, the source records and input
// selections, and the source histories of every processor. One model serves all processors
// of an instance; each uses its own block of histories.
class GondraDspModel : public ProductDspModel<DspModel>
{
public:
    explicit GondraDspModel(HostContext context);
    ~GondraDspModel() override;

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
    void applyModulationGroup(ProcessContext& context, int processor, const ModulationRoute* first,
                              const ModulationRoute* end) noexcept;
    void resetSourceRings(int processor) noexcept { rings.reset(processor); }

    DspParameterState* state(int32_t index) noexcept
    {
        return index >= 0 && index < static_cast<int32_t>(parameters.size()) ? parameters[static_cast<size_t>(index)]
                                                                              : nullptr;
    }

    std::array<DspParameterState, kSplitCount> splits;
    DspParameterState dspLatency, speed, outputMode;
    int32_t ownLatency = 0; // the latency word of every parameter outside the lanes: always 0
    std::array<LaneDspModel, kLaneCount> lanes;
    std::array<MacroDspModel, kMacroCount> macros;
    std::array<LfoDspModel, kLfoCount> lfos;
    std::array<EnvelopeDspModel, kEnvelopeCount> envelopes;
    PitchDspModel pitch;
    MidiDspModel midi;
    std::shared_ptr<SpectrumBlock> spectrum; // set by the instance factory
    modular::SourceRings rings;
};

} // namespace corvid::gondra
