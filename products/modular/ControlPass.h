#pragma once

#include "engine/core/ProcessContext.h"
#include "engine/core/model/DspModel.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/MidiSources.h"
#include "products/modular/PitchModulationSource.h"
#include "products/modular/SourceRings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace corvid::modular {

// Where a modular host's control pass finds its sources: the states and source numbers of
// one product's layout. Pointers stay valid for the processor's life.
struct ControlLayout
{
    static constexpr int maxMacros = 8;
    static constexpr int maxLfos = 2;
    static constexpr int maxEnvelopes = 2;
    static constexpr int maxLearnable = 6;

    int macroCount = 0;
    std::array<DspParameterState*, maxMacros> macros{}; // the Value states, source numbers from firstMacro
    int32_t firstMacro = 0;
    std::array<int32_t, maxMacros> proxyMacros{}; // the host proxy's macro positions, with a proxy
    int lfoCount = 0;
    std::array<LfoModulationSource*, maxLfos> lfos{};
    int32_t firstLfo = 0;
    int envelopeCount = 0;
    std::array<EnvelopeModulationSource*, maxEnvelopes> envelopes{};
    int32_t firstEnvelope = 0;
    PitchModulationSource* pitch = nullptr;
    int32_t pitchSource = 0;
    DspParameterState* modWheel = nullptr;
    int32_t modWheelSource = 0;
    DspParameterState* pitchWheel = nullptr;
    int32_t pitchWheelSource = 0;
    int32_t noteSource = 0;
    int32_t velocitySource = 0;
    int32_t pressureSource = 0;
    int learnableCount = 0;
    std::array<DspParameterState*, maxLearnable> learnable{};
    int32_t firstLearnable = 0;
    std::array<DspParameterState*, 3> midiOutputs{}; // note, velocity, pressure
};

// The control pass of a modular host's processor, once per sub-block: the host proxy's macro
// link, the routing groups with the macros' first, the sources evaluated into this
// processor's histories, the Note value and the MIDI source outputs. Sized at construction;
// the audio-thread calls neither allocate, lock nor throw.
class ControlPass
{
public:
    // `proxy` is the host proxy's processing model when the instance runs behind one.
    ControlPass(DspModel& own, DspModel* proxy, const ControlLayout& layout);

    // Steps 1 and 2: the macro link and the group list. Returns the context the rest of the
    // pass uses (a copy carrying the proxy's macro modulation, with a proxy).
    ProcessContext& begin(ProcessContext& context) noexcept;
    // The groups that modulate a macro: they lead, so the macros are current when read.
    void applyMacroGroups(ProcessContext& context, SourceRings& rings, int processor) noexcept;
    // Every source's value for the block appended to the processor's histories; with
    // `onlyRouted`, only the sources a route reads are run and appended.
    void evaluateSources(ProcessContext& context, SourceRings& rings, int processor, float sampleRate,
                         MidiSourceValues& midi, bool onlyRouted = false) noexcept;
    void applyOtherGroups(ProcessContext& context, SourceRings& rings, int processor) noexcept;

    struct Group
    {
        const ModulationRoute* first = nullptr;
        const ModulationRoute* end = nullptr;
        bool macro = false;
        // Every route reads a held source (a parameter's bits) and the target is a hosted
        // module's parameter: while nothing moves, its offsets stay what they were.
        bool quietable = false;
    };

    int groupCount() const noexcept { return groups; }
    int macroGroupCount() const noexcept { return macroGroups; }
    // Whether a group after the macros' targets a state of the own model (not a hosted
    // module's parameter): only then can the pass change what the lanes read.
    bool modulatesOwnStates() const noexcept { return ownTargets; }
    const Group& group(int i) const noexcept { return list[static_cast<size_t>(i)]; }
    bool isLinked(int macro) const noexcept { return linked[static_cast<size_t>(macro)]; }
    // Whether a route reads source number `source` (every source from 31 on counts as one).
    bool isRouted(int32_t source) const noexcept { return (routedSources & (1u << std::clamp(source, 0, 31))) != 0; }
    // The groups the last sub-block left as they were (nothing they read had moved).
    int quietGroupCount() const noexcept { return quietGroups; }

private:
    // The LFOs, envelopes and pitch source of evaluateSources.
    void evaluateMovingSources(ProcessContext& context, SourceRings::Block& block, float seconds,
                               bool onlyRouted) noexcept;
    void linkMacros() noexcept;
    void rebuildGroups() noexcept;
    void publish(DspParameterState* output, float value) noexcept;
    bool unchangedSlots(const Group& group) const noexcept;
    void keepSlots(const Group& group) noexcept;

    DspModel& own;
    // The globals part lives as long as the model: asked for once.
    const GlobalsDspModel& globals;
    DspModel* proxy;
    ControlLayout layout;
    std::array<bool, ControlLayout::maxMacros> linked{};
    int32_t proxyGeneration = -1;
    int32_t ownGeneration = -1;
    bool proxyChanged = false;
    // The external modulation handed on to the own model: one entry per own parameter.
    std::vector<float> externalOffsets;
    std::vector<float> externalDisplayOffsets;
    ProcessContext linkedContext;
    // Every routing record may form a group of its own; the sort works in the second buffer.
    std::array<Group, DspModel::routingCapacity> list{};
    std::array<Group, DspModel::routingCapacity> scratch{};
    int groups = 0;
    int macroGroups = 0;
    bool ownTargets = false;
    // The sources whose value is a parameter's raw bits (macros, wheels, learnable MIDI
    // sources), with the bits they read, in one list for the block's appends.
    static constexpr int maxHeld = ControlLayout::maxMacros + 2 + ControlLayout::maxLearnable;
    static_assert(maxHeld <= SourceRings::HeldCopy::capacity);
    std::array<const uint32_t*, maxHeld> heldRaw{};
    std::array<int32_t, maxHeld> heldSources{};
    int heldCount = 0;
    int32_t heldHighest = 0;
    SourceRings::HeldCopy heldCopy;
    uint32_t heldMask = 0; // bit s: source s is a held one (below 31)
    // A quiet stretch: sub-blocks in a row whose held values repeat the sub-block before's,
    // with one processor writing the modules' offsets. Each other sub-block starts a new one.
    bool still = false;
    bool framesBefore = false;
    uint64_t stretch = 0;
    // A group applied in a quiet sub-block with no lag read its sources' last two entries as
    // equal: until the stretch ends or a slot's bits move, it would write the same offsets.
    std::array<uint64_t, DspModel::routingCapacity> settledIn{}; // stretch + 1, 0: none
    std::array<std::array<uint32_t, 2>, DspModel::routingCapacity> slotBits{}; // per route: Amount, Multiplier
    int quietGroups = 0;
    // The sources the routes read, bit s for source s (sources from 32 on: bit 31).
    uint32_t routedSources = 0;
    // A route reads an LFO, an envelope, the pitch source or a MIDI value (not only held
    // sources); true until the groups are first made.
    bool movingRouted = true;
    // The last sub-block's length in seconds, for its frames and rate (bits): sub-blocks
    // keep their length, so no division per sub-block.
    int secondsFrames = -1;
    uint32_t secondsRate = 0;
    float blockSeconds = 0.0f;
};

} // namespace corvid::modular
