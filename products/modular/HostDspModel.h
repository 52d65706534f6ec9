#pragma once

#include "engine/core/ParameterRawData.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/TipletList.h"
#include "engine/registry/HostContext.h"
#include "products/ProductDspModel.h"
#include "products/modular/HostConstants.h"
#include "products/modular/LaneProcessor.h"
#include "products/modular/ModulationRecords.h"
#include "products/modular/SourceRings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvid::modular {

inline namespace common {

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
    LaneParameters record;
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
    LfoParameters record;
    SidechainSelection selection;
    std::shared_ptr<SourcePlot> plot; // set by the instance factory
    int32_t sourceNumber = 0;
};

struct EnvelopeDspModel
{
    EnvelopeDspModel();
    void read() noexcept;

    std::array<DspParameterState, EnvelopeParameter::count> states;
    EnvelopeParameters record;
    SidechainSelection selection;
    std::shared_ptr<SourcePlot> plot;
    int32_t sourceNumber = 0;
};

struct PitchDspModel
{
    PitchDspModel();
    void read() noexcept;

    std::array<DspParameterState, PitchParameter::count> states;
    PitchParameters record;
    SidechainSelection selection;
    std::shared_ptr<SourcePlot> plot;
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

// Every sub-block reads the records anew: inline.
inline void LaneDspModel::read() noexcept
{
    record.enabled = fromRawData<int32_t>(enabled.raw) != 0;
    record.gain = fromRawData<float>(gain.raw);
    record.pan = fromRawData<float>(pan.raw);
    record.mix = fromRawData<float>(mix.raw);
    record.mute = fromRawData<int32_t>(mute.raw) != 0;
    record.solo = fromRawData<int32_t>(solo.raw) != 0;
}

inline void LfoDspModel::read() noexcept
{
    using namespace LfoParameter;
    record.rate = fromRawData<float>(states[rate].raw);
    record.rateNumerator = fromRawData<int32_t>(states[rateNumerator].raw);
    record.rateDenominator = fromRawData<int32_t>(states[rateDenominator].raw);
    record.syncMode = fromRawData<int32_t>(states[syncMode].raw);
    record.depth = fromRawData<float>(states[depth].raw);
    record.shape = fromRawData<int32_t>(states[shape].raw);
    record.phase = fromRawData<float>(states[phase].raw);
    record.threshold = fromRawData<float>(states[threshold].raw);
    record.retrigger = fromRawData<int32_t>(states[retrigger].raw);
    record.source = selection.getCurrent();
    record.plot = plot.get();
}

inline void EnvelopeDspModel::read() noexcept
{
    using namespace EnvelopeParameter;
    record.attack = fromRawData<float>(states[attack].raw);
    record.decay = fromRawData<float>(states[decay].raw);
    record.sustain = fromRawData<float>(states[sustain].raw);
    record.release = fromRawData<float>(states[release].raw);
    record.depth = fromRawData<float>(states[depth].raw);
    record.threshold = fromRawData<float>(states[threshold].raw);
    record.linear = fromRawData<int32_t>(states[linear].raw) != 0;
    record.legato = fromRawData<int32_t>(states[legato].raw) != 0;
    record.mode = fromRawData<int32_t>(states[mode].raw);
    record.source = selection.getCurrent();
    record.plot = plot.get();
}

inline void PitchDspModel::read() noexcept
{
    using namespace PitchParameter;
    record.lowestNote = fromRawData<int32_t>(states[lowestNote].raw);
    record.highestNote = fromRawData<int32_t>(states[highestNote].raw);
    record.sensitivity = fromRawData<float>(states[sensitivity].raw);
    record.root = fromRawData<int32_t>(states[root].raw);
    record.threshold = fromRawData<float>(states[threshold].raw);
    record.visible = fromRawData<int32_t>(states[visible].raw);
    record.source = selection.getCurrent();
    record.plot = plot.get();
}

} // namespace common

// How a state is processed besides its mapper and initial value.
namespace StateFlag {
inline constexpr unsigned none = 0;
inline constexpr unsigned ramped = 1;
inline constexpr unsigned modulated = 2;
} // namespace StateFlag

void initState(DspParameterState& state, const RawParameterMapper* mapper, ParameterRawData raw,
               unsigned flags) noexcept;

// The child components of a modular host's parameter table: 0 the globals, 1 the defaults,
// then the lanes, the macros, LFOs, envelopes, the pitch tracker and the MIDI child.
struct HostChildren
{
    constexpr explicit HostChildren(int laneCount)
        : firstMacro(firstLane + laneCount), firstLfo(firstMacro + kMacroCount), firstEnvelope(firstLfo + kLfoCount),
          pitch(firstEnvelope + kEnvelopeCount), midi(pitch + 1)
    {
    }

    static constexpr int32_t firstLane = 2;
    int32_t firstMacro, firstLfo, firstEnvelope, pitch, midi;

    // Inside the MIDI child: mod wheel, pitch wheel, the nine sources, the three outputs.
    static constexpr int32_t modWheel = 0;
    static constexpr int32_t pitchWheel = 1;
    static constexpr int32_t firstMidiSource = 2;
    static constexpr int32_t firstMidiOutput = firstMidiSource + kMidiSourceCount;
};

// The run of a host's table from the first lane to the last MIDI source, in both hosts' order:
// every parameter listed, all but a lane's Enabled and VU Level and the sources' Input Level
// also for the host.
void addLanesAndSources(ProductParameterTable::Builder& table, std::vector<ParameterEntry>& host, int laneCount);
// The run from the slot multipliers to the MIDI outputs: the pitch tracker, the defaults
// flags, "Locked", the tracker's Visible word and the three outputs.
void addMultipliersToMidiOutputs(ProductParameterTable::Builder& table, std::vector<ParameterEntry>& host,
                                 int laneCount);

// The processing-side model of a modular host: the parts both hosts have (DSP Latency, the
// source states and records, their input selections and every processor's source histories)
// over the lanes the product owns. One model serves all processors of an instance; each uses
// its own block of histories.
class HostDspModel : public ProductDspModel<DspModel>
{
public:
    ~HostDspModel() override;

    void setSampleRate(float rate) override;
    SlaveTipletList& getTipletList(int i) override;
    int getTipletListCount() override { return static_cast<int>(laneModels.size()); }
    SampleData& getSampleSlot(int i) override;
    int getSampleSlotCount() override { return 0; }
    DspObjectSlot& getObjectSlot(int i) override;
    int getObjectSlotCount() override { return 0; }
    SidechainSelection& getSidechainSelection(int i) override;
    int getSidechainSelectionCount() override { return kSelectableSourceCount; }

    // Audio thread: the lanes' pending list changes, then the five input selections.
    void applyPendingChanges() noexcept;
    // Audio thread: the routing rebuilt when it changed, then every group of routes applied
    // with this processor's histories (a processor without any still takes the external routes).
    void applyModulations(ProcessContext& context, int processor) noexcept;
    using DspModel::applyModulations;
    void resetSourceRings(int processor) noexcept { rings.reset(processor); }

    DspParameterState* state(int32_t index) noexcept
    {
        return index >= 0 && index < static_cast<int32_t>(parameters.size()) ? parameters[static_cast<size_t>(index)]
                                                                              : nullptr;
    }

    // The product's lanes, in their order.
    std::span<LaneDspModel> laneList() noexcept { return laneModels; }

    DspParameterState dspLatency;
    int32_t ownLatency = 0; // the latency word of the parameters that take effect at once: always 0
    std::array<MacroDspModel, kMacroCount> macros;
    std::array<LfoDspModel, kLfoCount> lfos;
    std::array<EnvelopeDspModel, kEnvelopeCount> envelopes;
    PitchDspModel pitch;
    MidiDspModel midi;
    SourceRings rings;
    // Set before processing starts by a product that never shows this host's panel and never
    // changes its routing (the flagship's inner host): a source no route reads can then be
    // read by nothing, so it is not run at all. Until a route reads it, its history and state
    // stay where they were.
    bool onlyRoutedSources = false;

protected:
    explicit HostDspModel(HostContext context);

    // Ends the product's constructor, once its own states are set up: binds `table` over
    // `own` and the product's `lanes` and the shared sources, and has a module entering or
    // leaving a lane rebuild the routing. `what` names the host in the error for an entry
    // the model has no state for.
    void bindParameters(const ProductParameterTable& table, std::span<LaneDspModel> lanes,
                        const std::vector<DspParameterState*>& own, const char* what);

private:
    std::span<LaneDspModel> laneModels;
    int processorCount = 0;
};

} // namespace corvid::modular
