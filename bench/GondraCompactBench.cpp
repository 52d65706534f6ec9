// The multiband host's compact panel as a module of a modular host, shown through its proxy
// with two named macros and four split marks: the full render, and the render after one
// macro knob change, after one split drag step and after one spectrum tick, each timed
// around the render alone and interleaved with a full render of the same round (counter
// "ratio" = changed / full); the spectrum's analysis per tick. At backing scales 1 and 2.
#include "bench/HostedCompactRig.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/gfx/Surface.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/UI.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/UIGondra.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/ui/ModulationTabs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::gondra;

struct HostedCompact : bench::HostedCompactRig<GondraEditorModel>
{
    explicit HostedCompact(float scale)
        : HostedCompactRig(kProductId, scale, [](GondraEditorModel& m) {
              for (auto& lane : m.lanes)
                  lane.enabled.setRawValue(1, ParameterSource::user);
              // Named as well as assigned: the panel shows knobs only for such macros.
              for (const int macro : {0, 3}) {
                  m.macros[size_t(macro)].persistentName.setName(macro ? L"Tone" : L"Drive", ParameterSource::user);
                  m.addModulation(modular::ownSourceId(m.macros[size_t(macro)].source),
                                  {ModulationOwner::self, static_cast<uint16_t>(m.speed.index)});
              }
          })
    {
    }
    void publishBlock(int offset)
    {
        auto& block = *model->spectrum;
        for (size_t i = 0; i < block.data.size(); ++i) {
            const float t = float(int(i) + offset);
            block.data[i] = 0.3f * std::sin(0.05f * t) + 0.1f * std::sin(0.4f * t + 1.0f);
        }
        block.ready.store(1);
    }
};

using bench::secondsSince;

void BM_GondraCompactFullRender(benchmark::State& state)
{
    HostedCompact c(float(state.range(0)));
    for (auto _ : state) {
        c.renderFull();
        benchmark::DoNotOptimize(c.surface->pixels());
    }
}
BENCHMARK(BM_GondraCompactFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Each round: the change and the module's validation (untimed), the render of what changed
// (timed), then a full render (timed apart) for the ratio. With `fullOnly` the change's render
// is left out (the full render then draws the change): under callgrind the difference of the
// two runs' instructions is what the change's renders cost.
template <typename Change>
void renderAfter(benchmark::State& state, Change change, bool fullOnly = false)
{
    HostedCompact c(float(state.range(0)));
    double changed = 0, full = 0;
    int i = 0;
    for (auto _ : state) {
        change(c, i++);
        c.bridge->update();
        auto start = std::chrono::steady_clock::now();
        if (!fullOnly)
            c.renderChanged();
        const double t = secondsSince(start);
        changed += t;
        state.SetIterationTime(t);
        start = std::chrono::steady_clock::now();
        c.renderFull();
        full += secondsSince(start);
        benchmark::DoNotOptimize(c.surface->pixels());
    }
    state.counters["ratio"] = full > 0 ? changed / full : 0;
}

void macroKnob(HostedCompact& c, int i)
{
    c.proxyModel->macros[3].value.setNormalised(i % 2 ? 0.6f : 0.4f, ParameterSource::host);
}
void splitStep(HostedCompact& c, int i)
{
    c.model->splits[1].setNormalised(i % 2 ? 0.42f : 0.40f, ParameterSource::user);
}
void spectrumTick(HostedCompact& c, int i) { c.publishBlock(i * 301); }

void BM_GondraCompactRenderAfterMacroKnob(benchmark::State& state) { renderAfter(state, macroKnob); }
BENCHMARK(BM_GondraCompactRenderAfterMacroKnob)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
void BM_GondraCompactMacroKnobFullRenderRounds(benchmark::State& state) { renderAfter(state, macroKnob, true); }
BENCHMARK(BM_GondraCompactMacroKnobFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
void BM_GondraCompactRenderAfterSplitStep(benchmark::State& state) { renderAfter(state, splitStep); }
BENCHMARK(BM_GondraCompactRenderAfterSplitStep)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
void BM_GondraCompactSplitStepFullRenderRounds(benchmark::State& state) { renderAfter(state, splitStep, true); }
BENCHMARK(BM_GondraCompactSplitStepFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
void BM_GondraCompactRenderAfterSpectrumTick(benchmark::State& state) { renderAfter(state, spectrumTick); }
BENCHMARK(BM_GondraCompactRenderAfterSpectrumTick)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The analysis one delivered block costs the panel's tick.
void BM_GondraCompactSpectrumAnalysis(benchmark::State& state)
{
    HostedCompact c(1);
    auto editor = std::dynamic_pointer_cast<GondraEditor>(c.instance->moduleEditor());
    const auto panel = editor->getHostedPanel()->compact();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.publishBlock(301 * i++);
        state.ResumeTiming();
        panel->feeder()->update();
    }
}
BENCHMARK(BM_GondraCompactSpectrumAnalysis)->Unit(benchmark::kMicrosecond);

} // namespace
