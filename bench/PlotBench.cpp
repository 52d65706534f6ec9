// Plot drawing: the raw min/max scan over a cached window, and full repaints of a
// 1000 × 300 graph of a ten-minute 44.1 kHz curve, zoomed out (bands) and zoomed to 1000
// samples (a polyline), at backing scales 1 and 2.
#include "engine/gfx/Surface.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/Curve.h"
#include "engine/ui/plot/Graph.h"
#include "engine/ui/toolkit/UI.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;

class BenchCurve : public RawDataCurve
{
public:
    // The same count gives the same samples in every run, as the noise starts from a fixed seed.
    explicit BenchCurve(std::size_t count) : samples(count)
    {
        // A decaying tone with some noise: no flat stretches for the scan to skip through.
        uint32_t noise = 12345;
        for (std::size_t i = 0; i < count; ++i) {
            // The multiplication wraps modulo 2^32, which is well defined for unsigned integers.
            // The top 24 bits, which a float holds exactly, then become n in [-0.5, 0.5).
            noise = noise * 1664525u + 1013904223u;
            const float n = float(noise >> 8) / float(1u << 24) - 0.5f;
            // The decay restarts every 441000 samples, ten seconds at 44.1 kHz, having fallen to
            // exp(-4.41), about 0.012. With the noise at most 0.05, values stay within ±0.75,
            // inside the graph's -1 to 1 axis.
            samples[i] = 0.7f * std::sin(float(i) * 0.0627f) * std::exp(-float(i % 441000) * 1e-5f) + 0.1f * n;
        }
        setColor(0xFF6A9DEAu);
    }
    int32_t getCount() const override { return int32_t(samples.size()); }
    const float* data() const override { return samples.data(); }
    std::vector<float> samples;
};

void BM_PlotMinMaxWindow(benchmark::State& state)
{
    BenchCurve curve(4096);
    for (auto _ : state) {
        float mn = 0, mx = 0;
        curve.getMinMax(mn, mx, 0, 4096);
        benchmark::DoNotOptimize(mn);
        benchmark::DoNotOptimize(mx);
    }
    // Counts samples, not scans, so the reported rate is samples per second.
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_PlotMinMaxWindow);

struct GraphView
{
    std::shared_ptr<UI> ui = std::make_shared<UI>();
    std::shared_ptr<Graph> graph = std::make_shared<Graph>();
    std::shared_ptr<BenchCurve> curve;
    std::shared_ptr<Surface> target;

    GraphView(float scale, double visibleSamples)
    {
        // Static because the 26,460,000 floats take about 106 MB and a sine and an exponential
        // each to fill; the first view builds them and later ones share them.
        static const auto tenMinutes = std::make_shared<BenchCurve>(std::size_t(44100) * 600);
        curve = tenMinutes;
        ui->setBackingScale(scale);
        ui->root()->setFixedSize(1000, 300);
        graph->setFixedSize(1000, 300);
        ui->root()->addChild(graph);
        auto x = std::make_shared<LinearAxis>(0, double(curve->getCount()));
        // With 1000 visible samples the range is 1000000 to 1001000, one sample per layout unit of
        // the graph's width. The envelope there is exp(-1.18), about 0.31, so the tone peaks near
        // 0.21.
        x->setVisibleRange(1000000, 1000000 + visibleSamples);
        graph->setXAxis(x);
        graph->setYAxis(std::make_shared<LinearAxis>(-1, 1));
        graph->setCurves({curve});
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        target = Surface::make(size.width, size.height);
    }

    void repaint()
    {
        graph->redraw();
        ui->validate();
        // The region is the whole target, not just what became dirty, so each call costs a full
        // repaint.
        ui->render(target->canvas(), Region(IRect::makeWH(target->width(), target->height())));
    }
};

void BM_PlotGraphZoomedOut(benchmark::State& state)
{
    GraphView view(float(state.range(0)), 44100.0 * 600);
    view.repaint();
    for (auto _ : state)
        view.repaint();
}
BENCHMARK(BM_PlotGraphZoomedOut)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PlotGraphThousandSamples(benchmark::State& state)
{
    GraphView view(float(state.range(0)), 1000);
    // Painted once before the loop to keep first-paint work out of the timing.
    view.repaint();
    for (auto _ : state)
        view.repaint();
}
BENCHMARK(BM_PlotGraphThousandSamples)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
