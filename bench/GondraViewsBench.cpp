// The multiband host's split strip (828 x 105 over five band lanes) and a band lane's header:
// one spectrum analysis; a full render of the strip; the render after one split moved and of
// the header after its level meter moved, each timed around the render alone with the ratio
// to the full render of the same round; at backing scales 1 and 2.
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraSpectrum.h"
#include "products/gondra/ui/LaneViews.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::gondra;

// A block whose spectrum has a slope and a few peaks.
std::vector<float> inputBlock(int offset)
{
    std::vector<float> block(Spectrum::fftSize);
    for (int i = 0; i < Spectrum::fftSize; ++i) {
        const float t = float(i + offset);
        block[size_t(i)] = 0.3f * std::sin(0.05f * t) + 0.1f * std::sin(0.4f * t + 1.0f) + 0.05f * std::sin(1.3f * t);
    }
    return block;
}

struct ShownViews : bench::ViewRig
{
    explicit ShownViews(float scale) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 828, 105 + 34)
    {
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        strip = std::make_shared<Spectrum>(model, true);
        strip->setFixedSize(828, 105);
        strip->sampleRate = 48000;
        ui->root()->addChild(strip);
        header = std::make_shared<UILaneHeader>(model->share(&model->lanes[2]), true, true);
        header->setMarginsLeftTop(2 * 164, 105);
        header->setName(L"Band 3");
        ui->root()->addChild(header);
        const auto block = inputBlock(0);
        for (int n = 0; n < 20; ++n)
            strip->analyze(block.data());
        show();
    }

    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<Spectrum> strip;
    std::shared_ptr<UILaneHeader> header;
};

// One tick's analysis: a 2048-point transform, 1025 logarithms, 400 columns.
void BM_GondraSpectrumAnalyze(benchmark::State& state)
{
    ShownViews v(1);
    const auto a = inputBlock(0), b = inputBlock(777);
    int i = 0;
    for (auto _ : state) {
        v.strip->analyze((i++ % 2 ? a : b).data());
        benchmark::DoNotOptimize(v.strip->levels().data());
    }
}
BENCHMARK(BM_GondraSpectrumAnalyze)->Unit(benchmark::kMicrosecond);

void BM_GondraStripFullRender(benchmark::State& state)
{
    ShownViews v(float(state.range(0)));
    bench::timeRenders(state, v, [&] { v.renderOnly(*v.strip); });
}
BENCHMARK(BM_GondraStripFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Rounds interleave the render of one change with a full render of the same component.
template <typename Change>
void renderAfter(benchmark::State& state, const UIComponent& (*of)(const ShownViews&), Change change,
                 bool fullOnly = false)
{
    ShownViews v(float(state.range(0)));
    bench::timeRenderRounds(
        state, v,
        [&](int i) {
            change(v, i);
            v.frame();
        },
        [&] { v.renderOnly(of(v)); }, fullOnly);
}

const UIComponent& stripOf(const ShownViews& v) { return *v.strip; }
const UIComponent& headerOf(const ShownViews& v) { return *v.header; }

void BM_GondraStripRenderAfterSplitMove(benchmark::State& state)
{
    renderAfter(state, stripOf, [](ShownViews& v, int i) {
        v.model->splits[2].setNormalised(i % 2 ? 0.62f : 0.58f, ParameterSource::user);
    });
}
BENCHMARK(BM_GondraStripRenderAfterSplitMove)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_GondraStripFullRenderRounds(benchmark::State& state)
{
    renderAfter(
        state, stripOf,
        [](ShownViews& v, int i) { v.model->splits[2].setNormalised(i % 2 ? 0.62f : 0.58f, ParameterSource::user); },
        true);
}
BENCHMARK(BM_GondraStripFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_GondraLaneHeaderRenderAfterMeter(benchmark::State& state)
{
    renderAfter(state, headerOf, [](ShownViews& v, int i) {
        v.model->lanes[2].vuLevel.setRawValue(i % 2 ? 0.5f : 0.01f, ParameterSource::host);
    });
}
BENCHMARK(BM_GondraLaneHeaderRenderAfterMeter)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_GondraLaneHeaderFullRenderRounds(benchmark::State& state)
{
    renderAfter(
        state, headerOf,
        [](ShownViews& v, int i) { v.model->lanes[2].vuLevel.setRawValue(i % 2 ? 0.5f : 0.01f, ParameterSource::host); },
        true);
}
BENCHMARK(BM_GondraLaneHeaderFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
