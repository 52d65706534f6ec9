// The multiband host's processor through the front end (48 kHz stereo, 64- and 512-frame host
// blocks, ns per stereo frame): five empty bands; a gain module in every lane; that plus 100
// active modulation slots onto the modules' parameters; the pitch tracker routed; and, with
// nothing routed and the main input chosen, the pitch page shown ("Visible" 1) or hidden
// (the tracker's cost should appear only while shown). Then
// five empty bands beside Debian's open-source LSP Crossover Stereo (VST2, lsp-plugins-vst),
// set up as in MultibandBench.cpp: the same four splits, band gains 0 dB, analysers off, the
// same noise, rounds interleaved (who goes first alternates), each timed on the thread's
// processor clock; the counters give the median of the rounds' time ratios (ours / peer) and
// its quartiles. Pin the run to one core (taskset -c N).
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
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::gondra;

namespace {

constexpr float kHostRate = 48000.0f;

// What runs: 0 five empty bands, 1 a gain module per lane, 2 that and 100 slots onto the
// modules' parameters, 3 five empty bands with the pitch tracker routed, 4 and 5 five empty
// bands, the tracker on the main input, not routed, with the pitch page shown (4) or hidden.
struct OurHost
{
    explicit OurHost(int kind)
    {
        HostContext context;
        context.processorCount = 1;
        model = std::make_shared<GondraDspModel>(context);
        model->setSampleRate(kHostRate);
        auto dsp = std::make_shared<GondraDsp>(*model, nullptr, 0);
        if (kind == 1 || kind == 2)
            for (int lane = 0; lane < kLaneCount; ++lane)
                model->getTipletList(lane).append(bench::makeHostedGainModule(uint16_t(lane + 1), kHostRate));
        GlobalsDspModel& g = model->globals;
        if (kind == 2)
            for (int s = 0; s < 100; ++s) {
                g.slots[size_t(s)].source.raw =
                    toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(SourceNumber::firstLfo + s % 2)});
                g.slots[size_t(s)].target.raw =
                    toRawData(ModulationTargetId{uint16_t(s % kLaneCount + 1), uint16_t(gain::GainIndex::gain)});
                model->setParameterValue(g.slots[size_t(s)].amount.index, toRawData(0.01f));
            }
        if (kind == 3) {
            g.slots[0].source.raw = toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(SourceNumber::pitch)});
            g.slots[0].target.raw =
                toRawData(ModulationTargetId{RouteOwner::instance, uint16_t(laneIndex(0, LaneParameter::gain))});
            model->setParameterValue(g.slots[0].amount.index, toRawData(0.1f));
            model->pitch.selection.setPending(1); // the Main input
        }
        if (kind == 4 || kind == 5) {
            model->pitch.selection.setPending(1);
            model->setParameterValue(model->pitch.states[modular::PitchParameter::visible].index,
                                     toRawData(int32_t(kind == 4 ? 1 : 0)));
        }
        model->routingChanged = true;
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
    std::shared_ptr<GondraDspModel> model;
    PluginInstance instance;
    ModelSynchronizer synchronizer; // no editor side: nothing queued, outputs not handed over
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
};

void BM_MultibandHost(benchmark::State& state)
{
    OurHost host(static_cast<int>(state.range(1)));
    bench::CrossoverFeed<OurHost> side(host, static_cast<int>(state.range(0)));
    side.round();
    double total = 0.0;
    for (auto _ : state)
        total += side.round();
    const double frames = double(state.iterations()) * bench::kCrossoverRoundFrames;
    state.counters["ns_per_frame"] = total / frames;
    state.counters["ns_per_sub_block"] = total / frames * 64.0;
}
BENCHMARK(BM_MultibandHost)
    ->ArgNames({"block", "kind"})
    ->ArgsProduct({{64, 512}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond);

void BM_MultibandHostBesidePeer(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    bench::PeerCrossover peerEffect(block);
    if (!peerEffect.ready()) {
        state.SkipWithError("LSP Crossover Stereo (lsp-plugins-vst) is not installed or has other parameters");
        return;
    }
    OurHost ourEffect(0);
    bench::CrossoverFeed<OurHost> ours{ourEffect, block};
    bench::CrossoverFeed<bench::PeerCrossover> peer{peerEffect, block};
    ours.round();
    peer.round();
    std::vector<double> ratios;
    double ourTotal = 0.0, peerTotal = 0.0;
    for (auto _ : state) {
        const bool oursFirst = ratios.size() % 2 == 0;
        const double a = oursFirst ? ours.round() : peer.round();
        const double b = oursFirst ? peer.round() : ours.round();
        const double ourTime = oursFirst ? a : b, peerTime = oursFirst ? b : a;
        ratios.push_back(ourTime / peerTime);
        ourTotal += ourTime;
        peerTotal += peerTime;
    }
    const double frames = static_cast<double>(ratios.size()) * bench::kCrossoverRoundFrames;
    state.counters["ours_ns_per_frame"] = ourTotal / frames;
    state.counters["peer_ns_per_frame"] = peerTotal / frames;
    state.counters["ratio_median"] = bench::percentile(ratios, 0.5);
    state.counters["ratio_q1"] = bench::percentile(ratios, 0.25);
    state.counters["ratio_q3"] = bench::percentile(ratios, 0.75);
}
BENCHMARK(BM_MultibandHostBesidePeer)->ArgName("block")->Arg(512)->Arg(64)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
