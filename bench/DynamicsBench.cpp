/*
 * Times a compressor, a limiter, a gate and a transient shaper per stereo frame, each as a bare
 * processor and through the whole instance. The bare runs write settings into the model and call
 * the processor in 64-frame slices; the instance runs queue parameter changes on a synchroniser
 * and let the process handler pick them up with the host block. A looping signal refills the input
 * before each block while timing is paused. One further benchmark interleaves three gates in a
 * single run to compare bypassed and silent with active.
 */
#include "bench/LoudSignal.h"
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/compressor/CompressorDsp.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "products/gate/GateDsp.h"
#include "products/gate/GateModels.h"
#include "products/gate/GateProduct.h"
#include "products/limiter/LimiterDsp.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterProduct.h"
#include "products/transientshaper/TransientShaperDsp.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperProduct.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace corvid;

namespace {

constexpr int kDynamicsBlock = 512;
// The loop length is no multiple of 512, so block starts drift: block 94 begins at 94 * 512 -
// 48000 = 128. The starts repeat only after 375 blocks, which is four passes over the signal.
constexpr int kSignalFrames = 48000;

// Call this after the loop, with the time already stopped. It assumes blocks of kDynamicsBlock
// frames; the keyed runs report for themselves because their block size varies.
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

    // The bare processors work in place on these buffers, so they are refilled for every block.
    // Otherwise the next iteration would process its own already reduced output.
    void next()
    {
        for (size_t i = 0; i < kDynamicsBlock; ++i) {
            blockLeft[i] = left[(at + i) % kSignalFrames];
            blockRight[i] = right[(at + i) % kSignalFrames];
        }
        at = (at + kDynamicsBlock) % kSignalFrames;
    }
};

// Runs one 512-frame block per iteration as eight slices of 64. The model must have the three
// output parameters reset below, and the settings must be in place before the call. The caller
// keeps the ownership of both model and processor.
template <typename Model, typename Processor>
void runProcessorAlone(benchmark::State& state, Model& model, Processor& dsp)
{
    SignalCursor signal;
    bench::PerItemTime time;
    for (auto _ : state) {
        // The copy stays out of both clocks: the benchmark's own is paused, and the per-frame time
        // starts only after it has resumed.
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
        // No synchroniser collects the outputs here, so the list is emptied by hand after each
        // block. The flags are cleared with it, or an output would count as queued while missing
        // from the list. This happens after time.stop(), so the per-frame counter leaves it out.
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
    // The processor keeps working on this model through the pointer, so the model is declared
    // first and destroyed last.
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
    // The three rates give one and the same window in time: 96 / 48000 = 384 / 192000 = 1024 /
    // 512000 = 2 ms. The input is the same run of samples at each rate, so what changes is the
    // window's length and not the material.
    limiter::LimiterDspModel model(HostContext{1, 1, 0});
    limiter::LimiterDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(static_cast<float>(state.range(0)));
    model.setParameterValue(limiter::LimiterIndex::threshold, toRawData(0.1f));
    model.setParameterValue(limiter::LimiterIndex::inputGain, toRawData(2.0f));
    runProcessorAlone(state, model, dsp);
    // Read from the processor itself, so the output shows the window that was really in use.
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
    // The processor is prepared directly, at the same rate that is passed to the handler with each
    // block. The two have to be changed together.
    instance.dsps[0]->prepare(48000.0f);
    // Queued before the loop and with no warm-up blocks, so the change is taken up within the
    // measured blocks.
    sync.queueDspChange(thresholdIndex, toRawData(threshold));
    SignalCursor signal;
    // The output has its own buffers, unlike in the bare runs, which overwrite their input.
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
    // The mode goes straight into the model because runInstance queues a single parameter, the
    // threshold. Makeup keeps its default here, while the bare run sets it.
    model->setParameterValue(compressor::CompressorIndex::mode,
                             toRawData(int32_t{compressor::CompressorConstants::rms}));
    runInstance(state, instance, compressor::makePluginDescriptor(HostContext{}),
                compressor::CompressorIndex::threshold, 0.05f);
}
BENCHMARK(BM_CompressorInstanceRmsReducing);

// Input gain stays at its default, while the bare limiter run sets it to 2. The difference between
// the two results is therefore not the front end's cost alone.
void BM_LimiterInstanceLimiting(benchmark::State& state)
{
    runInstance(state, limiter::createPluginInstance(HostContext{1, 1, 0}), limiter::makePluginDescriptor(HostContext{}),
                limiter::LimiterIndex::threshold, 0.1f);
}
BENCHMARK(BM_LimiterInstanceLimiting);

// The gate and the transient shaper: host blocks of 64 or 512 frames (state.range(0)) at
// 48 kHz, in sub-blocks of 64, with a key input on the second pair.
struct KeyedSignal
{
    // The key has its own seed, apart from the main channels' 1 and 2, so detection does not
    // simply follow the signal being processed. One mono key feeds both key channels.
    std::vector<float> key = bench::loudSignal(3);
    std::vector<float> left, right, keyLeft, keyRight;
    size_t at = 0;

    explicit KeyedSignal(int frames)
        : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)), keyLeft(static_cast<size_t>(frames)),
          keyRight(static_cast<size_t>(frames))
    {
    }

    // The next block of the signal, or silence.
    void next(bool silent)
    {
        // Built on the first call and shared by all later signals; that call falls within paused
        // timing. Like the key, these must hold at least kSignalFrames samples, since k runs up to
        // 47999.
        static const std::vector<float> mainLeft = bench::loudSignal(1), mainRight = bench::loudSignal(2);
        for (size_t i = 0; i < left.size(); ++i) {
            const size_t k = (at + i) % kSignalFrames;
            left[i] = silent ? 0.0f : mainLeft[k];
            right[i] = silent ? 0.0f : mainRight[k];
            keyLeft[i] = keyRight[i] = silent ? 0.0f : key[k];
        }
        at = (at + left.size()) % kSignalFrames;
    }
};

// Host blocks must be a multiple of 64 frames, because each slice is passed as a full 64. With
// silent set, the processor gets processSilence for every slice and never process, so this
// measures the sleeping path directly. A null traces pointer means none are handed over.
template <typename Model, typename Processor>
void runKeyedProcessor(benchmark::State& state, Model& model, Processor& dsp, bool silent,
                       SignalTraces* traces = nullptr)
{
    const int frames = static_cast<int>(state.range(0));
    KeyedSignal signal(frames);
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next(silent);
        state.ResumeTiming();
        time.start();
        for (int offset = 0; offset < frames; offset += 64) {
            // The context holds only a pointer to this buffer, so it has to live until the call
            // below returns.
            StereoBuffer key(signal.keyLeft.data() + offset, signal.keyRight.data() + offset);
            ProcessContext ctx;
            ctx.main = StereoBuffer(signal.left.data() + offset, signal.right.data() + offset);
            ctx.sidechain = &key;
            ctx.sidechainCount = 1;
            ctx.frames = 64;
            ctx.traces = traces;
            if (silent)
                dsp.processSilence(ctx);
            else
                dsp.process(ctx);
        }
        time.stop();
        model.outputChanges.clear();
        // The keyed models share no fixed set of outputs, so the flags are cleared over the whole
        // parameter table, which may have empty slots.
        for (DspParameterState* s : model.parameters)
            if (s)
                s->outputQueued = false;
        benchmark::DoNotOptimize(signal.left.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_stereo_frame", frames);
}

// Selects the first sidechain, the only one the runs here supply. Setting it pending is not enough
// by itself: update() has to follow, and doing it here means the choice stands before the first
// block.
void keyFromBus(SidechainSelection& selection)
{
    selection.setPending(0);
    selection.update();
}

// The gate alone with Look-ahead on, detecting on the key bus, opening and closing all the time.
void BM_GateProcessorLookAheadKeyed(benchmark::State& state)
{
    gate::GateDspModel model(HostContext{1, 1, 0});
    gate::GateDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    // A low threshold and a short hold let the gate open on the key's peaks and close soon after
    // them. Look-ahead is not set, so the model's default decides it.
    model.setParameterValue(gate::GateIndex::threshold, toRawData(0.3f));
    model.setParameterValue(gate::GateIndex::hold, toRawData(0.002f));
    keyFromBus(model.sidechain);
    runKeyedProcessor(state, model, dsp, false);
}
BENCHMARK(BM_GateProcessorLookAheadKeyed)->Arg(64)->Arg(512);

// Settings and key selection stay at their defaults, and no audio is processed before the silence.
void BM_GateProcessorSleeping(benchmark::State& state)
{
    gate::GateDspModel model(HostContext{1, 1, 0});
    gate::GateDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    runKeyedProcessor(state, model, dsp, true);
}
BENCHMARK(BM_GateProcessorSleeping)->Arg(64)->Arg(512);

// The transient shaper alone with every factor in play, Clip on and the four traces written.
void BM_TransientShaperProcessorClipTraces(benchmark::State& state)
{
    transientshaper::TransientShaperDspModel model(HostContext{1, 1, 0});
    transientshaper::TransientShaperDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    model.setParameterValue(transientshaper::TransientShaperIndex::attack, toRawData(0.8f));
    model.setParameterValue(transientshaper::TransientShaperIndex::pump, toRawData(0.5f));
    model.setParameterValue(transientshaper::TransientShaperIndex::sustain, toRawData(-0.3f));
    // Switches and choices are passed as int32_t, continuous values as float.
    model.setParameterValue(transientshaper::TransientShaperIndex::clip, toRawData(int32_t{1}));
    // Owned here for the whole run; the context sees only the raw pointer.
    auto traces = std::make_unique<SignalTraces>();
    runKeyedProcessor(state, model, dsp, false, traces.get());
}
BENCHMARK(BM_TransientShaperProcessorClipTraces)->Arg(64)->Arg(512);

void BM_TransientShaperProcessorSleeping(benchmark::State& state)
{
    transientshaper::TransientShaperDspModel model(HostContext{1, 1, 0});
    transientshaper::TransientShaperDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    runKeyedProcessor(state, model, dsp, true);
}
BENCHMARK(BM_TransientShaperProcessorSleeping)->Arg(64)->Arg(512);

// Through the front end: host blocks with the key pair, after `setUp` chose the settings.
template <typename SetUp>
void runKeyedInstance(benchmark::State& state, PluginInstance instance, const PluginDescriptor& descriptor,
                      bool silent, SetUp&& setUp)
{
    const int frames = static_cast<int>(state.range(0));
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(48000.0f);
    // Runs after the synchroniser is initialised and the processor prepared, but before the first
    // block. It gets both objects because parameters go through the queue, while the key selection
    // is made on the model.
    setUp(sync, *instance.dspModel);
    KeyedSignal signal(frames);
    std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
    float* outputs[] = {outL.data(), outR.data()};
    // Main pair first, then the key pair. The pointers are taken once, which holds because next()
    // writes into the vectors without resizing them.
    float* inputs[] = {signal.left.data(), signal.right.data(), signal.keyLeft.data(), signal.keyRight.data()};
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        // Silence arrives here as plain zeros on all four inputs, through the same handler call as
        // sound. The bare runs instead call processSilence themselves.
        signal.next(silent);
        state.ResumeTiming();
        time.start();
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, frames, 48000.0f,
                         false, nullptr);
        time.stop();
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_stereo_frame", frames);
}

void BM_GateInstanceLookAheadKeyed(benchmark::State& state)
{
    runKeyedInstance(state, gate::createPluginInstance(HostContext{1, 1, 0}), gate::makePluginDescriptor(HostContext{}),
                     false, [](ModelSynchronizer& sync, DspModel& model) {
                         sync.queueDspChange(gate::GateIndex::threshold, toRawData(0.3f));
                         sync.queueDspChange(gate::GateIndex::hold, toRawData(0.002f));
                         // The selection is reached through the base model, as setUp knows no gate
                         // type.
                         keyFromBus(model.getSidechainSelection(0));
                     });
}
// At 64 frames the cost of one handler call is spread over 64 frames, at 512 over eight times as
// many, so comparing the two shows the fixed cost per host block.
BENCHMARK(BM_GateInstanceLookAheadKeyed)->Arg(64)->Arg(512);

void BM_GateInstanceSleeping(benchmark::State& state)
{
    runKeyedInstance(state, gate::createPluginInstance(HostContext{1, 1, 0}), gate::makePluginDescriptor(HostContext{}),
                     true, [](ModelSynchronizer&, DspModel&) {});
}
BENCHMARK(BM_GateInstanceSleeping)->Arg(64)->Arg(512);

// The gate with Look-ahead on, detecting on its main input, against the same gate bypassed by
// the host and one fed silence, all through the front end and interleaved in one run.
void BM_GateBypassedAndSilentOverActive512(benchmark::State& state)
{
    // Builds one gate with its own instance and input. The three calls differ only in zeroed input
    // or the bypass flag; threshold, hold and Look-ahead are queued alike, so a ratio reflects
    // only that difference.
    auto make = [](bool silent, bool bypassed) {
        static const std::vector<float> l = bench::loudSignal(1), r = bench::loudSignal(2);
        // One fixed block of 512 frames from the start of the signal, not a moving position as in
        // the keyed runs.
        std::vector<float> left(512), right(512);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = silent ? 0.0f : l[i % l.size()];
            right[i] = silent ? 0.0f : r[i % r.size()];
        }
        auto hosted = std::make_unique<bench::HostedInstance>(gate::createPluginInstance(HostContext{1, 1, 0}),
                                     gate::makePluginDescriptor(HostContext{}), left, right, bypassed);
        hosted->sync.queueDspChange(gate::GateIndex::threshold, toRawData(0.3f));
        hosted->sync.queueDspChange(gate::GateIndex::hold, toRawData(0.002f));
        hosted->sync.queueDspChange(gate::GateIndex::lookAhead, toRawData(int32_t{1}));
        return hosted;
    };
    auto active = make(false, false), bypassed = make(false, true), silent = make(true, false);
    // The active gate is the one the other two are measured against. The ratio object gets
    // references and raw pointers, so all three instances must stay alive until run returns.
    bench::InterleavedRatio(*active, {{"bypassed", bypassed.get()}, {"silent", silent.get()}}).run(state);
}
BENCHMARK(BM_GateBypassedAndSilentOverActive512)->Iterations(400);

void BM_TransientShaperInstanceClip(benchmark::State& state)
{
    runKeyedInstance(state, transientshaper::createPluginInstance(HostContext{1, 1, 0}),
                     transientshaper::makePluginDescriptor(HostContext{}), false,
                     [](ModelSynchronizer& sync, DspModel&) {
                         using namespace transientshaper;
                         // The same four values as in the bare run with traces.
                         sync.queueDspChange(TransientShaperIndex::attack, toRawData(0.8f));
                         sync.queueDspChange(TransientShaperIndex::pump, toRawData(0.5f));
                         sync.queueDspChange(TransientShaperIndex::sustain, toRawData(-0.3f));
                         sync.queueDspChange(TransientShaperIndex::clip, toRawData(int32_t{1}));
                     });
}
BENCHMARK(BM_TransientShaperInstanceClip)->Arg(64)->Arg(512);

// The empty setUp leaves every parameter at its default.
void BM_TransientShaperInstanceSleeping(benchmark::State& state)
{
    runKeyedInstance(state, transientshaper::createPluginInstance(HostContext{1, 1, 0}),
                     transientshaper::makePluginDescriptor(HostContext{}), true, [](ModelSynchronizer&, DspModel&) {});
}
BENCHMARK(BM_TransientShaperInstanceSleeping)->Arg(64)->Arg(512);

} // namespace
