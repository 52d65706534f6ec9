/*
 * Times the trance gate as a bare processor, as a whole hosted instance, as a pair of models being
 * built, and as a painted step ring. The first two share one set of raw parameter values and one
 * transport speed, so the gap between their times per stereo frame is what the road around the
 * processor costs. Both carry the song position from one iteration to the next, so the gate keeps
 * moving through its pattern instead of repeating one block. The last two measure no audio.
 */
#include "bench/PerItemTime.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/UI.h"
#include "products/trancegate/TranceGateDsp.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"
#include "products/trancegate/TranceGateSequencer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace corvid;
using namespace corvid::trancegate;

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 48000.0f;
// 200 BPM in beats per second.
constexpr double kBeatsPerSecond = 200.0 / 60.0;

void countFrames(benchmark::State& state, const bench::PerItemTime& time)
{
    // Items are stereo frames, so the items per second the library prints are frames per second;
    // the same block size divides the time in the custom counter.
    state.SetItemsProcessed(state.iterations() * kBlock);
    time.report(state, "ns_per_stereo_frame", kBlock);
}

// The measured case as raw values: "1/64" at 200 BPM with every other step on, Sustain 0.5,
// so that most samples are spent releasing (the costliest stage: two curves, the lower kept).
std::vector<std::pair<int32_t, ParameterRawData>> gateCase()
{
    std::vector<std::pair<int32_t, ParameterRawData>> values{
        {TranceGateIndex::resolution, toRawData(int32_t{TranceGateConstants::sixtyFourth})},
        {TranceGateIndex::attack, toRawData(0.005f)},
        {TranceGateIndex::sustain, toRawData(0.5f)},
        {TranceGateIndex::release, toRawData(0.1f)},
    };
    // Turns on steps 0, 2, 4 up to 14, eight of the sixteen. The explicit int32_t here and above
    // fixes the type handed to toRawData, as these are integer parameters beside float ones.
    for (int32_t s = 0; s < 16; s += 2)
        values.emplace_back(TranceGateIndex::on(0, s), toRawData(int32_t{1}));
    return values;
}

// The processor alone, in the 64-frame sub-blocks the driver hands it, the transport moving on.
void BM_TranceGateProcessorStereo512(benchmark::State& state)
{
    TranceGateDspModel model(HostContext{1, 1, 0});
    // The processor is given the model's address, so the model is declared first and destroyed
    // last.
    TranceGateDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(kRate);
    for (auto [index, raw] : gateCase())
        model.setParameterValue(index, raw);
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f), outL(kBlock), outR(kBlock);
    double quarterNotes = 0.0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        for (int offset = 0; offset < kBlock; offset += 64) {
            // The processor gets only the output buffers and works in place, so fresh input is
            // copied in for each of the eight sub-blocks; otherwise it would gate its own earlier
            // output. The copies are part of the measured time.
            std::copy_n(l.data() + offset, 64, outL.data() + offset);
            std::copy_n(r.data() + offset, 64, outR.data() + offset);
            ProcessContext ctx;
            ctx.main = StereoBuffer(outL.data() + offset, outR.data() + offset);
            ctx.frames = 64;
            ctx.transport = Transport{0.0, quarterNotes, kBeatsPerSecond};
            dsp.process(ctx);
            // One sub-block is 64 × 3.333 / 48000, about 0.0044 quarter notes.
            quarterNotes += 64.0 * kBeatsPerSecond / kRate;
        }
        // No synchroniser drains the model's outputs here, so the list is emptied every iteration,
        // and the position's queued flag is lowered with it so that the two agree.
        model.outputChanges.clear();
        model.position.outputQueued = false;
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    countFrames(state, time);
}
BENCHMARK(BM_TranceGateProcessorStereo512);

// The whole road a host block takes: front end, synchroniser, block driver, processor.
void BM_TranceGateInstanceStereo512(benchmark::State& state)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(kRate);
    for (auto [index, raw] : gateCase())
        sync.queueDspChange(index, raw);
    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f), outL(kBlock), outR(kBlock);
    // Input and output are separate buffers, so unlike the processor's benchmark no copy is made
    // in this loop.
    float* inputs[] = {l.data(), r.data()};
    float* outputs[] = {outL.data(), outR.data()};
    double quarterNotes = 0.0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        handler->process(descriptor, instance, sync, Transport{0.0, quarterNotes, kBeatsPerSecond}, inputs, outputs,
                         kBlock, kRate, false, nullptr);
        quarterNotes += kBlock * kBeatsPerSecond / kRate;
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    countFrames(state, time);
}
BENCHMARK(BM_TranceGateInstanceStereo512);

// Making both models of an instance, 1451 parameters each (their allocations are counted by
// the models' test).
void BM_TranceGateModels(benchmark::State& state)
{
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    for (auto _ : state) {
        // Both models die at the end of each iteration, so their destruction is timed along with
        // their construction.
        auto dspModel = std::make_unique<TranceGateDspModel>(HostContext{1, 1, 0});
        auto editorModel = std::make_unique<TranceGateEditorModel>(descriptor, HostContext{1, 1, 0});
        benchmark::DoNotOptimize(dspModel.get());
        benchmark::DoNotOptimize(editorModel.get());
    }
}
BENCHMARK(BM_TranceGateModels)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// One paint of the step ring at a scale: 64 steps (the most segments and cuts), every third on,
// every fifth tied, the playing step enlarged.
void BM_TranceGateRingPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel);
    TranceGatePatternEditorModel& pattern = model->patterns[0];
    pattern.length.setRawValue(TranceGateConstants::stepCount, 1);
    for (int32_t s = 0; s < TranceGateConstants::stepCount; ++s) {
        pattern.steps[s].on.setRawValue(s % 3 == 0 ? 1 : 0, 1);
        pattern.steps[s].tie.setRawValue(s % 5 == 0 ? 1 : 0, 1);
    }
    model->position.setRawValue(9, 1);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(Sequencer::viewSize, Sequencer::viewSize);
    auto ring = std::make_shared<Sequencer>();
    // These pointers share ownership of the whole model but point at a member, so the ring keeps
    // the model alive and never deletes the member by itself.
    ring->setPositionParameter(std::shared_ptr<Parameter<int32_t, false>>(model, &model->position));
    ring->setPattern(std::shared_ptr<TranceGatePatternEditorModel>(model, &pattern));
    ui->root()->addChild(ring);
    ui->setUIScale(scale);
    ui->validate();
    auto surface = Surface::make(int32_t(Sequencer::viewSize * scale), int32_t(Sequencer::viewSize * scale));
    Canvas& canvas = surface->canvas();
    // Set once for all iterations: the ring paints in unscaled units and still fills the enlarged
    // surface, four times the pixels at scale 2.
    canvas.scale(scale, scale);
    for (auto _ : state) {
        // Without clearing, blended edges would build up over the previous paint; the clear is
        // timed too.
        canvas.clear(0);
        ring->paint(canvas);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranceGateRingPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
