// The flanger per stereo frame at 48 kHz in 512-frame host blocks, Depth 10 ms, Feedback 0.98
// and Spread 1, with Scroll off and on: the processor alone and the whole instance through the
// front end; and the processor with Scroll off beside swh's flanger (one per channel, delay
// base at our Delay, 10 ms of slowdown, LFO at our Rate, feedback 0.98) in one run, rounds in
// random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/UI.h"
#include "products/flanger/FlangerDsp.h"
#include "products/flanger/FlangerModels.h"
#include "products/flanger/FlangerPanel.h"
#include "products/flanger/FlangerProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::flanger;

namespace {

constexpr int kFlangerBlock = 512;
constexpr float kFlangerDepth = 0.01f;
constexpr float kFlangerFeedback = 0.98f;

std::vector<std::pair<int32_t, ParameterRawData>> flangerBenchSettings(bool scroll)
{
    return {{FlangerIndex::depth, toRawData(kFlangerDepth)},
            {FlangerIndex::feedback, toRawData(kFlangerFeedback)},
            {FlangerIndex::spread, toRawData(1.0f)},
            {FlangerIndex::motion, toRawData(scroll ? 0.5f : 0.0f)},
            {FlangerIndex::scroll, toRawData(int32_t{scroll ? 1 : 0})}};
}

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it.
struct FlangerProcessor
{
    explicit FlangerProcessor(bool scroll)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kFlangerBlock, 1)),
          right(bench::noiseSignal(kFlangerBlock, 2)), inLeft(left), inRight(right)
    {
        for (auto [index, raw] : flangerBenchSettings(scroll))
            model.setParameterValue(index, raw);
        dsp.prepare(48000.0f);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kFlangerBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kFlangerBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    FlangerDspModel model{HostContext{1, 1, 0}};
    FlangerDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): 1 with Scroll on.
void BM_FlangerProcessorStereo(benchmark::State& state)
{
    FlangerProcessor p(state.range(0) != 0);
    bench::timeStereoFrames(state, kFlangerBlock, [&] { p.run(); });
}
BENCHMARK(BM_FlangerProcessorStereo)->Arg(0)->Arg(1);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_FlangerInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kFlangerBlock, 1), bench::noiseSignal(kFlangerBlock, 2));
    for (auto [index, raw] : flangerBenchSettings(state.range(0) != 0))
        hosted.sync.queueDspChange(index, raw);
    bench::timeStereoFrames(state, kFlangerBlock, [&] { hosted.run(); });
}
BENCHMARK(BM_FlangerInstanceStereo)->Arg(0)->Arg(1);

// The strip with a 7 ms delay and a quarter cycle of phase; every paint draws the comb afresh.
void BM_FlangerVisualizerPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<FlangerEditorModel>(instance.editorModel);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(147, 54);
    auto strip = std::make_shared<FlangerVisualizer>(model);
    strip->setFixedSize(147, 54);
    ui->root()->addChild(strip);
    ui->setUIScale(scale);
    ui->validate();
    model->currentDelay.setRawValue(0.007f, 1);
    model->currentPhase.setRawValue(0.25f, 1);
    auto surface = Surface::make(int32_t(147 * scale), int32_t(54 * scale));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    for (auto _ : state) {
        canvas.clear(0);
        strip->paint(canvas);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlangerVisualizerPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono flanger, one instance per channel, at 48 kHz.
struct SwhFlanger
{
    enum { delayBase, maxSlowdown, lfoFrequency, feedback, input, output, portCount };

    SwhFlanger()
        : peer("flanger_1191.so", "flanger", portCount, 2, 48000),
          in{bench::noiseSignal(kFlangerBlock, 1), bench::noiseSignal(kFlangerBlock, 2)},
          out(2, std::vector<float>(kFlangerBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, delayBase, &delayMs);
            peer.connect(c, maxSlowdown, &slowdownMs);
            peer.connect(c, lfoFrequency, &rateHz);
            peer.connect(c, feedback, &feedbackAmount);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kFlangerBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    // Our Delay (1 ms) and Rate (1 Hz) defaults, our Depth of 10 ms, our feedback.
    float delayMs = 1.0f, slowdownMs = 10.0f, rateHz = 1.0f, feedbackAmount = kFlangerFeedback;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (Scroll off) and the peer in random order, each over 32
// host blocks. Reports both ns per stereo frame (medians) and the peer's time over ours per
// round (median, 10th and 90th percentiles).
void BM_FlangerVsSwhFlanger512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhFlanger peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh flanger: " + peer.peer.error).c_str());
        return;
    }
    FlangerProcessor ours(false);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kFlangerBlock);
}
BENCHMARK(BM_FlangerVsSwhFlanger512)->Iterations(200);

#endif

} // namespace
