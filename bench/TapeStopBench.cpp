// The tape stop per stereo frame in 512-frame host blocks at 48 and 192 kHz: running (the
// direct path only), stopping (one head), starting while the stop head still fades (both
// heads) and asleep (processSilence); the processor alone and the whole instance through the
// front end. No packaged plug-in does this job, so the figures stand alone: both heads must
// stay under 208 ns at 48 kHz (1 % of a core), running under 42 ns (0.2 %).
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "products/tapestop/TapeStopDsp.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::tapestop;

namespace {

constexpr int kTapeBlock = 512;

enum TapeCase
{
    running = 0,
    stopping = 1,
    bothHeads = 2,
    asleep = 3,
};

std::vector<float> tapeBenchSignal(int frames, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// Holds the case's state: the motor half way, and for two heads the stop head at full
// weight while the start head fades in. Set before each sub-block, so every frame of the
// block pays for the case.
void arm(TapeStopDsp& dsp, TapeStopDspModel& model, TapeCase c)
{
    const bool play = c == running || c == bothHeads;
    model.setParameterValue(TapeStopIndex::play, toRawData(int32_t{play ? 1 : 0}));
    model.setParameterValue(TapeStopIndex::curve, toRawData(1.5f));
    model.setParameterValue(TapeStopIndex::startTime, toRawData(2.0f));
    model.setParameterValue(TapeStopIndex::stopTime, toRawData(2.0f));
    dsp.firstCall = false;
    if (c == stopping) {
        dsp.motor = 0.5;
        dsp.stopWeight = 1.0;
        dsp.stopLag = 0.3;
        dsp.startWeight = dsp.dryWeight = 0.0;
    } else if (c == bothHeads) {
        dsp.motor = 0.5;
        dsp.stopWeight = 1.0;
        dsp.stopLag = 0.3;
        dsp.startWeight = 0.5;
        dsp.startLag = 0.1;
        dsp.dryWeight = 0.0;
    }
}

struct TapeProcessor
{
    TapeProcessor(TapeCase c, float rate)
        : which(c), dsp(&model, HostContext{1, 1, 0}, 0), left(tapeBenchSignal(kTapeBlock, 1)),
          right(tapeBenchSignal(kTapeBlock, 2)), inLeft(left), inRight(right)
    {
        dsp.prepare(rate);
        arm(dsp, model, c);
        // Running: past the first fade-in.
        for (int i = 0; i < 20; ++i)
            run();
    }

    void run()
    {
        if (which == asleep) {
            for (int offset = 0; offset < kTapeBlock; offset += 64) {
                ProcessContext ctx;
                ctx.frames = 64;
                dsp.processSilence(ctx);
            }
            benchmark::DoNotOptimize(dsp.motor);
            return;
        }
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kTapeBlock; offset += 64) {
            if (which != running)
                arm(dsp, model, which);
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = 64;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    TapeCase which;
    TapeStopDspModel model{HostContext{1, 1, 0}};
    TapeStopDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): the case; range(1): the rate in kHz.
void BM_TapeStopProcessorStereo(benchmark::State& state)
{
    TapeProcessor p(static_cast<TapeCase>(state.range(0)), 1000.0f * static_cast<float>(state.range(1)));
    bench::timeStereoFrames(state, kTapeBlock, [&] { p.run(); });
}
BENCHMARK(BM_TapeStopProcessorStereo)
    ->Args({running, 48})
    ->Args({stopping, 48})
    ->Args({bothHeads, 48})
    ->Args({asleep, 48})
    ->Args({running, 192})
    ->Args({stopping, 192})
    ->Args({bothHeads, 192})
    ->Args({asleep, 192});

// The whole road a host block takes: front end, synchroniser, block driver and processor.
// The case is armed once per host block, so the heads' weights move within the block as they
// would (at 48 kHz the stop head fades out in 240 frames of the 512).
void BM_TapeStopInstanceStereo(benchmark::State& state)
{
    const auto c = static_cast<TapeCase>(state.range(0));
    const bool silent = c == asleep;
    const float rate = 1000.0f * static_cast<float>(state.range(1));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 silent ? std::vector<float>(kTapeBlock) : tapeBenchSignal(kTapeBlock, 1),
                                 silent ? std::vector<float>(kTapeBlock) : tapeBenchSignal(kTapeBlock, 2), false, rate);
    auto& dsp = static_cast<TapeStopDsp&>(*hosted.instance.dsps[0]);
    auto& model = static_cast<TapeStopDspModel&>(*hosted.instance.dspModel);
    const int warmUp = silent ? 2 * (static_cast<int>(2.0f * rate) + 64) / kTapeBlock + 20 : 20;
    for (int i = 0; i < warmUp; ++i) {
        if (c != running && c != asleep)
            arm(dsp, model, c);
        hosted.run(); // asleep: past the tail
    }
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (c != running && c != asleep)
            arm(dsp, model, c);
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kTapeBlock);
    time.report(state, "ns_per_stereo_frame", kTapeBlock);
}
BENCHMARK(BM_TapeStopInstanceStereo)
    ->Args({running, 48})
    ->Args({stopping, 48})
    ->Args({bothHeads, 48})
    ->Args({asleep, 48})
    ->Args({running, 192})
    ->Args({stopping, 192})
    ->Args({bothHeads, 192})
    ->Args({asleep, 192});

} // namespace
