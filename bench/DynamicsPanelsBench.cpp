// Painting the dynamics panels: the transfer-curve graph alone at 147 x 120 (every paint
// evaluates the curve afresh), and each full panel repainted through the toolkit, at
// scales 1 and 2.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/UI.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsPanel.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/dynamics/DynamicsVisualizer.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperPanel.h"
#include "products/transientshaper/TransientShaperProduct.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace corvid;

// Builds the plugin instance, the UI tree and the pixel surface before the loop, so that only
// drawing is timed. The graph case calls paint directly on a canvas it scales itself, while the
// two panel cases share one template that goes through redraw, validate and render. The benchmark
// argument is the UI scale, and reading one pixel after a paint keeps the drawing from being
// optimised away.
void BM_DynamicsVisualizerPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    PluginInstance instance = dynamics::createPluginInstance(HostContext{1, 1, nullptr});
    auto model = std::dynamic_pointer_cast<dynamics::DynamicsEditorModel>(instance.editorModel);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(147, 120);
    auto graph = std::make_shared<dynamics::Visualizer>(model);
    graph->setFixedSize(147, 120);
    ui->root()->addChild(graph);
    ui->setUIScale(scale);
    ui->validate();
    model->inVu.setRawValue(-18, 1);
    // The surface is sized in device pixels, 294 x 240 at scale 2, while the graph keeps its 147 x
    // 120 layout units; the canvas scale below bridges the two.
    auto surface = Surface::make(int32_t(147 * scale), int32_t(120 * scale));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    for (auto _ : state) {
        // The clear sits inside the loop, so its cost is part of the reported time.
        canvas.clear(0);
        graph->paint(canvas);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicsVisualizerPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A shown panel, the whole window repainted each time.
template <typename Panel>
void fullPanelRepaint(benchmark::State& state, PluginInstance instance)
{
    const float scale = float(state.range(0));
    auto ui = std::make_shared<UI>();
    auto panel = std::make_shared<Panel>(instance.controller);
    ui->root()->addChild(panel);
    panel->populate();
    // The panel's size is read on the next line, so layout has to run first. The second validate
    // settles the tree again for the new root size and scale, before the pixel size is taken.
    ui->validate();
    ui->root()->setFixedSize(panel->size().width, panel->size().height);
    ui->setUIScale(scale);
    ui->validate();
    const ISize size = ui->pixelSizeRounded();
    auto surface = Surface::make(size.width, size.height);
    const Region all(IRect::makeWH(size.width, size.height));
    for (auto _ : state) {
        // Layout validation is timed together with the render, not just the drawing.
        panel->redraw();
        ui->validate();
        ui->render(surface->canvas(), all);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DynamicsPanelFullRepaint(benchmark::State& state)
{
    fullPanelRepaint<dynamics::DynamicsPanel>(state, dynamics::createPluginInstance(HostContext{1, 1, nullptr}));
}
BENCHMARK(BM_DynamicsPanelFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_TransientShaperPanelFullRepaint(benchmark::State& state)
{
    fullPanelRepaint<transientshaper::TransientShaperPanel>(
        state, transientshaper::createPluginInstance(HostContext{1, 1, nullptr}));
}
BENCHMARK(BM_TransientShaperPanelFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
