// The browser view's side of a search, against the back end's own search in the same
// rounds (bench/CachedSearch.h: 3 terms over 10,000 cached records, as
// BM_SearchCachedRecords): the results applied to the view, its list rebuilt and the
// first paint; 1,000 results applied; and the main thread's time for a keystroke of a
// running search. All thread CPU time, the view 800 x 450 at backing scale 2 unless named.
//   taskset -c 5 build/rel/bench/corvid_bench --benchmark_filter='SearchCachedRecords|BrowserSearch'
#include "bench/BenchStats.h"
#include "bench/CachedSearch.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/Resources.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;

using bench::percentile;
using bench::reportSpread;
using bench::threadNanoseconds;

bool pump(const std::function<bool()>& done)
{
    auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current());
    return loop && loop->runUntil(done, std::chrono::seconds(120));
}

// The search's presets and a browser view over them in a window's UI, showing the search's
// results location (its real search run once through the model's queue).
struct SearchView
{
    static const bench::CachedSearch& search()
    {
        static const bench::CachedSearch cached;
        return cached;
    }

    explicit SearchView(float scale, const std::wstring& query = L"warm layered by:\"ann example\"")
    {
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();
        initTaskQueues();
        model = std::make_shared<BrowserModel>(search().tree.ops);
        view = std::make_shared<BrowserView>(model);
        view->setFixedSize(800, 450);
        ui->setBackingScale(scale);
        ui->root()->setFixedSize(800, 450);
        ui->root()->addChild(view);
        ui->onDirtyRegion.connect([this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        surface = Surface::make(size.width, size.height);
        frame();
        pump([&] { return view->isInitialised() && !view->isListing(); });
        view->searchField()->setText(query);
        pump([&] { return !view->isListing(); });
        frame();
    }
    ~SearchView()
    {
        view->removeFromParent();
        view.reset();
        deinitTaskQueues();
        releaseGraphicsCaches();
    }

    void frame()
    {
        ui->validate();
        if (!dirty.isEmpty()) {
            ui->render(surface->canvas(), dirty);
            dirty.setEmpty();
        }
        benchmark::DoNotOptimize(surface->pixels());
    }

    // Results arriving as a finished request: applied, then the frame that shows them.
    void apply(std::vector<WujFileNode> files, bool paint = true)
    {
        auto future = std::make_shared<CompletableFuture<std::vector<WujFileNode>>>();
        view->watch(future, nullptr);
        future->complete(std::move(files));
        if (paint)
            frame();
    }

    std::shared_ptr<UI> ui = std::make_shared<UI>();
    std::shared_ptr<BrowserModel> model;
    std::shared_ptr<BrowserView> view;
    std::shared_ptr<Surface> surface;
    Region dirty;
};

// (a) the back end's search alone and (b) the same search with its results applied, the
// list rebuilt and painted, alternating which goes first; shown_minus_search_ms is (b) − (a)
// of each round (target 60 ms).
void BM_BrowserSearchShown(benchmark::State& state)
{
    SearchView view(float(state.range(0)));
    std::vector<double> searched, shown, difference;
    size_t results = 0;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double a = 0;
        auto searchOnly = [&] {
            const double begin = threadNanoseconds();
            benchmark::DoNotOptimize(SearchView::search().results());
            a = threadNanoseconds() - begin;
        };
        if (turn)
            searchOnly();
        // Nothing listed first, so that every round shows the results afresh.
        view.apply({});
        const double begin = threadNanoseconds();
        auto files = SearchView::search().results();
        results = files.size();
        view.apply(std::move(files));
        const double b = threadNanoseconds() - begin;
        if (!turn)
            searchOnly();
        searched.push_back(a / 1e6);
        shown.push_back(b / 1e6);
        difference.push_back((b - a) / 1e6);
    }
    state.counters["results"] = double(results);
    reportSpread(state, "search_ms", searched);
    reportSpread(state, "shown_ms", shown);
    reportSpread(state, "shown_minus_search_ms", difference);
}
BENCHMARK(BM_BrowserSearchShown)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 of the results applied (the list rebuilt) alone, and with the frame that shows them
// (target 30 ms).
void BM_BrowserSearchApply1000(benchmark::State& state)
{
    SearchView view(2);
    auto files = SearchView::search().results();
    files.resize(std::min<size_t>(files.size(), 1000));
    std::vector<double> applied, shown;
    for (auto _ : state) {
        view.apply({});
        double begin = threadNanoseconds();
        view.apply(files, false);
        applied.push_back((threadNanoseconds() - begin) / 1e6);
        begin = threadNanoseconds();
        view.frame();
        shown.push_back((threadNanoseconds() - begin) / 1e6 + applied.back());
    }
    state.counters["results"] = double(files.size());
    reportSpread(state, "applied_ms", applied);
    reportSpread(state, "applied_and_shown_ms", shown);
}
BENCHMARK(BM_BrowserSearchApply1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A keystroke from the third character on, while a search runs: the field's change (history
// replaced, the running search cancelled, the next posted) on the main thread (target 1 ms).
// Between keystrokes the posted search ends off the clock; its query matches nothing, so no
// listing is rebuilt.
void BM_BrowserSearchKeystroke(benchmark::State& state)
{
    SearchView view(2, L"qqq");
    std::vector<double> keystroke;
    std::wstring text = L"qqq";
    for (auto _ : state) {
        text.push_back(L'a' + wchar_t(text.size() % 26));
        if (text.size() > 40)
            text = L"qqqz";
        const double begin = threadNanoseconds();
        view.view->searchField()->setText(text);
        keystroke.push_back((threadNanoseconds() - begin) / 1e6);
        state.PauseTiming();
        pump([&] { return !view.view->isListing(); });
        view.frame();
        state.ResumeTiming();
    }
    state.counters["history"] = double(view.view->getState()->history.size());
    reportSpread(state, "keystroke_ms", keystroke);
}
BENCHMARK(BM_BrowserSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
