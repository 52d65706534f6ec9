// The small modular host's processor through the front end (48 kHz stereo, 64- and 512-frame
// host blocks, ns per stereo frame): four empty lanes in sequence; the same all in parallel;
// four lanes of two gain modules each with 20 active modulation slots; and silent input while
// asleep. Targets: empty lanes at most 25 ns, each module at most its own cost plus the module
// chain's 0.25 µs per block, the silent path at most 3 ns. No peer: no packaged plug-in hosts
// modules in routed lanes. Pin the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/HostedGainModule.h"
#include "bench/CrossoverPeer.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/quenta/QuentaDsp.h"
#include "products/quenta/QuentaProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace corvid;
using namespace corvid::quenta;

namespace {

constexpr float kHostRate = 48000.0f;

enum Kind
{
    emptySerial,
    emptyParallel,
    gainsModulated,
    silentInput,
};

struct SmallHost
{
    explicit SmallHost(int kind)
    {
        HostContext context;
        context.processorCount = 1;
        model = std::make_shared<QuentaDspModel>(context);
        model->setSampleRate(kHostRate);
        auto dsp = std::make_shared<QuentaDsp>(*model, nullptr, 0);
        if (kind == emptyParallel)
            for (int k = 0; k < kSwitchCount; ++k)
                model->setParameterValue(switchIndex(k), toRawData(int32_t{1}));
        if (kind == gainsModulated) {
            for (int lane = 0; lane < kLaneCount; ++lane)
                for (int m = 0; m < 2; ++m)
                    model->getTipletList(lane).append(bench::makeHostedGainModule(uint16_t(1 + 2 * lane + m), kHostRate));
            GlobalsDspModel& g = model->globals;
            for (int s = 0; s < 20; ++s) {
                g.slots[size_t(s)].source.raw =
                    toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(SourceNumber::firstLfo + s % 2)});
                g.slots[size_t(s)].target.raw =
                    toRawData(ModulationTargetId{uint16_t(1 + s % 8), uint16_t(gain::GainIndex::gain)});
                model->setParameterValue(g.slots[size_t(s)].amount.index, toRawData(0.01f));
            }
            model->routingChanged = true;
        }
        dsp->prepare(kHostRate);
        instance.dspModel = model;
        instance.dsps.push_back(dsp);
        handler->reset();
    }

    void process(float** inputs, float** outputs, int frames)
    {
        float* in[4] = {inputs[0], inputs[1], nullptr, nullptr};
        handler->process(descriptor, instance, synchronizer, Transport{0.0, 0.0, 2.0}, in, outputs, frames, kHostRate,
                         false, nullptr);
    }

    PluginDescriptor descriptor = describeProduct(kProductId);
    std::shared_ptr<QuentaDspModel> model;
    PluginInstance instance;
    ModelSynchronizer synchronizer; // no editor side: nothing queued, outputs not handed over
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
};

void BM_SmallHost(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(1));
    SmallHost host(kind);
    bench::CrossoverFeed<SmallHost> side(host, static_cast<int>(state.range(0)));
    if (kind == silentInput) {
        std::fill(side.left.begin(), side.left.end(), 0.0f);
        std::fill(side.right.begin(), side.right.end(), 0.0f);
    }
    side.round();
    double total = 0.0;
    for (auto _ : state)
        total += side.round();
    const double frames = double(state.iterations()) * bench::kCrossoverRoundFrames;
    state.counters["ns_per_frame"] = total / frames;
    state.counters["ns_per_sub_block"] = total / frames * 64.0;
}
BENCHMARK(BM_SmallHost)
    ->ArgNames({"block", "kind"})
    ->ArgsProduct({{64, 512}, {emptySerial, emptyParallel, gainsModulated, silentInput}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
