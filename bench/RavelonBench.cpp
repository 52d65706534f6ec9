// The dispersion chain per stereo frame at 48 kHz in 512-frame host blocks: the processor
// alone and the whole instance through the front end at Amount 32, 8 and 0 and with the
// count changing every block; and the processor at Amount 8 beside swh's fourByFourPole (one
// per channel, all four frequencies at 500 Hz, no feedback: sixteen first-order all-pass
// sections, the poles of our eight second-order ones) in one run, rounds in random order,
// the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/ravelon/RavelonDsp.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::ravelon;

namespace {

constexpr int kRavelonBlock = 512;
// range(0) below 0: the count moves between 8 and 16 every block.
constexpr int kChangingCount = -1;

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it,
// with the analysis flag on as the front end sets it (no display takes the blocks).
struct RavelonProcessor
{
    explicit RavelonProcessor(int32_t amount)
        : model(makeModel()), dsp(model.get(), HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kRavelonBlock, 1)),
          right(bench::noiseSignal(kRavelonBlock, 2)), inLeft(left), inRight(right), changing(amount < 0)
    {
        setAmount(changing ? 8 : amount);
        model->setParameterValue(RavelonIndex::frequency, toRawData(500.0f));
        dsp.prepare(48000.0f);
    }

    static std::unique_ptr<RavelonDspModel> makeModel()
    {
        auto m = std::make_unique<RavelonDspModel>(HostContext{1, 1, 0});
        m->inputBlock = std::make_shared<AnalysisBlock>();
        m->outputBlock = std::make_shared<AnalysisBlock>();
        return m;
    }
    void setAmount(int32_t amount) { model->setParameterValue(RavelonIndex::amount, toRawData(amount)); }

    void run()
    {
        if (changing) {
            flip = !flip;
            setAmount(flip ? 16 : 8);
        }
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kRavelonBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kRavelonBlock - offset);
            ctx.publishOutputs = true;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    std::unique_ptr<RavelonDspModel> model;
    RavelonDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
    bool changing = false;
    bool flip = false;
};

// range(0): Amount, or kChangingCount.
void BM_RavelonProcessorStereo(benchmark::State& state)
{
    RavelonProcessor p(static_cast<int32_t>(state.range(0)));
    bench::timeStereoFrames(state, kRavelonBlock, [&] { p.run(); });
}
BENCHMARK(BM_RavelonProcessorStereo)->Arg(32)->Arg(8)->Arg(0)->Arg(kChangingCount);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_RavelonInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kRavelonBlock, 1), bench::noiseSignal(kRavelonBlock, 2));
    const bool changing = state.range(0) < 0;
    hosted.sync.queueDspChange(RavelonIndex::amount, toRawData(changing ? int32_t{8} : static_cast<int32_t>(state.range(0))));
    hosted.sync.queueDspChange(RavelonIndex::frequency, toRawData(500.0f));
    bool flip = false;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (changing) {
            flip = !flip;
            hosted.sync.queueDspChange(RavelonIndex::amount, toRawData(int32_t{flip ? 16 : 8}));
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kRavelonBlock);
    time.report(state, "ns_per_stereo_frame", kRavelonBlock);
}
BENCHMARK(BM_RavelonInstanceStereo)->Arg(32)->Arg(8)->Arg(0)->Arg(kChangingCount);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono four-stage pole phaser, one instance per channel, at 48 kHz.
struct SwhFourByFourPole
{
    enum { f1, fb1, f2, fb2, f3, fb3, f4, fb4, input, output, portCount };

    SwhFourByFourPole()
        : peer("phasers_1217.so", "fourByFourPole", portCount, 2, 48000),
          in{bench::noiseSignal(kRavelonBlock, 1), bench::noiseSignal(kRavelonBlock, 2)},
          out(2, std::vector<float>(kRavelonBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            for (unsigned long f : {f1, f2, f3, f4})
                peer.connect(c, f, &frequency);
            for (unsigned long fb : {fb1, fb2, fb3, fb4})
                peer.connect(c, fb, &none);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kRavelonBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float frequency = 500.0f, none = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (Amount 8) and the peer in random order, each over 32
// host blocks. Reports both ns per stereo frame (medians) and the peer's time over ours per
// round (median, 10th and 90th percentiles).
void BM_RavelonVsSwhFourByFourPole512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhFourByFourPole peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh fourByFourPole: " + peer.peer.error).c_str());
        return;
    }
    RavelonProcessor ours(8);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kRavelonBlock);
}
BENCHMARK(BM_RavelonVsSwhFourByFourPole512)->Iterations(200);

#endif

} // namespace
