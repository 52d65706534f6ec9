// Building the preset bar of a large editor: the whole bar with its 500-high browser, added
// to a UI and validated once, while the browser's first listing is still pending (the
// background queue is not running, so no listing comes back). Budget: 10 ms; measured
// (Release, one core, taskset -c 7) at about 1.2 ms.
#include "engine/control/Controller.h"
#include "engine/platform/Resources.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/UI.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace corvid;

struct BarSetup
{
    static BarSetup& get()
    {
        static BarSetup setup;
        return setup;
    }
    BarSetup()
    {
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();
        instance = ModuleRegistry::create(productId("wtgn"), HostContext{1, 1, 0});
    }
    PluginInstance instance;
};

void BM_TopBarBuild(benchmark::State& state)
{
    BarSetup& setup = BarSetup::get();
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(1000, 600);
    ui->validate();
    for (auto _ : state) {
        auto bar = std::make_shared<TopBar>(setup.instance.controller, L"icons/new.vec");
        bar->setFixedWidth(1000);
        ui->root()->addChild(bar);
        ui->validate();
        benchmark::DoNotOptimize(bar.get());
        state.PauseTiming();
        bar->removeFromParent();
        bar.reset();
        ui->validate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TopBarBuild)->Unit(benchmark::kMillisecond);

} // namespace
