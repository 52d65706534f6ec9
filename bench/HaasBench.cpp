/*
 * Times the Haas effect on stereo blocks at 48 kHz: a whole instance driven through the process
 * handler, the bare processor, and a silent instance against an active one. The first two build
 * their objects and buffers before the clock starts and report the same per-frame figure, so the
 * gap between them at one block size is the cost of the layers around the processor. The third
 * leaves its timing to the shared interleaving helper.
 */
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/haas/HaasDsp.h"
#include "products/haas/HaasModels.h"
#include "products/haas/HaasProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace corvid;

namespace {

// A signal that never falls silent, so the processor never sleeps.
std::vector<float> haasBenchSignal(int frames, float sign)
{
    std::vector<float> v(static_cast<size_t>(frames));
    // A ramp that restarts every 97 frames: the magnitude runs from 0.25 at i = 0 to 0.346 at i =
    // 96 and is 0.25 again at i = 97, so no sample is zero for either sign.
    for (int i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] = sign * (0.25f + 0.001f * static_cast<float>(i % 97));
    return v;
}

// The whole road a host block of `range(0)` frames takes at 48 kHz: front end, synchroniser,
// block driver and the Haas processor. Items are stereo frames.
void BM_HaasInstanceStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    PluginInstance instance = haas::createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = haas::makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    // The rate here must match the 48000 passed to process in the loop.
    instance.dsps[0]->prepare(48000.0f);
    const std::vector<float> l = haasBenchSignal(block, 1.0f), r = haasBenchSignal(block, -1.0f);
    std::vector<float> inL = l, inR = r, outL(l.size()), outR(r.size());
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, block, 48000.0f,
                         false, nullptr);
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * block);
    time.report(state, "ns_per_stereo_frame", block);
}
BENCHMARK(BM_HaasInstanceStereo)->Arg(64)->Arg(512);

// The processor alone, in the 64-frame sub-blocks the driver hands it.
void BM_HaasProcessorStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    haas::HaasDspModel model(HostContext{1, 1, 0});
    haas::HaasDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    const std::vector<float> l = haasBenchSignal(block, 1.0f), r = haasBenchSignal(block, -1.0f);
    std::vector<float> bl = l, br = r;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        // The block must be a multiple of 64, because every call takes a full 64 frames: 512 makes
        // eight calls, while 100 would make a second call reaching frame 127, past the end of the
        // vectors.
        for (int offset = 0; offset < block; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(bl.data() + offset, br.data() + offset);
            ctx.frames = 64;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(bl.data());
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * block);
    time.report(state, "ns_per_stereo_frame", block);
}
BENCHMARK(BM_HaasProcessorStereo)->Arg(64)->Arg(512);

} // namespace

namespace {

// Silent input against audio on two instances through the front end, interleaved in one run.
void BM_HaasSilentOverActive512(benchmark::State& state)
{
    auto make = [](bool silent) {
        std::vector<float> l = haasBenchSignal(512, 1.0f), r = haasBenchSignal(512, -1.0f);
        if (silent) {
            // Zeroing keeps the length at 512, so both instances process equally many frames.
            l.assign(l.size(), 0.0f);
            r.assign(r.size(), 0.0f);
        }
        return std::make_unique<bench::HostedInstance>(haas::createPluginInstance(HostContext{1, 1, 0}),
                                     haas::makePluginDescriptor(HostContext{}), l, r);
    };
    auto active = make(false), silent = make(true);
    // The ratio works on pointers into these two owners, which therefore have to outlive the run.
    bench::InterleavedRatio(*active, {{"silent", silent.get()}}).run(state);
}
BENCHMARK(BM_HaasSilentOverActive512)->Iterations(400);

} // namespace
