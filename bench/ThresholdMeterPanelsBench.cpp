// Full paint of the compressor, limiter and gate panels (the threshold-meter family) in
// their product editors, and one meter update on the compressor, at UI scale 1 and 2.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UI.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorPanel.h"
#include "products/compressor/CompressorProduct.h"
#include "products/gate/GatePanel.h"
#include "products/gate/GateProduct.h"
#include "products/limiter/LimiterPanel.h"
#include "products/limiter/LimiterProduct.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace corvid;

struct DynamicsPanelView
{
    // The order matters: the editor must exist before the cast, and the panel is populated and the
    // scale set before validate(), because the surface takes its size from the laid-out UI. The
    // closing render() keeps the first paint out of the timed loops.
    template <typename Panel>
    static DynamicsPanelView make(PluginInstance made, float scale)
    {
        DynamicsPanelView view;
        view.instance = std::move(made);
        ensureProductEditor<Panel>(view.instance, 1);
        auto editor = std::dynamic_pointer_cast<ProductEditor<Panel>>(view.instance.editor);
        editor->getPanel()->populate();
        view.panel = editor->getPanel();
        view.ui = editor->ui;
        view.ui->setUIScale(scale);
        view.ui->validate();
        const ISize size = view.ui->pixelSizeRounded();
        view.target = Surface::make(size.width, size.height);
        view.render();
        return view;
    }

    // Lays out pending changes first, then passes the whole target as the region, so the area
    // handed over is the same however little has changed.
    void render()
    {
        ui->validate();
        ui->render(target->canvas(), Region(IRect::makeWH(target->width(), target->height())));
    }

    PluginInstance instance;
    std::shared_ptr<UIComponent> panel;
    std::shared_ptr<UI> ui;
    std::shared_ptr<Surface> target;
};

// Any product other than 0 or 1 falls through to the gate.
DynamicsPanelView makeDynamicsPanelView(int64_t product, float scale)
{
    const HostContext context{1, 1, nullptr};
    switch (product) {
    case 0:
        return DynamicsPanelView::make<compressor::CompressorPanel>(compressor::createPluginInstance(context), scale);
    case 1:
        return DynamicsPanelView::make<limiter::LimiterPanel>(limiter::createPluginInstance(context), scale);
    default:
        return DynamicsPanelView::make<gate::GatePanel>(gate::createPluginInstance(context), scale);
    }
}

// Arguments: UI scale, product (0 compressor, 1 limiter, 2 gate).
void BM_DynamicsPanelFullPaint(benchmark::State& state)
{
    // The arguments arrive in the order of ArgsProduct: range(0) is the scale, range(1) the
    // product.
    DynamicsPanelView view = makeDynamicsPanelView(state.range(1), float(state.range(0)));
    for (auto _ : state) {
        view.panel->redraw();
        view.render();
    }
}
BENCHMARK(BM_DynamicsPanelFullPaint)
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->ArgNames({"scale", "product"})
    ->Unit(benchmark::kMillisecond);

// A new level every step, as the synchroniser delivers meter values.
void BM_CompressorMeterUpdate(benchmark::State& state)
{
    DynamicsPanelView view = makeDynamicsPanelView(0, float(state.range(0)));
    // The cast relies on product 0 having been built above; the reference stays good because the
    // view holds the instance for the whole run.
    auto& model = static_cast<compressor::CompressorEditorModel&>(*view.instance.editorModel);
    float level = 0.05f;
    for (auto _ : state) {
        // Climbs by a tenth per step, 0.055, 0.0605 and so on, until 36 steps from 0.05 reach
        // about 1.55; the next step drops back to 0.05. Successive levels therefore always differ.
        level = level > 1.5f ? 0.05f : level * 1.1f;
        model.currentGain.setRawValue(level, ParameterSource::host);
        view.render();
    }
}
BENCHMARK(BM_CompressorMeterUpdate)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

} // namespace
