// The multiband host's snake page (600 x 120, the board 423 x 117) at backing scales 1 and 2:
// the render after one step of a running game, timed around the render alone, with the ratio
// to a full render of the page in the same round; and the board's own render in play.
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/UI.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/Snake.h"
#include "products/gondra/ui/SnakeArea.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::gondra;
using Clock = std::chrono::steady_clock;

struct ShownPage
{
    explicit ShownPage(float scale)
    {
#ifdef CORVID_BENCH_RESOURCES
        setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 1);
        initResourceRoot();
#endif
        ui->setClock([this] { return now; });
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->root()->setFixedSize(600, 120);
        ui->setBackingScale(scale);
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        page = std::make_shared<SnakeArea>(model, 76);
        page->setMargins(0, 0, 0, 0);
        ui->root()->addChild(page);
        game = page->game();
        frame();
        const ISize size = ui->pixelSizeRounded();
        surface = Surface::make(size.width, size.height);
        renderAll();
    }
    void frame(uint32_t ms = 16)
    {
        now += ms;
        ui->validate();
    }
    void renderAll()
    {
        dirty = Region();
        ui->render(surface->canvas(), Region(IRect::makeWH(surface->width(), surface->height())));
    }
    void renderDirty()
    {
        ui->render(surface->canvas(), dirty);
        dirty = Region();
    }
    void renderOnly(const UIComponent& c)
    {
        const Rect b = c.boundsInWindow();
        const float s = ui->pixelScale();
        ui->render(surface->canvas(), Region(IRect{int32_t(std::floor(b.left * s)), int32_t(std::floor(b.top * s)),
                                                   int32_t(std::ceil(b.right * s)), int32_t(std::ceil(b.bottom * s))}));
    }
    // A click on the board: starts a game (or a new one after the last ended).
    void click()
    {
        const Rect r = game->boundsInWindow();
        const float s = ui->pixelScale();
        ui->mouseMoveTo((r.left + r.right) / 2 * s, (r.top + r.bottom) / 2 * s);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
        renderAll();
    }
    // Frames until the snake moved one cell; a new game when the last one ended.
    void step()
    {
        if (game->state() != Snake::Playing)
            click();
        const Snake::Cell head = game->head();
        for (int i = 0; i < 100 && game->head() == head && game->state() == Snake::Playing; ++i)
            frame(uint32_t(game->stepInterval() / 2 + 1));
    }

    uint32_t now = 1000;
    Region dirty;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<UI> ui = std::make_shared<UI>();
    std::shared_ptr<SnakeArea> page;
    std::shared_ptr<Snake> game;
    std::shared_ptr<Surface> surface;
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Rounds interleave the render after one step with a full render of the page; the counter is
// the ratio of the two. With `fullOnly` a round skips the step's render: under callgrind the
// difference of the two runs' instructions is what the steps' renders cost.
void renderAfterStep(benchmark::State& state, bool fullOnly)
{
    ShownPage p(float(state.range(0)));
    p.click();
    double changed = 0, full = 0;
    for (auto _ : state) {
        p.step();
        auto start = Clock::now();
        if (fullOnly)
            p.dirty = Region();
        else
            p.renderDirty();
        benchmark::DoNotOptimize(p.surface->pixels());
        const double t = seconds(start);
        changed += t;
        state.SetIterationTime(t);
        start = Clock::now();
        p.renderOnly(*p.page);
        full += seconds(start);
    }
    state.counters["ratio_to_full"] = full > 0 ? changed / full : 0;
}

void BM_GondraSnakeRenderAfterStep(benchmark::State& state)
{
    renderAfterStep(state, false);
}
BENCHMARK(BM_GondraSnakeRenderAfterStep)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_GondraSnakeFullRenderRounds(benchmark::State& state)
{
    renderAfterStep(state, true);
}
BENCHMARK(BM_GondraSnakeFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// The board alone, in play (a popup floats over it after the second step).
void BM_GondraSnakeBoardRender(benchmark::State& state)
{
    ShownPage p(float(state.range(0)));
    p.click();
    p.step();
    p.step();
    for (auto _ : state) {
        p.renderOnly(*p.game);
        benchmark::DoNotOptimize(p.surface->pixels());
    }
}
BENCHMARK(BM_GondraSnakeBoardRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
