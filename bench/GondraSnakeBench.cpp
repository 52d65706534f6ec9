// The multiband host's snake page (600 x 120, the board 423 x 117) at backing scales 1 and 2:
// the render after one step of a running game, timed around the render alone, with the ratio
// to a full render of the page in the same round; and the board's own render in play.
#include "bench/ViewBenchRig.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/Snake.h"
#include "products/gondra/ui/SnakeArea.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::gondra;

struct ShownPage : bench::ViewRig
{
    explicit ShownPage(float scale) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 600, 120)
    {
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        page = std::make_shared<SnakeArea>(model, 76);
        page->setMargins(0, 0, 0, 0);
        ui->root()->addChild(page);
        game = page->game();
        show();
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

    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<SnakeArea> page;
    std::shared_ptr<Snake> game;
};

// Rounds interleave the render after one step with a full render of the page.
void renderAfterStep(benchmark::State& state, bool fullOnly)
{
    ShownPage p(float(state.range(0)));
    p.click();
    bench::timeRenderRounds(
        state, p, [&](int) { p.step(); }, [&] { p.renderOnly(*p.page); }, fullOnly);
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
    bench::timeRenders(state, p, [&] { p.renderOnly(*p.game); });
}
BENCHMARK(BM_GondraSnakeBoardRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
