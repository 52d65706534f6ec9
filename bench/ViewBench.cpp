// Full-window paint and blit of an editor view.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/View.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace corvid;

// Paints a panel of controls: a background and a grid of rounded knobs with labels'
// worth of rectangles, scaled like the toolkit scales its tree.
class PanelUI : public platform::UI {
public:
    explicit PanelUI(float backing) : backing_(backing) {}

    void render(Canvas& canvas, const Region& region) override
    {
        canvas.save();
        // The clip goes in before the scale, so the region is read in backing pixels, the unit the
        // benchmark builds it in; after the scale it would cover too much at 2.
        canvas.clipRegion(region);
        canvas.clear(0);
        canvas.scale(backing_, backing_);
        canvas.drawRect(Rect::makeWH(800, 600), Paint(0xff202428u));
        Paint knob(0xff5080c0u);
        knob.setAntiAlias(true);
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 10; ++column) {
                // The grid stays inside the 800 x 600 panel: the last column starts at 20 + 9 * 78
                // = 722 and its label ends at 782, the last row starts at 500 and its label ends
                // at 580.
                const float x = 20 + column * 78.0f, y = 20 + row * 96.0f;
                canvas.drawCircle(x + 30, y + 30, 26, knob);
                canvas.drawRect(Rect::makeXYWH(x, y + 66, 60, 14), Paint(0xff8890a0u));
            }
        canvas.restore();
    }
    const ISize& pixelSizeRounded() override
    {
        // Kept in a member because the caller gets a reference; a local would dangle. At backing
        // scale 2 this gives 1600 x 1200.
        rounded_ = {int32_t(800 * backing_), int32_t(600 * backing_)};
        return rounded_;
    }

    void validate() override {}
    void invalidateRect(const Rect&) override {}
    void invalidatePixelRect(const IRect&) override {}
    const SizeF& pixelSize() override
    {
        exact_ = {800 * backing_, 600 * backing_};
        return exact_;
    }
    float uiScale() const override { return 1; }
    float backingScale() const override { return backing_; }
    void setBackingScale(float) override {}
    std::shared_ptr<platform::UIComponent> rootComponent() const override { return {}; }
    void setWindow(const std::shared_ptr<UIWindow>&) override {}
    std::shared_ptr<UIWindow> window() const override { return {}; }

private:
    float backing_;
    ISize rounded_;
    SizeF exact_;
};

void BM_ViewFullPaintAndBlit(benchmark::State& state)
{
    X11Display& shared = X11Display::shared();
    if (!shared.display()) {
        state.SkipWithError("no X display");
        return;
    }
    const float scale = float(state.range(0));
    auto ui = std::make_shared<PanelUI>(scale);
    const ISize size = ui->pixelSizeRounded();
    ::Window frame = XCreateSimpleWindow(shared.display(), shared.rootWindow(), 0, 0, unsigned(size.width),
                                         unsigned(size.height), 0, 0, 0);
    XMapWindow(shared.display(), frame);
    {
        // The inner scope ends the view before the window it was given is destroyed below.
        X11View view(ui, {}, frame, size.width, size.height);
        // Settles the window set-up before the loop, so that the first iteration does not pay for
        // it.
        shared.sync();
        for (auto _ : state) {
            // The whole window is handed over again each round, in pixels.
            view.refresh(Region(IRect::makeWH(size.width, size.height)));
            view.drawRect();
            shared.sync(); // the server has taken the pixels
        }
        state.SetItemsProcessed(state.iterations());
    }
    XDestroyWindow(shared.display(), frame);
    shared.sync();
}
// Scale 2 has four times the pixels of scale 1, 1,920,000 against 480,000.
BENCHMARK(BM_ViewFullPaintAndBlit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
