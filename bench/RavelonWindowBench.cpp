// The dispersion window's displays: a spectrum update with both blocks ready (two transforms,
// 410 band levels), the spectrum's paint at scales 1 and 2 with every column drawn, and the
// group-delay curve's repaint (300 points). No packaged open-source plug-in draws this window, so the figures
// stand alone against their targets (0.2 ms, 0.5 ms at scale 2, 0.3 ms).
#include "bench/LoudSignal.h"
#include "engine/core/Library.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/toolkit/UI.h"
#include "products/ravelon/RavelonEditor.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonProduct.h"
#include "products/ravelon/RavelonWidgets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace corvid;

struct RavelonWindowSetup
{
    RavelonWindowSetup()
    {
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();
        acquireGlobals();
        instance = ModuleRegistry::create(ravelon::kProductId, HostContext{1, 1, nullptr});
        editor = std::dynamic_pointer_cast<ravelon::RavelonEditor>(instance.editor);
        model = std::dynamic_pointer_cast<ravelon::RavelonEditorModel>(instance.editorModel);
        editor->populate();
        editor->ui->validate();
        model->setSampleRate(48000);
        // Noise on both sides: every band has a level, so the paint draws all its columns.
        const std::vector<float> in = bench::loudSignal(31, int(model->inputBlock->data.size()));
        const std::vector<float> out = bench::loudSignal(32, int(model->outputBlock->data.size()));
        for (size_t n = 0; n < model->inputBlock->data.size(); ++n) {
            model->inputBlock->data[n] = in[n];
            model->outputBlock->data[n] = 0.5f * out[n];
        }
    }
    ~RavelonWindowSetup()
    {
        editor.reset();
        model.reset();
        instance = PluginInstance();
        releaseGlobals();
    }
    const std::shared_ptr<ravelon::Spectrum>& spectrum() const { return editor->window().spectrum; }

    PluginInstance instance;
    std::shared_ptr<ravelon::RavelonEditor> editor;
    std::shared_ptr<ravelon::RavelonEditorModel> model;
};

void BM_RavelonSpectrumUpdate(benchmark::State& state)
{
    RavelonWindowSetup setup;
    for (auto _ : state) {
        setup.model->inputBlock->ready.store(1);
        setup.model->outputBlock->ready.store(1);
        setup.spectrum()->runUpdate();
        benchmark::DoNotOptimize(setup.spectrum()->levels(ravelon::Spectrum::Output).data());
    }
}
BENCHMARK(BM_RavelonSpectrumUpdate)->Unit(benchmark::kMicrosecond);

void BM_RavelonSpectrumPaint(benchmark::State& state)
{
    RavelonWindowSetup setup;
    setup.model->inputBlock->ready.store(1);
    setup.model->outputBlock->ready.store(1);
    setup.spectrum()->runUpdate();
    const float scale = float(state.range(0));
    auto surface = Surface::make(int32_t(std::lround(407 * scale)), int32_t(std::lround(128 * scale)));
    surface->canvas().scale(scale, scale);
    for (auto _ : state) {
        setup.spectrum()->paint(surface->canvas());
        benchmark::DoNotOptimize(surface->pixels());
    }
    // An empty paint (no picture, no levels) would time nothing.
    state.counters["columns"] = double(setup.spectrum()->drawnColumns());
}
BENCHMARK(BM_RavelonSpectrumPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_RavelonCurveRepaint(benchmark::State& state)
{
    RavelonWindowSetup setup;
    const auto& curve = setup.editor->window().curve;
    const float scale = float(state.range(0));
    auto surface = Surface::make(int32_t(std::lround(405 * scale)), int32_t(std::lround(128 * scale)));
    surface->canvas().scale(scale, scale);
    for (auto _ : state) {
        curve->paint(surface->canvas());
        benchmark::DoNotOptimize(surface->pixels());
    }
    state.counters["points"] = double(curve->pointsDrawn());
}
BENCHMARK(BM_RavelonCurveRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
