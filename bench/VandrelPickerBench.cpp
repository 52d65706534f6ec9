// The flagship's preset picker over 500 user presets in 20 folders of 25: (a) the back end's own
// listing of those folders through the product's browser model and (b) the picker made and its
// whole list gathered (root, sub-folders, files, entries), in alternating rounds, wall time
// (the listings run on the browser's worker); warm (the model's cache filled) and cold (a model
// of its own each round). And opening the list: its 520 rows made, laid out and painted at
// backing scale 2, main-thread CPU time.
// The presets are written below the support folder, so CORVID_SUPPORT_DIR must name a scratch
// folder; the benchmarks refuse to run otherwise.
//   CORVID_SUPPORT_DIR=$(mktemp -d) taskset -c 5 build/release/bench/corvid_bench --benchmark_filter=VandrelPicker
#include "bench/BenchStats.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Resources.h"
#include "engine/presets/BrowserModel.h"
#include "engine/registry/HostContext.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/UI.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelProduct.h"
#include "products/vandrel/ui/PresetPicker.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::vandrel;
namespace fs = boost::filesystem;

constexpr int kFolders = 20;
constexpr int kPerFolder = 25;

using WallClock = std::chrono::steady_clock;

double millisecondsSince(WallClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
}

bool pump(const std::function<bool()>& done)
{
    auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current());
    return loop && loop->runUntil(done, std::chrono::seconds(60));
}

// The user presets, the task queues and the browser for the whole run; the presets go again
// when the process ends.
struct PickerPresets
{
    static PickerPresets* get()
    {
        if (!std::getenv("CORVID_SUPPORT_DIR"))
            return nullptr;
        static PickerPresets presets;
        return &presets;
    }

    PickerPresets()
    {
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();
        initTaskQueues();
        startPresetBrowser();
        user = getPresetFolders(getPaths(), L"VnDl", L"Vandrel", PresetFolderScheme::flagship).user;
        PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
        std::ostringstream bytes;
        instance.controller->savePreset(bytes);
        const char* words[] = {"Warm", "Bright", "Deep", "Wide", "Punchy", "Soft", "Crisp", "Dark"};
        for (int i = 0; i < kFolders * kPerFolder; ++i) {
            const fs::path folder = fs::path(user) / ("Folder " + std::to_string(i / kPerFolder));
            fs::create_directories(folder);
            folders.insert(folder.string());
            std::ofstream(folder / (std::string(words[i % 8]) + " Lift " + std::to_string(i) + ".epf"), std::ios::binary)
                << bytes.str();
        }
    }
    ~PickerPresets()
    {
        boost::system::error_code ignored;
        for (const std::string& folder : folders)
            fs::remove_all(folder, ignored);
    }

    std::string user;
    std::set<std::string> folders;
};

// An instance, its picker in a 720 x 540 window at a backing scale, and its browser model.
struct PickerRig
{
    explicit PickerRig(float scale)
        : instance(createPluginInstance(HostContext{1, 1, nullptr})),
          controller(std::dynamic_pointer_cast<VandrelController>(instance.controller))
    {
        model = std::dynamic_pointer_cast<BrowserModel>(instance.controller->getBrowserModel());
        ui->root()->setFixedSize(720, 540);
        ui->setBackingScale(scale);
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
    }
    ~PickerRig()
    {
        if (picker)
            picker->removeFromParent();
        picker.reset();
    }

    // (b): the picker made and every listing it starts done.
    void makePicker()
    {
        if (picker)
            picker->removeFromParent();
        picker = std::make_shared<PresetPicker>(instance.controller);
        picker->setMarginsLeftTop(60, 6);
        ui->root()->addChild(picker);
        pump([&] { return !picker->isListing(); });
    }

    // (a): the folders the picker lists, listed by the model alone.
    void listFolders()
    {
        std::vector<std::shared_ptr<Future<std::vector<WujFileNode>>>> listings;
        for (int f = 0; f < kFolders; ++f)
            listings.push_back(model->getFolderFiles(Location{L"user", L"Folder " + std::to_wstring(f)}));
        pump([&] {
            for (const auto& l : listings)
                if (l->getState() == FutureState::Pending)
                    return false;
            return true;
        });
        benchmark::DoNotOptimize(listings.back()->getValue().size());
    }

    void frame()
    {
        now += 16;
        ui->validate();
        if (!surface) {
            const ISize size = ui->pixelSizeRounded();
            surface = Surface::make(size.width, size.height);
        }
        if (!dirty.isEmpty()) {
            ui->render(surface->canvas(), dirty);
            dirty.setEmpty();
        }
        benchmark::DoNotOptimize(surface->pixels());
    }

    uint32_t now = 1000;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    PluginInstance instance;
    std::shared_ptr<VandrelController> controller;
    std::shared_ptr<BrowserModel> model;
    std::shared_ptr<UI> ui = [this] {
        auto made = std::make_shared<UI>();
        made->setClock([this] { return now; });
        return made;
    }();
    std::shared_ptr<PresetPicker> picker;
    std::shared_ptr<Surface> surface;
    Region dirty;
};

size_t entryCount(const PresetPicker& picker)
{
    size_t n = 0;
    for (const auto& group : picker.getGroups())
        n += group.files.size();
    return n;
}

// Warm: the model's cache holds the folders (a first round fills it, untimed). Reports the
// medians of (a) and (b) and of (b) − (a) per round (bound: 20 ms).
void BM_VandrelPickerListingWarm(benchmark::State& state)
{
    if (!PickerPresets::get()) {
        state.SkipWithError("CORVID_SUPPORT_DIR must name a scratch folder");
        return;
    }
    PickerRig rig(2);
    rig.makePicker();
    rig.listFolders();
    std::vector<double> backEnd, picker, difference;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double a = 0, b = 0;
        auto timeBackEnd = [&] {
            const auto start = WallClock::now();
            rig.listFolders();
            a = millisecondsSince(start);
        };
        if (turn)
            timeBackEnd();
        const auto start = WallClock::now();
        rig.makePicker();
        b = millisecondsSince(start);
        if (!turn)
            timeBackEnd();
        backEnd.push_back(a);
        picker.push_back(b);
        difference.push_back(b - a);
    }
    bench::reportSpread(state, "backend_ms", backEnd);
    bench::reportSpread(state, "picker_ms", picker);
    bench::reportSpread(state, "picker_minus_backend_ms", difference);
    state.counters["entries"] = double(entryCount(*rig.picker));
}
BENCHMARK(BM_VandrelPickerListingWarm)->Iterations(20)->Unit(benchmark::kMillisecond);

// Cold: each round a model of its own (the instance before is gone with its model), so nothing
// comes from the model's cache. Bound: 300 ms.
void BM_VandrelPickerListingCold(benchmark::State& state)
{
    if (!PickerPresets::get()) {
        state.SkipWithError("CORVID_SUPPORT_DIR must name a scratch folder");
        return;
    }
    std::vector<double> picker;
    size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<PickerRig>(2);
        state.ResumeTiming();
        const auto start = WallClock::now();
        rig->makePicker();
        picker.push_back(millisecondsSince(start));
        entries = entryCount(*rig->picker);
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    bench::reportSpread(state, "picker_ms", picker);
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_VandrelPickerListingCold)->Iterations(10)->Unit(benchmark::kMillisecond);

// The list opened over the listed presets: rows made, laid out and the frame painted, main
// thread CPU time at backing scale 2 (bound: 50 ms).
void BM_VandrelPickerOpenList(benchmark::State& state)
{
    if (!PickerPresets::get()) {
        state.SkipWithError("CORVID_SUPPORT_DIR must name a scratch folder");
        return;
    }
    PickerRig rig(float(state.range(0)));
    rig.makePicker();
    rig.frame();
    std::vector<double> opened;
    for (auto _ : state) {
        const double begin = bench::threadNanoseconds();
        rig.picker->openList();
        rig.frame();
        opened.push_back((bench::threadNanoseconds() - begin) / 1e6);
        state.PauseTiming();
        if (auto popup = rig.picker->getListPopup())
            popup->removeFromParent();
        rig.frame();
        state.ResumeTiming();
    }
    bench::reportSpread(state, "open_ms", opened);
}
BENCHMARK(BM_VandrelPickerOpenList)->Arg(1)->Arg(2)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
