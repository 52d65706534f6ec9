#include "products/quenta/QuentaDspModel.h"

#include "engine/core/ParameterMapper.h"
#include "engine/registry/ProductTable.h"
#include "products/quenta/QuentaProduct.h"

#include <stdexcept>
#include <vector>

namespace corvid::quenta {

namespace {

// Children of both models: 0 globals, 1 defaults, then these.
constexpr int32_t kFirstLaneChild = 2;
constexpr int32_t kFirstMacroChild = kFirstLaneChild + kLaneCount;    // 6
constexpr int32_t kFirstLfoChild = kFirstMacroChild + kMacroCount;    // 14
constexpr int32_t kFirstEnvelopeChild = kFirstLfoChild + kLfoCount;   // 16
constexpr int32_t kPitchChild = kFirstEnvelopeChild + kEnvelopeCount; // 18
constexpr int32_t kMidiChild = kPitchChild + 1;                       // 19
// Inside the MIDI child: mod wheel, pitch wheel, the nine sources, the three outputs.
constexpr int32_t kModWheelChild = 0;
constexpr int32_t kPitchWheelChild = 1;
constexpr int32_t kFirstMidiSourceChild = 2;
constexpr int32_t kFirstMidiOutputChild = kFirstMidiSourceChild + kMidiSourceCount;

// Own parameters: "DSP Latency", then the three routing switches.
constexpr int32_t kOwnDspLatency = 0;
constexpr int32_t kOwnFirstSwitch = 1;

struct Mappers
{
    LinearMapper<float> dspLatency{0.0f, 100.0f};
    BoolMapper toggle;
};

const Mappers& mappers()
{
    static const Mappers m;
    return m;
}

void init(DspParameterState& s, const RawParameterMapper* mapper, ParameterRawData raw)
{
    s.raw = raw;
    s.mapper = mapper;
}

} // namespace

const ProductParameterTable& quentaParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(kProductId);
        std::vector<ParameterEntry> host;
        const auto child = [](int32_t c, int32_t p) { return S{S::Group::child, p, c}; };
        const auto midi = [](int32_t g) { return S{S::Group::child, 0, kMidiChild, g}; };

        b.own(kOwnDspLatency);
        for (int32_t k = 0; k < kSwitchCount; ++k)
            b.own(kOwnFirstSwitch + k);
        b.global(modulationConfigurationVersion).global(activeModulations).global(selectedSource);
        b.global(highlightedSource).global(highlightedTarget);
        b.slotTriples();
        b.defaults(enabled);
        host.push_back(S{S::Group::defaults, enabled});
        // A defaults flag that nothing uses held this place; it stays empty so that the later
        // positions keep theirs.
        b.empty();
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

QuentaDspModel::QuentaDspModel(HostContext context)
    : rings(context.processorCount, kSourceCount)
{
    const Mappers& m = mappers();
    init(dspLatency, &m.dspLatency, toRawData(0.0f));
    for (DspParameterState& s : switches)
        init(s, &m.toggle, toRawData(int32_t{0}));

    for (int k = 0; k < kMacroCount; ++k)
        macros[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstMacro + k;
    for (int k = 0; k < kLfoCount; ++k)
        lfos[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstLfo + k;
    for (int k = 0; k < kEnvelopeCount; ++k)
        envelopes[static_cast<size_t>(k)].sourceNumber = SourceNumber::firstEnvelope + k;

    std::vector<DspParameterState*> own = {&dspLatency, &switches[0], &switches[1], &switches[2]};
    quentaParameterTable().bind(*this, own, defaults, globals, [this](const ParameterEntry& e) -> DspParameterState* {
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
        throw std::invalid_argument("small modular host: no state for a table entry");
    });

    for (DspParameterState* s : parameters)
        if (s) {
            s->delay = &ownLatency;
            s->queue = 0;
        }
    modulatedParameters.reserve(parameters.size());
    // DSP Latency, four meters, five input levels and three MIDI outputs: each listed once
    // per hand-over.
    outputChanges.reserve(16);

    for (LaneDspModel& lane : lanes) {
        lane.modules.setHostContextValue(context.processorCount);
        // A module entering or leaving a lane may be a modulation target: the routing is rebuilt.
        lane.modules.added.connect([this](TipletList&, std::shared_ptr<TipletInstance>, int) { routingChanged = true; });
        lane.modules.removed.connect([this](TipletList&, std::shared_ptr<TipletInstance>, int) { routingChanged = true; });
    }
}

QuentaDspModel::~QuentaDspModel() = default;

void QuentaDspModel::setSampleRate(float rate) { rings.setSampleRate(rate); }

SlaveTipletList& QuentaDspModel::getTipletList(int i)
{
    if (i < 0 || i >= kLaneCount)
        throw std::out_of_range("");
    return lanes[static_cast<size_t>(i)].modules;
}

SampleData& QuentaDspModel::getSampleSlot(int) { throw std::out_of_range(""); }
DspObjectSlot& QuentaDspModel::getObjectSlot(int) { throw std::out_of_range(""); }

SidechainSelection& QuentaDspModel::getSidechainSelection(int i)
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

void QuentaDspModel::applyPendingChanges() noexcept
{
    for (LaneDspModel& lane : lanes)
        lane.modules.applyPendingChanges();
    for (LfoDspModel& lfo : lfos)
        lfo.selection.update();
    for (EnvelopeDspModel& envelope : envelopes)
        envelope.selection.update();
    pitch.selection.update();
}

void QuentaDspModel::applyModulations(ProcessContext& context, int processor) noexcept
{
    updateModulations(context);
    const ModulationHistory* histories = rings.histories(processor);
    const ModulationRoute* const limit = routing.data() + routingCapacity;
    const ModulationRoute* first = routing.data();
    while (first < limit && first->target.owner != RouteOwner::empty) {
        const ModulationRoute* end = first + 1;
        while (end < limit && end->target == first->target)
            ++end;
        applyModulationGroup(context, histories, first, end);
        first = end;
    }
}

} // namespace corvid::quenta
