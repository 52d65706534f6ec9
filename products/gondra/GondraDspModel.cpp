#include "products/gondra/GondraDspModel.h"

#include "engine/core/ParameterMapper.h"
#include "engine/core/ProcessContext.h"
#include "engine/registry/ProductTable.h"

#include <stdexcept>
#include <vector>

namespace corvid::gondra {

namespace {

// Children of both models: 0 globals, 1 defaults, then these.
constexpr int32_t kFirstLaneChild = 2;
constexpr int32_t kFirstMacroChild = kFirstLaneChild + kLaneCount;     // 9
constexpr int32_t kFirstLfoChild = kFirstMacroChild + kMacroCount;     // 17
constexpr int32_t kFirstEnvelopeChild = kFirstLfoChild + kLfoCount;    // 19
constexpr int32_t kPitchChild = kFirstEnvelopeChild + kEnvelopeCount;  // 21
constexpr int32_t kMidiChild = kPitchChild + 1;                        // 22
// Inside the MIDI child: mod wheel, pitch wheel, the nine sources, the three outputs.
constexpr int32_t kModWheelChild = 0;
constexpr int32_t kPitchWheelChild = 1;
constexpr int32_t kFirstMidiSourceChild = 2;
constexpr int32_t kFirstMidiOutputChild = kFirstMidiSourceChild + kMidiSourceCount;

// Own parameters in their own order.
constexpr int32_t kOwnDspLatency = 4;
constexpr int32_t kOwnSpeed = 5;
constexpr int32_t kOwnOutputMode = 6;
constexpr int32_t kOwnUnusedDefault = 7;

// Mappers are immutable and alike in every instance: made once per process.
struct Mappers
{
    ExponentialMapper<float> split{60.0f, 12000.0f};
    LinearMapper<float> dspLatency{0.0f, 100.0f};
    ExponentialMapper<float> speed{4.0f, 16.0f};
    EnumMapper<GondraConstants::OutputMode> outputMode{3};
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

const Mappers& mappers()
{
    static const Mappers m;
    return m;
}

enum Flags : unsigned
{
    none = 0,
    ramped = 1,
    modulated = 2,
};

void init(DspParameterState& s, const RawParameterMapper* mapper, ParameterRawData raw, unsigned flags)
{
    s.raw = raw;
    s.mapper = mapper;
    s.ramped = (flags & ramped) != 0;
    s.modulated = (flags & modulated) != 0;
}

ParameterRawData f(float v) { return toRawData(v); }
ParameterRawData i(int32_t v) { return toRawData(v); }

int32_t intOf(const DspParameterState& s) { return fromRawData<int32_t>(s.raw); }
float floatOf(const DspParameterState& s) { return fromRawData<float>(s.raw); }

} // namespace

const ProductParameterTable& gondraParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wgnd"));
        std::vector<ParameterEntry> host;
        const auto child = [](int32_t c, int32_t p) { return S{S::Group::child, p, c}; };
        const auto midi = [](int32_t g) { return S{S::Group::child, 0, kMidiChild, g}; };

        for (int32_t s = 0; s < kSplitCount; ++s) {
            b.own(s);
            host.push_back(S{S::Group::own, s});
        }
        b.own(kOwnDspLatency).own(kOwnSpeed);
        for (int32_t k = 0; k < kLaneCount; ++k)
            for (int32_t p = 0; p < LaneParameter::count; ++p) {
                b.child(kFirstLaneChild + k, p);
                if (p != LaneParameter::enabled && p != LaneParameter::vuLevel)
                    host.push_back(child(kFirstLaneChild + k, p));
            }
        for (int32_t k = 0; k < kMacroCount; ++k) {
            b.child(kFirstMacroChild + k, 0);
            host.push_back(child(kFirstMacroChild + k, 0));
        }
        for (int32_t k = 0; k < kLfoCount; ++k)
            for (int32_t p = 0; p < LfoParameter::count; ++p) {
                b.child(kFirstLfoChild + k, p);
                if (p != LfoParameter::inputLevel)
                    host.push_back(child(kFirstLfoChild + k, p));
            }
        for (int32_t k = 0; k < kEnvelopeCount; ++k)
            for (int32_t p = 0; p < EnvelopeParameter::count; ++p) {
                b.child(kFirstEnvelopeChild + k, p);
                if (p != EnvelopeParameter::inputLevel)
                    host.push_back(child(kFirstEnvelopeChild + k, p));
            }
        for (int32_t g = kModWheelChild; g < kFirstMidiOutputChild; ++g) {
            b.child(kMidiChild, g, 0);
            host.push_back(midi(g));
        }
        b.global(activeModulations).global(selectedSource).global(highlightedSource).global(highlightedTarget);
        b.slotTriples();
        // A defaults flag that nothing uses held this place, and early states still hold its
        // bytes: the editor keeps a placeholder of its own here (never stored) so that they
        // are passed over; the processing side has no state for it.
        b.own(kOwnUnusedDefault);
        b.global(modulationConfigurationVersion);
        b.defaults(enabled);
        host.push_back(S{S::Group::defaults, enabled});
        b.own(kOwnOutputMode);
        host.push_back(S{S::Group::own, kOwnOutputMode});
        b.slotMultipliers();
        for (int32_t p = PitchParameter::lowestNote; p <= PitchParameter::inputLevel; ++p) {
            b.child(kPitchChild, p);
            if (p != PitchParameter::inputLevel)
                host.push_back(child(kPitchChild, p));
        }
        b.defaults(minimized).defaults(lowPrecisionWorkaround).defaults(heldState);
        b.global(sourceMaxedOut);
        b.defaults(locked);
        b.child(kPitchChild, PitchParameter::visible);
        for (int32_t k = 0; k < kMidiOutputCount; ++k) {
            b.child(kMidiChild, kFirstMidiOutputChild + k, 0);
            host.push_back(midi(kFirstMidiOutputChild + k));
        }
        return b.host(std::move(host)).build();
    }();
    return table;
}

LaneDspModel::LaneDspModel()
{
    const Mappers& m = mappers();
    init(enabled, &m.toggle, i(1), none);
    init(gain, &m.gain, f(1.0f), ramped | modulated);
    init(pan, &m.bipolar, f(0.0f), ramped | modulated);
    init(mix, &m.unit, f(1.0f), ramped | modulated);
    init(post, &m.unit, f(1.0f), ramped | modulated);
    init(mute, &m.toggle, i(0), none);
    init(solo, &m.toggle, i(0), none);
    init(vuLevel, &m.vu, f(0.0f), none);
    record.modules = &modules;
}

void LaneDspModel::read() noexcept
{
    record.enabled = intOf(enabled) != 0;
    record.gain = floatOf(gain);
    record.pan = floatOf(pan);
    record.mix = floatOf(mix);
    record.mute = intOf(mute) != 0;
    record.solo = intOf(solo) != 0;
}

MacroDspModel::MacroDspModel() { init(value, &mappers().unit, f(0.0f), ramped | modulated); }

LfoDspModel::LfoDspModel()
{
    const Mappers& m = mappers();
    init(states[LfoParameter::rate], &m.lfoRate, f(1.0f), ramped | modulated);
    init(states[LfoParameter::rateNumerator], &m.numerator, i(4), modulated);
    init(states[LfoParameter::rateDenominator], &m.denominator, i(LfoModulationSourceConstants::sixteenth), modulated);
    init(states[LfoParameter::syncMode], &m.syncMode, i(0), modulated);
    init(states[LfoParameter::depth], &m.unit, f(1.0f), ramped | modulated);
    init(states[LfoParameter::shape], &m.shape, i(LfoModulationSourceConstants::sine), modulated);
    init(states[LfoParameter::phase], &m.phase, f(0.0f), ramped | modulated);
    init(states[LfoParameter::threshold], &m.unit, f(0.1f), ramped | modulated);
    init(states[LfoParameter::retrigger], &m.lfoRetrigger, i(LfoModulationSourceConstants::off), modulated);
    init(states[LfoParameter::inputLevel], &m.unit, f(0.0f), none);
}

void LfoDspModel::read() noexcept
{
    using namespace LfoParameter;
    record.rate = floatOf(states[rate]);
    record.rateNumerator = intOf(states[rateNumerator]);
    record.rateDenominator = intOf(states[rateDenominator]);
    record.syncMode = intOf(states[syncMode]);
    record.depth = floatOf(states[depth]);
    record.shape = intOf(states[shape]);
    record.phase = floatOf(states[phase]);
    record.threshold = floatOf(states[threshold]);
    record.retrigger = intOf(states[retrigger]);
    record.source = selection.getCurrent();
    record.plot = plot.get();
}

EnvelopeDspModel::EnvelopeDspModel()
{
    const Mappers& m = mappers();
    using namespace EnvelopeParameter;
    for (int32_t p : {attack, decay, release})
        init(states[static_cast<size_t>(p)], &m.time, f(0.1f), ramped | modulated);
    init(states[sustain], &m.unit, f(1.0f), ramped | modulated);
    init(states[depth], &m.envelopeDepth, f(1.0f), ramped | modulated);
    init(states[threshold], &m.unit, f(0.1f), ramped | modulated);
    init(states[linear], &m.toggle, i(1), Flags::none);
    init(states[legato], &m.toggle, i(1), Flags::none);
    init(states[mode], &m.envelopeMode, i(EnvelopeModulationSourceConstants::peak), modulated);
    init(states[inputLevel], &m.unit, f(0.0f), Flags::none);
}

void EnvelopeDspModel::read() noexcept
{
    using namespace EnvelopeParameter;
    record.attack = floatOf(states[attack]);
    record.decay = floatOf(states[decay]);
    record.sustain = floatOf(states[sustain]);
    record.release = floatOf(states[release]);
    record.depth = floatOf(states[depth]);
    record.threshold = floatOf(states[threshold]);
    record.linear = intOf(states[linear]) != 0;
    record.legato = intOf(states[legato]) != 0;
    record.mode = intOf(states[mode]);
    record.source = selection.getCurrent();
    record.plot = plot.get();
}

PitchDspModel::PitchDspModel()
{
    const Mappers& m = mappers();
    using namespace PitchParameter;
    init(states[lowestNote], &m.note, i(36), Flags::none);
    init(states[highestNote], &m.note, i(84), Flags::none);
    init(states[sensitivity], &m.unit, f(0.5f), ramped);
    init(states[root], &m.note, i(69), Flags::none);
    init(states[threshold], &m.unit, f(0.0031622776f), ramped);
    init(states[inputLevel], &m.unit, f(0.0f), Flags::none);
    init(states[visible], nullptr, i(0), Flags::none); // a raw word without a mapper
}

void PitchDspModel::read() noexcept
{
    using namespace PitchParameter;
    record.lowestNote = intOf(states[lowestNote]);
    record.highestNote = intOf(states[highestNote]);
    record.sensitivity = floatOf(states[sensitivity]);
    record.root = intOf(states[root]);
    record.threshold = floatOf(states[threshold]);
    record.visible = intOf(states[visible]);
    record.source = selection.getCurrent();
    record.plot = plot.get();
}

MidiDspModel::MidiDspModel()
{
    const Mappers& m = mappers();
    init(modWheel, &m.unit, f(0.0f), ramped);
    init(pitchWheel, &m.bipolar, f(0.0f), ramped);
    for (DspParameterState& s : sources)
        init(s, &m.unit, f(0.0f), ramped);
    for (DspParameterState& s : outputs)
        init(s, &m.unit, f(0.0f), Flags::none);
}

GondraDspModel::GondraDspModel(HostContext context)
    : rings(context.processorCount, kSourceCount)
{
    const Mappers& m = mappers();
    const float splitDefaults[kSplitCount] = {169.0f, 488.0f, 1400.0f, 4040.0f};
    for (int s = 0; s < kSplitCount; ++s)
        init(splits[static_cast<size_t>(s)], &m.split, f(splitDefaults[s]), ramped | modulated);
    init(dspLatency, &m.dspLatency, f(0.0f), Flags::none);
    init(speed, &m.speed, f(8.0f), ramped | modulated);
    init(outputMode, &m.outputMode, i(GondraConstants::main), modulated);

    for (int k = 0; k < kMacroCount; ++k)
        macros[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstMacro + k;
    for (int k = 0; k < kLfoCount; ++k)
        lfos[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstLfo + k;
    for (int k = 0; k < kEnvelopeCount; ++k)
        envelopes[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstEnvelope + k;

    std::vector<DspParameterState*> own = {&splits[0], &splits[1], &splits[2], &splits[3],
                                           &dspLatency, &speed, &outputMode, nullptr};
    gondraParameterTable().bind(*this, own, defaults, globals, [this](const ParameterEntry& e) -> DspParameterState* {
        const int32_t c = e.child;
        const auto p = static_cast<size_t>(e.index);
        if (c >= kFirstLaneChild && c < kFirstMacroChild) {
            LaneDspModel& lane = lanes[static_cast<size_t>(c - kFirstLaneChild)];
            DspParameterState* states[] = {&lane.enabled, &lane.gain, &lane.pan,  &lane.mix,
                                           &lane.post,    &lane.mute, &lane.solo, &lane.vuLevel};
            return p < std::size(states) ? states[p] : nullptr;
        }
        if (c >= kFirstMacroChild && c < kFirstLfoChild)
            return p == 0 ? &macros[static_cast<size_t>(c - kFirstMacroChild)].value : nullptr;
        if (c >= kFirstLfoChild && c < kFirstEnvelopeChild)
            return p < LfoParameter::count ? &lfos[static_cast<size_t>(c - kFirstLfoChild)].states[p] : nullptr;
        if (c >= kFirstEnvelopeChild && c < kPitchChild)
            return p < EnvelopeParameter::count ? &envelopes[static_cast<size_t>(c - kFirstEnvelopeChild)].states[p]
                                                : nullptr;
        if (c == kPitchChild)
            return p < PitchParameter::count ? &pitch.states[p] : nullptr;
        if (c == kMidiChild && p == 0) {
            const int32_t g = e.grandchild;
            if (g == kModWheelChild)
                return &midi.modWheel;
            if (g == kPitchWheelChild)
                return &midi.pitchWheel;
            if (g >= kFirstMidiSourceChild && g < kFirstMidiOutputChild)
                return &midi.sources[static_cast<size_t>(g - kFirstMidiSourceChild)];
            if (g >= kFirstMidiOutputChild && g < kFirstMidiOutputChild + kMidiOutputCount)
                return &midi.outputs[static_cast<size_t>(g - kFirstMidiOutputChild)];
        }
        throw std::invalid_argument("multiband host: no state for a table entry");
    });

    // Lane changes reach the processor when the bands are summed; everything else at once.
    int32_t* const summed = &lanes[kPostLane].record.latencyWord;
    for (DspParameterState* s : parameters) {
        if (!s)
            continue;
        const bool lane = s->index >= GondraIndex::firstLane && s->index <= GondraIndex::lastLaneParameter;
        s->delay = lane ? summed : &ownLatency;
        s->queue = lane ? kLaneQueue : 0;
    }
    modulatedParameters.reserve(parameters.size());
    // DSP Latency, seven meters, five input levels and three MIDI outputs: each listed once
    // per hand-over.
    outputChanges.reserve(16);
    queueCount = kQueueCount;

    for (LaneDspModel& lane : lanes) {
        lane.modules.setHostContextValue(context.processorCount);
        // A module entering or leaving a lane may be a modulation target: the routing is rebuilt.
        lane.modules.added.connect([this](TipletList&, std::shared_ptr<TipletInstance>, int) { routingChanged = true; });
        lane.modules.removed.connect([this](TipletList&, std::shared_ptr<TipletInstance>, int) { routingChanged = true; });
    }
}

GondraDspModel::~GondraDspModel() = default;

void GondraDspModel::setSampleRate(float rate) { rings.setSampleRate(rate); }

SlaveTipletList& GondraDspModel::getTipletList(int i)
{
    if (i < 0 || i >= kLaneCount)
        throw std::out_of_range("");
    return lanes[static_cast<size_t>(i)].modules;
}

SampleData& GondraDspModel::getSampleSlot(int) { throw std::out_of_range(""); }
DspObjectSlot& GondraDspModel::getObjectSlot(int) { throw std::out_of_range(""); }

SidechainSelection& GondraDspModel::getSidechainSelection(int i)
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

void GondraDspModel::applyPendingChanges() noexcept
{
    for (LaneDspModel& lane : lanes)
        lane.modules.applyPendingChanges();
    for (LfoDspModel& lfo : lfos)
        lfo.selection.update();
    for (EnvelopeDspModel& envelope : envelopes)
        envelope.selection.update();
    pitch.selection.update();
}

void GondraDspModel::applyModulations(ProcessContext& context, int processor) noexcept
{
    updateModulations(context);
    const ModulationRoute* const limit = routing.data() + routingCapacity;
    const ModulationRoute* first = routing.data();
    while (first < limit && first->target.owner != RouteOwner::empty) {
        const ModulationRoute* end = first + 1;
        while (end < limit && end->target == first->target)
            ++end;
        applyModulationGroup(context, processor, first, end);
        first = end;
    }
}

void GondraDspModel::applyModulationGroup(ProcessContext& context, int processor, const ModulationRoute* first,
                                          const ModulationRoute* end) noexcept
{
    // A processor without histories still takes the external routes.
    DspModel::applyModulationGroup(context, rings.histories(processor), first, end);
}

} // namespace corvid::gondra
