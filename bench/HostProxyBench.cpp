#include "engine/core/model/ProductParameterTable.h"
#include "products/hostproxy/HostProxyDsp.h"
#include "products/hostproxy/HostProxyModels.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using namespace corvid;
using namespace corvid::hostproxy;

namespace {

constexpr int kFrames = 64;

// Modulated positions the hosting product can reach: the eight macros, "Enabled", then
// the slot amounts. Every route gets its own target, so every route is applied.
std::vector<int> modulatedTargets(const HostProxyDspModel& model, int count)
{
    std::vector<int> targets;
    for (int i = HostProxyIndex::firstMacro; i < HostProxyIndex::count; ++i)
        targets.push_back(i);
    targets.push_back(HostProxyIndex::enabled);
    for (int k = 0; k < GlobalsDspModel::slotCount; ++k)
        targets.push_back(SharedParameter::slotParameter(k, 2));
    targets.resize(static_cast<size_t>(count));
    for (int t : targets)
        if (!model.parameters[static_cast<size_t>(t)]->modulated)
            return {};
    return targets;
}

// One proxy processor whose first `slots` modulation slots each carry a source of the
// hosting product onto a parameter of the proxy.
struct ProxyBench
{
    explicit ProxyBench(int slots) : model(new HostProxyDspModel(HostContext{3, 1, 0})), dsp(model.get(), {3, 1, 0}, 0)
    {
        dsp.prepare(48000.0f);
        const std::vector<int> targets = modulatedTargets(*model, slots);
        for (size_t k = 0; k < targets.size(); ++k) {
            const auto slot = static_cast<int>(k);
            model->setParameterValue(SharedParameter::slotParameter(slot, 0),
                                     toRawData(ModulationSourceId{0xFFFE, static_cast<uint16_t>(k)}));
            model->setParameterValue(SharedParameter::slotParameter(slot, 1),
                                     toRawData(ModulationTargetId{0xFFFF, static_cast<uint16_t>(targets[k])}));
            external[static_cast<size_t>(targets[k])] = 0.25f;
        }
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = kFrames;
        ctx.hostData1 = external.data();
        ctx.hostData2 = external.data();
        left.fill(0.25f);
        right.fill(-0.25f);
        dsp.run(ctx); // builds the routing
    }

    int routes() const
    {
        int n = 0;
        while (n < DspModel::routingCapacity && model->getRouting()[n].target.owner != 0)
            ++n;
        return n;
    }

    std::unique_ptr<HostProxyDspModel> model;
    HostProxyDsp dsp;
    std::array<float, HostProxyIndex::count> external{};
    std::array<float, kFrames> left{};
    std::array<float, kFrames> right{};
    ProcessContext ctx;
};

// One 64-frame stereo block at 48 kHz: parameter update (External Input, routing walk) and
// the pass-through driver.
void BM_HostProxyBlock64(benchmark::State& state)
{
    ProxyBench b(static_cast<int>(state.range(0)));
    if (b.routes() != state.range(0)) {
        state.SkipWithError("routing does not hold the requested routes");
        return;
    }
    for (auto _ : state) {
        b.dsp.run(b.ctx);
        benchmark::DoNotOptimize(b.left.data());
    }
    state.counters["routes"] = b.routes();
}
BENCHMARK(BM_HostProxyBlock64)->Arg(0)->Arg(100);

// The same block right after a change of the modulation configuration: the routing is
// rebuilt first.
void BM_HostProxyBlock64Rebuild(benchmark::State& state)
{
    ProxyBench b(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        b.model->routingChanged = true;
        b.dsp.run(b.ctx);
        benchmark::DoNotOptimize(b.left.data());
    }
}
BENCHMARK(BM_HostProxyBlock64Rebuild)->Arg(100);

} // namespace
