// A hosted module's panel (the gain module's 400 x 200 parameter list) shown through its
// proxy: rendering all of it, against rendering after one control changed (the render alone,
// and the whole frame with the module's validation), at backing scales 1 and 2.
#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/gfx/Surface.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/UI.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "tests/products/PlainKnobModule.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace corvid;

// Gain's models shown through the parameter list, under a module id of their own: the gain
// product's registration brings its own panel, which would change what is measured.
const bool plainKnobsRegistered = test::registerPlainKnobModule();

struct HostedPanel
{
    explicit HostedPanel(float scale)
    {
        hosting::startHosting();
        instance = std::dynamic_pointer_cast<TipletInstanceImpl>(
            TipletFactory::instance()->createInstance(test::kPlainKnobModuleId, 1, 1));
        proxy = std::make_shared<UITipletProxy>(instance, nullptr);
        bridge = proxy->bridge();
        bridge->setScales(scale, 1);
        bridge->validate();
        const ISize size = bridge->moduleSize();
        surface = Surface::make(int32_t(size.width * scale), int32_t(size.height * scale));
        bridge->render(surface->canvas(), surface->width(), surface->height(), true);
        gainParameter = instance->frontParameter(gain::GainIndex::gain);
    }
    ~HostedPanel() { hosting::stopHosting(); }

    std::shared_ptr<TipletInstanceImpl> instance;
    std::shared_ptr<UITipletProxy> proxy;
    std::shared_ptr<TipletUiBridge> bridge;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<ParameterBase> gainParameter;
};

void BM_HostedPanelFullRender(benchmark::State& state)
{
    HostedPanel panel(float(state.range(0)));
    for (auto _ : state) {
        panel.bridge->render(panel.surface->canvas(), panel.surface->width(), panel.surface->height(), true);
        benchmark::DoNotOptimize(panel.surface->pixels());
    }
}
BENCHMARK(BM_HostedPanelFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A value that arrives from the host (automation), so the editor records nothing.
void changeGainOnce(HostedPanel& panel, bool& high)
{
    high = !high;
    panel.gainParameter->setNormalised(high ? 0.7f : 0.3f, ParameterSource::host);
    panel.bridge->validate();
}

// The render alone, after the change has been validated. Timed by hand around the render:
// pausing and resuming the benchmark's own clock costs about a microsecond, a tenth of what
// is measured.
void BM_HostedPanelRenderAfterOneChange(benchmark::State& state)
{
    HostedPanel panel(float(state.range(0)));
    bool high = false;
    for (auto _ : state) {
        changeGainOnce(panel, high);
        const auto start = std::chrono::steady_clock::now();
        panel.bridge->render(panel.surface->canvas(), panel.surface->width(), panel.surface->height(), false);
        benchmark::DoNotOptimize(panel.surface->pixels());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_HostedPanelRenderAfterOneChange)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole frame of one change: the value, the module's validation and the render.
void BM_HostedPanelOneControlChanged(benchmark::State& state)
{
    HostedPanel panel(float(state.range(0)));
    bool high = false;
    for (auto _ : state) {
        changeGainOnce(panel, high);
        panel.bridge->render(panel.surface->canvas(), panel.surface->width(), panel.surface->height(), false);
        benchmark::DoNotOptimize(panel.surface->pixels());
    }
}
BENCHMARK(BM_HostedPanelOneControlChanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

