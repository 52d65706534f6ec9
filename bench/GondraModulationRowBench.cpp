// The multiband host's modulation row (1200 x 141): the eight macros on the left, the tabbed
// modulation area on the right (its pages stand-ins of the same size). A full render with
// every macro greyed (their name boxes drawn through a colour-matrix layer, their knobs in
// the disabled look); the render after one macro knob moved, and after one step of a tab's
// pulse, each timed around the render alone with the ratio to the full render of the same
// round; at backing scales 1 and 2. Paints and update requests of a highlight's end are
// counted.
#include "bench/DumpHash.h"
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraModulationTabs.h"
#include "products/modular/ui/MacroArea.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::gondra;

struct ShownRow : bench::ViewRig
{
    explicit ShownRow(float scale) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 1200, 141)
    {
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        macros = std::make_shared<modular::MacroArea>(std::span(model->macros));
        macros->setFixedSize(600, 141);
        ui->root()->addChild(macros);
        ModulationPages pages;
        pages.lfos = {page(), page()};
        pages.envelopes = {page(), page()};
        pages.pitch = page();
        pages.midi = page();
        tabs = makeModulationArea(model, pages);
        tabs->setFixedSize(599, 141);
        tabs->setMarginsLeftTop(601, 0);
        ui->root()->addChild(tabs);
        tabs->selectTab(2);
        frame();
        makeSurface();
        // Past the fades the new views start with.
        for (int n = 0; n < 60; ++n) {
            frame();
            renderAll();
        }
    }
    static std::shared_ptr<UIComponent> page()
    {
        auto p = std::make_shared<UIComponent>();
        p->setBackgroundColor(themePalette().main_background);
        return p;
    }

    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<modular::MacroArea> macros;
    std::shared_ptr<modular::ModulationArea> tabs;
};

void BM_ModulationRowFullRenderGreyed(benchmark::State& state)
{
    ShownRow v(float(state.range(0)));
    bench::timeRenders(state, v, [&] { v.renderAll(); });
}
BENCHMARK(BM_ModulationRowFullRenderGreyed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Rounds interleave the render of one change with a full render of the row.
template <typename Setup, typename Change>
void renderAfter(benchmark::State& state, Setup setup, Change change, bool fullOnly)
{
    ShownRow v(float(state.range(0)));
    setup(v);
    v.frame();
    v.renderAll();
    double dirtyShare = 0;
    int rounds = 0;
    bench::timeRenderRounds(
        state, v,
        [&](int i) {
            change(v, i);
            v.frame();
            const IRect d = v.dirty.bounds();
            dirtyShare += double(d.width()) * double(d.height()) / (double(v.surface->width()) * v.surface->height());
            rounds = i + 1;
        },
        [&] { v.renderAll(); }, fullOnly);
    // How much of the row the change's repaint covers (bounds of the dirty region).
    state.counters["dirty_share"] = rounds > 0 ? dirtyShare / rounds : 0;
}

void noSetup(ShownRow&) {}
void moveMacroKnob(ShownRow& v, int i)
{
    v.model->macros[2].value.setNormalised(i % 2 ? 0.62f : 0.38f, ParameterSource::user);
}
// "LFO 2" glows while "ENV 1" is selected: every tick is one pulse step.
void highlightLfo(ShownRow& v)
{
    v.model->getGlobals()->highlightedSource.setRawValue(modular::ownSourceId(v.model->lfos[1].source),
                                                         ParameterSource::user);
}
void pulseStep(ShownRow&, int) {}

void BM_ModulationRowRenderAfterMacroKnob(benchmark::State& state)
{
    renderAfter(state, noSetup, moveMacroKnob, false);
}
BENCHMARK(BM_ModulationRowRenderAfterMacroKnob)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ModulationRowMacroKnobFullRenderRounds(benchmark::State& state)
{
    renderAfter(state, noSetup, moveMacroKnob, true);
}
BENCHMARK(BM_ModulationRowMacroKnobFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// The same knob while its macro modulates something: drawn in its normal look.
void assignMacro(ShownRow& v)
{
    v.model->addModulation(modular::ownSourceId(v.model->macros[2].source),
                           {ModulationOwner::self, static_cast<uint16_t>(v.model->lanes[0].gain.index)});
}

void BM_ModulationRowRenderAfterAssignedMacroKnob(benchmark::State& state)
{
    renderAfter(state, assignMacro, moveMacroKnob, false);
}
BENCHMARK(BM_ModulationRowRenderAfterAssignedMacroKnob)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ModulationRowAssignedMacroKnobFullRenderRounds(benchmark::State& state)
{
    renderAfter(state, assignMacro, moveMacroKnob, true);
}
BENCHMARK(BM_ModulationRowAssignedMacroKnobFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ModulationRowRenderAfterPulseStep(benchmark::State& state)
{
    renderAfter(state, highlightLfo, pulseStep, false);
}
BENCHMARK(BM_ModulationRowRenderAfterPulseStep)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ModulationRowPulseFullRenderRounds(benchmark::State& state)
{
    renderAfter(state, highlightLfo, pulseStep, true);
}
BENCHMARK(BM_ModulationRowPulseFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// The window's pixel rows, without the stride's padding.
void hashRows(bench::DumpHash& hash, const Surface& surface)
{
    const uint32_t* pixels = surface.pixels();
    for (int32_t y = 0; y < surface.height(); ++y)
        hash.bytes(reinterpret_cast<const char*>(pixels) + size_t(y) * size_t(surface.stride()),
                   size_t(surface.width()) * 4);
}

void labelWithHash(benchmark::State& state, uint64_t h)
{
    char label[32];
    std::snprintf(label, sizeof label, "%016llx", static_cast<unsigned long long>(h));
    state.SetLabel(label);
}

// Not a timing: a fingerprint of the row's pixels, to compare two builds bit for bit after a
// drawing change. Every macro greyed, or macro 3 assigned; at scales 1, 2 and 1.5: the first
// full render, then macro 3's knob moved through values and modulations, each repaint laid over
// the last, and a full render of everything redrawn at the end. The label is a 64-bit hash of
// the window's pixels after each of them.
// Run: corvid_bench --benchmark_filter=ModulationRowPixelDump.
void BM_ModulationRowPixelDump(benchmark::State& state)
{
    uint64_t h = 0;
    for (auto _ : state) {
        ShownRow v(float(state.range(0)) / 2);
        if (state.range(1))
            assignMacro(v);
        bench::DumpHash hash;
        const auto add = [&] { hashRows(hash, *v.surface); };
        v.frame();
        v.renderAll();
        add();
        const float values[] = {0, 0.38f, 0.62f, 1, 0.5f, 0.13f, 0.87f, 0.999f};
        for (size_t i = 0; i < std::size(values); ++i) {
            v.model->macros[2].value.setNormalised(values[i], ParameterSource::user);
            v.frame();
            v.renderDirty();
            add();
        }
        v.redrawEverything();
        v.renderAll();
        add();
        h = hash.h;
    }
    labelWithHash(state, h);
}
BENCHMARK(BM_ModulationRowPixelDump)
    ->ArgNames({"halfScale", "assigned"})
    ->ArgsProduct({{2, 4, 3}, {0, 1}})
    ->Iterations(1);

// Not a timing: a fingerprint of a pulsing tab's pixels, to compare two builds bit for bit after
// a drawing change. "LFO 2" glows while "ENV 1" is selected, the tabs at the top of the row or
// `top` units lower; at scales 1, 2 and 1.5: the first full render, then every repaint of the
// pulse over 60 ticks (more than a period), each laid over the last.
// Run: corvid_bench --benchmark_filter=ModulationRowPulsePixelDump.
void BM_ModulationRowPulsePixelDump(benchmark::State& state)
{
    uint64_t h = 0;
    for (auto _ : state) {
        ShownRow v(float(state.range(0)) / 2);
        v.tabs->setMarginsLeftTop(601, float(state.range(1)));
        highlightLfo(v);
        bench::DumpHash hash;
        const auto add = [&] { hashRows(hash, *v.surface); };
        v.frame();
        v.renderAll();
        add();
        for (int tick = 0; tick < 60; ++tick) {
            v.frame();
            v.renderDirty();
            add();
        }
        h = hash.h;
    }
    labelWithHash(state, h);
}
BENCHMARK(BM_ModulationRowPulsePixelDump)
    ->ArgNames({"halfScale", "top"})
    ->ArgsProduct({{2, 4, 3}, {0, 7}})
    ->Iterations(1);

// After a highlight ends: how many ticks still ask for an update or report a repaint.
void BM_ModulationRowAfterHighlightEnds(benchmark::State& state)
{
    ShownRow v(1);
    highlightLfo(v);
    v.frame();
    v.renderDirty();
    const IRect tabsPixels{601, 0, 1200, 141};
    int64_t updates = 0, repaints = 0;
    for (auto _ : state) {
        v.model->getGlobals()->highlightedSource.setRawValue({}, ParameterSource::user);
        v.frame();
        v.renderDirty();
        for (int tick = 0; tick < 10; ++tick) {
            v.frame();
            updates += v.tabs->getButtons()[1]->isUpdatePending();
            repaints += v.dirty.intersects(tabsPixels);
            v.renderDirty();
        }
        state.PauseTiming();
        highlightLfo(v);
        v.frame();
        v.renderDirty();
        state.ResumeTiming();
    }
    state.counters["updates_after_end"] = double(updates);
    state.counters["repaints_after_end"] = double(repaints);
}
BENCHMARK(BM_ModulationRowAfterHighlightEnds)->Iterations(20)->Unit(benchmark::kMicrosecond);

} // namespace
