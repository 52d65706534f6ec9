// The limiter product ("wUj Limiter") beside Debian's open-source LSP Limiter Stereo (VST2,
// lsp-plugins-vst), in the same run: stereo white noise at about −11 dBFS RMS, 48 kHz,
// threshold −12 dB, 512- and 64-frame host blocks. Ours goes the whole road of a host block
// (front end, synchroniser, block driver, processor); the peer is opened with dlopen and
// driven through our own VST2 declarations. Every iteration is one round: the same stretch of
// signal through both, which goes first alternating, each timed on the thread's processor
// clock. The counters give the median of the rounds' time ratios (ours / peer) and its
// quartiles; pin the run to one core (taskset -c N). Ours runs in its fused multiply-add build
// and in its baseline build.
//
// The peer's settings, found by parameter name: th (threshold) −12 dB, lk (look-ahead) 2 ms
// as our window, alr (automatic level regulation, which ours lacks) off; the rest at its
// defaults (no oversampling, no dithering, stereo link 100 %).
#include "bench/BenchStats.h"
#include "bench/Vst2Peer.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/process/Dsp.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr float kPeerRate = 48000.0f;
constexpr int kPeerSignalFrames = 48000;
constexpr int kRoundFrames = 8192; // per side and round, whatever the block size
constexpr float kPeerThresholdDb = -12.0f;

// Uniform white noise of amplitude a has an RMS of a / √3; −11 dBFS RMS.
std::vector<float> noiseAtMinus11Dbfs(uint32_t seed)
{
    const float amplitude = std::pow(10.0f, -11.0f / 20.0f) * std::sqrt(3.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    std::vector<float> x(kPeerSignalFrames);
    for (float& v : x)
        v = noise(random);
    return x;
}

// LSP Limiter Stereo from the VST folders, opened at 48 kHz and switched on.
class PeerLimiter
{
public:
    explicit PeerLimiter(int maxFrames)
    {
        const std::string path = bench::findVst2File("lsp-plugins/limiter-stereo.so");
        if (path.empty() || !peer.load(path))
            return;
        const vst2::AEffect* effect = peer.effect;
        if (effect->numInputs != 2 || effect->numOutputs != 2 || !(effect->flags & vst2::effFlagsCanReplacing))
            return;
        peer.open(kPeerRate, maxFrames);
        settable = setPlain("th", kPeerThresholdDb) && setPlain("lk", 2.0f) && setPlain("alr", 0.0f);
        peer.resume();
    }

    bool ready() const { return settable; }

    void process(float** inputs, float** outputs, int frames)
    {
        peer.effect->processReplacing(peer.effect, inputs, outputs, frames);
    }

private:
    bool setPlain(const char* name, float plain)
    {
        return std::fabs(peer.setPlain(name, plain) - plain) <= 0.01f + 0.001f * std::fabs(plain);
    }

    bench::Vst2Peer peer;
    bool settable = false;
};

// Ours as a host runs it: instance, synchroniser and block driver.
struct OurLimiter
{
    OurLimiter()
    {
        sync.init(instance.editorModel, instance.dspModel);
        handler->reset();
        instance.dsps[0]->prepare(kPeerRate);
        instance.dsps[0]->reset();
        sync.queueDspChange(limiter::LimiterIndex::threshold, toRawData(std::pow(10.0f, kPeerThresholdDb / 20.0f)));
    }

    void process(float** inputs, float** outputs, int frames)
    {
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, frames, kPeerRate, false,
                         nullptr);
    }

    PluginInstance instance = limiter::createPluginInstance(HostContext{1, 1, 0});
    ModelSynchronizer sync;
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
    PluginDescriptor descriptor = limiter::makePluginDescriptor(HostContext{});
};

// The thread's processor time in nanoseconds: time spent waiting for the core does not count.
using bench::threadNanoseconds;

// One side's road through the signal, in host blocks.
template <typename Effect>
struct Side
{
    Side(Effect& effect, int block) : effect(effect), block(block), outLeft(static_cast<size_t>(block)), outRight(static_cast<size_t>(block)) {}

    // Processing time of one round, in nanoseconds.
    double round()
    {
        const double start = threadNanoseconds();
        for (int done = 0; done < kRoundFrames; done += block) {
            if (at + block > kPeerSignalFrames)
                at = 0;
            float* inputs[] = {left.data() + at, right.data() + at};
            float* outputs[] = {outLeft.data(), outRight.data()};
            effect.process(inputs, outputs, block);
            at += block;
        }
        const double spent = threadNanoseconds() - start;
        benchmark::DoNotOptimize(outLeft.data());
        return spent;
    }

    Effect& effect;
    int block;
    std::vector<float> left = noiseAtMinus11Dbfs(11), right = noiseAtMinus11Dbfs(12);
    std::vector<float> outLeft, outRight;
    int at = 0;
};

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// Arguments: the host block, and 1 for our fused multiply-add build (where the CPU has it),
// 0 for the baseline build.
void BM_LimiterBesidePeer(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const bool fmaBefore = dsp::fmaInUse();
    if (dsp::useFma(state.range(1) != 0) != (state.range(1) != 0)) {
        dsp::useFma(fmaBefore);
        state.SkipWithError("this CPU has no fused multiply-add build to run");
        return;
    }
    PeerLimiter peerEffect(block);
    if (!peerEffect.ready()) {
        dsp::useFma(fmaBefore);
        state.SkipWithError("LSP Limiter Stereo (lsp-plugins-vst) is not installed or has other parameters");
        return;
    }
    OurLimiter ourEffect;
    Side<OurLimiter> ours{ourEffect, block};
    Side<PeerLimiter> peer{peerEffect, block};
    ours.round(); // both warm, caches and branch history filled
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
    const double frames = static_cast<double>(ratios.size()) * kRoundFrames;
    state.counters["ours_ns_per_frame"] = ourTotal / frames;
    state.counters["peer_ns_per_frame"] = peerTotal / frames;
    state.counters["ratio_median"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    dsp::useFma(fmaBefore);
}
BENCHMARK(BM_LimiterBesidePeer)
    ->ArgNames({"block", "fma"})
    ->Args({512, 1})
    ->Args({64, 1})
    ->Args({512, 0})
    ->Args({64, 0})
    ->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
