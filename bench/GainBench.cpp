#include "bench/FlushingThread.h"
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "engine/core/dsp/StereoKernels.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/gain/GainDsp.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace corvid;

namespace {

constexpr int kBlock = 512;

// Items are stereo frames, so items per second reads as samples per second per channel.
void countFrames(benchmark::State& state, const bench::PerItemTime& time)
{
    state.SetItemsProcessed(state.iterations() * kBlock);
    time.report(state, "ns_per_stereo_frame", kBlock);
}

// The whole road a host block takes: front end, synchroniser, block driver, gain processor.
void runGainInstance(benchmark::State& state)
{
    PluginInstance instance = gain::createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = gain::makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(48000.0f);
    sync.queueDspChange(gain::GainIndex::gain, toRawData(0.5f));
    // Separate outputs, so the input never decays towards denormals or sleep-inducing silence.
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f), outL(kBlock), outR(kBlock);
    float* inputs[] = {l.data(), r.data()};
    float* outputs[] = {outL.data(), outR.data()};
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, kBlock, 48000.0f,
                         false, nullptr);
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    countFrames(state, time);
}

void BM_GainInstanceStereo512(benchmark::State& state)
{
    runGainInstance(state);
}
BENCHMARK(BM_GainInstanceStereo512);

// The same on a thread that flushes denormals to zero already, as hosts' audio threads
// usually do: the blocks then leave the control register alone.
void BM_GainInstanceStereo512FlushingThread(benchmark::State& state)
{
    bench::onFlushingThread([&] { runGainInstance(state); });
}
BENCHMARK(BM_GainInstanceStereo512FlushingThread);

// The gain processor alone, in the 64-frame sub-blocks the driver hands it.
void BM_GainProcessorStereo512(benchmark::State& state)
{
    gain::GainDspModel model(HostContext{1, 1, 0});
    gain::GainDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    // Unity still multiplies (no special case) and keeps the in-place signal from decaying.
    model.setParameterValue(gain::GainIndex::gain, toRawData(1.0f));
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        for (int offset = 0; offset < kBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(l.data() + offset, r.data() + offset);
            ctx.frames = 64;
            ctx.publishOutputs = true; // as the driver runs it: the meters follow
            dsp.process(ctx);
        }
        model.outputChanges.clear();
        model.vuLeft.outputQueued = model.vuRight.outputQueued = false;
        benchmark::DoNotOptimize(l.data());
    }
    time.stop();
    countFrames(state, time);
}
BENCHMARK(BM_GainProcessorStereo512);

// The floor: the same work as a bare multiply loop.
void BM_PlainMultiplyStereo512(benchmark::State& state)
{
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
    float g = 1.0f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g);
        for (int i = 0; i < kBlock; ++i) {
            l[static_cast<size_t>(i)] *= g;
            r[static_cast<size_t>(i)] *= g;
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    time.stop();
    countFrames(state, time);
}
BENCHMARK(BM_PlainMultiplyStereo512);

} // namespace

namespace {

// The meters as they were: a recursion of two dependent fused multiply-adds per frame and
// channel, so no frame's meter can start before the previous one ends. Fused build, as the
// product ran it on this machine.
CORVID_TARGET_FMA void followFrameByFrame(const float* left, const float* right, int n, float& l, float cl, float& r, float cr)
{
    for (int i = 0; i < n; ++i) {
        l = std::fma(std::fma(left[i], left[i], -l), cl, l);
        r = std::fma(std::fma(right[i], right[i], -r), cr, r);
    }
}

// The meters over 512 frames in the gain's 64-frame sub-blocks: the frame-by-frame recursion
// (argument 0) against the shared kernel's closed form in lanes (argument 1).
void BM_GainMeters512(benchmark::State& state)
{
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
    const float c = 1.0f - std::exp2(-1.0f / (0.1f * 48000.0f));
    float ml = 0.0f, mr = 0.0f;
    const bool closedForm = state.range(0) != 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        for (int offset = 0; offset < kBlock; offset += 64) {
            if (closedForm)
                followMeanSquares(l.data() + offset, r.data() + offset, 64, ml, c, mr, c);
            else
                followFrameByFrame(l.data() + offset, r.data() + offset, 64, ml, c, mr, c);
        }
        benchmark::DoNotOptimize(ml);
        benchmark::DoNotOptimize(mr);
    }
    time.stop();
    countFrames(state, time);
}
BENCHMARK(BM_GainMeters512)->Arg(0)->Arg(1);

} // namespace

namespace {

// Silent input against audio on two instances through the front end, interleaved in one run;
// also the active instance's ns per stereo frame. Separate outputs, as a host gives.
void BM_GainSilentOverActive512(benchmark::State& state)
{
    auto make = [](float level) {
        auto hosted = std::make_unique<bench::HostedInstance>(gain::createPluginInstance(HostContext{1, 1, 0}),
                                     gain::makePluginDescriptor(HostContext{}), std::vector<float>(kBlock, level),
                                     std::vector<float>(kBlock, -level));
        hosted->sync.queueDspChange(gain::GainIndex::gain, toRawData(0.5f));
        return hosted;
    };
    auto active = make(0.25f), silent = make(0.0f);
    bench::InterleavedRatio(*active, {{"silent", silent.get()}}).run(state);
}
BENCHMARK(BM_GainSilentOverActive512)->Iterations(400);

} // namespace
