// The formant filter per stereo frame at 48 kHz: the processor alone and the whole instance
// through the front end, with X and Y steady or moved every host block; and the processor
// beside swh's singlePara (two in series per channel, the same two peaks) in one run, rounds
// in random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/PerItemTime.h"
#include "products/vocalfilter/VocalFilterDsp.h"
#include "products/vocalfilter/VocalFilterModels.h"
#include "products/vocalfilter/VocalFilterProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::vocalfilter;

namespace {

// A signal that never falls silent, so the processor never sleeps.
std::vector<float> formantBenchSignal(int frames, float sign)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(sign > 0 ? 1u : 2u);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (auto& x : v)
        x = sign * uniform(random);
    return v;
}

// Formant pairs visited one per host block when automated.
constexpr float kAutomatedX[4] = {300.0f, 550.0f, 700.0f, 850.0f};
constexpr float kAutomatedY[4] = {2300.0f, 1500.0f, 1000.0f, 700.0f};

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct FormantProcessor
{
    explicit FormantProcessor(int block)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(formantBenchSignal(block, 1.0f)),
          right(formantBenchSignal(block, -1.0f)), inLeft(left), inRight(right)
    {
        dsp.prepare(48000.0f);
    }

    void run(bool automated)
    {
        if (automated) {
            model.setParameterValue(VocalFilterIndex::x, toRawData(kAutomatedX[turn & 3]));
            model.setParameterValue(VocalFilterIndex::y, toRawData(kAutomatedY[turn & 3]));
            ++turn;
        }
        // Fresh input every block, so the output stays a steady signal.
        left = inLeft;
        right = inRight;
        const int block = static_cast<int>(left.size());
        for (int offset = 0; offset < block; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, block - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
    }

    VocalFilterDspModel model{HostContext{1, 1, 0}};
    VocalFilterDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
    unsigned turn = 0;
};

// range(0): frames per host block; range(1): 1 when X and Y move every block.
void BM_VocalFilterProcessorStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const bool automated = state.range(1) != 0;
    FormantProcessor p(block);
    bench::timeStereoFrames(state, block, [&] { p.run(automated); });
}
BENCHMARK(BM_VocalFilterProcessorStereo)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1});

// The whole road a host block takes: front end, synchroniser (the editor's moves of X and Y
// when automated), block driver and processor.
void BM_VocalFilterInstanceStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const bool automated = state.range(1) != 0;
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 formantBenchSignal(block, 1.0f), formantBenchSignal(block, -1.0f));
    auto& model = dynamic_cast<VocalFilterEditorModel&>(*hosted.instance.editorModel);
    unsigned turn = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (automated) {
            model.x.setRawValue(kAutomatedX[turn & 3], ParameterSource::host);
            model.y.setRawValue(kAutomatedY[turn & 3], ParameterSource::host);
            ++turn;
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * block);
    time.report(state, "ns_per_stereo_frame", block);
}
BENCHMARK(BM_VocalFilterInstanceStereo)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1});

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's singlePara, four instances: two in series per channel, +12 dB at 550 Hz and at
// 1500 Hz, half an octave wide; automated, both frequencies move every block as ours do.
struct SwhPair
{
    enum { gain, frequency, bandwidth, input, output, portCount };

    explicit SwhPair(int block)
        : peer("single_para_1203.so", "singlePara", portCount, 4, 48000), inLeft(formantBenchSignal(block, 1.0f)),
          inRight(formantBenchSignal(block, -1.0f)), mid(2, std::vector<float>(static_cast<size_t>(block))),
          out(2, std::vector<float>(static_cast<size_t>(block)))
    {
        if (!peer.ready())
            return;
        for (int i = 0; i < 4; ++i) {
            const int channel = i / 2;
            const bool first = i % 2 == 0;
            peer.connect(i, gain, &gainDb);
            peer.connect(i, frequency, first ? &lowHz : &highHz);
            peer.connect(i, bandwidth, &octaves);
            peer.connect(i, input, first ? (channel == 0 ? inLeft.data() : inRight.data()) : mid[size_t(channel)].data());
            peer.connect(i, output, first ? mid[size_t(channel)].data() : out[size_t(channel)].data());
        }
        peer.activate();
    }

    void run(bool automated)
    {
        if (automated) {
            lowHz = kAutomatedX[turn & 3];
            highHz = kAutomatedY[turn & 3];
            ++turn;
        }
        const auto frames = static_cast<unsigned long>(inLeft.size());
        for (int i = 0; i < 4; ++i)
            peer.run(i, frames);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float gainDb = 12.0f, lowHz = 550.0f, highHz = 1500.0f, octaves = 0.5f;
    std::vector<float> inLeft, inRight;
    std::vector<std::vector<float>> mid, out;
    unsigned turn = 0;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks of
// 512 frames. Reports both ns per stereo frame (medians) and the peer's time over ours per
// round (median, 10th and 90th percentiles): how many times the peer's throughput ours has.
void BM_VocalFilterVsSwhSinglePara512(benchmark::State& state)
{
    constexpr int block = 512;
    constexpr int blocksPerTurn = 32;
    const bool automated = state.range(0) != 0;
    SwhPair peer(block);
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh singlePara: " + peer.peer.error).c_str());
        return;
    }
    FormantProcessor ours(block);
    bench::runPeerRounds(state, [&] { ours.run(automated); }, [&] { peer.run(automated); }, blocksPerTurn, block);
}
BENCHMARK(BM_VocalFilterVsSwhSinglePara512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
