// The multiband host's pitch and MIDI pages (599 x 120): a full render of each page; the pitch
// page's render after one new pitch value (the trace, and the keyboard's two keys when the lit
// key changes) and the MIDI page's after one wheel or one bar moved, each timed around the
// render alone with the ratio to the full render of the page in the same round, with the
// share of the page the change leaves dirty; a pitch tick without a new value. At backing
// scales 1 and 2. Under callgrind the ...FullRenderRounds runs are the baseline to subtract.
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/modular/ui/MidiArea.h"
#include "products/modular/ui/PitchArea.h"
#include "products/modular/ui/SourcePlotters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace corvid;
using namespace corvid::gondra;

struct ShownPage : bench::ViewRig
{
    ShownPage(float scale, bool midi) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 599, 120)
    {
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        if (midi)
            page = std::make_shared<modular::MidiArea>(model->share(&model->midi), modular::MidiAreaLayout::multibandHost());
        else
            page = std::make_shared<modular::PitchArea>(model->share(&model->pitch),
                                                        modular::PitchAreaLayout::multibandHost());
        page->setFixedSize(599, 120);
        ui->root()->addChild(page);
        stream = model->pitch.plot.get();
        if (!midi) {
            // A held A3 with a little vibrato, a whole history of it.
            for (int i = 0; i < 750; ++i)
                feed(57.0f + 0.2f * float(i % 7) / 7.0f);
        }
        // Past the start-up fades, until the plotter has taken everything.
        for (int i = 0; i < 100 || (stream && stream->available() > 0); ++i)
            frame();
        makeSurface();
        renderAll();
    }
    // One pitch value as the tracker publishes it: 69.5 + 120 v is the note.
    void feed(float note)
    {
        const float v = (note - 69.5f) / 120.0f;
        stream->write(&v, 1);
    }

    // A frame long enough to be a UI tick, where the plotters poll their streams: of 16 ms
    // frames only every other one ticks, and half the rounds would render nothing.
    void tick() { frame(UI::tickInterval + 1); }

    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<UIComponent> page;
    modular::SourcePlot* stream = nullptr;
};

// Rounds interleave the render of one change with a full render of the page.
template <typename Change>
void renderAfter(benchmark::State& state, bool midi, Change change, bool fullOnly = false)
{
    ShownPage p(float(state.range(0)), midi);
    double dirtyShare = 0;
    int rounds = 0;
    bench::timeRenderRounds(
        state, p,
        [&](int i) {
            change(p, i);
            p.tick();
            const IRect d = p.dirty.bounds();
            dirtyShare += double(d.width()) * double(d.height()) / (double(p.surface->width()) * p.surface->height());
            rounds = i + 1;
        },
        [&] { p.renderAll(); }, fullOnly);
    state.counters["dirty_share"] = rounds > 0 ? dirtyShare / rounds : 0;
}

// A new value on the lit key; a new value one key up or down.
void pitchSameKey(ShownPage& p, int i) { p.feed(57.0f + (i % 2 ? 0.1f : 0.3f)); }
void pitchOtherKey(ShownPage& p, int i) { p.feed(i % 2 ? 58.1f : 57.1f); }
void modWheel(ShownPage& p, int i) { p.model->midi.modWheel.value.setNormalised(i % 2 ? 0.6f : 0.4f, ParameterSource::host); }
void velocityBar(ShownPage& p, int i)
{
    p.model->midi.outputs[1].value.setNormalised(i % 2 ? 0.6f : 0.4f, ParameterSource::host);
}

void BM_GondraPitchMidiPageFullRender(benchmark::State& state)
{
    ShownPage p(float(state.range(0)), state.range(1) != 0);
    bench::timeRenders(state, p, [&] { p.renderAll(); });
}
BENCHMARK(BM_GondraPitchMidiPageFullRender)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_GondraPitchPageRenderAfterSameKey(benchmark::State& state) { renderAfter(state, false, pitchSameKey); }
void BM_GondraPitchPageRenderAfterOtherKey(benchmark::State& state) { renderAfter(state, false, pitchOtherKey); }
void BM_GondraPitchPageFullRenderRounds(benchmark::State& state) { renderAfter(state, false, pitchOtherKey, true); }
void BM_GondraMidiPageRenderAfterWheel(benchmark::State& state) { renderAfter(state, true, modWheel); }
void BM_GondraMidiPageRenderAfterBar(benchmark::State& state) { renderAfter(state, true, velocityBar); }
void BM_GondraMidiPageFullRenderRounds(benchmark::State& state) { renderAfter(state, true, modWheel, true); }
BENCHMARK(BM_GondraPitchPageRenderAfterSameKey)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraPitchPageRenderAfterOtherKey)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraPitchPageFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraMidiPageRenderAfterWheel)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraMidiPageRenderAfterBar)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraMidiPageFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// A tick that finds no new pitch value: nothing to render.
void BM_GondraPitchPageIdleTick(benchmark::State& state)
{
    ShownPage p(1, false);
    p.dirty = Region();
    for (auto _ : state) {
        p.tick();
        benchmark::DoNotOptimize(p.dirty.isEmpty());
    }
    state.counters["repainted"] = p.dirty.isEmpty() ? 0 : 1;
}
BENCHMARK(BM_GondraPitchPageIdleTick)->Unit(benchmark::kNanosecond);

} // namespace
