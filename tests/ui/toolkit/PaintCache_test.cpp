// The paint cache: kept pictures of unchanging parts give the pixels of pictures made afresh
// (and parts off whole pixels are drawn directly) at whole and fractional scales, follow a
// change of look, size or scale, and keep to their budget.
#include "ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/PaintCache.h"

#include <gtest/gtest.h>

#include <tuple>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

const char paintCacheTestTag = 0;

// A dial as a knob draws it: an opaque disc with antialiased edges and a ring stroked inside
// it, in the probe's colour, through the UI's cache.
void paintCachedDial(Probe& probe, Canvas& canvas, uint32_t colour)
{
    const float w = probe.size().width, h = probe.size().height;
    auto draw = [&](Canvas& target) {
        const float r = std::min(w, h) / 2 - 3.3f;
        Paint fill(colour);
        fill.setAntiAlias(true);
        target.drawCircle(w / 2, h / 2, r, fill);
        Paint stroke(0xffe0f0a0u);
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(2.5f);
        target.drawArc(Rect::makeXYWH(w / 2 - r / 2, h / 2 - r / 2.2f, r, r * 0.9f), 100, 290, false, stroke);
    };
    probe.ui()->paintCache().draw(canvas, {&paintCacheTestTag, colour, w, h}, 2.0f, draw);
}

class PaintCacheTest : public ::testing::TestWithParam<float>
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 120, 90);
    uint32_t colour = 0xff3070d0u;
    std::vector<std::shared_ptr<Probe>> dials;

    void SetUp() override
    {
        ui->root()->setBackgroundColor(0xff202428u);
        // On whole pixels at every scale tested (cached), and between pixels (drawn directly).
        for (const auto& [x, y, w] : {std::tuple{4.0f, 6.0f, 30.0f}, {40.5f, 6.25f, 33.4f}, {70.0f, 40.0f, 34.0f}}) {
            auto dial = place(ui->root(), x, y, w, 30);
            dial->setRenderMargin(2);
            dial->onPaintHook = [this](Probe& probe, Canvas& canvas) { paintCachedDial(probe, canvas, colour); };
            dials.push_back(dial);
        }
        ui->setBackingScale(GetParam());
    }

    std::shared_ptr<Surface> renderUncached()
    {
        const PaintCache kept = ui->paintCache();
        ui->paintCache() = PaintCache(0); // nothing is kept: every picture is made afresh
        auto uncached = test::renderAll(*ui);
        ui->paintCache() = kept;
        return uncached;
    }
};

TEST_P(PaintCacheTest, KeptPicturesGiveThePixelsOfPicturesMadeAfresh)
{
    const auto uncached = renderUncached();
    const auto first = test::renderAll(*ui);
    EXPECT_EQ(ui->paintCache().entryCount(), 2u); // one per size on whole pixels
    const auto again = test::renderAll(*ui);
    EXPECT_EQ(ui->paintCache().entryCount(), 2u);
    EXPECT_EQ(test::differingPixels(*first, *uncached), 0);
    EXPECT_EQ(test::differingPixels(*again, *uncached), 0);
}

TEST_P(PaintCacheTest, ALookSizeOrScaleChangeIsDrawnAnew)
{
    test::renderAll(*ui);
    const std::vector<std::function<void()>> changes = {
        [this] { colour = 0xffd04020u; },
        [this] { dials[0]->setFixedSize(20, 26); },
        [this] { ui->setBackingScale(GetParam() + 1); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto before = test::renderAll(*ui);
        changes[i]();
        const auto uncached = renderUncached();
        EXPECT_NE(test::differingPixels(*uncached, *before), 0); // the change shows
        EXPECT_EQ(test::differingPixels(*test::renderAll(*ui), *uncached), 0);
    }
    // The scale change dropped the pictures of the old scale.
    EXPECT_EQ(ui->paintCache().entryCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Scales, PaintCacheTest, ::testing::Values(1.0f, 2.0f, 1.5f));

TEST(PaintCacheBudget, KeepsToItsBytesDroppingTheLeastRecentlyUsed)
{
    auto surface = Surface::make(64, 64);
    PaintCache cache(4 * 41 * 41 * 4); // four 40 × 40 pictures at scale 1
    int paints = 0;
    auto draw = [&](Canvas& canvas) {
        ++paints;
        canvas.drawRect(Rect::makeWH(10, 10), Paint(0xff00ff00u));
    };
    for (uint64_t look = 0; look < 6; ++look)
        cache.draw(surface->canvas(), {&paintCacheTestTag, look, 40, 40}, 0, draw);
    EXPECT_EQ(paints, 6);
    EXPECT_EQ(cache.entryCount(), 4u);
    EXPECT_LE(cache.bytes(), cache.budget());
    // Looks 2 to 5 are kept; 0 was dropped.
    cache.draw(surface->canvas(), {&paintCacheTestTag, 5, 40, 40}, 0, draw);
    EXPECT_EQ(paints, 6);
    cache.draw(surface->canvas(), {&paintCacheTestTag, 0, 40, 40}, 0, draw);
    EXPECT_EQ(paints, 7);

    // A picture over a quarter of the budget is made each time, never kept.
    cache.draw(surface->canvas(), {&paintCacheTestTag, 9, 60, 60}, 0, draw);
    cache.draw(surface->canvas(), {&paintCacheTestTag, 9, 60, 60}, 0, draw);
    EXPECT_EQ(paints, 9);
    EXPECT_EQ(cache.entryCount(), 4u);
}

TEST(PaintCacheBudget, ARotatedCanvasIsDrawnDirectly)
{
    auto surface = Surface::make(64, 64);
    PaintCache cache;
    int paints = 0;
    surface->canvas().rotate(30);
    cache.draw(surface->canvas(), {&paintCacheTestTag, 1, 20, 20}, 0, [&](Canvas&) { ++paints; });
    cache.draw(surface->canvas(), {&paintCacheTestTag, 1, 20, 20}, 0, [&](Canvas&) { ++paints; });
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(cache.entryCount(), 0u);
}

} // namespace
} // namespace corvid
