/*
 * Times the shared filter building blocks on their own: an oversampler going up and down again,
 * one biquad run sample by sample, and the design routines that compute coefficients. Each
 * benchmark prepares its state outside the timed loop and hands results to DoNotOptimize so the
 * work is kept. Items are frames or samples where audio is processed and whole designs where
 * coefficients are computed.
 */
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/Oversampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace corvid;

namespace {

constexpr int kBlock = 64;

// Up and down again: items are base-rate stereo frames.
void BM_OversamplerRoundTrip(benchmark::State& state)
{
    const int factor = int(state.range(0));
    Oversampler o(48000.f * float(factor), 22000.0, 22000.0, 60.f);
    o.setSampleRate(48000.f);
    o.reset();
    // The high-rate buffer holds kBlock * factor frames, so 1024 at factor 16.
    std::vector<StereoFrame> in(kBlock), work(size_t(kBlock) * factor), out(kBlock);
    for (int i = 0; i < kBlock; ++i)
        in[i] = {float(std::sin(0.1 * i)), float(std::cos(0.1 * i))};
    for (auto _ : state) {
        o.upsample(work.data(), in.data(), kBlock);
        o.downsample(out.data(), work.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OversamplerRoundTrip)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

// One designed section in direct form I over a mono block: items are samples.
void BM_BiquadProcess(benchmark::State& state)
{
    const auto c = designBiquad(kPeak, 48000.0, 1000.0, 1.0, 6.0);
    std::vector<float> block(kBlock);
    for (int i = 0; i < kBlock; ++i)
        block[i] = float(std::sin(0.05 * i));
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto _ : state) {
        // The block is filtered in place, so one iteration's output is the next one's input.
        // Halving what is written back holds down the growth a boosting section would build up
        // over many passes.
        for (auto& s : block) {
            const double x = s;
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            // Older history is overwritten first; the other order would lose x1 and y1.
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            s = float(y * 0.5);
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BiquadProcess);

// Design cost matters where cutoffs glide: a redesign may happen every block.
void BM_DesignBiquad(benchmark::State& state)
{
    double f = 1000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(designBiquad(kLowShelf, 48000.0, f, 0.7, 6.0));
        // A new frequency each time keeps the design from being a constant. The sweep takes about
        // 2300 steps from 1000 to 10000, then restarts.
        f = f < 10000.0 ? f * 1.001 : 1000.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DesignBiquad);

void BM_DesignPeakCascade(benchmark::State& state)
{
    BiquadCoefficients sections[16];
    const int order = int(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(designFilterCascade(kPeak, order, sections, 48000.0, 1000.0, 0.7, 6.0));
        // The coefficients land in memory, which the return value alone does not cover.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DesignPeakCascade)->Arg(2)->Arg(8);

void BM_DesignInverseChebyshev(benchmark::State& state)
{
    BiquadCoefficients sections[5];
    for (auto _ : state) {
        // The round trip's figures at factor 4: 4 * 48000 = 192000, with 22000 and 60.
        benchmark::DoNotOptimize(designInverseChebyshevLowPass(5, sections, 192000.f, 22000.f, 60.f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DesignInverseChebyshev);

} // namespace
