/*
 * Lays out the small modular host's parameter list and binds the processing model's states to it.
 * The table is built once, on first use, and the constructor prepares the switches before binding
 * them together with the lanes.
 */
#include "products/quenta/QuentaDspModel.h"

#include "engine/core/ParameterMapper.h"
#include "engine/registry/ProductTable.h"
#include "products/quenta/QuentaProduct.h"

#include <vector>

namespace corvid::quenta {

namespace {

// Own parameters: "DSP Latency", then the three routing switches.
constexpr int32_t kOwnDspLatency = 0;
constexpr int32_t kOwnFirstSwitch = 1;

const BoolMapper& toggle()
{
    static const BoolMapper m;
    return m;
}

} // namespace

const ProductParameterTable& quentaParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The order of the builder calls fixes the positions that QuentaIndex names: own parameters
    // take 0 to 3, the five globals 4 to 8, and the slot triples start at 9. Moving a call shifts
    // everything after it.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(kProductId);
        std::vector<ParameterEntry> host;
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
        modular::addLanesAndSources(b, host, kLaneCount);
        modular::addMultipliersToMidiOutputs(b, host, kLaneCount);
        return b.host(std::move(host)).build();
    }();
    return table;
}

QuentaDspModel::QuentaDspModel(HostContext context)
    : HostDspModel(context)
{
    for (DspParameterState& s : switches)
        modular::initState(s, &toggle(), toRawData(int32_t{0}), modular::StateFlag::none);

    // The pointers follow the order of the own parameters: latency at 0, then switches 0 to 2 at 1
    // to 3.
    bindParameters(quentaParameterTable(), lanes, {&dspLatency, &switches[0], &switches[1], &switches[2]},
                   "small modular host");

    // Positions without a state are null and are skipped; the others all point to the same
    // ownLatency.
    for (DspParameterState* s : parameters)
        if (s) {
            s->delay = &ownLatency;
            s->queue = 0;
        }
}

QuentaDspModel::~QuentaDspModel() = default;

} // namespace corvid::quenta
