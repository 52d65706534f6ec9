// The modular hosts' band splitter and lanes: the splitter alone (48 kHz stereo, 64- and
// 512-frame host blocks cut into 64-frame sub-blocks as the front end cuts them, 1 to 5
// bands, settled and gliding), the five-band split with five empty enabled lanes and their
// sum, a lane with one test module, and a disabled lane. Then the split with lanes and sum
// beside Debian's open-source LSP Crossover Stereo (VST2, lsp-plugins-vst) on the same job:
// splits 169, 488, 1400 and 4040 Hz with LR4 slopes, band gains 0 dB, its analysers off,
// opened with dlopen and driven through our VST2 declarations. Every iteration is one round:
// the same stretch of noise through both, which goes first alternating, each timed on the
// thread's processor clock; the counters give the median of the rounds' time ratios (ours /
// peer) and its quartiles. Pin the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/CrossoverPeer.h"
#include "engine/core/model/TipletList.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "products/modular/BandSplitter.h"
#include "products/modular/LaneProcessor.h"
#include "tests/products/LatencyModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::modular;

namespace {

constexpr float kRate = 48000.0f;
constexpr float kSplits[] = {169.0f, 488.0f, 1400.0f, 4040.0f};

benchmark::Counter perFrame(double frames)
{
    return benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The split, the five band lanes and their sum into the main output, as the host runs them
// per 64-frame sub-block.
struct OurSplit
{
    explicit OurSplit(int bands = 5, bool withLanes = true) : withLanes(withLanes)
    {
        splitter.setSampleRate(kRate);
        splitter.reset();
        splitter.bandCount = bands;
        std::copy(std::begin(kSplits), std::end(kSplits), splitter.crossoverFrequencies);
        for (int k = 0; k < kBandLanes; ++k) {
            lanes[k].bind(parameters[k], 0);
            lanes[k].setSampleRate(kRate);
            lanes[k].updateLatency();
            bandLeft[k] = bandStorage[k][0];
            bandRight[k] = bandStorage[k][1];
        }
    }

    void process(float** inputs, float** outputs, int frames)
    {
        for (int at = 0; at < frames; at += 64) {
            const int n = std::min(64, frames - at);
            if (glide) {
                flip = !flip;
                splitter.crossoverFrequencies[2] = flip ? 1400.0f : 1500.0f;
            }
            splitter.process(inputs[0] + at, inputs[1] + at, bandLeft, bandRight, n);
            if (!withLanes)
                continue;
            StereoBuffer main(outputs[0] + at, outputs[1] + at);
            std::fill(main.left, main.left + n, 0.0f);
            std::fill(main.right, main.right + n, 0.0f);
            StereoBuffer bypass(bypassLeft, bypassRight);
            for (int k = 0; k < splitter.bandCount; ++k) {
                ProcessContext context;
                context.main = StereoBuffer(bandLeft[k], bandRight[k]);
                context.frames = n;
                lanes[k].process(context, false);
                fades[k].apply(bypass, main, context.main, n, 1.0f);
            }
        }
    }

    BandSplitter splitter;
    LaneParameters parameters[kBandLanes];
    LaneProcessor lanes[kBandLanes];
    LaneCrossfade fades[kBandLanes];
    float bandStorage[kBandLanes][2][64];
    float* bandLeft[kBandLanes];
    float* bandRight[kBandLanes];
    float bypassLeft[64] = {}, bypassRight[64] = {};
    bool withLanes;
    bool glide = false;
    bool flip = false;
};

// Arguments: host block, bands, gliding (the third split moves every sub-block).
void BM_BandSplitter(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    OurSplit split(static_cast<int>(state.range(1)), false);
    split.glide = state.range(2) != 0;
    bench::CrossoverFeed<OurSplit> side(split, block);
    side.round();
    for (auto _ : state)
        side.round();
    state.counters["ns_per_frame"] = perFrame(double(state.iterations()) * bench::kCrossoverRoundFrames);
}
BENCHMARK(BM_BandSplitter)
    ->ArgNames({"block", "bands", "glide"})
    ->ArgsProduct({{64, 512}, {1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_FiveBandsLanesAndSum(benchmark::State& state)
{
    OurSplit split;
    bench::CrossoverFeed<OurSplit> side(split, static_cast<int>(state.range(0)));
    side.round();
    for (auto _ : state)
        side.round();
    state.counters["ns_per_frame"] = perFrame(double(state.iterations()) * bench::kCrossoverRoundFrames);
}
BENCHMARK(BM_FiveBandsLanesAndSum)->ArgName("block")->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// One lane by itself: 0 empty and enabled, 1 with one test module (latency 100, aligned to
// 300), 2 disabled.
void BM_Lane(benchmark::State& state)
{
    LaneParameters parameters;
    SlaveTipletList modules;
    parameters.modules = &modules;
    parameters.enabled = state.range(0) != 2;
    if (state.range(0) == 1)
        modules.append(std::make_shared<test::LatencyModule>(100, 0.5f));
    LaneProcessor lane;
    lane.bind(parameters, 0);
    lane.setSampleRate(kRate);
    lane.updateLatency();
    lane.targetLatency = state.range(0) == 1 ? 300 : 0;
    std::vector<float> left = bench::crossoverNoise(31), right = bench::crossoverNoise(32);
    int at = 0;
    for (auto _ : state) {
        for (int done = 0; done < bench::kCrossoverRoundFrames; done += 64) {
            if (at + 64 > bench::kCrossoverSignalFrames)
                at = 0;
            ProcessContext context;
            context.main = StereoBuffer(left.data() + at, right.data() + at);
            context.frames = 64;
            lane.process(context, false);
            at += 64;
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns_per_frame"] = perFrame(double(state.iterations()) * bench::kCrossoverRoundFrames);
}
BENCHMARK(BM_Lane)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SplitBesidePeer(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    bench::PeerCrossover peerEffect(block);
    if (!peerEffect.ready()) {
        state.SkipWithError("LSP Crossover Stereo (lsp-plugins-vst) is not installed or has other parameters");
        return;
    }
    OurSplit ourEffect;
    bench::CrossoverFeed<OurSplit> ours{ourEffect, block};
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
BENCHMARK(BM_SplitBesidePeer)->ArgName("block")->Arg(512)->Arg(64)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
