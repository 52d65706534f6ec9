/*
 * Draws a scene through a canvas layer on kept memory and again through the back end's group, and
 * requires equal pixels. The choice between the two rests on a minimum size held in gfxdetail,
 * outside any canvas, so a scoped guard sets it for each drawing and puts it back. A counter of
 * opened layers, read before and after saveLayer, shows which way a layer went. The last test
 * dirties the kept memory with one layer and looks for its traces after the next.
 */
#include "PixelRows.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/OwnLayers.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace corvid {
namespace {

// Puts the size from which layers are drawn on kept memory back when a test ends.
struct MinimumBytes
{
    explicit MinimumBytes(size_t bytes) { gfxdetail::setOwnLayerMinimumBytes(bytes); }
    ~MinimumBytes() { gfxdetail::setOwnLayerMinimumBytes(kept); }
    // Member initialisers run before the constructor's body, so this reads the minimum in force
    // before the body replaces it.
    size_t kept = gfxdetail::ownLayerMinimumBytes();
};

// Rectangles clips to a region of two rectangles, while bounds leaves the canvas unclipped and
// passes a rectangle to saveLayer. The last two are anti-aliased clips whose edge pixels can be
// partly covered, and the table expects their layers to stay with the back end.
enum class Clip { none, rectangles, bounds, betweenPixels, rounded };
enum class Inside { shapes, plusPicture, nested, clearing, scaled };

struct Case
{
    Clip clip;
    Inside inside;
    uint8_t alpha;
    BlendMode blend;
    bool filter;
    bool own; // drawn on kept memory when allowed
};

std::shared_ptr<Surface> picture()
{
    auto s = Surface::make(24, 18);
    Paint ink(0xC0308020u);
    ink.setAntiAlias(true);
    s->canvas().drawCircle(11.3f, 8.6f, 7.2f, ink);
    return s;
}

// Draws under the transform and layer the caller has open. The scaled case leaves its matrix
// changed, so the caller must restore the canvas afterwards.
void drawInside(Canvas& t, Inside inside, Surface& pic)
{
    Paint round(0xB0E04010u);
    round.setAntiAlias(true);
    switch (inside) {
    case Inside::shapes: {
        t.drawCircle(14.4f, 12.7f, 9.3f, round);
        Paint stroke(0xFF2060F0u);
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(1.5f);
        t.drawLine(2.2f, 27.5f, 37.1f, 3.3f, stroke);
        break;
    }
    case Inside::plusPicture: {
        // As a kept picture is added back: whole pixels, the Plus operator.
        Paint add;
        add.setBlendMode(BlendMode::Plus);
        // The two discs overlap, so alpha there sums past the top, 192 + 192 = 384, and has to
        // saturate at 255 alike in both drawings.
        t.drawSurface(pic, 3, 4, Sampling::Nearest, &add);
        t.drawSurface(pic, 9, 7, Sampling::Nearest, &add);
        break;
    }
    case Inside::nested: {
        t.drawCircle(10.5f, 10.5f, 8, round);
        // Opens a second layer while the caller's is still open, and composites it into that one
        // at alpha 150.
        t.saveLayerAlpha(nullptr, 150);
        t.drawRect({6.5f, 8.25f, 33, 22.75f}, round);
        t.restore();
        break;
    }
    case Inside::clearing:
        // Fills the layer and empties it again, so the circle lands on a layer that is clear but
        // has already been drawn on.
        t.drawColor(0xFF40C080u);
        t.clear(0);
        t.drawCircle(20, 15, 6.6f, round);
        break;
    case Inside::scaled:
        t.scale(1.5f, 1.5f);
        t.drawCircle(12.2f, 9.9f, 6.1f, round);
        break;
    }
}

// A layer on the canvas's kept memory composites to the same bytes as the back end's group, over
// each kind of clip, with each layer paint, for first drawings on a clear layer (which the back
// end takes through a path of its own) and later ones.
TEST(OwnLayers, GiveTheBackEndGroupsBytes)
{
    const ColorMatrix swap{{0, 0.9f, 0.1f, 0, 0.05f, //
                            0, 1, 0, 0, 0,           //
                            1, 0, 0, 0, 0,           //
                            0, 0, 0, 0.8f, 0}};
    const Case cases[] = {
        {Clip::none, Inside::shapes, 255, BlendMode::SrcOver, false, true},
        {Clip::rectangles, Inside::shapes, 255, BlendMode::SrcOver, false, true},
        {Clip::rectangles, Inside::plusPicture, 255, BlendMode::SrcOver, false, true},
        {Clip::none, Inside::plusPicture, 128, BlendMode::SrcOver, false, true},
        {Clip::bounds, Inside::shapes, 200, BlendMode::Plus, false, true},
        {Clip::bounds, Inside::nested, 255, BlendMode::SrcOver, false, true},
        {Clip::rectangles, Inside::nested, 90, BlendMode::Multiply, false, true},
        {Clip::none, Inside::clearing, 255, BlendMode::SrcOver, true, true},
        {Clip::rectangles, Inside::scaled, 255, BlendMode::Screen, true, true},
        {Clip::betweenPixels, Inside::shapes, 255, BlendMode::SrcOver, false, false},
        {Clip::rounded, Inside::plusPicture, 180, BlendMode::SrcOver, false, false},
    };
    auto pic = picture();
    // Two separate rectangles: rows 8 to 10 between them lie outside the clip and must keep the
    // backdrop.
    Region dirty(IRect{4, 5, 30, 8});
    dirty.op(IRect{0, 11, 12, 25}, Region::Op::Union);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << int(c.clip) << " inside " << int(c.inside) << " alpha "
                                        << int(c.alpha) << " blend " << int(c.blend) << " filter " << c.filter);
        std::shared_ptr<Surface> drawn[2];
        size_t opened[2];
        for (int own = 0; own < 2; ++own) {
            // At the largest size_t the layer stays with the back end; at 0 size rules nothing
            // out, and the clip decides.
            MinimumBytes minimum(own ? 0 : std::numeric_limits<size_t>::max());
            drawn[own] = Surface::make(40, 30);
            Canvas& t = drawn[own]->canvas();
            Paint backdrop;
            backdrop.setGradient(Gradient::makeLinear(Point{0, 0}, Point{40, 30}, {0x30FF8000u, 0xF00040C0u}));
            t.drawPaint(backdrop);
            if (c.clip == Clip::rectangles)
                t.clipRegion(dirty);
            if (c.clip == Clip::betweenPixels)
                t.clipRect({5.5f, 4.25f, 27.5f, 20.75f}, true);
            if (c.clip == Clip::rounded)
                t.clipRoundRect(RoundRect::makeRectXY({6, 6, 30, 26}, 6, 6), true);
            // Comes after the clips, so they stay where they were given while the layer's bounds
            // and contents move a quarter pixel: the left bound 3.5 falls at 3.75.
            t.translate(0.25f, 0);
            Paint layer;
            layer.setAlpha(c.alpha);
            layer.setBlendMode(c.blend);
            if (c.filter)
                layer.setColorFilter(swap);
            const Rect bounds{3.5f, 2.25f, 31.75f, 25.5f};
            const size_t before = gfxdetail::ownLayersOpened();
            t.saveLayer(c.clip == Clip::bounds ? &bounds : nullptr, &layer);
            // Taken before drawInside, so the inner layer of the nested case is not counted and
            // the expected number stays 1.
            opened[own] = gfxdetail::ownLayersOpened() - before;
            drawInside(t, c.inside, *pic);
            // Closes the layer, which composites it, and drops the clip and any scale, before the
            // pixels are read.
            t.restoreToCount(1);
        }
        EXPECT_EQ(opened[0], 0u);
        EXPECT_EQ(opened[1], c.own ? 1u : 0u) << "which layers go on kept memory";
        // Differences are summed so that a bad case reports one number, not up to 1200 failures.
        int differing = 0;
        for (int y = 0; y < 30; ++y) {
            const uint32_t* a = test::pixelRow(*drawn[0], y);
            const uint32_t* b = test::pixelRow(*drawn[1], y);
            for (int x = 0; x < 40; ++x)
                differing += a[x] != b[x];
        }
        EXPECT_EQ(differing, 0);
    }
}

// The kept memory serves the next layer at its depth cleared: nothing of an earlier layer shows.
TEST(OwnLayers, KeptMemoryComesBackClear)
{
    MinimumBytes minimum(0);
    auto s = Surface::make(40, 30);
    Canvas& t = s->canvas();
    t.saveLayer(nullptr, nullptr);
    // Leaves opaque green all over the kept memory, for the second layer to show if it were not
    // cleared.
    t.drawColor(0xFF10E030u);
    t.restore();
    // Wipes the first layer's result off the surface itself, so any green found below can only
    // come from the second layer.
    t.clear(0);
    const size_t before = gfxdetail::ownLayersOpened();
    t.saveLayerAlpha(nullptr, 255);
    t.drawRect({0, 0, 4, 4}, Paint(0xFFFFFFFFu));
    t.restore();
    // Without this the pixel checks could pass on a back-end group and prove nothing about kept
    // memory.
    EXPECT_EQ(gfxdetail::ownLayersOpened() - before, 1u);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(test::pixelRow(*s, y)[x], x < 4 && y < 4 ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

} // namespace
} // namespace corvid
