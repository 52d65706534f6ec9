/*
 * Holds the parameter states that a modular host's audio side works on and connects them to the
 * product's parameter table. The constructors give the states their mappers, defaults and flags;
 * two builder functions list the shared parameters in a fixed order; bindParameters then turns
 * table entries back into pointers to those states. Listing and binding both number children
 * through HostChildren, which depends on the lane count, so both must use the same count. Lanes
 * can be reached only after bindParameters. During processing, applyPendingChanges brings lists
 * and selections up to date and applyModulations walks the routes one target at a time.
 */
#include "products/modular/HostDspModel.h"

#include "engine/core/ParameterMapper.h"
#include "engine/core/ProcessContext.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LfoModulationSource.h"

#include <stdexcept>
#include <string>

namespace corvid::modular {

namespace {

// Mappers are immutable and alike in every instance: made once per process.
struct Mappers
{
    LinearMapper<float> dspLatency{0.0f, 100.0f};
    BoolMapper toggle;
    ExponentialMapper<float> gain{0.0f, 3.1622777f, 0.05f};
    LinearMapper<float> bipolar{-1.0f, 1.0f};
    LinearMapper<float> unit{0.0f, 1.0f};
    LinearMapper<float> vu{0.0f, 1000.0f};
    ExponentialMapper<float> lfoRate{0.1f, 50.0f};
    LinearMapper<int32_t> numerator{1, 64};
    EnumMapper<LfoModulationSourceConstants::SyncDenominator> denominator{7};
    EnumMapper<int32_t> syncMode{2};
    EnumMapper<LfoModulationSourceConstants::Shape> shape{6};
    LinearMapper<float> phase{-0.5f, 0.5f};
    EnumMapper<LfoModulationSourceConstants::RetriggerMode> lfoRetrigger{3};
    PowMapper<float> time{0.0f, 10.0f, 4.0f};
    LinearMapper<float> envelopeDepth{0.0f, 3.0f};
    EnumMapper<EnvelopeModulationSourceConstants::RetriggerMode> envelopeMode{3};
    LinearMapper<int32_t> note{24, 108};
};

// The static local is built on the first call, and the language makes that safe when several
// threads arrive together. States keep plain pointers into it, which is why it is handed out by
// reference and never copied.
const Mappers& mappers()
{
    static const Mappers m;
    return m;
}

constexpr unsigned none = StateFlag::none, ramped = StateFlag::ramped, modulated = StateFlag::modulated;

// These two fix the type that toRawData sees. The choice has to match the mapper's value type: f
// for float mappers, i for toggles, enums and whole numbers.
ParameterRawData f(float v) { return toRawData(v); }
ParameterRawData i(int32_t v) { return toRawData(v); }

} // namespace

// The state stores the mapper's address without owning it, so the mapper has to outlive the state.
// The mapper may be null for a state that is only a raw word. Flag bits other than ramped and
// modulated are ignored.
void initState(DspParameterState& s, const RawParameterMapper* mapper, ParameterRawData raw, unsigned flags) noexcept
{
    s.raw = raw;
    s.mapper = mapper;
    s.ramped = (flags & ramped) != 0;
    s.modulated = (flags & modulated) != 0;
}

// Appends to two lists at once: the builder gets every parameter visited here, the host list only
// those a host may see. Entries land in the order of the calls, so moving a loop or a line moves
// the positions of what follows it.
void addLanesAndSources(ProductParameterTable::Builder& b, std::vector<ParameterEntry>& host, int laneCount)
{
    using S = ParameterEntry;
    const HostChildren children(laneCount);
    // Takes the child first and the parameter second, while ParameterEntry wants them the other
    // way round.
    const auto child = [](int32_t c, int32_t p) { return S{S::Group::child, p, c}; };
    for (int32_t k = 0; k < laneCount; ++k)
        for (int32_t p = 0; p < LaneParameter::count; ++p) {
            b.child(HostChildren::firstLane + k, p);
            // The enabled switch and the meter are in the table but stay out of the host list.
            if (p != LaneParameter::enabled && p != LaneParameter::vuLevel)
                host.push_back(child(HostChildren::firstLane + k, p));
        }
    for (int32_t k = 0; k < kMacroCount; ++k) {
        b.child(children.firstMacro + k, 0);
        host.push_back(child(children.firstMacro + k, 0));
    }
    for (int32_t k = 0; k < kLfoCount; ++k)
        for (int32_t p = 0; p < LfoParameter::count; ++p) {
            b.child(children.firstLfo + k, p);
            if (p != LfoParameter::inputLevel)
                host.push_back(child(children.firstLfo + k, p));
        }
    for (int32_t k = 0; k < kEnvelopeCount; ++k)
        for (int32_t p = 0; p < EnvelopeParameter::count; ++p) {
            b.child(children.firstEnvelope + k, p);
            if (p != EnvelopeParameter::inputLevel)
                host.push_back(child(children.firstEnvelope + k, p));
        }
    // Stops short of the MIDI outputs, which addMultipliersToMidiOutputs adds later so that the
    // multipliers, pitch and shared defaults come before them. Each MIDI value is parameter 0 of a
    // grandchild, not a parameter of the MIDI child itself.
    for (int32_t g = HostChildren::modWheel; g < HostChildren::firstMidiOutput; ++g) {
        b.child(children.midi, g, 0);
        host.push_back(S{S::Group::child, 0, children.midi, g});
    }
}

// Continues the same two lists and is meant to follow addLanesAndSources. Multipliers, defaults
// and the global go to the builder alone; the pitch parameters, apart from the input level and
// visible, and the MIDI outputs also go to the host list.
void addMultipliersToMidiOutputs(ProductParameterTable::Builder& b, std::vector<ParameterEntry>& host, int laneCount)
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    const HostChildren children(laneCount);
    b.slotMultipliers();
    for (int32_t p = PitchParameter::lowestNote; p <= PitchParameter::inputLevel; ++p) {
        b.child(children.pitch, p);
        if (p != PitchParameter::inputLevel)
            host.push_back(S{S::Group::child, p, children.pitch});
    }
    b.defaults(minimized).defaults(lowPrecisionWorkaround).defaults(heldState);
    b.global(sourceMaxedOut);
    b.defaults(locked);
    // Added apart from the other pitch parameters because its place in the table is after the
    // shared defaults.
    b.child(children.pitch, PitchParameter::visible);
    for (int32_t k = 0; k < kMidiOutputCount; ++k) {
        b.child(children.midi, HostChildren::firstMidiOutput + k, 0);
        host.push_back(S{S::Group::child, 0, children.midi, HostChildren::firstMidiOutput + k});
    }
}

// Gain, pan, mix and post are the lane states that may be ramped and modulated; the switches and
// the meter are neither.
LaneDspModel::LaneDspModel()
{
    const Mappers& m = mappers();
    initState(enabled, &m.toggle, i(1), none);
    initState(gain, &m.gain, f(1.0f), ramped | modulated);
    initState(pan, &m.bipolar, f(0.0f), ramped | modulated);
    initState(mix, &m.unit, f(1.0f), ramped | modulated);
    initState(post, &m.unit, f(1.0f), ramped | modulated);
    initState(mute, &m.toggle, i(0), none);
    initState(solo, &m.toggle, i(0), none);
    initState(vuLevel, &m.vu, f(0.0f), none);
    // Points at this object's own member, so a lane model must stay at its address: in a plain
    // copy the record would still refer to the first lane's modules.
    record.modules = &modules;
}

MacroDspModel::MacroDspModel() { initState(value, &mappers().unit, f(0.0f), ramped | modulated); }

// Continuous values are both ramped and modulated. Whole numbers and choices are modulated without
// a ramp, as there is nothing between two choices to pass through. The input level is written by
// the processor, so it is neither.
LfoDspModel::LfoDspModel()
{
    const Mappers& m = mappers();
    initState(states[LfoParameter::rate], &m.lfoRate, f(1.0f), ramped | modulated);
    initState(states[LfoParameter::rateNumerator], &m.numerator, i(4), modulated);
    initState(states[LfoParameter::rateDenominator], &m.denominator, i(LfoModulationSourceConstants::sixteenth),
              modulated);
    initState(states[LfoParameter::syncMode], &m.syncMode, i(0), modulated);
    initState(states[LfoParameter::depth], &m.unit, f(1.0f), ramped | modulated);
    initState(states[LfoParameter::shape], &m.shape, i(LfoModulationSourceConstants::sine), modulated);
    initState(states[LfoParameter::phase], &m.phase, f(0.0f), ramped | modulated);
    initState(states[LfoParameter::threshold], &m.unit, f(0.1f), ramped | modulated);
    initState(states[LfoParameter::retrigger], &m.lfoRetrigger, i(LfoModulationSourceConstants::off), modulated);
    initState(states[LfoParameter::inputLevel], &m.unit, f(0.0f), none);
}

EnvelopeDspModel::EnvelopeDspModel()
{
    const Mappers& m = mappers();
    using namespace EnvelopeParameter;
    // Attack, decay and release share one mapper, range and default.
    for (int32_t p : {attack, decay, release})
        initState(states[static_cast<size_t>(p)], &m.time, f(0.1f), ramped | modulated);
    initState(states[sustain], &m.unit, f(1.0f), ramped | modulated);
    initState(states[depth], &m.envelopeDepth, f(1.0f), ramped | modulated);
    initState(states[threshold], &m.unit, f(0.1f), ramped | modulated);
    initState(states[linear], &m.toggle, i(1), none);
    initState(states[legato], &m.toggle, i(1), none);
    initState(states[mode], &m.envelopeMode, i(EnvelopeModulationSourceConstants::peak), modulated);
    initState(states[inputLevel], &m.unit, f(0.0f), none);
}

// No pitch state can be modulated; only sensitivity and threshold are ramped.
PitchDspModel::PitchDspModel()
{
    const Mappers& m = mappers();
    using namespace PitchParameter;
    initState(states[lowestNote], &m.note, i(36), none);
    initState(states[highestNote], &m.note, i(84), none);
    initState(states[sensitivity], &m.unit, f(0.5f), ramped);
    initState(states[root], &m.note, i(69), none);
    initState(states[threshold], &m.unit, f(0.0031622776f), ramped);
    initState(states[inputLevel], &m.unit, f(0.0f), none);
    initState(states[visible], nullptr, i(0), none); // a raw word without a mapper
}

// The pitch wheel alone is bipolar, so its default of 0 is the middle of its range, while for the
// others 0 is the bottom. Values coming in are ramped, the outputs are not.
MidiDspModel::MidiDspModel()
{
    const Mappers& m = mappers();
    initState(modWheel, &m.unit, f(0.0f), ramped);
    initState(pitchWheel, &m.bipolar, f(0.0f), ramped);
    for (DspParameterState& s : sources)
        initState(s, &m.unit, f(0.0f), ramped);
    for (DspParameterState& s : outputs)
        initState(s, &m.unit, f(0.0f), none);
}

HostDspModel::HostDspModel(HostContext context)
    : rings(context.processorCount, kSourceCount), processorCount(context.processorCount)
{
    initState(dspLatency, &mappers().dspLatency, f(0.0f), none);
    // Source numbers run on from the first of each kind, so macro 2 gets firstMacro + 2.
    // HostDsp::layoutOf gives the control pass the same first numbers, and the two have to agree.
    for (int k = 0; k < kMacroCount; ++k)
        macros[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstMacro + k;
    for (int k = 0; k < kLfoCount; ++k)
        lfos[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstLfo + k;
    for (int k = 0; k < kEnvelopeCount; ++k)
        envelopes[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstEnvelope + k;
}

HostDspModel::~HostDspModel() = default;

// Keeps a view of the lanes, whose storage must outlive the model and must not move, since the
// bound pointers lead into it. The resolver tests the child number against adjoining ranges: child
// firstMacro + 2 with index 0 gives the value of macro 2. An index too high for a lane, macro,
// source or pitch child yields null, whereas an entry that fits no range throws.
void HostDspModel::bindParameters(const ProductParameterTable& table, std::span<LaneDspModel> lanes,
                                  const std::vector<DspParameterState*>& own, const char* what)
{
    laneModels = lanes;
    const HostChildren children(static_cast<int>(lanes.size()));
    table.bind(*this, own, defaults, globals, [this, children, what](const ParameterEntry& e) -> DspParameterState* {
        const int32_t c = e.child;
        // A negative index turns into a huge number here and so fails the upper bound checks
        // below.
        const auto p = static_cast<size_t>(e.index);
        if (c >= HostChildren::firstLane && c < children.firstMacro) {
            LaneDspModel& lane = laneModels[static_cast<size_t>(c - HostChildren::firstLane)];
            // The order must be that of the LaneParameter numbers, because the index picks
            // straight from this array: 0 is enabled, 4 is post, 7 is the meter.
            DspParameterState* states[] = {&lane.enabled, &lane.gain, &lane.pan,  &lane.mix,
                                           &lane.post,    &lane.mute, &lane.solo, &lane.vuLevel};
            return p < std::size(states) ? states[p] : nullptr;
        }
        if (c >= children.firstMacro && c < children.firstLfo)
            return p == 0 ? &macros[static_cast<size_t>(c - children.firstMacro)].value : nullptr;
        if (c >= children.firstLfo && c < children.firstEnvelope)
            return p < LfoParameter::count ? &lfos[static_cast<size_t>(c - children.firstLfo)].states[p] : nullptr;
        if (c >= children.firstEnvelope && c < children.pitch)
            return p < EnvelopeParameter::count
                       ? &envelopes[static_cast<size_t>(c - children.firstEnvelope)].states[p]
                       : nullptr;
        if (c == children.pitch)
            return p < PitchParameter::count ? &pitch.states[p] : nullptr;
        // MIDI values are told apart by grandchild. An index other than 0 or an unknown grandchild
        // falls through to the exception, unlike the null given for the other children.
        if (c == children.midi && p == 0) {
            const int32_t g = e.grandchild;
            if (g == HostChildren::modWheel)
                return &midi.modWheel;
            if (g == HostChildren::pitchWheel)
                return &midi.pitchWheel;
            if (g >= HostChildren::firstMidiSource && g < HostChildren::firstMidiOutput)
                return &midi.sources[static_cast<size_t>(g - HostChildren::firstMidiSource)];
            if (g >= HostChildren::firstMidiOutput && g < HostChildren::firstMidiOutput + kMidiOutputCount)
                return &midi.outputs[static_cast<size_t>(g - HostChildren::firstMidiOutput)];
        }
        throw std::invalid_argument(std::string(what) + ": no state for a table entry");
    });

    // Makes room for every parameter at once, so listing each of them as modulated later needs no
    // allocation.
    modulatedParameters.reserve(parameters.size());
    // DSP Latency, a meter per lane (seven at most), five input levels and three MIDI
    // outputs: each listed once per hand-over.
    outputChanges.reserve(16);

    for (LaneDspModel& lane : laneModels) {
        // The handlers below capture this, so the model must not move while its lanes can still
        // signal. They only raise a flag; the rebuild itself is left for later.
        lane.modules.setHostContextValue(processorCount);
        // A module entering or leaving a lane may be a modulation target: the routing is rebuilt.
        lane.modules.added.connect([this](TipletList&, std::shared_ptr<TipletInstance>, int) { routingChanged = true; });
        lane.modules.removed.connect([this](TipletList&, std::shared_ptr<TipletInstance>, int) { routingChanged = true; });
    }
}

void HostDspModel::setSampleRate(float rate) { rings.setSampleRate(rate); }

// The sign is tested before the cast, which would otherwise turn -1 into a large index. Index i is
// lane i, and one past the last bound lane throws.
SlaveTipletList& HostDspModel::getTipletList(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= laneModels.size())
        throw std::out_of_range("");
    return laneModels[static_cast<size_t>(i)].modules;
}

// This model has no sample or object slots of its own, so any index throws.
SampleData& HostDspModel::getSampleSlot(int) { throw std::out_of_range(""); }
DspObjectSlot& HostDspModel::getObjectSlot(int) { throw std::out_of_range(""); }

// The numbering is fixed: the LFOs first, then the envelopes, then the pitch. Another source needs
// its own case here as well as an entry in its array.
SidechainSelection& HostDspModel::getSidechainSelection(int i)
{
    switch (i) {
    case 0: return lfos[0].selection;
    case 1: return lfos[1].selection;
    case 2: return envelopes[0].selection;
    case 3: return envelopes[1].selection;
    case 4: return pitch.selection;
    default: throw std::out_of_range("");
    }
}

// HostDsp::beginControlPass calls this ahead of its reads, so that a block works with one settled
// set of modules and input selections.
void HostDspModel::applyPendingChanges() noexcept
{
    for (LaneDspModel& lane : laneModels)
        lane.modules.applyPendingChanges();
    for (LfoDspModel& lfo : lfos)
        lfo.selection.update();
    for (EnvelopeDspModel& envelope : envelopes)
        envelope.selection.update();
    pitch.selection.update();
}

// Updates the modulations before looking at the routes, then hands over each run of neighbouring
// routes with an equal target as one group. This relies on routes to one target lying side by side
// and on the used ones coming first. Targets A, A, B, empty give the groups [0, 2) and [2, 3), and
// the walk ends at 3.
void HostDspModel::applyModulations(ProcessContext& context, int processor) noexcept
{
    updateModulations(context);
    const ModulationHistory* histories = rings.histories(processor);
    const ModulationRoute* const limit = routing.data() + routingCapacity;
    const ModulationRoute* first = routing.data();
    // The limit is tested before the owner is read, because a full table has no empty route to
    // stop at.
    while (first < limit && first->target.owner != RouteOwner::empty) {
        const ModulationRoute* end = first + 1;
        while (end < limit && end->target == first->target)
            ++end;
        applyModulationGroup(context, histories, first, end);
        first = end;
    }
}

} // namespace corvid::modular
