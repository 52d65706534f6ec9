// The preset browser's parts over a folder of 10,000 presets, at backing scale 2 unless
// named: the back end's warm listing against the same listing shown (file list rebuilt and
// laid out, the view's first paint), the folder tree's 500 rows rebuilt, and a scroll step
// of the list against a full render of the view. Compared pairs run in alternating rounds.
//
// Instructions per render (valgrind's callgrind, counting only inside the two frames):
//   valgrind --tool=callgrind --toggle-collect='*BrowserParts::scrollStep*'
//     build/rel/bench/corvid_bench --benchmark_filter=BM_PresetBrowserScrollStep/2
// (then again with '*BrowserParts::fullRender*'); callgrind_annotate's total over the
// benchmark's iteration count is one frame's instructions.
#include "bench/BenchStats.h"
#include "bench/PresetFolders.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserTasks.h"
#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/presets/FileList.h"
#include "engine/ui/presets/FileListHeader.h"
#include "engine/ui/presets/FolderTree.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/UI.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;

// CORVID_BENCH_PRESETS overrides the count, for profiling smaller folders.
int presetCountFromEnvironment()
{
    const char* text = std::getenv("CORVID_BENCH_PRESETS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 10000;
}
const int presetCount = presetCountFromEnvironment();
const Location folder{L"user", L"Folder 0"};

using bench::percentile;
using bench::reportSpread;
using bench::threadNanoseconds;

// One scratch folder of 10,000 presets for every benchmark of the run, with the resources
// the parts draw with.
struct Presets
{
    static Presets& get()
    {
        static Presets presets;
        return presets;
    }

    Presets() : tree(presetCount, presetCount)
    {
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();
        cache = std::make_shared<BrowserCache>(tree.ops);
        model = std::make_shared<BrowserModel>(tree.ops);
        files = list();
    }

    // The back end's listing of the folder, handed over as on the main thread.
    std::vector<WujFileNode> list() const
    {
        auto task = std::make_shared<FolderFilesTask>(cache, folder);
        task->step();
        task->finished.emit(*task, -1);
        return task->future.getValue();
    }

    bench::PresetTree tree;
    std::shared_ptr<BrowserCache> cache;
    std::shared_ptr<BrowserModel> model;
    std::vector<WujFileNode> files;
};

// The browser's parts side by side, as the window shows them: the folder tree on the left,
// the header above the file list (in list layout) on the right, each list in a scroller.
struct BrowserParts
{
    static constexpr float width = 760, height = 480, treeWidth = 200, headerHeight = 40;

    explicit BrowserParts(float scale)
    {
        Presets& presets = Presets::get();
        ui->setBackingScale(scale);
        ui->root()->setFixedSize(width, height);
        ui->root()->setBackgroundColor(0xFF2B2B2Bu);

        treeScroller->setFixedSize(treeWidth, height);
        tree->setMargins(0, 0, 0, 0);
        tree->setState(state);
        tree->setScroller(treeScroller);
        treeScroller->content()->addChild(tree);
        ui->root()->addChild(treeScroller);

        header->setMarginsLeftTop(treeWidth, 0);
        header->setFixedSize(width - treeWidth, headerHeight);
        header->model = presets.model;
        header->setState(state);
        ui->root()->addChild(header);

        listScroller->setMarginsLeftTop(treeWidth, headerHeight);
        listScroller->setFixedSize(width - treeWidth, height - headerHeight);
        list->setMargins(0, 0, 0, 0);
        list->grid = false;
        list->model = presets.model;
        list->scroller = listScroller;
        list->setState(state);
        listScroller->content()->addChild(list);
        ui->root()->addChild(listScroller);

        ui->onDirtyRegion.connect([this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        surface = Surface::make(size.width, size.height);
        WujFolderNode user;
        user.location = {L"user"};
        user.info.name = L"User";
        WujFolderNode shown;
        shown.location = folder;
        shown.info.name = folder.back();
        state->expandedFolders.insert(user.location);
        state->navigate(BrowserLocation::forFolder(shown), true);
        frame();
    }
    ~BrowserParts() { releaseGraphicsCaches(); }

    // The validation of the frame and the render of what it made dirty.
    void frame()
    {
        ui->validate();
        if (!dirty.isEmpty()) {
            ui->render(surface->canvas(), dirty);
            dirty.setEmpty();
        }
        benchmark::DoNotOptimize(surface->pixels());
    }

    // The listing handed to the list, rebuilt, laid out and painted.
    void show(std::vector<WujFileNode> files)
    {
        state->files = std::move(files);
        state->listingChanged.emit(*state, -1);
        frame();
    }

    // One wheel step down the list (back up at its end) and its frame.
    __attribute__((noinline)) void scrollStep()
    {
        float next = listScroller->targetOffset() - listScroller->wheelStep;
        if (listScroller->scrollOffset() <= -listScroller->wheelStep * 40)
            next = 0;
        listScroller->scrollTo(false, next);
        frame();
    }

    // The whole window painted again.
    __attribute__((noinline)) void fullRender()
    {
        ui->invalidatePixelRect(IRect::makeWH(surface->width(), surface->height()));
        frame();
    }

    // A root listing and a sub-listing under each root, `rows` rows in all.
    void rebuildTree(int rows)
    {
        const int roots = 5;
        std::vector<WujFolderNode> rootNodes;
        for (int r = 0; r < roots; ++r) {
            WujFolderNode node;
            node.location = {r == 0 ? std::wstring(L"user") : L"Bank " + std::to_wstring(r) + L".bank"};
            node.info.name = node.location.back();
            node.info.readOnly = r != 0;
            rootNodes.push_back(node);
        }
        listed(rootNodes);
        const int perRoot = (rows - roots) / roots;
        for (const auto& root : rootNodes) {
            std::vector<WujFolderNode> children;
            for (int i = 0; i < perRoot; ++i) {
                WujFolderNode node;
                node.location = root.location;
                node.location.push_back(L"Folder " + std::to_wstring(i));
                node.info.name = node.location.back();
                node.info.readOnly = root.info.readOnly;
                children.push_back(node);
            }
            listed(children);
        }
        frame();
    }

    void listed(const std::vector<WujFolderNode>& nodes)
    {
        CompletableFuture<std::vector<WujFolderNode>> future;
        future.complete(nodes);
        tree->onFoldersListed(future);
    }

    std::shared_ptr<UI> ui = std::make_shared<UI>();
    std::shared_ptr<BrowserViewState> state = std::make_shared<BrowserViewState>();
    std::shared_ptr<Scroller> treeScroller = std::make_shared<Scroller>(1);
    std::shared_ptr<FolderTree> tree = std::make_shared<FolderTree>();
    std::shared_ptr<FileListHeader> header = std::make_shared<FileListHeader>();
    std::shared_ptr<Scroller> listScroller = std::make_shared<Scroller>(1);
    std::shared_ptr<FileList> list = std::make_shared<FileList>();
    std::shared_ptr<Surface> surface;
    Region dirty;
};

// (a) the back end's warm listing alone and (b) the same listed and shown, alternating
// which goes first; shown_minus_listed is (b) − (a) of each round in ms.
void BM_PresetBrowserListedAndShown(benchmark::State& state)
{
    Presets& presets = Presets::get();
    BrowserParts view(float(state.range(0)));
    std::vector<double> listed, shown, difference;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double a = 0;
        auto listOnly = [&] {
            const double begin = threadNanoseconds();
            benchmark::DoNotOptimize(presets.list());
            a = threadNanoseconds() - begin;
        };
        if (turn)
            listOnly();
        // An empty folder first, so that every round shows the listing afresh.
        view.show({});
        const double begin = threadNanoseconds();
        view.show(presets.list());
        const double b = threadNanoseconds() - begin;
        if (!turn)
            listOnly();
        listed.push_back(a / 1e6);
        shown.push_back(b / 1e6);
        difference.push_back((b - a) / 1e6);
    }
    reportSpread(state, "listed_ms", listed);
    reportSpread(state, "shown_ms", shown);
    reportSpread(state, "shown_minus_listed_ms", difference);
}
BENCHMARK(BM_PresetBrowserListedAndShown)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// (c) the folder tree's 500 rows made again from their listings, laid out and painted.
void BM_PresetBrowserTreeRebuild(benchmark::State& state)
{
    BrowserParts view(2);
    for (auto _ : state)
        view.rebuildTree(500);
    state.counters["rows"] = double(view.tree->children().size());
}
BENCHMARK(BM_PresetBrowserTreeRebuild)->Unit(benchmark::kMillisecond);

// (d) a scroll step of the 10,000-item list against a full render of the view, in
// alternating rounds: ms per frame of each and their ratio.
void BM_PresetBrowserScrollStep(benchmark::State& state)
{
    BrowserParts view(float(state.range(0)));
    view.show(Presets::get().files);
    view.rebuildTree(500);
    std::vector<double> step, full, ratio;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double f = 0;
        auto fullOnly = [&] {
            const double begin = threadNanoseconds();
            view.fullRender();
            f = threadNanoseconds() - begin;
        };
        if (turn)
            fullOnly();
        const double begin = threadNanoseconds();
        view.scrollStep();
        const double s = threadNanoseconds() - begin;
        if (!turn)
            fullOnly();
        step.push_back(s / 1e6);
        full.push_back(f / 1e6);
        ratio.push_back(s / f);
    }
    reportSpread(state, "step_ms", step);
    reportSpread(state, "full_ms", full);
    reportSpread(state, "step_over_full", ratio);
}
BENCHMARK(BM_PresetBrowserScrollStep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
