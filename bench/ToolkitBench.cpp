// Frames of a 500-component editor tree: one component changing per frame, painted
// through the layer caches, against repainting the whole window without them; at
// backing scales 1 and 2.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/UI.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;

// A knob's worth of drawing: a ring, a value arc and a pointer.
class Dial : public UIComponent
{
public:
    // Share of the 270-degree sweep, from 0 to 1. It is a plain field, so writing it requests no
    // repaint; the caller has to do that.
    float value = 0.3f;

    void paint(Canvas& canvas) override
    {
        const float w = size().width, h = size().height;
        Paint ring(0xFF5A5A5Au);
        ring.setAntiAlias(true);
        ring.setStyle(Paint::Style::Stroke);
        ring.setStrokeWidth(3);
        // In a 30 by 30 dial the inset of 6 leaves a circle of radius 9, and the 3-wide stroke
        // reaches 1.5 beyond it, clear of the border.
        const Rect oval{6, 6, w - 6, h - 6};
        canvas.drawArc(oval, 135, 270, false, ring);
        Paint arc(0xFF6A9DEAu);
        arc.setAntiAlias(true);
        arc.setStyle(Paint::Style::Stroke);
        arc.setStrokeWidth(3);
        canvas.drawArc(oval, 135, 270 * value, false, arc);
        // Radians for cos and sin, while drawArc takes degrees. A value of 0.5 gives 270 degrees,
        // which points straight up; the pointer is 15 - 9 = 6 long and ends inside the ring.
        const float angle = (135 + 270 * value) * 3.14159265f / 180;
        Paint pointer(0xFFE0E0E0u);
        pointer.setAntiAlias(true);
        pointer.setStrokeWidth(2);
        canvas.drawLine(w / 2, h / 2, w / 2 + std::cos(angle) * (w / 2 - 9), h / 2 + std::sin(angle) * (h / 2 - 9),
                        pointer);
    }
};

// A window of 20 rows of 25 dials with the surface it paints into. Validation reports changed
// areas through onDirtyRegion, dirty collects them, and frame() paints and clears them.
struct Editor
{
    static constexpr int rows = 20;
    static constexpr int columns = 25;

    std::shared_ptr<UI> ui = std::make_shared<UI>();
    std::vector<std::shared_ptr<Dial>> dials;
    Region dirty;
    std::shared_ptr<Surface> target;
    size_t next = 0;

    Editor(float scale, bool cached)
    {
        ui->setBackingScale(scale);
        ui->root()->setFixedSize(columns * 32 + 8, rows * 32 + 8);
        ui->root()->setBackgroundColor(0xFF333130u);
        for (int r = 0; r < rows; ++r) {
            auto row = std::make_shared<UIComponent>();
            row->setMarginsLeftTop(4, 4 + r * 32.0f);
            row->setFixedSize(columns * 32, 32);
            ui->root()->addChild(row);
            for (int c = 0; c < columns; ++c) {
                auto dial = std::make_shared<Dial>();
                dial->setFixedSize(30, 30);
                dial->setMarginsLeftTop(c * 32.0f + 1, 1);
                dial->setBackgroundColor(0xFF282625u);
                dial->setBorderColor(0xFF454341u);
                dial->setCornerRadius(4);
                dial->setCacheRendering(cached);
                // Spreads the starting values over 0, 0.1 up to 1: dial 10 starts at 1 and dial 11
                // at 0 again.
                dial->value = float((r * columns + c) % 11) / 10;
                row->addChild(dial);
                dials.push_back(dial);
            }
        }
        // Connected before the first validate() so that the initial dirty area is caught too. The
        // handler captures this, so an Editor must stay at the address where it was built.
        ui->onDirtyRegion.connect([this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        target = Surface::make(size.width, size.height);
        // Paints the window once here, so the timed loops start from a finished picture and an
        // empty dirty region.
        frame();
    }

    // A new value for another dial each time.
    Dial& changeNext()
    {
        auto& dial = *dials[next];
        // 37 shares no factor with 500, so all the dials get their turn before one repeats, and
        // successive changes land in different rows: 0, 37, 74.
        next = (next + 37) % dials.size();
        dial.value = dial.value > 0.9f ? 0.0f : dial.value + 0.1f;
        return dial;
    }

    void frame()
    {
        // Must come before the test below, since it is validation that fills dirty. Clearing after
        // the render keeps this frame's area from being painted again in the next.
        ui->validate();
        if (!dirty.isEmpty()) {
            ui->render(target->canvas(), dirty);
            dirty.setEmpty();
        }
    }
};

void BM_ToolkitOneChangeCached(benchmark::State& state)
{
    Editor editor(float(state.range(0)), true);
    for (auto _ : state) {
        // Only the changed dial asks for a repaint.
        editor.changeNext().redraw();
        editor.frame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToolkitOneChangeCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ToolkitFullRepaint(benchmark::State& state)
{
    Editor editor(float(state.range(0)), false);
    for (auto _ : state) {
        editor.changeNext();
        // Marks the full target in pixels, which also covers the dial just changed, so no redraw()
        // is needed for it.
        editor.ui->invalidatePixelRect(IRect::makeWH(editor.target->width(), editor.target->height()));
        editor.frame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToolkitFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A whole-window repaint where every component blits its unchanged cache.
void BM_ToolkitFullRepaintFromCaches(benchmark::State& state)
{
    Editor editor(float(state.range(0)), true);
    for (auto _ : state) {
        editor.ui->invalidatePixelRect(IRect::makeWH(editor.target->width(), editor.target->height()));
        editor.frame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToolkitFullRepaintFromCaches)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Nothing changes: the frame step finds nothing to do.
void BM_ToolkitIdleFrame(benchmark::State& state)
{
    // The constructor has already painted and emptied dirty, so each pass costs a validate() and
    // the emptiness test.
    Editor editor(1, true);
    for (auto _ : state)
        editor.frame();
}
BENCHMARK(BM_ToolkitIdleFrame)->Unit(benchmark::kMicrosecond);

} // namespace
