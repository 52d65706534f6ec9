// Saving a modular host's state with 20 gain modules (one in every lane, the rest in the
// first) and loading it into a second instance, for the multiband and the small host, beside the module chain's own save and load
// of 20 modules in a small test host (ModuleChainBench.cpp's BM_SaveAndLoadTwentyModules).
// Rounds interleaved (who goes first alternates), each timed on the thread's processor clock;
// the counters give both times and the median of the rounds' ratios (ours / chain) with its
// quartiles. Pin the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/HostedGainModule.h"
#include "tests/products/TestHostProduct.h"

#include "engine/control/Controller.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <vector>

using namespace corvid;

namespace {

constexpr int kModules = 20;
constexpr int kFrames = 64;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A host instance, its synchroniser and the lane lists modules are added to.
struct StateHost
{
    explicit StateHost(PluginInstance created) : instance(std::move(created))
    {
        sync.init(instance.editorModel, instance.dspModel, nullptr);
        instance.editorModel->setSampleRate(48000.0);
    }

    // One save of `this` loaded into `target`, with the target's pending changes handed over.
    void saveInto(StateHost& target)
    {
        std::ostringstream out;
        instance.controller->saveState(out);
        std::istringstream in(out.str());
        benchmark::DoNotOptimize(target.instance.controller->loadState(in, 0));
        target.sync.applyPendingChanges(kFrames);
        target.sync.applyDspOutputs();
    }

    PluginInstance instance;
    ModelSynchronizer sync;
};

std::unique_ptr<StateHost> multiband(bool withModules)
{
    hosting::startHosting();
    auto host = std::make_unique<StateHost>(gondra::createPluginInstance(HostContext{1, 1, nullptr}));
    if (withModules) {
        auto& model = dynamic_cast<gondra::GondraEditorModel&>(*host->instance.editorModel);
        for (int i = 0; i < kModules; ++i) {
            const int lane = i < gondra::kLaneCount ? i : 0;
            model.lanes[size_t(lane)].modules.append(bench::makeHostedGainModule(uint16_t(i + 1), 48000.0f));
        }
    }
    return host;
}

std::unique_ptr<StateHost> smallHost(bool withModules)
{
    hosting::startHosting();
    auto host = std::make_unique<StateHost>(quenta::createPluginInstance(HostContext{1, 1, nullptr}));
    if (withModules) {
        auto& model = dynamic_cast<quenta::QuentaEditorModel&>(*host->instance.editorModel);
        for (int i = 0; i < kModules; ++i) {
            const int lane = i < quenta::kLaneCount ? i : 0;
            model.lanes[size_t(lane)].modules.append(bench::makeHostedGainModule(uint16_t(i + 1), 48000.0f));
        }
    }
    return host;
}

std::unique_ptr<StateHost> chain(bool withModules)
{
    hosting::startHosting();
    auto host = std::make_unique<StateHost>(test::createTestHost(HostContext{1, 1, nullptr}));
    if (withModules) {
        auto& model = dynamic_cast<test::TestHostEditorModel&>(*host->instance.editorModel);
        for (int i = 0; i < kModules; ++i)
            model.lists[0]->append(bench::makeHostedGainModule(uint16_t(i + 1), 48000.0f));
    }
    return host;
}

double timed(StateHost& source, StateHost& target)
{
    const double start = threadSeconds();
    source.saveInto(target);
    return threadSeconds() - start;
}

void saveAndLoadBesideChain(benchmark::State& state, std::unique_ptr<StateHost> (*ours)(bool))
{
    const auto ourSourceHost = ours(true), ourTargetHost = ours(false);
    const auto chainSourceHost = chain(true), chainTargetHost = chain(false);
    StateHost& ourSource = *ourSourceHost;
    StateHost& ourTarget = *ourTargetHost;
    StateHost& chainSource = *chainSourceHost;
    StateHost& chainTarget = *chainTargetHost;
    timed(ourSource, ourTarget);
    timed(chainSource, chainTarget);
    std::vector<double> ratios;
    double ourTotal = 0.0, chainTotal = 0.0;
    for (auto _ : state) {
        const bool oursFirst = ratios.size() % 2 == 0;
        const double a = oursFirst ? timed(ourSource, ourTarget) : timed(chainSource, chainTarget);
        const double b = oursFirst ? timed(chainSource, chainTarget) : timed(ourSource, ourTarget);
        const double ours = oursFirst ? a : b, theirs = oursFirst ? b : a;
        ratios.push_back(ours / theirs);
        ourTotal += ours;
        chainTotal += theirs;
    }
    const double rounds = double(ratios.size());
    state.counters["ours_ms"] = ourTotal / rounds * 1e3;
    state.counters["chain_ms"] = chainTotal / rounds * 1e3;
    state.counters["ratio_median"] = bench::percentile(ratios, 0.5);
    state.counters["ratio_q1"] = bench::percentile(ratios, 0.25);
    state.counters["ratio_q3"] = bench::percentile(ratios, 0.75);
}

void BM_MultibandSaveAndLoadTwentyModulesBesideChain(benchmark::State& state)
{
    saveAndLoadBesideChain(state, multiband);
}
BENCHMARK(BM_MultibandSaveAndLoadTwentyModulesBesideChain)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_SmallHostSaveAndLoadTwentyModulesBesideChain(benchmark::State& state)
{
    saveAndLoadBesideChain(state, smallHost);
}
BENCHMARK(BM_SmallHostSaveAndLoadTwentyModulesBesideChain)->Iterations(40)->Unit(benchmark::kMillisecond);

// The small host's fresh state: its body written, and read into a second instance.
void BM_SmallHostFreshBodyWrite(benchmark::State& state)
{
    const auto host = smallHost(false);
    EditorModel& model = *host->instance.editorModel;
    std::ostringstream out;
    for (auto _ : state) {
        out.str({});
        StateStream s(StateStream::currentFormatVersion, model.getVersion(), out, 1);
        model.writeState(s);
        benchmark::DoNotOptimize(out.tellp());
    }
}
BENCHMARK(BM_SmallHostFreshBodyWrite)->Unit(benchmark::kMicrosecond);

void BM_SmallHostFreshBodyRead(benchmark::State& state)
{
    const auto source = smallHost(false), target = smallHost(false);
    std::ostringstream out;
    StateStream written(StateStream::currentFormatVersion, source->instance.editorModel->getVersion(), out, 1);
    source->instance.editorModel->writeState(written);
    const std::string body = out.str();
    EditorModel& model = *target->instance.editorModel;
    for (auto _ : state) {
        std::istringstream in(body);
        StateStream s(StateStream::currentFormatVersion, model.getVersion(), in, 1);
        s.bodyEndsInput = true;
        model.readState(s, 0);
        benchmark::DoNotOptimize(in.rdstate());
    }
}
BENCHMARK(BM_SmallHostFreshBodyRead)->Unit(benchmark::kMicrosecond);

} // namespace
