// The ensemble per stereo frame at 48 kHz in 512-frame host blocks, Detune 1 and Spread 1:
// the processor alone and the whole instance through the front end with Voices 2, 8 and 16;
// the motion tables' build; and the processor (Voices 8) beside swh's multivoiceChorus (one
// per channel, 8 voices, delay base 10 ms, separation 0.5 ms, detune 1 %, LFO 9 Hz, no
// attenuation) in one run, rounds in random order, the peer's time over ours per round; one
// paint of the voice scene and one frame tick of the open panel at scales 1 and 2.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/PerItemTime.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UI.h"
#include "products/unison/UnisonDsp.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonMotion.h"
#include "products/unison/UnisonPanel.h"
#include "products/unison/UnisonProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::unison;

namespace {

constexpr int kUnisonBlock = 512;

// A signal that never falls silent, so the processor never sleeps.
std::vector<float> unisonBenchSignal(int frames, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it.
struct UnisonProcessor
{
    explicit UnisonProcessor(int32_t voices)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(unisonBenchSignal(kUnisonBlock, 1)),
          right(unisonBenchSignal(kUnisonBlock, 2)), inLeft(left), inRight(right)
    {
        model.setParameterValue(UnisonIndex::voices, toRawData(voices));
        model.setParameterValue(UnisonIndex::detune, toRawData(1.0f));
        model.setParameterValue(UnisonIndex::spread, toRawData(1.0f));
        dsp.prepare(48000.0f);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kUnisonBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kUnisonBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    UnisonDspModel model{HostContext{1, 1, 0}};
    UnisonDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): Voices.
void BM_UnisonProcessorStereo(benchmark::State& state)
{
    UnisonProcessor p(static_cast<int32_t>(state.range(0)));
    bench::timeStereoFrames(state, kUnisonBlock, [&] { p.run(); });
}
BENCHMARK(BM_UnisonProcessorStereo)->Arg(2)->Arg(8)->Arg(16);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_UnisonInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 unisonBenchSignal(kUnisonBlock, 1), unisonBenchSignal(kUnisonBlock, 2));
    hosted.sync.queueDspChange(UnisonIndex::voices, toRawData(static_cast<int32_t>(state.range(0))));
    hosted.sync.queueDspChange(UnisonIndex::detune, toRawData(1.0f));
    hosted.sync.queueDspChange(UnisonIndex::spread, toRawData(1.0f));
    bench::timeStereoFrames(state, kUnisonBlock, [&] { hosted.run(); });
}
BENCHMARK(BM_UnisonInstanceStereo)->Arg(2)->Arg(8)->Arg(16);

// The tables' build as the first factory pays it.
void BM_UnisonMotionTablesBuild(benchmark::State& state)
{
    auto bank = std::make_unique<MotionTableBank>();
    for (auto _ : state) {
        buildMotionTables(*bank);
        benchmark::DoNotOptimize(bank.get());
    }
}
BENCHMARK(BM_UnisonMotionTablesBuild)->Unit(benchmark::kMillisecond);

// One paint of the strip (157 × 45) with sixteen voices spread in depth: floor, grid, shadows
// and dots, the phases moving on the real clock.
void BM_UnisonVisualizerPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<UnisonEditorModel>(instance.editorModel);
    model->voices.setRawValue(16, 1);
    model->spread.setRawValue(1.0f, 1);
    model->detune.setRawValue(1.0f, 1);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(157, 45);
    auto scene = std::make_shared<Visualizer>(model);
    scene->setFixedSize(157, 45);
    ui->root()->addChild(scene);
    ui->setUIScale(scale);
    ui->validate();
    auto surface = Surface::make(int32_t(157 * scale), int32_t(45 * scale));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    for (auto _ : state) {
        canvas.clear(0);
        scene->paint(canvas);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnisonVisualizerPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One frame tick of the open panel as a window runs it every 20 ms: the synchroniser's pull of
// the processor's outputs, the UI's tick and validation, the render of the region that changed
// into the window's image and the scene's repaint (sixteen voices, Spread 1), off-screen. The
// clocks move 20 ms a tick. Reports microseconds per tick and the share of one core at 50 ticks a
// second (the target is under 2 %).
void BM_UnisonPanelTick(benchmark::State& state)
{
    const float scale = float(state.range(0));
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    ensureProductEditor<UnisonPanel>(instance, 1);
    auto editor = std::dynamic_pointer_cast<ProductEditor<UnisonPanel>>(instance.editor);
    if (!editor) {
        state.SkipWithError("the ensemble's editor is not its panel");
        return;
    }
    auto model = std::dynamic_pointer_cast<UnisonEditorModel>(instance.editorModel);
    model->voices.setRawValue(16, 1);
    model->spread.setRawValue(1.0f, 1);
    model->detune.setRawValue(1.0f, 1);
    static int64_t sceneMicros = 0;
    static uint32_t uiMillis = 0;
    editor->getPanel()->populate();
    std::shared_ptr<UI> ui = editor->ui;
    ui->setClock([] { return uiMillis; });
    editor->getPanel()->visualizer()->setClock([] { return sceneMicros; });
    ui->setUIScale(scale);
    Region dirty;
    ui->onDirtyRegion.connect([&](const Region& r) { dirty.op(r, Region::Op::Union); });
    ui->validate();
    const ISize size = ui->pixelSizeRounded();
    auto surface = Surface::make(size.width, size.height);
    ui->render(surface->canvas(), Region(IRect::makeWH(size.width, size.height)));
    dirty.setEmpty();
    const std::shared_ptr<Visualizer>& visualizer = editor->getPanel()->visualizer();
    const Rect scene = visualizer->boundsInWindow();
    int64_t dirtyPixels = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        uiMillis += 20;
        sceneMicros += 20000;
        sync.pullDspOutputs();
        ui->validate();
        dirtyPixels = 0;
        for (int i = 0; i < dirty.rectCount(); ++i)
            dirtyPixels += int64_t(dirty.rect(i).width()) * dirty.rect(i).height();
        ui->render(surface->canvas(), dirty);
        dirty.setEmpty();
        // The scene's frame: off-screen the panel's body stays folded, so the strip the window
        // would repaint is painted here, at its place and scale.
        Canvas& canvas = surface->canvas();
        const int saved = canvas.save();
        canvas.scale(scale, scale);
        canvas.translate(scene.left, scene.top);
        canvas.clipRect(Rect{0, 0, scene.right - scene.left, scene.bottom - scene.top});
        visualizer->paint(canvas);
        canvas.restoreToCount(saved);
        benchmark::DoNotOptimize(surface->pixels());
    }
    time.stop();
    state.counters["dirty_pixels"] = double(dirtyPixels);
    state.counters["voices_drawn"] = double(visualizer->voiceCount());
    time.report(state, "us_per_tick", 1.0, 1e-3);
    // 50 ticks a second: nanoseconds per tick × 50 / 1e9 × 100 %.
    time.report(state, "core_percent_at_50Hz", 1.0, 5e-6);
}
BENCHMARK(BM_UnisonPanelTick)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono multivoice chorus, one instance per channel, at 48 kHz.
struct SwhMultivoiceChorus
{
    enum { voices, delayBase, separation, detune, lfo, attenuation, input, output, portCount };

    SwhMultivoiceChorus()
        : peer("multivoice_chorus_1201.so", "multivoiceChorus", portCount, 2, 48000),
          in{unisonBenchSignal(kUnisonBlock, 1), unisonBenchSignal(kUnisonBlock, 2)},
          out(2, std::vector<float>(kUnisonBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, voices, &voiceCount);
            peer.connect(c, delayBase, &baseMs);
            peer.connect(c, separation, &separationMs);
            peer.connect(c, detune, &detunePercent);
            peer.connect(c, lfo, &lfoHz);
            peer.connect(c, attenuation, &attenuationDb);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kUnisonBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float voiceCount = 8.0f, baseMs = 10.0f, separationMs = 0.5f, detunePercent = 1.0f, lfoHz = 9.0f,
          attenuationDb = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (Voices 8) and the peer in random order, each over 32 host
// blocks. Reports both ns per stereo frame (medians) and the peer's time over ours per round
// (median, 10th and 90th percentiles).
void BM_UnisonVsSwhMultivoiceChorus512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhMultivoiceChorus peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh multivoiceChorus: " + peer.peer.error).c_str());
        return;
    }
    UnisonProcessor ours(8);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kUnisonBlock);
}
BENCHMARK(BM_UnisonVsSwhMultivoiceChorus512)->Iterations(200);

#endif

} // namespace
