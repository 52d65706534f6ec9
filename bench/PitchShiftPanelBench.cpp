// The pitch shifter's open panel off-screen: one paint of the whole editor into the window's
// image (the target is at most 1 ms at scale 2), and one pitch edit as a drag makes it, the
// validation and the repaint of the region it dirtied. No open-source plug-in draws this
// panel, so the figures stand alone.
#include "bench/PerItemTime.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UI.h"
#include "products/pitchshift/PitchShiftModels.h"
#include "products/pitchshift/PitchShiftPanel.h"
#include "products/pitchshift/PitchShiftProduct.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvid;
using namespace corvid::pitchshift;

namespace {

struct OpenPitchShiftPanel
{
    explicit OpenPitchShiftPanel(float scale) : instance(createPluginInstance(HostContext{1, 1, 0}))
    {
        ensureProductEditor<PitchShiftPanel>(instance, 1);
        editor = std::dynamic_pointer_cast<ProductEditor<PitchShiftPanel>>(instance.editor);
        if (!editor)
            return;
        model = std::dynamic_pointer_cast<PitchShiftEditorModel>(instance.editorModel);
        editor->getPanel()->populate();
        ui = editor->ui;
        ui->setUIScale(scale);
        ui->onDirtyRegion.connect([this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        whole = Region(IRect::makeWH(size.width, size.height));
        surface = Surface::make(size.width, size.height);
        ui->render(surface->canvas(), whole);
        dirty.setEmpty();
    }

    PluginInstance instance;
    std::shared_ptr<ProductEditor<PitchShiftPanel>> editor;
    std::shared_ptr<PitchShiftEditorModel> model;
    std::shared_ptr<UI> ui;
    std::shared_ptr<Surface> surface;
    Region whole;
    Region dirty;
};

void BM_PitchShiftPanelPaint(benchmark::State& state)
{
    OpenPitchShiftPanel open(float(state.range(0)));
    if (!open.editor) {
        state.SkipWithError("the pitch shifter's editor is not its panel");
        return;
    }
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        open.ui->render(open.surface->canvas(), open.whole);
        benchmark::DoNotOptimize(open.surface->pixels());
    }
    time.stop();
    time.report(state, "us_per_paint", 1.0, 1e-3);
}
BENCHMARK(BM_PitchShiftPanelPaint)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

// A cent drag's edit: the four labels keep their pictures unless their text changed.
void BM_PitchShiftPitchEdit(benchmark::State& state)
{
    OpenPitchShiftPanel open(float(state.range(0)));
    if (!open.editor) {
        state.SkipWithError("the pitch shifter's editor is not its panel");
        return;
    }
    float pitch = 0.0f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        pitch = pitch > 23.0f ? -23.0f : pitch + 0.01f;
        open.model->pitch.setRawValue(pitch, ParameterSource::user);
        open.ui->validate();
        open.ui->render(open.surface->canvas(), open.dirty);
        open.dirty.setEmpty();
        benchmark::DoNotOptimize(open.surface->pixels());
    }
    time.stop();
    time.report(state, "us_per_edit", 1.0, 1e-3);
}
BENCHMARK(BM_PitchShiftPitchEdit)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

} // namespace
