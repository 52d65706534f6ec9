// The reverb per stereo frame in 512-frame host blocks at 48, 96 and 192 kHz: the processor
// alone and the whole instance through the front end, steady, with Size automated (new
// coefficients every sub-block) and asleep on silence; and the processor beside two open-source
// reverbs at 48 kHz with Mix 1 and Decay 3 s, in one run, rounds in random order, the peer's
// time over ours per round: zita-reverb (LADSPA, an eight-line feedback delay network with
// damping) and Dragonfly Room Reverb (VST2, early reflections and a modulated late network).
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "bench/Vst2Peer.h"
#include "products/reverb/ReverbDsp.h"
#include "products/reverb/ReverbModels.h"
#include "products/reverb/ReverbProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::reverb;

namespace {

constexpr int kReverbBlock = 512;

enum ReverbMode
{
    steady,
    sizeAutomated,
    silence,
};

// A signal that never falls silent, so the processor never sleeps (unless the mode asks).
std::vector<float> reverbBenchSignal(int frames, unsigned seed, ReverbMode mode = steady)
{
    return mode == silence ? std::vector<float>(static_cast<size_t>(frames)) : bench::noiseSignal(frames, seed);
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct ReverbProcessor
{
    explicit ReverbProcessor(float rate, ReverbMode mode = steady)
        : dsp(&model, HostContext{1, 1, 0}, 0), mode(mode), left(reverbBenchSignal(kReverbBlock, 1)),
          right(reverbBenchSignal(kReverbBlock, 2)), inLeft(left), inRight(right)
    {
        model.setParameterValue(ReverbIndex::decay, toRawData(3.0f));
        model.setParameterValue(ReverbIndex::mix, toRawData(1.0f));
        dsp.prepare(rate);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kReverbBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kReverbBlock - offset);
            if (mode == silence) {
                dsp.processSilence(ctx);
                continue;
            }
            if (mode == sizeAutomated) {
                // A slow sweep of the room, as a ramp gives it: every sub-block moves it.
                size = size > 1.9f ? 0.6f : size + 0.01f;
                model.setParameterValue(ReverbIndex::size, toRawData(size));
            }
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    ReverbDspModel model{HostContext{1, 1, 0}};
    ReverbDsp dsp;
    ReverbMode mode;
    float size = 1.0f;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): the rate in Hz; range(1): the mode.
void BM_ReverbProcessorStereo(benchmark::State& state)
{
    ReverbProcessor p(static_cast<float>(state.range(0)), static_cast<ReverbMode>(state.range(1)));
    bench::timeStereoFrames(state, kReverbBlock, [&] { p.run(); });
}
BENCHMARK(BM_ReverbProcessorStereo)->ArgsProduct({{48000, 96000, 192000}, {steady, sizeAutomated, silence}});

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_ReverbInstanceStereo(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const auto mode = static_cast<ReverbMode>(state.range(1));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 reverbBenchSignal(kReverbBlock, 1, mode), reverbBenchSignal(kReverbBlock, 2, mode),
                                 false, rate);
    hosted.sync.queueDspChange(ReverbIndex::decay, toRawData(3.0f));
    // Past the tail on silence: the processor sleeps before the timing starts.
    for (int i = 0; i < 64; ++i)
        hosted.run();
    float size = 1.0f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (mode == sizeAutomated) {
            // Each host block ramps Size to a new value across its eight sub-blocks.
            size = size > 1.8f ? 0.6f : size + 0.08f;
            hosted.sync.queueDspChange(ReverbIndex::size, toRawData(size));
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kReverbBlock);
    time.report(state, "ns_per_stereo_frame", kReverbBlock);
}
BENCHMARK(BM_ReverbInstanceStereo)->ArgsProduct({{48000, 96000, 192000}, {steady, sizeAutomated, silence}});

// Ours and a peer in rounds of 32 host blocks, in random order; the peer's time over ours per
// round (median, 10th and 90th percentiles) and both medians in ns per stereo frame.
template <typename Peer>
void reverbVersus(benchmark::State& state, Peer& peer)
{
    constexpr int blocksPerTurn = 32;
    ReverbProcessor ours(48000.0f);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kReverbBlock);
}

#ifdef CORVID_BENCH_HAS_LADSPA

// zita-reverb, one stereo instance at 48 kHz: delay 0.04 s, crossover 200 Hz, both decay
// times 3 s, damping 6 kHz, both equaliser gains 0, the wet output alone.
struct ZitaReverb
{
    enum
    {
        inLeft,
        inRight,
        outLeft,
        outRight,
        delay,
        crossover,
        rtLow,
        rtMid,
        damping,
        f1Frequency,
        f1Gain,
        f2Frequency,
        f2Gain,
        outputMix,
        portCount
    };

    ZitaReverb()
        : peer("zita-reverbs.so", "zita-reverb", portCount, 1, 48000),
          in{reverbBenchSignal(kReverbBlock, 1), reverbBenchSignal(kReverbBlock, 2)},
          out(2, std::vector<float>(kReverbBlock))
    {
        if (!peer.ready())
            return;
        peer.connect(0, inLeft, in[0].data());
        peer.connect(0, inRight, in[1].data());
        peer.connect(0, outLeft, out[0].data());
        peer.connect(0, outRight, out[1].data());
        peer.connect(0, delay, &delaySeconds);
        peer.connect(0, crossover, &crossoverHz);
        peer.connect(0, rtLow, &decaySeconds);
        peer.connect(0, rtMid, &decaySeconds);
        peer.connect(0, damping, &dampingHz);
        peer.connect(0, f1Frequency, &f1Hz);
        peer.connect(0, f1Gain, &flat);
        peer.connect(0, f2Frequency, &f2Hz);
        peer.connect(0, f2Gain, &flat);
        peer.connect(0, outputMix, &wetOnly);
        peer.activate();
    }

    void run()
    {
        peer.run(0, kReverbBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float delaySeconds = 0.04f, crossoverHz = 200.0f, decaySeconds = 3.0f, dampingHz = 6000.0f;
    float f1Hz = 159.054f, f2Hz = 2514.87f, flat = 0.0f, wetOnly = 1.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

void BM_ReverbVsZitaReverb512(benchmark::State& state)
{
    ZitaReverb peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("zita-reverb: " + peer.peer.error).c_str());
        return;
    }
    reverbVersus(state, peer);
}
BENCHMARK(BM_ReverbVsZitaReverb512)->Iterations(200);

#endif

// Dragonfly Room Reverb from the VST folders (Debian puts it in its Linux VST folder), opened at
// 48 kHz: dry level 0, decay 3 s, the rest at its defaults.
struct DragonflyRoom
{
    DragonflyRoom()
        : in{reverbBenchSignal(kReverbBlock, 1), reverbBenchSignal(kReverbBlock, 2)},
          out(2, std::vector<float>(kReverbBlock))
    {
        const char* file = "DragonflyRoomReverb-vst.so";
        std::string path = bench::findVst2File(file);
        if (path.empty())
            path = std::string("/usr/lib/lxvst/") + file;
        if (!peer.load(path))
            return;
        const vst2::AEffect* effect = peer.effect;
        if (effect->numInputs != 2 || effect->numOutputs != 2 || !(effect->flags & vst2::effFlagsCanReplacing)) {
            peer.error = "not a stereo effect that processes in place";
            return;
        }
        peer.open(48000.0f, kReverbBlock);
        const float dry = peer.setPlain("Dry Level", 0.0f);
        const float decay = peer.setPlain("Decay", 3.0f);
        if (!(std::fabs(dry) <= 0.01f && std::fabs(decay - 3.0f) <= 0.05f)) {
            peer.error = "its dry level or decay could not be set";
            return;
        }
        peer.resume();
        ready = true;
    }

    void run()
    {
        float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        peer.effect->processReplacing(peer.effect, inputs, outputs, kReverbBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::Vst2Peer peer;
    bool ready = false;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

void BM_ReverbVsDragonflyRoom512(benchmark::State& state)
{
    DragonflyRoom peer;
    if (!peer.ready) {
        state.SkipWithError(("Dragonfly Room Reverb: " + peer.peer.error).c_str());
        return;
    }
    reverbVersus(state, peer);
}
BENCHMARK(BM_ReverbVsDragonflyRoom512)->Iterations(200);

} // namespace
