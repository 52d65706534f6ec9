// The saturator's skinned window at scales 1 and 2: painting all of it, and the repaint after
// one meter changed (that meter's two layers and the glow, through the window's dirty region).
// No packaged open-source plug-in draws this window, so the figures stand alone.
#include "engine/control/Controller.h"
#include "engine/core/Library.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/toolkit/UI.h"
#include "products/torvax/TorvaxEditor.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace corvid;

struct TorvaxWindowSetup
{
    explicit TorvaxWindowSetup(float scale)
    {
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();
        acquireGlobals();
        instance = ModuleRegistry::create(torvax::kProductId, HostContext{1, 1, nullptr});
        editor = std::dynamic_pointer_cast<torvax::TorvaxEditor>(instance.editor);
        model = std::dynamic_pointer_cast<torvax::TorvaxEditorModel>(instance.editorModel);
        editor->populate();
        editor->ui->setUIScale(scale);
        // Noise, spread and brightness all take part.
        model->drive.setRawValue(0.7f, ParameterSource::host);
        model->fuzz.setRawValue(0.8f, ParameterSource::host);
        model->width.setRawValue(0.4f, ParameterSource::host);
        for (auto* p : {&model->inputMeter.left, &model->inputMeter.right, &model->outputMeter.left,
                        &model->outputMeter.right})
            p->setRawValue(0.6f, ParameterSource::host);
        editor->ui->validate();
        const ISize size = editor->ui->pixelSizeRounded();
        surface = Surface::make(size.width, size.height);
        editor->ui->onDirtyRegion.connect(token, [this](const Region& r) { dirty = r; });
    }
    ~TorvaxWindowSetup()
    {
        editor.reset();
        model.reset();
        instance = PluginInstance();
        releaseGlobals();
    }

    void renderAll()
    {
        const ISize size = editor->ui->pixelSizeRounded();
        editor->ui->render(surface->canvas(), Region(IRect::makeWH(size.width, size.height)));
    }

    PluginInstance instance;
    std::shared_ptr<torvax::TorvaxEditor> editor;
    std::shared_ptr<torvax::TorvaxEditorModel> model;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    Region dirty;
};

void BM_TorvaxWindowFullPaint(benchmark::State& state)
{
    TorvaxWindowSetup setup(float(state.range(0)));
    for (auto _ : state) {
        setup.renderAll();
        benchmark::DoNotOptimize(setup.surface->pixels());
    }
}
BENCHMARK(BM_TorvaxWindowFullPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The repaint of the dirty region one output meter's new level leaves, timed by hand around
// the render (the validation that gathers the region is not part of it).
void BM_TorvaxWindowMeterRepaint(benchmark::State& state)
{
    TorvaxWindowSetup setup(float(state.range(0)));
    setup.renderAll();
    bool high = false;
    for (auto _ : state) {
        high = !high;
        setup.model->outputMeter.right.setRawValue(high ? 0.9f : 0.4f, ParameterSource::host);
        setup.editor->ui->validate();
        const auto start = std::chrono::steady_clock::now();
        setup.editor->ui->render(setup.surface->canvas(), setup.dirty);
        benchmark::DoNotOptimize(setup.surface->pixels());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_TorvaxWindowMeterRepaint)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
