// Cost of hosting modules: a small test host running N gain modules per 64-frame stereo
// block at 48 kHz, against the same N gain processors run bare; and saving plus loading a
// host state that holds 20 modules.

#include "tests/products/TestHostProduct.h"

#include "engine/core/ProcessContext.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr int kChainFrames = 64;

// The bench links the products as a plain archive, so their registrations may be dropped.
void registerGain()
{
    static const bool registered = ModuleRegistry::describe(gain::kProductId, HostContext{}).id != 0
                                   || ModuleRegistry::add(gain::kProductId, &gain::makePluginDescriptor,
                                                          &gain::createPluginInstance);
    (void)registered;
}

std::shared_ptr<TipletInstanceImpl> makeGainModule(uint16_t id)
{
    hosting::startHosting();
    registerGain();
    auto module = std::dynamic_pointer_cast<TipletInstanceImpl>(
        TipletFactory::instance()->createInstance(gain::kProductId, id, 1));
    const uint32_t front[] = {0};
    module->setParameterByPath(gain::GainIndex::gain, front, 0.6f);
    return module;
}

struct ChainBench
{
    explicit ChainBench(int modules)
    {
        hosting::startHosting();
        host = test::createTestHost(HostContext{1, 1, nullptr});
        model = std::dynamic_pointer_cast<test::TestHostEditorModel>(host.editorModel);
        sync.init(host.editorModel, host.dspModel, nullptr);
        model->setSampleRate(48000.0);
        for (int i = 0; i < modules; ++i)
            model->lists[0]->append(makeGainModule(static_cast<uint16_t>(i + 1)));
        left.fill(0.25f);
        right.fill(-0.25f);
        for (int i = 0; i < 4; ++i)
            block();
    }

    void block()
    {
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = kChainFrames;
        ctx.publishOutputs = true;
        sync.applyPendingChanges(kChainFrames);
        host.dsps[0]->run(ctx);
        // Keeps the level from running away over millions of blocks.
        left.fill(0.25f);
        right.fill(-0.25f);
    }

    PluginInstance host;
    std::shared_ptr<test::TestHostEditorModel> model;
    ModelSynchronizer sync;
    std::array<float, kChainFrames> left{};
    std::array<float, kChainFrames> right{};
};

void BM_HostedGainChain(benchmark::State& state)
{
    ChainBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.block();
        benchmark::DoNotOptimize(bench.left.data());
    }
    state.counters["modules"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HostedGainChain)->Arg(0)->Arg(5)->Arg(20);

// The same processors without the host: each module's own synchroniser and processor.
void BM_BareGainProcessors(benchmark::State& state)
{
    std::vector<std::shared_ptr<TipletInstanceImpl>> modules;
    for (int i = 0; i < state.range(0); ++i) {
        modules.push_back(makeGainModule(static_cast<uint16_t>(i + 1)));
        modules.back()->setSampleRate(48000.0f);
    }
    std::array<float, kChainFrames> left{};
    std::array<float, kChainFrames> right{};
    for (auto _ : state) {
        left.fill(0.25f);
        right.fill(-0.25f);
        for (auto& m : modules) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data(), right.data());
            ctx.frames = kChainFrames;
            ctx.publishOutputs = true;
            m->frontSynchronizer().applyPendingChanges(kChainFrames);
            m->frontSynchronizer().advanceRamps(1.0f);
            m->moduleInstance().dsps[0]->run(ctx);
            m->frontSynchronizer().publishDspOutputs();
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["modules"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BareGainProcessors)->Arg(0)->Arg(5)->Arg(20);

// Saving a host state with 20 modules and loading it into another host.
void BM_SaveAndLoadTwentyModules(benchmark::State& state)
{
    ChainBench source(20);
    ChainBench target(0);
    for (auto _ : state) {
        std::ostringstream out;
        source.host.controller->saveState(out);
        std::istringstream in(out.str());
        benchmark::DoNotOptimize(target.host.controller->loadState(in, 0));
        target.sync.applyPendingChanges(kChainFrames);
        target.sync.applyDspOutputs();
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_SaveAndLoadTwentyModules)->Unit(benchmark::kMillisecond);

} // namespace
