// The ring modulator per stereo frame at 48 kHz in 512-frame host blocks: the processor alone
// and the whole instance through the front end, for each modulator (the sine, low-pass
// noise, band-pass noise with Frequency moved every block, the input itself, a key input);
// and the processor with the sine beside swh's ringmod_1i1o1l (one per channel, depth 2 for
// ring modulation, 440 Hz, sine level 1, the other waves 0) in one run, rounds in random
// order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/PerItemTime.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/TipletWaveDisplay.h"
#include "engine/ui/toolkit/UI.h"
#include "products/ringmod/RingModDsp.h"
#include "products/ringmod/RingModModels.h"
#include "products/ringmod/RingModPanel.h"
#include "products/ringmod/RingModProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::ringmod;

namespace {

constexpr int kRingBlock = 512;

// Benchmark arguments: the modulators in the chooser's order.
constexpr int32_t kRingSources[] = {RingModSource::sine, RingModSource::lowPassNoise, RingModSource::bandPassNoise,
                                    RingModSource::self, RingModSource::keyInput};

// A signal that never falls silent, so the processor never sleeps.
std::vector<float> ringBenchSignal(int frames, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it.
struct RingModProcessor
{
    explicit RingModProcessor(int32_t source)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(ringBenchSignal(kRingBlock, 1)),
          right(ringBenchSignal(kRingBlock, 2)), keyLeft(ringBenchSignal(kRingBlock, 3)),
          keyRight(ringBenchSignal(kRingBlock, 4)), inLeft(left), inRight(right), source(source)
    {
        model.sidechain.setPending(source);
        model.updateSidechainSelection();
        dsp.prepare(48000.0f);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        // The band-pass noise's filter is designed again and glides whenever Frequency moves.
        if (source == RingModSource::bandPassNoise) {
            frequency = frequency == 440.0f ? 470.0f : 440.0f;
            model.setParameterValue(RingModIndex::frequency, toRawData(frequency));
        }
        StereoBuffer key;
        for (int offset = 0; offset < kRingBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kRingBlock - offset);
            key = StereoBuffer(keyLeft.data() + offset, keyRight.data() + offset);
            ctx.sidechain = &key;
            ctx.sidechainCount = 1;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    RingModDspModel model{HostContext{1, 1, 0}};
    RingModDsp dsp;
    std::vector<float> left, right, keyLeft, keyRight, inLeft, inRight;
    int32_t source;
    float frequency = 440.0f;
};

// range(0): the modulator, as a place in kRingSources.
void BM_RingModProcessorStereo(benchmark::State& state)
{
    RingModProcessor p(kRingSources[state.range(0)]);
    bench::timeStereoFrames(state, kRingBlock, [&] { p.run(); });
}
BENCHMARK(BM_RingModProcessorStereo)->DenseRange(0, 4);

// The whole road a host block takes: front end, synchroniser, block driver and processor. The
// front end feeds the key choice silence (a host block here has no key pair).
void BM_RingModInstanceStereo(benchmark::State& state)
{
    const int32_t source = kRingSources[state.range(0)];
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 ringBenchSignal(kRingBlock, 1), ringBenchSignal(kRingBlock, 2));
    if (auto* model = dynamic_cast<RingModEditorModel*>(hosted.instance.editorModel.get()))
        model->sidechainSelector->select(source);
    float frequency = 440.0f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (source == RingModSource::bandPassNoise) {
            frequency = frequency == 440.0f ? 470.0f : 440.0f;
            hosted.sync.queueDspChange(RingModIndex::frequency, toRawData(frequency));
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kRingBlock);
    time.report(state, "ns_per_stereo_frame", kRingBlock);
}
BENCHMARK(BM_RingModInstanceStereo)->DenseRange(0, 4);

// One repaint of the panel's gain display: the picture made afresh (the generator cleared and
// run over 256 frames, here the noise's two passes, the costliest) and drawn, filled and stroked.
void BM_RingModDisplayPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<RingModEditorModel>(instance.editorModel);
    model->sidechainSelector->select(RingModSource::bandPassNoise);
    auto ui = std::make_shared<UI>();
    auto panel = std::make_shared<RingModPanel>(instance.controller);
    ui->root()->addChild(panel);
    panel->populate();
    ui->setUIScale(scale);
    ui->validate();
    TipletWaveDisplay& display = *panel->waveDisplay();
    const auto w = display.size().width, h = display.size().height;
    auto surface = Surface::make(int32_t(w * scale), int32_t(h * scale));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    for (auto _ : state) {
        canvas.clear(0);
        display.paint(canvas);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingModDisplayPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono ring modulator with its own oscillator, one instance per channel, at 48 kHz.
struct SwhRingMod
{
    enum { depth, frequencyHz, sineLevel, triangleLevel, sawtoothLevel, squareLevel, input, output, portCount };

    SwhRingMod()
        : peer("ringmod_1188.so", "ringmod_1i1o1l", portCount, 2, 48000),
          in{ringBenchSignal(kRingBlock, 1), ringBenchSignal(kRingBlock, 2)}, out(2, std::vector<float>(kRingBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, depth, &ring);
            peer.connect(c, frequencyHz, &hz);
            peer.connect(c, sineLevel, &one);
            peer.connect(c, triangleLevel, &none);
            peer.connect(c, sawtoothLevel, &none);
            peer.connect(c, squareLevel, &none);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kRingBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float ring = 2.0f, hz = 440.0f, one = 1.0f, none = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (the sine) and the peer in random order, each over 32 host
// blocks. Reports both ns per stereo frame (medians) and the peer's time over ours per round
// (median, 10th and 90th percentiles).
void BM_RingModVsSwhRingmod512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhRingMod peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh ringmod_1i1o1l: " + peer.peer.error).c_str());
        return;
    }
    RingModProcessor ours(RingModSource::sine);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kRingBlock);
}
BENCHMARK(BM_RingModVsSwhRingmod512)->Iterations(200);

#endif

} // namespace
