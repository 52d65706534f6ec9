// The spectrum view's UI-side work: one analysis (window, FFT, merge) at 2048 and 8192
// points, painting at the filter panel's graph size and at 800 × 300 in each view mode at
// scales 1 and 2, and the bare real FFT beside FFTW's single-precision real transform of the
// same size (linked into this benchmark only), timed in interleaved rounds on this thread.
#include "BenchStats.h"

#include "engine/core/dsp/RealFft.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <benchmark/benchmark.h>

#ifdef CORVID_BENCH_FFTW
#include <fftw3.h>
#endif

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;

std::vector<float> noise(size_t n)
{
    std::vector<float> x(n);
    uint32_t state = 12345;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = float(state >> 8) / float(1u << 24) - 0.5f;
    }
    return x;
}

template <int N>
void BM_SpectrumAnalyze(benchmark::State& state)
{
    SpectrumView2<N> view;
    const std::vector<float> ring = noise(size_t(1) << N);
    int32_t start = 0;
    for (auto _ : state) {
        view.analyze(ring, start, 1, int32_t(ring.size()));
        start = (start + 256) & ((1 << N) - 1);
        benchmark::DoNotOptimize(view.spectrum().data());
    }
}
BENCHMARK(BM_SpectrumAnalyze<11>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumAnalyze<13>)->Unit(benchmark::kMicrosecond);

// Args: width, height, view mode, scale.
void BM_SpectrumPaint(benchmark::State& state)
{
    const float w = float(state.range(0)), h = float(state.range(1)), scale = float(state.range(3));
    SpectrumView2<11> view;
    view.setSampleRate(48000);
    view.setViewMode(int32_t(state.range(2)));
    view.setTopDb(-20);
    view.setFixedSize(w, h);
    view.applySize(w, h);
    view.validateProperties();
    view.analyze(noise(2048), 0, 1, 2048);
    auto surface = Surface::make(int(std::lround(w * scale)), int(std::lround(h * scale)));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    for (auto _ : state) {
        view.paint(canvas);
        benchmark::DoNotOptimize(surface->pixels());
    }
    state.counters["bands"] = view.bandTableCount();
}
BENCHMARK(BM_SpectrumPaint)
    ->ArgsProduct({{147}, {75}, {0, 1, 2, 3}, {1, 2}})
    ->ArgsProduct({{800}, {300}, {0, 1, 2, 3}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);

#ifdef CORVID_BENCH_FFTW
// Ours and FFTW's plan (FFTW_MEASURE) on the same input, in alternating rounds (the order
// turns every round); reports FFTW's time over ours, i.e. our throughput as a share of
// FFTW's, with its spread, and ours in ns per transform.
template <int N>
void BM_RealFftBesideFftw(benchmark::State& state)
{
    constexpr int size = 1 << N;
    constexpr int callsPerRound = 64;
    dsp::RealFft<N> ours;
    std::vector<float> x = noise(size), out(size);
    float* in = fftwf_alloc_real(size);
    fftwf_complex* spectrum = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, spectrum, FFTW_MEASURE);
    std::copy(x.begin(), x.end(), in);
    auto timeOurs = [&] {
        const double t0 = bench::threadNanoseconds();
        for (int i = 0; i < callsPerRound; ++i) {
            ours.forward(x.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
        return bench::threadNanoseconds() - t0;
    };
    auto timeFftw = [&] {
        const double t0 = bench::threadNanoseconds();
        for (int i = 0; i < callsPerRound; ++i) {
            fftwf_execute(plan);
            benchmark::DoNotOptimize(spectrum);
        }
        return bench::threadNanoseconds() - t0;
    };
    std::vector<double> ratios, oursNs;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double a = 0, b = 0;
        if (turn) {
            a = timeOurs();
            b = timeFftw();
        } else {
            b = timeFftw();
            a = timeOurs();
        }
        ratios.push_back(b / a);
        oursNs.push_back(a / callsPerRound);
    }
    bench::reportSpread(state, "throughput_vs_fftw", ratios);
    bench::reportSpread(state, "ours_ns", oursNs);
    fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(in);
}
BENCHMARK(BM_RealFftBesideFftw<11>)->Iterations(2000);
BENCHMARK(BM_RealFftBesideFftw<13>)->Iterations(500);
#endif

} // namespace
