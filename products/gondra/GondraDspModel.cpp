#include "products/gondra/GondraDspModel.h"

#include "engine/core/ParameterMapper.h"
#include "engine/registry/ProductTable.h"

#include <vector>

namespace corvid::gondra {

namespace {

// Own parameters in their own order.
constexpr int32_t kOwnDspLatency = 4;
constexpr int32_t kOwnSpeed = 5;
constexpr int32_t kOwnOutputMode = 6;
constexpr int32_t kOwnUnusedDefault = 7;

// Mappers are immutable and alike in every instance: made once per process.
struct Mappers
{
    ExponentialMapper<float> split{60.0f, 12000.0f};
    ExponentialMapper<float> speed{4.0f, 16.0f};
    EnumMapper<GondraConstants::OutputMode> outputMode{3};
};

const Mappers& mappers()
{
    static const Mappers m;
    return m;
}

} // namespace

const ProductParameterTable& gondraParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wgnd"));
        std::vector<ParameterEntry> host;
        for (int32_t s = 0; s < kSplitCount; ++s) {
            b.own(s);
            host.push_back(S{S::Group::own, s});
        }
        b.own(kOwnDspLatency).own(kOwnSpeed);
        modular::addLanesAndSources(b, host, kLaneCount);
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
        modular::addMultipliersToMidiOutputs(b, host, kLaneCount);
        return b.host(std::move(host)).build();
    }();
    return table;
}

GondraDspModel::GondraDspModel(HostContext context)
    : HostDspModel(context)
{
    using namespace modular::StateFlag;
    const Mappers& m = mappers();
    const float splitDefaults[kSplitCount] = {169.0f, 488.0f, 1400.0f, 4040.0f};
    for (int s = 0; s < kSplitCount; ++s)
        modular::initState(splits[static_cast<size_t>(s)], &m.split, toRawData(splitDefaults[s]), ramped | modulated);
    modular::initState(speed, &m.speed, toRawData(8.0f), ramped | modulated);
    modular::initState(outputMode, &m.outputMode, toRawData(int32_t{GondraConstants::main}), modulated);

    bindParameters(gondraParameterTable(), lanes,
                   {&splits[0], &splits[1], &splits[2], &splits[3], &dspLatency, &speed, &outputMode, nullptr},
                   "multiband host");

    // Lane changes reach the processor when the bands are summed; everything else at once.
    int32_t* const summed = &lanes[kPostLane].record.latencyWord;
    for (DspParameterState* s : parameters) {
        if (!s)
            continue;
        const bool lane = s->index >= GondraIndex::firstLane && s->index <= GondraIndex::lastLaneParameter;
        s->delay = lane ? summed : &ownLatency;
        s->queue = lane ? kLaneQueue : 0;
    }
    queueCount = kQueueCount;
}

GondraDspModel::~GondraDspModel() = default;

} // namespace corvid::gondra
