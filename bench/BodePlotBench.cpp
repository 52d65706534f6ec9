// The Bode plot's curve computation when its filters change: an equaliser's 1024 points
// over 1, 8 and 24 sections (its whole chain), and a filter panel's half-unit steps across
// 600 units over one 4-section cascade with a mark frequency.
#include "engine/core/dsp/FilterDesign.h"
#include "engine/ui/plot/BodePlot.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace corvid;

void BM_BodePlotCurvePoints(benchmark::State& state)
{
    const int sections = int(state.range(0));
    std::vector<BiquadCoefficients> filters;
    for (int i = 0; i < sections; ++i)
        filters.push_back(designBiquad(kPeak, 48000, 40.0 * double(i + 1), 1.5, i % 2 ? 4 : -4));
    BodePlot plot;
    plot.setFixedSize(600, 200);
    plot.setPointCount(1024);
    for (auto _ : state) {
        plot.setFilters(filters, 0, 48000);
        plot.computeCurve();
        benchmark::DoNotOptimize(plot.targetPoints().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(plot.targetPoints().size()));
}
BENCHMARK(BM_BodePlotCurvePoints)->Arg(1)->Arg(8)->Arg(24);

void BM_BodePlotCurveFilterPanel(benchmark::State& state)
{
    std::vector<BiquadCoefficients> filters(4);
    filters.resize(size_t(designFilterCascade(kLowPass, 8, filters.data(), 44100, 1234, 4, 0)));
    BodePlot plot;
    plot.setFixedSize(600, 200);
    for (auto _ : state) {
        plot.setFilters(filters, 1234, 44100);
        plot.computeCurve();
        benchmark::DoNotOptimize(plot.targetPoints().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(plot.targetPoints().size()));
}
BENCHMARK(BM_BodePlotCurveFilterPanel);

} // namespace
