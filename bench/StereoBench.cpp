/*
 * Times the stereo processor per stereo frame in three settings: behind the whole front end, alone
 * on bare buffers, and with silent input set against audio. All of them first move width and pan
 * off neutral through widenAndPan, which queues the change on a synchroniser where there is one
 * and otherwise writes to the model. The instance runs must therefore join the synchroniser to
 * both models before that call. The processor run has no synchroniser, so it clears the model's
 * outgoing changes itself.
 */
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/stereo/StereoDsp.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/StereoProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace corvid;

namespace {

// A setting off the neutral one, so every frame is rebuilt and panned.
void widenAndPan(ModelSynchronizer* sync, stereo::StereoDspModel* model)
{
    const std::pair<int32_t, float> moved[] = {{stereo::StereoIndex::width, 1.5f}, {stereo::StereoIndex::pan, 0.2f}};
    for (auto [index, raw] : moved) {
        // One pointer is enough: with a synchroniser the model is not touched, so callers pass
        // null for the other.
        if (sync)
            sync->queueDspChange(index, toRawData(raw));
        else
            model->setParameterValue(index, toRawData(raw));
    }
}

// The whole road a host block takes at 48 kHz: front end, synchroniser, block driver and the
// stereo processor. Argument: host block frames. Figure: ns per stereo frame.
void BM_StereoInstance(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    PluginInstance instance = stereo::createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = stereo::makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(48000.0f);
    widenAndPan(&sync, nullptr);
    // Separate outputs, so the input never decays towards silence.
    std::vector<float> l(static_cast<size_t>(frames), 0.25f), r(static_cast<size_t>(frames), -0.125f);
    std::vector<float> outL(l.size()), outR(l.size());
    float* inputs[] = {l.data(), r.data()};
    float* outputs[] = {outL.data(), outR.data()};
    bench::PerItemTime time;
    // The clock is started and stopped outside the loop, so a 64-frame block does not pay for
    // reading it.
    time.start();
    for (auto _ : state) {
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, frames, 48000.0f,
                         false, nullptr);
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_stereo_frame", frames);
}
BENCHMARK(BM_StereoInstance)->Arg(64)->Arg(512);

// The stereo processor alone, in the 64-frame sub-blocks the driver hands it.
void BM_StereoProcessor(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    // The processor is given the model's address, so the model is declared first and destroyed
    // last.
    stereo::StereoDspModel model(HostContext{1, 1, 0});
    stereo::StereoDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    widenAndPan(nullptr, &model);
    std::vector<float> l(static_cast<size_t>(frames)), r(l.size()), workL(l.size()), workR(l.size());
    for (size_t i = 0; i < l.size(); ++i) {
        // The left level steps through seven values from 0.25 to 0.256, a cycle that does not line
        // up with the 64-frame sub-blocks.
        l[i] = 0.25f + 0.001f * static_cast<float>(i % 7);
        r[i] = -0.125f;
    }
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        // The processor works in place, so each round starts from a fresh copy; otherwise the
        // widening would pile up on its own output. The copy is part of the measured time.
        workL = l;
        workR = r;
        for (int offset = 0; offset < frames; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(workL.data() + offset, workR.data() + offset);
            // 512 frames make eight full sub-blocks; a length such as 100 would give 64 and then
            // 36.
            ctx.frames = frames - offset < 64 ? frames - offset : 64;
            dsp.process(ctx);
        }
        // Nothing collects the outputs here. The list and the two queued flags are reset together,
        // so the list does not grow and the next round starts from the same state.
        model.outputChanges.clear();
        model.panPosition.outputQueued = model.correlation.outputQueued = false;
        benchmark::DoNotOptimize(workL.data());
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_stereo_frame", frames);
}
BENCHMARK(BM_StereoProcessor)->Arg(64)->Arg(512);

} // namespace

namespace {

// Silent input against audio on two instances through the front end, interleaved in one run.
void BM_StereoSilentOverActive512(benchmark::State& state)
{
    // Level 0.25 gives the 0.25 and -0.125 of BM_StereoInstance. Level 0 gives -0.0 on the right,
    // which still compares equal to zero.
    auto make = [](float level) {
        auto hosted = std::make_unique<bench::HostedInstance>(stereo::createPluginInstance(HostContext{1, 1, 0}),
                                     stereo::makePluginDescriptor(HostContext{}), std::vector<float>(512, level),
                                     std::vector<float>(512, -0.5f * level));
        widenAndPan(&hosted->sync, nullptr);
        return hosted;
    };
    auto active = make(0.25f), silent = make(0.0f);
    // The active instance is the base of the ratio. The silent one is passed as a bare pointer, so
    // both owners must live until the run ends.
    bench::InterleavedRatio(*active, {{"silent", silent.get()}}).run(state);
}
BENCHMARK(BM_StereoSilentOverActive512)->Iterations(400);

} // namespace
