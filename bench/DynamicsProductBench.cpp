// The dynamics product ("wUj Dynamics") at 48 kHz, 64- and 512-frame host blocks: the
// processor alone and the whole road through the front end, compressing a loud stereo signal
// at 4:1 above −20 dB. Beside it, in the same run, Debian's open-source SC4 stereo compressor
// (LADSPA, swh-plugins) on the same signal with the same settings, loaded with dlopen.
#include "bench/LadspaPeer.h"
#include "bench/LoudSignal.h"
#include "bench/PerItemTime.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/dynamics/DynamicsDsp.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>


using namespace corvid;

namespace {

// Feeds a looping stereo signal block by block to the compressor under test and reports the time
// per frame. The benchmarks share TwoKneeCursor, which refills the input block while the benchmark
// clock is paused, and a PerItemTime that brackets just the processing. The processor case works
// in place on the cursor's buffers, whereas the instance and SC4 cases write to separate output
// vectors. Settings are in place or queued before the loop starts, and reportFrames turns the
// totals into per-frame figures afterwards.
constexpr int kTwoKneeSignalFrames = 48000;
constexpr float kTwoKneeRate = 48000.0f;

// Copies the next host block of the signal into the processing buffers.
struct TwoKneeCursor
{
    // Here block names the int parameter, not the member, and gives both buffers one host block of
    // zeros; signal samples arrive with the first next().
    explicit TwoKneeCursor(int block) : block(static_cast<size_t>(block)), blockLeft(block), blockRight(block) {}

    // Wraps sample by sample, so a block may span the end of the signal. With 512 frames, the 94th
    // block starts at 47616, takes the last 384 frames and then the first 128, leaving at = 128.
    // Overwriting the whole block also discards what in-place processing left there.
    void next()
    {
        for (size_t i = 0; i < block; ++i) {
            blockLeft[i] = left[(at + i) % kTwoKneeSignalFrames];
            blockRight[i] = right[(at + i) % kTwoKneeSignalFrames];
        }
        at = (at + block) % kTwoKneeSignalFrames;
    }

    size_t block;
    std::vector<float> left = bench::loudSignal(1, kTwoKneeSignalFrames), right = bench::loudSignal(2, kTwoKneeSignalFrames);
    std::vector<float> blockLeft, blockRight;
    size_t at = 0;
};

// Counts frames rather than blocks as items, so the 64- and 512-frame runs can be compared
// directly.
void reportFrames(benchmark::State& state, const bench::PerItemTime& time, int block)
{
    state.SetItemsProcessed(state.iterations() * block);
    time.report(state, "ns_per_stereo_frame", block);
}

// The ratio is given as output over input, so 0.25 means 4:1. The instance benchmark queues the
// same three values itself, and SC4 has its own in controls; change them together or the
// comparison no longer holds.
void setCompressing(dynamics::DynamicsDspModel& model)
{
    model.setParameterValue(dynamics::DynamicsIndex::highThreshold, toRawData(-20.0f));
    model.setParameterValue(dynamics::DynamicsIndex::highRatio, toRawData(0.25f));
    model.setParameterValue(dynamics::DynamicsIndex::knee, toRawData(6.0f));
}

void BM_DynamicsProcessorCompressing(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    // Declared before the processor, which is given its address, so the model is destroyed last.
    dynamics::DynamicsDspModel model(HostContext{1, 1, 0});
    dynamics::DynamicsDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(kTwoKneeRate);
    setCompressing(model);
    dsp.reset();
    TwoKneeCursor signal(block);
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next();
        state.ResumeTiming();
        time.start();
        // Splits the host block into steps of at most 64 frames: 512 gives eight process calls, 64
        // gives one. The min shortens the last step if a block is not a multiple of 64.
        for (int offset = 0; offset < block; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(signal.blockLeft.data() + offset, signal.blockRight.data() + offset);
            ctx.frames = std::min(64, block - offset);
            dsp.process(ctx);
        }
        time.stop();
        // No front end collects the output changes here, so they are dropped and both flags
        // lowered by hand after each block. This comes after time.stop(), which keeps it out of
        // the per-frame figure.
        model.outputChanges.clear();
        model.inVu.outputQueued = model.gain.outputQueued = false;
        benchmark::DoNotOptimize(signal.blockLeft.data());
    }
    reportFrames(state, time, block);
    // Read once after the loop, so it shows the value left by the last block, for comparison with
    // SC4's counter of the same name.
    state.counters["gain_dB"] = fromRawData<float>(model.gain.raw);
}
BENCHMARK(BM_DynamicsProcessorCompressing)->Arg(64)->Arg(512);

// The whole road of a host block: front end, synchroniser, block driver, processor.
void BM_DynamicsInstanceCompressing(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    PluginInstance instance = dynamics::createPluginInstance(HostContext{1, 1, 0});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    instance.dsps[0]->prepare(kTwoKneeRate);
    instance.dsps[0]->reset();
    // These edits go into the synchroniser that is handed to process, instead of straight into the
    // model as setCompressing does.
    sync.queueDspChange(dynamics::DynamicsIndex::highThreshold, toRawData(-20.0f));
    sync.queueDspChange(dynamics::DynamicsIndex::highRatio, toRawData(0.25f));
    sync.queueDspChange(dynamics::DynamicsIndex::knee, toRawData(6.0f));
    const PluginDescriptor descriptor = dynamics::makePluginDescriptor(HostContext{});
    TwoKneeCursor signal(block);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    float* outputs[] = {outL.data(), outR.data()};
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next();
        float* inputs[] = {signal.blockLeft.data(), signal.blockRight.data()};
        state.ResumeTiming();
        time.start();
        // The host block goes in whole; unlike the processor benchmark, nothing here cuts it into
        // 64-frame steps.
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, block, kTwoKneeRate,
                         false, nullptr);
        time.stop();
        benchmark::DoNotOptimize(outL.data());
    }
    reportFrames(state, time, block);
}
BENCHMARK(BM_DynamicsInstanceCompressing)->Arg(64)->Arg(512);

#ifdef CORVID_BENCH_HAS_LADSPA
// SC4 from the LADSPA folders (shared loader), instantiated at 48 kHz with every port connected.
class Sc4Compressor
{
public:
    // The values serve as port numbers in connect, so their order must match the plugin's. The
    // nine ports before leftIn are controls, which is why leftIn also sizes the controls array.
    enum Port
    {
        rmsPeak,
        attackMs,
        releaseMs,
        thresholdDb,
        ratio,
        kneeDb,
        makeupDb,
        amplitudeOut,
        gainReductionOut,
        leftIn,
        rightIn,
        leftOut,
        rightOut,
        portCount
    };

    Sc4Compressor()
    {
        if (!peer.ready())
            return;
        // LADSPA ports hold pointers, so the plugin reads its settings from controls and writes
        // its two meters there. The object must therefore stay at one address while in use.
        for (unsigned long p = 0; p < leftIn; ++p)
            peer.connect(0, p, &controls[p]);
        peer.activate();
    }

    bool ready() const { return peer.ready(); }
    const std::string& error() const { return peer.error; }

    // Connects the audio ports anew on each call, so the caller may pass different buffers; each
    // must hold at least frames samples. The connecting is part of the timed span.
    void run(float* left, float* right, float* outLeft, float* outRight, unsigned long frames)
    {
        peer.connect(0, leftIn, left);
        peer.connect(0, rightIn, right);
        peer.connect(0, leftOut, outLeft);
        peer.connect(0, rightOut, outRight);
        peer.run(0, frames);
    }

    // RMS detection, 1.5 ms attack, 20 ms release, 4:1 above −20 dB, 6 dB knee (3 dB radius).
    float controls[leftIn] = {0.0f, 1.5f, 20.0f, -20.0f, 4.0f, 3.0f, 0.0f, 0.0f, 0.0f};

private:
    // Declared after controls, so it is destroyed first, while the memory its ports point to still
    // exists.
    bench::LadspaPeer peer{"sc4_1882.so", "sc4", portCount, 1, 48000};
};

void BM_Sc4LadspaCompressing(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    Sc4Compressor sc4;
    // Without the plugin the benchmark is reported as an error with the loader's message, and the
    // loop is never entered.
    if (!sc4.ready()) {
        state.SkipWithError(("SC4 (swh-plugins): " + sc4.error()).c_str());
        return;
    }
    TwoKneeCursor signal(block);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next();
        state.ResumeTiming();
        time.start();
        sc4.run(signal.blockLeft.data(), signal.blockRight.data(), outL.data(), outR.data(),
                static_cast<unsigned long>(block));
        time.stop();
        benchmark::DoNotOptimize(outL.data());
    }
    reportFrames(state, time, block);
    // The plugin writes this element through its connected port during run, so it holds the last
    // block's value.
    state.counters["gain_dB"] = sc4.controls[Sc4Compressor::gainReductionOut];
}
BENCHMARK(BM_Sc4LadspaCompressing)->Arg(64)->Arg(512);
#endif

} // namespace
