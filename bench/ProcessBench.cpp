#include "tests/core/ProcessingTestProduct.h"

#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "bench/FlushingThread.h"
#include "bench/PerItemTime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace corvid;

namespace {

// A product whose processing does nothing: what is left is the front end and the driver.
class NullDsp : public TipletDsp<test::ProcessingDspModel>
{
public:
    using TipletDsp::TipletDsp;
    void prepare(float) override { reset(); }
    void clearState() override {}
};

struct NullProduct
{
    NullProduct()
    {
        editorModel = std::make_shared<test::ProcessingEditorModel>(descriptor);
        editorModel->initialize();
        dspModel = std::make_shared<test::ProcessingDspModel>();
        auto dsp = std::make_shared<NullDsp>(dspModel.get(), 0);
        dsp->prepare(48000.0f);
        instance.editorModel = editorModel;
        instance.dspModel = dspModel;
        instance.dsps.push_back(dsp);
        synchronizer.init(editorModel, dspModel);
        handler->reset();
    }

    void process(float* const* inputs, float* const* outputs, int frames)
    {
        handler->process(descriptor, instance, synchronizer, Transport{0.0, 0.0, 2.0}, inputs, outputs, frames,
                         48000.0f, false, nullptr);
    }

    PluginDescriptor descriptor = test::processingTestDescriptor();
    std::shared_ptr<test::ProcessingEditorModel> editorModel;
    std::shared_ptr<test::ProcessingDspModel> dspModel;
    PluginInstance instance;
    ModelSynchronizer synchronizer;
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
};

void setNsPerSample(benchmark::State& state, const bench::PerItemTime& time, int frames)
{
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_sample", frames);
}

// Front end + block driver of a null product on a loud stereo block: items are samples.
void runNullProduct(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    NullProduct p;
    std::vector<float> inL(static_cast<size_t>(frames), 0.5f), inR = inL, outL(inL.size()), outR(inL.size());
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        p.process(inputs, outputs, frames);
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    setNsPerSample(state, time, frames);
}

void BM_ProcessNullProduct(benchmark::State& state)
{
    runNullProduct(state);
}
BENCHMARK(BM_ProcessNullProduct)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);

// The same on a thread that flushes denormals to zero already, as hosts' audio threads
// usually do: the blocks then leave the control register alone.
void BM_ProcessNullProductFlushingThread(benchmark::State& state)
{
    bench::onFlushingThread([&] { runNullProduct(state); });
}
BENCHMARK(BM_ProcessNullProductFlushingThread)->Arg(512);

// 1000 ramped parameter changes queued, then one 512-frame block applies and ramps them.
void BM_Process1000ParameterChanges(benchmark::State& state)
{
    constexpr int frames = 512;
    NullProduct p;
    // The gain and the slots' amounts and multipliers: all ramped.
    std::vector<int> targets{test::processingGainIndex};
    const int globalsFirst = 2 + DefaultsDspModel::parameterCount - 1;
    for (int slot = 0; slot < 100; ++slot) {
        targets.push_back(globalsFirst + 6 + 4 * slot + 2);
        targets.push_back(globalsFirst + 6 + 4 * slot + 3);
    }
    std::vector<float> inL(frames, 0.5f), inR = inL, outL(frames), outR(frames);
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    float value = 0.0f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            value = value > 0.9f ? 0.0f : value + 0.001f;
            p.synchronizer.queueDspChange(targets[static_cast<size_t>(i) % targets.size()], toRawData(value));
        }
        p.process(inputs, outputs, frames);
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    setNsPerSample(state, time, frames);
}
BENCHMARK(BM_Process1000ParameterChanges);

} // namespace
