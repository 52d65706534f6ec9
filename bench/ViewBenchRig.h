// The rig the view benchmarks share: a product's views in a UI of a fixed size at a backing
// scale, on a clock that moves only when told, rendered into a surface of the window's pixels;
// and the rounds that time the render of one change against a full render.
#pragma once

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace bench {

using ViewClock = std::chrono::steady_clock;

inline double secondsSince(ViewClock::time_point start)
{
    return std::chrono::duration<double>(ViewClock::now() - start).count();
}

// Page faults this thread has taken that needed no disk read.
inline long minorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// This thread's CPU time: on a shared machine the wall clock also counts the slices other
// processes take, and one of them inside a short render outweighs hundreds of renders.
inline double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A base for a benchmark's shown views: the instance first, so that it outlives the UI and
// the views that hold its models. The subclass adds its views to `ui->root()`, then calls
// show() (or frame() and makeSurface() when it settles otherwise).
class ViewRig
{
public:
    ViewRig(corvid::PluginInstance created, float scale, float width, float height) : instance(std::move(created))
    {
#ifdef CORVID_BENCH_RESOURCES
        // The views draw with the built bundle's fonts and icons.
        setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 1);
        corvid::initResourceRoot();
#endif
        ui->setClock([this] { return now; });
        // What a frame leaves to repaint, as a window gathers it.
        ui->onDirtyRegion.connect(life, [this](const corvid::Region& r) { dirty.op(r, corvid::Region::Op::Union); });
        ui->root()->setFixedSize(width, height);
        ui->setBackingScale(scale);
    }

    // One frame `ms` milliseconds on; the UI ticks once more than its tick interval has passed,
    // so a default frame always ticks (a tick's work is in every round).
    void frame(uint32_t ms = corvid::UI::tickInterval + 1)
    {
        now += ms;
        ui->validate();
    }
    void makeSurface()
    {
        const corvid::ISize size = ui->pixelSizeRounded();
        surface = corvid::Surface::make(size.width, size.height);
    }
    // The first frame, the surface and a first full render.
    void show()
    {
        frame();
        makeSurface();
        renderAll();
    }
    void renderAll()
    {
        dirty = corvid::Region();
        ui->render(surface->canvas(), corvid::Region(corvid::IRect::makeWH(surface->width(), surface->height())));
    }
    void renderDirty()
    {
        ui->render(surface->canvas(), dirty);
        dirty = corvid::Region();
    }
    // The pixels of one component.
    void renderOnly(const corvid::UIComponent& c)
    {
        const corvid::Rect b = c.boundsInWindow();
        const float s = ui->pixelScale();
        ui->render(surface->canvas(),
                   corvid::Region(corvid::IRect{int32_t(std::floor(b.left * s)), int32_t(std::floor(b.top * s)),
                                                int32_t(std::ceil(b.right * s)), int32_t(std::ceil(b.bottom * s))}));
    }
    // Every component redrawn first, so each paints anew. The validation hands out the dirty
    // region without a tick (the clock stands), and the render covers it all.
    void redrawEverything()
    {
        redrawTree(*ui->root());
        ui->validate();
        dirty = corvid::Region();
    }
    static void redrawTree(corvid::UIComponent& c)
    {
        c.redraw();
        for (const auto& child : c.children())
            redrawTree(*child);
    }

    uint32_t now = 1000;
    corvid::Region dirty;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    corvid::PluginInstance instance;
    std::shared_ptr<corvid::UI> ui = std::make_shared<corvid::UI>();
    std::shared_ptr<corvid::Surface> surface;
};

// `render` once an iteration, the surface kept.
template <class Render>
void timeRenders(benchmark::State& state, const ViewRig& rig, Render&& render)
{
    for (auto _ : state) {
        render();
        benchmark::DoNotOptimize(rig.surface->pixels());
    }
}

// The whole window with every component redrawn first (outside the timing): nothing comes
// from a kept picture.
inline void timeRedrawnFullRenders(benchmark::State& state, ViewRig& rig)
{
    for (auto _ : state) {
        state.PauseTiming();
        rig.redrawEverything();
        state.ResumeTiming();
        rig.renderAll();
        benchmark::DoNotOptimize(rig.surface->pixels());
    }
}

// Counters of timed runs (ms): the first under `first`, the median of the others under `rest`.
inline void countFirstAndMedian(benchmark::State& state, const std::vector<double>& times, const char* first,
                                const char* rest)
{
    if (times.empty())
        return;
    state.counters[first] = times.front();
    std::vector<double> others(times.begin() + 1, times.end());
    std::sort(others.begin(), others.end());
    state.counters[rest] = others.empty() ? 0 : others[others.size() / 2];
}

// The timed part of an opening, a function of its own so that callgrind can count it alone
// (--toggle-collect='*bench::openLargeWindow*', with --dump-before the window's constructor
// for one file per opening).
template <class Window, class Controller>
[[gnu::noinline]] std::shared_ptr<Window> openLargeWindow(ViewRig& rig, const std::shared_ptr<Controller>& controller)
{
    auto window = std::make_shared<Window>(
        controller, std::make_shared<corvid::WindowSizeHandler>(controller->getSettings(), L""));
    window->setMargins(0);
    rig.ui->root()->addChild(window);
    rig.show();
    benchmark::DoNotOptimize(rig.surface->pixels());
    return window;
}

// Opening a product's large window on a made instance: the window built, its first frame and
// its first full paint (cold_ms: the first in this process; warm_ms: the median of the others).
// `prepare` sets the controller's model up before the clock starts.
template <class Window, class Controller, class Prepare>
void timeLargeWindowOpens(benchmark::State& state, corvid::PluginInstance (*make)(corvid::HostContext),
                          Prepare&& prepare)
{
    std::vector<double> times, cpuTimes, faults;
    for (auto _ : state) {
        state.PauseTiming();
        ViewRig rig(make(corvid::HostContext{1, 1, 0}), float(state.range(0)), Window::width, Window::height);
        // The product's editor gives its root the default sheet (fonts, colours): without it
        // labels fall back to the system's default face, which a host never shows. The sheet
        // is empty until the theme is loaded, which a host's library start-up does before any
        // editor exists.
        static const bool themed = (corvid::loadColorTheme(), true);
        (void)themed;
        rig.ui->root()->setStyles(corvid::defaultStyleSheet());
        auto controller = std::dynamic_pointer_cast<Controller>(rig.instance.controller);
        prepare(*controller);
        state.ResumeTiming();
        const long faultsBefore = minorFaults();
        const double cpuStart = threadSeconds();
        const auto start = ViewClock::now();
        auto window = openLargeWindow<Window>(rig, controller);
        times.push_back(secondsSince(start) * 1000);
        cpuTimes.push_back((threadSeconds() - cpuStart) * 1000);
        faults.push_back(double(minorFaults() - faultsBefore));
        state.PauseTiming();
        rig.ui->root()->removeAllChildren();
        window.reset();
        state.ResumeTiming();
    }
    countFirstAndMedian(state, times, "cold_ms", "warm_ms");
    // The same in this thread's CPU time, and the page faults (each first touch of a page).
    countFirstAndMedian(state, cpuTimes, "cold_cpu_ms", "warm_cpu_ms");
    countFirstAndMedian(state, faults, "cold_faults", "warm_faults");
}

struct NothingBefore
{
    void operator()() const {}
};

// The two renders of a round, each a function of its own, so that callgrind can count them
// apart: --toggle-collect='bench::roundChangeRender*' for the change's renders alone,
// --toggle-collect='bench::roundFullRender*' for the full renders'. Counted so, a component
// drawn through its own cached picture pays for its repaint in the change's render, where it
// happens; the difference of a run with `fullOnly` to one without does not see it (the dropped
// repaint leaves the picture to be remade in the next full render).
[[gnu::noinline]] inline void roundChangeRender(ViewRig& rig) { rig.renderDirty(); }
template <class FullRender>
[[gnu::noinline]] void roundFullRender(FullRender& fullRender)
{
    fullRender();
}

// Rounds interleave the render of one change with a full render: `change(round)` leaves the
// change's repaint in `rig.dirty`; its render alone is the iteration's (manual) time, then
// `beforeFull` runs untimed and `fullRender` is timed, both in the thread's CPU time. The
// counter ratio_to_full is the change's render time over the full renders'. With `fullOnly` a round drops the change's
// repaint instead of rendering it: under callgrind the difference of the two runs'
// instructions is what the change's renders cost, except for the cached pictures above.
// Benchmarks using this ask a fixed round count, as every round renders twice.
template <class Change, class FullRender, class BeforeFull = NothingBefore>
void timeRenderRounds(benchmark::State& state, ViewRig& rig, Change&& change, FullRender&& fullRender,
                      bool fullOnly = false, BeforeFull&& beforeFull = {})
{
    double changed = 0, full = 0;
    int round = 0;
    for (auto _ : state) {
        change(round++);
        double start = threadSeconds();
        if (fullOnly)
            rig.dirty = corvid::Region();
        else
            roundChangeRender(rig);
        benchmark::DoNotOptimize(rig.surface->pixels());
        const double t = threadSeconds() - start;
        changed += t;
        state.SetIterationTime(t);
        beforeFull();
        start = threadSeconds();
        roundFullRender(fullRender);
        full += threadSeconds() - start;
    }
    state.counters["ratio_to_full"] = full > 0 ? changed / full : 0;
}

// The rounds above against the whole window with every component redrawn first.
template <class Change>
void timeRedrawnRenderRounds(benchmark::State& state, ViewRig& rig, Change&& change)
{
    timeRenderRounds(state, rig, change, [&] { rig.renderAll(); }, false, [&] { rig.redrawEverything(); });
}

} // namespace bench
