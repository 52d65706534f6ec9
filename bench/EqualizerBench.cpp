// The parametric equaliser's processor per stereo frame in 64- and 512-frame host blocks:
// (a) a fresh model (Auto: oversampled pass-through at 48 kHz); (b) eight typical sections (two
// cuts at 12 dB/oct, two shelves, four peaks); (c) 32 peaks at 96 dB/oct, oversampled; (d) (b)
// with a section toggled every 100 ms (bank switches and fades); (e) 32 peaks whose cutoffs
// move every sub-block (redesigns), beside the same 32 held still; (b) and (c) also at 96 and
// 192 kHz. And (b) without oversampling beside LSP's Parametric Equalizer x16 Stereo
// (lsp-plugins-vst, VST2) with the same eight filters, IIR, its analysis off: the processor
// alone and the whole instance through the front end. And the front end beside the processor
// alone, (b) at 512 frames. Rounds in random order, the other's time over ours per round; pin
// the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "bench/LspEqualizerPeers.h"
#include "products/ConfigurationController.h"
#include "products/equalizer/EqualizerDsp.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/EqualizerProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::equalizer;

namespace {

namespace EI = EqualizerIndex;
using EC = EqualizerConstants;
using ES = FilterSectionConstants;

enum EqualizerBenchCase : int64_t {
    freshModel = 0,
    typical = 1,
    peaks96 = 2,
    typicalToggled = 3,
    peaksHeld = 4,
    peaksAutomated = 5,
};

using bench::typicalSections;
using bench::TypicalSection;

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct EqualizerProcessor
{
    EqualizerProcessor(float rate, int block, EqualizerBenchCase c, int32_t oversample)
        : dsp(&model, HostContext{1, 1, 0}, 0), rate(rate), block(block), benchCase(c),
          left(bench::noiseSignal(block, 3)), right(bench::noiseSignal(block, 4)), inLeft(left), inRight(right)
    {
        const auto set = [&](int32_t index, auto value) { model.setParameterValue(index, toRawData(value)); };
        set(EI::oversample, oversample);
        if (c == typical || c == typicalToggled)
            for (int32_t k = 0; k < 8; ++k) {
                const TypicalSection& s = typicalSections[k];
                set(EI::section(k, EI::active), int32_t{1});
                set(EI::section(k, EI::type), s.type);
                set(EI::section(k, EI::rollOff), int32_t{ES::slope12});
                set(EI::section(k, EI::cutoff), s.cutoff);
                set(EI::section(k, EI::sectionGain), s.gain);
                set(EI::section(k, EI::q), s.q);
            }
        if (c == peaks96 || c == peaksHeld || c == peaksAutomated)
            for (int32_t k = 0; k < EC::sectionCount; ++k) {
                set(EI::section(k, EI::active), int32_t{1});
                set(EI::section(k, EI::type), int32_t{ES::peak});
                set(EI::section(k, EI::rollOff), int32_t{c == peaks96 ? ES::slope96 : ES::slope12});
                set(EI::section(k, EI::cutoff), 30.0f * std::exp2(float(k) * 0.3f));
                set(EI::section(k, EI::sectionGain), k & 1 ? 2.0f : -2.0f);
            }
        dsp.prepare(rate);
    }

    void run()
    {
        // Fresh input every block, so the output stays a steady signal.
        std::copy(inLeft.begin(), inLeft.end(), left.begin());
        std::copy(inRight.begin(), inRight.end(), right.begin());
        const int toggleFrames = static_cast<int>(0.1f * rate);
        for (int offset = 0; offset < block; offset += EqualizerDsp::maxFrames) {
            const int n = std::min(EqualizerDsp::maxFrames, block - offset);
            if (benchCase == typicalToggled && (frames % toggleFrames) + n > toggleFrames) {
                on = !on;
                model.setParameterValue(EI::section(5, EI::active), toRawData(int32_t{on ? 1 : 0}));
            }
            if (benchCase == peaksAutomated) {
                const float shift = (subBlocks++ & 1) ? 1.01f : 1.0f;
                for (int32_t k = 0; k < EC::sectionCount; ++k)
                    model.setParameterValue(EI::section(k, EI::cutoff),
                                            toRawData(30.0f * std::exp2(float(k) * 0.3f) * shift));
            }
            frames += n;
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = n;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    EqualizerDspModel model{HostContext{1, 1, 0}};
    EqualizerDsp dsp;
    float rate;
    int block;
    EqualizerBenchCase benchCase;
    bool on = true;
    int64_t frames = 0;
    int64_t subBlocks = 0;
    std::vector<float> left, right, inLeft, inRight;
};

// The whole instance behind the front end, (b)'s settings handed over as the synchroniser
// hands edits, at 48 kHz.
struct EqualizerHosted : bench::HostedInstance
{
    EqualizerHosted(int block, int32_t oversample)
        : bench::HostedInstance(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                bench::noiseSignal(block, 3), bench::noiseSignal(block, 4))
    {
        const auto set = [&](int32_t index, auto value) { sync.queueDspChange(index, toRawData(value)); };
        set(EI::oversample, oversample);
        for (int32_t k = 0; k < 8; ++k) {
            const TypicalSection& s = typicalSections[k];
            set(EI::section(k, EI::active), int32_t{1});
            set(EI::section(k, EI::type), s.type);
            set(EI::section(k, EI::rollOff), int32_t{ES::slope12});
            set(EI::section(k, EI::cutoff), s.cutoff);
            set(EI::section(k, EI::sectionGain), s.gain);
            set(EI::section(k, EI::q), s.q);
        }
    }
};

// range(0): host block; range(1): EqualizerBenchCase; range(2): rate; range(3): Oversample.
void BM_EqualizerProcessorStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    EqualizerProcessor p(static_cast<float>(state.range(2)), block, static_cast<EqualizerBenchCase>(state.range(1)),
                         static_cast<int32_t>(state.range(3)));
    bench::timeStereoFrames(state, block, [&] { p.run(); });
}

void equalizerBenchCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "case", "rate", "oversample"});
    for (const int64_t block : {64, 512}) {
        b->Args({block, freshModel, 48000, EC::automatic});
        b->Args({block, freshModel, 48000, EC::off});
        b->Args({block, typical, 48000, EC::off});
        b->Args({block, typical, 48000, EC::x2});
        b->Args({block, peaks96, 48000, EC::x2});
        b->Args({block, typicalToggled, 48000, EC::off});
        b->Args({block, peaksHeld, 48000, EC::off});
        b->Args({block, peaksAutomated, 48000, EC::off});
        for (const int64_t rate : {96000, 192000}) {
            b->Args({block, typical, rate, EC::automatic});
            b->Args({block, peaks96, rate, EC::x2});
        }
    }
}
BENCHMARK(BM_EqualizerProcessorStereo)->Apply(equalizerBenchCases);

using bench::LspParaEqualizerX16;

// Each iteration is one round: ours ((b), Oversample Off) and the peer in random order, each
// over 32 blocks of 512.
void BM_EqualizerVsLspParaEqualizerX16(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    LspParaEqualizerX16 peer;
    if (!peer.ready) {
        state.SkipWithError(("LSP Parametric Equalizer x16 Stereo: " + peer.error).c_str());
        return;
    }
    if (state.range(0) == 0) {
        EqualizerProcessor ours(48000.0f, 512, typical, EC::off);
        bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, 512);
    } else {
        EqualizerHosted ours(512, EC::off);
        bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, 512);
    }
}
BENCHMARK(BM_EqualizerVsLspParaEqualizerX16)->ArgNames({"frontend"})->Arg(0)->Arg(1)->Iterations(200);

// The processor alone as the "peer" of the whole instance: its time over the instance's per
// round, so 0.95 or more keeps the front end within 5 % of it. (b), Oversample Off, 512 frames.
void BM_EqualizerFrontEndVsProcessor512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    EqualizerHosted hosted(512, EC::off);
    EqualizerProcessor alone(48000.0f, 512, typical, EC::off);
    bench::runPeerRounds(state, [&] { hosted.run(); }, [&] { alone.run(); }, blocksPerTurn, 512);
}
BENCHMARK(BM_EqualizerFrontEndVsProcessor512)->Iterations(200);

// The blob of the active configuration, as every construction and every switch takes it.
void BM_EqualizerCaptureConfiguration(benchmark::State& state)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 0, 0});
    auto* controller = dynamic_cast<ConfigurationController*>(instance.controller.get());
    if (!controller) {
        state.SkipWithError("no configuration controller");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(controller->captureConfiguration());
}
BENCHMARK(BM_EqualizerCaptureConfiguration)->Unit(benchmark::kMicrosecond);

} // namespace
