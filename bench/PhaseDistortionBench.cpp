// The phase distortion per stereo frame in 512-frame host blocks: the processor alone and the
// whole instance through the front end, at 44.1 and 48 kHz (factor 7) with the key input off
// and on, and at 16 kHz (factor 16). No open-source plug-in packaged for Debian 12 rotates an
// analytic signal by a control signal, so the figures stand against absolute targets.
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/phasedistortion/PhaseDistortionDsp.h"
#include "products/phasedistortion/PhaseDistortionModels.h"
#include "products/phasedistortion/PhaseDistortionProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::phasedistortion;

namespace {

constexpr int kBlock = 512;

// Drive 70 %, Normalize 50 %, Tone 2 kHz, Spread 45°, Bias 30°.
template <typename Set>
void phaseBenchSettings(Set&& set)
{
    set(PhaseDistortionIndex::drive, 0.7f);
    set(PhaseDistortionIndex::normalize, 0.5f);
    set(PhaseDistortionIndex::tone, 2000.0f);
    set(PhaseDistortionIndex::spread, 0.125f);
    set(PhaseDistortionIndex::bias, 1.0f / 12.0f);
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct PhaseProcessor
{
    PhaseProcessor(float rate, bool keyed)
        : dsp(&model, HostContext{1, 1, 0}, 0), inLeft(bench::noiseSignal(kBlock, 1)),
          inRight(bench::noiseSignal(kBlock, 2)), keyLeft(bench::noiseSignal(kBlock, 3)),
          keyRight(bench::noiseSignal(kBlock, 4)), left(inLeft), right(inRight)
    {
        phaseBenchSettings([this](int32_t i, float v) { model.setParameterValue(i, toRawData(v)); });
        model.sidechain.setPending(keyed ? 0 : -1);
        model.updateSidechainSelection();
        dsp.prepare(rate);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kBlock; offset += 64) {
            StereoBuffer key(keyLeft.data() + offset, keyRight.data() + offset);
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kBlock - offset);
            ctx.sidechain = &key;
            ctx.sidechainCount = 1;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
    }

    PhaseDistortionDspModel model{HostContext{1, 1, 0}};
    PhaseDistortionDsp dsp;
    std::vector<float> inLeft, inRight, keyLeft, keyRight, left, right;
};

// range(0): sample rate; range(1): 1 with the key input chosen.
void BM_PhaseDistortionProcessorStereo(benchmark::State& state)
{
    PhaseProcessor p(static_cast<float>(state.range(0)), state.range(1) != 0);
    bench::timeStereoFrames(state, kBlock, [&] { p.run(); });
}
BENCHMARK(BM_PhaseDistortionProcessorStereo)
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Args({16000, 0})
    ->Args({16000, 1});

// The whole road a host block takes: front end with the key pair, synchroniser, block driver
// and processor. range(0): sample rate; range(1): 1 with the key input chosen.
void BM_PhaseDistortionInstanceStereo(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(rate);
    phaseBenchSettings([&sync](int32_t i, float v) { sync.queueDspChange(i, toRawData(v)); });
    instance.dspModel->getSidechainSelection(0).setPending(state.range(1) != 0 ? 0 : -1);
    std::vector<float> in[4] = {bench::noiseSignal(kBlock, 1), bench::noiseSignal(kBlock, 2), bench::noiseSignal(kBlock, 3),
                                bench::noiseSignal(kBlock, 4)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* inputs[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[] = {out[0].data(), out[1].data()};
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, kBlock, rate, false,
                         nullptr);
        benchmark::DoNotOptimize(out[0].data());
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kBlock);
    time.report(state, "ns_per_stereo_frame", kBlock);
}
BENCHMARK(BM_PhaseDistortionInstanceStereo)
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Args({16000, 0})
    ->Args({16000, 1});

} // namespace
