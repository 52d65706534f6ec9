#include "bench/LoudSignal.h"
#include "bench/PerItemTime.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/compressor/CompressorDsp.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "products/limiter/LimiterDsp.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterProduct.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace corvid;

namespace {

constexpr int kDynamicsBlock = 512;
constexpr int kSignalFrames = 48000;

void countDynamicsFrames(benchmark::State& state, const bench::PerItemTime& time)
{
    state.SetItemsProcessed(state.iterations() * kDynamicsBlock);
    time.report(state, "ns_per_stereo_frame", kDynamicsBlock);
}

// Copies the next block of the signal into the processing buffers.
struct SignalCursor
{
    // Peaks of every size, so the limiter's window keeps meeting new maxima.
    std::vector<float> left = bench::loudSignal(1, kSignalFrames), right = bench::loudSignal(2, kSignalFrames);
    std::vector<float> blockLeft = std::vector<float>(kDynamicsBlock), blockRight = std::vector<float>(kDynamicsBlock);
    size_t at = 0;

    void next()
    {
        for (size_t i = 0; i < kDynamicsBlock; ++i) {
            blockLeft[i] = left[(at + i) % kSignalFrames];
            blockRight[i] = right[(at + i) % kSignalFrames];
        }
        at = (at + kDynamicsBlock) % kSignalFrames;
    }
};

template <typename Model, typename Processor>
void runProcessorAlone(benchmark::State& state, Model& model, Processor& dsp)
{
    SignalCursor signal;
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next();
        state.ResumeTiming();
        time.start();
        for (int offset = 0; offset < kDynamicsBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(signal.blockLeft.data() + offset, signal.blockRight.data() + offset);
            ctx.frames = 64;
            dsp.process(ctx);
        }
        time.stop();
        model.outputChanges.clear();
        model.currentGain.outputQueued = model.currentPeak.outputQueued = model.currentAttenuation.outputQueued =
            false;
        benchmark::DoNotOptimize(signal.blockLeft.data());
    }
    countDynamicsFrames(state, time);
}

// The compressor alone in RMS mode, reducing all the time (its most expensive path).
void BM_CompressorProcessorRmsReducing(benchmark::State& state)
{
    compressor::CompressorDspModel model(HostContext{1, 1, 0});
    compressor::CompressorDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    model.setParameterValue(compressor::CompressorIndex::mode, toRawData(int32_t{compressor::CompressorConstants::rms}));
    model.setParameterValue(compressor::CompressorIndex::threshold, toRawData(0.05f));
    model.setParameterValue(compressor::CompressorIndex::makeup, toRawData(0.5f));
    runProcessorAlone(state, model, dsp);
}
BENCHMARK(BM_CompressorProcessorRmsReducing);

// The limiter alone, heavily limited, at the rates that give windows of 96, 384 and 1024.
void BM_LimiterProcessorLimiting(benchmark::State& state)
{
    limiter::LimiterDspModel model(HostContext{1, 1, 0});
    limiter::LimiterDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(static_cast<float>(state.range(0)));
    model.setParameterValue(limiter::LimiterIndex::threshold, toRawData(0.1f));
    model.setParameterValue(limiter::LimiterIndex::inputGain, toRawData(2.0f));
    runProcessorAlone(state, model, dsp);
    state.counters["window"] = static_cast<double>(dsp.window);
}
BENCHMARK(BM_LimiterProcessorLimiting)->Arg(48000)->Arg(192000)->Arg(512000);

// The whole road of a 48 kHz host block: front end, synchroniser, block driver, processor.
void runInstance(benchmark::State& state, PluginInstance instance, const PluginDescriptor& descriptor,
                 int32_t thresholdIndex, float threshold)
{
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(48000.0f);
    sync.queueDspChange(thresholdIndex, toRawData(threshold));
    SignalCursor signal;
    std::vector<float> outL(kDynamicsBlock), outR(kDynamicsBlock);
    float* outputs[] = {outL.data(), outR.data()};
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next();
        float* inputs[] = {signal.blockLeft.data(), signal.blockRight.data()};
        state.ResumeTiming();
        time.start();
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, kDynamicsBlock,
                         48000.0f, false, nullptr);
        time.stop();
        benchmark::DoNotOptimize(outL.data());
    }
    countDynamicsFrames(state, time);
}

void BM_CompressorInstanceRmsReducing(benchmark::State& state)
{
    PluginInstance instance = compressor::createPluginInstance(HostContext{1, 1, 0});
    auto* model = dynamic_cast<compressor::CompressorDspModel*>(instance.dspModel.get());
    model->setParameterValue(compressor::CompressorIndex::mode,
                             toRawData(int32_t{compressor::CompressorConstants::rms}));
    runInstance(state, instance, compressor::makePluginDescriptor(HostContext{}),
                compressor::CompressorIndex::threshold, 0.05f);
}
BENCHMARK(BM_CompressorInstanceRmsReducing);

void BM_LimiterInstanceLimiting(benchmark::State& state)
{
    runInstance(state, limiter::createPluginInstance(HostContext{1, 1, 0}), limiter::makePluginDescriptor(HostContext{}),
                limiter::LimiterIndex::threshold, 0.1f);
}
BENCHMARK(BM_LimiterInstanceLimiting);

} // namespace
