// Dense graphs (hundreds of straight segments running left to right, several per pixel
// column) are filled and stroked column by column: exact coverage where it is easy to know,
// within a few levels of the back end's own drawing of the same shape, and the same pixels
// whatever part of the surface a render clips to.
#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace corvid {
namespace {

Paint smooth(uint32_t colour)
{
    Paint p(colour);
    p.setAntiAlias(true);
    return p;
}

Paint pen(uint32_t colour, float width, Paint::Join join = Paint::Join::Miter)
{
    Paint p = smooth(colour);
    p.setStyle(Paint::Style::Stroke);
    p.setStrokeWidth(width);
    p.setStrokeJoin(join);
    return p;
}

int alphaAt(const Surface& s, int x, int y) { return int(s.pixel(x, y) >> 24); }

// A comb of `cycles` teeth over w × h, faded toward both ends, from (−5, h/2) to (w + 5, h/2)
// through `points` samples.
Path comb(float cycles, float w, float h, int points = 1001)
{
    Path p;
    p.moveTo(-5, h / 2);
    for (int i = 0; i < points; ++i) {
        const float x = float(i) / float(points - 1);
        const float fade = std::exp(-8.0f * (x - 0.5f) * (x - 0.5f));
        const float y = (0.5f - 0.45f * fade * std::cos(6.2831855f * (cycles * (x - 0.5f) + 0.25f))) * h;
        p.lineTo(x * w, y);
    }
    p.lineTo(w + 5, h / 2);
    return p;
}

Path closed(Path p)
{
    p.close();
    return p;
}

TEST(DenseGraph, CoversWhatLiesBetweenTheGraphAndItsBaseLineExactly)
{
    // A flat graph at y 10.5 over 600 samples, closed along y 20.5: rows 11 to 19 whole, rows
    // 10 and 20 half. Above the base line or below it, the area is the same.
    for (float graphY : {10.5f, 30.5f}) {
        SCOPED_TRACE(graphY);
        Path p;
        p.moveTo(0, 20.5f);
        for (int i = 0; i < 600; ++i)
            p.lineTo(100.0f * float(i) / 599.0f, graphY);
        p.lineTo(100, 20.5f).close();
        auto s = Surface::make(110, 40);
        s->canvas().drawPath(p, smooth(0xFFFFFFFF));
        const int lo = int(std::min(graphY, 20.5f)), hi = int(std::max(graphY, 20.5f));
        for (int y = 0; y < 40; ++y) {
            const int expected = y == lo || y == hi ? 128 : y > lo && y < hi ? 255 : 0;
            EXPECT_NEAR(alphaAt(*s, 50, y), expected, 1) << "row " << y;
        }
        EXPECT_EQ(alphaAt(*s, 100, 15), 0) << "nothing right of the graph";
    }
}

TEST(DenseGraph, StrokesAFlatGraphAsItsPensWidth)
{
    // 2 wide about y 10 at scale 1, 4 wide about y 20 at scale 2: whole rows, nothing around.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Path p;
        p.moveTo(0, 10);
        for (int i = 0; i < 800; ++i)
            p.lineTo(100.0f * float(i) / 799.0f, 10);
        auto s = Surface::make(int(110 * scale), int(30 * scale));
        s->canvas().scale(scale, scale);
        s->canvas().drawPath(p, pen(0xFFFFFFFF, 2));
        const int top = int(9 * scale), bottom = int(11 * scale);
        for (int y = top - 2; y < bottom + 2; ++y)
            EXPECT_NEAR(alphaAt(*s, int(50 * scale), y), y >= top && y < bottom ? 255 : 0, 1) << "row " << y;
    }
}

// The same comb drawn by columns and by the back end differs by a few levels at most, and only
// at its edges: joins mitred, bevelled or round, fills above and below the line. Turned by a ten
// thousandth of a degree (under a thousandth of a pixel here), the comb is no longer drawn by
// columns but by the back end's own rasterizer.
TEST(DenseGraph, LooksLikeTheBackEndsOwnDrawing)
{
    struct Case
    {
        const char* name;
        float cycles;
        float scale;
        bool fill;
        Paint::Join join;
    };
    const Case cases[] = {
        {"sparse comb filled", 8, 1, true, Paint::Join::Miter},
        {"dense comb filled at 2", 30, 2, true, Paint::Join::Miter},
        {"dense comb filled at 1.5", 30, 1.5f, true, Paint::Join::Miter},
        {"sparse comb stroked", 8, 1, false, Paint::Join::Miter},
        {"dense comb stroked", 30, 1, false, Paint::Join::Miter},
        {"dense comb stroked at 2", 30, 2, false, Paint::Join::Miter},
        {"dense comb stroked at 1.5", 30, 1.5f, false, Paint::Join::Miter},
        {"dense comb bevelled", 30, 1, false, Paint::Join::Bevel},
        {"dense comb round-joined", 30, 1, false, Paint::Join::Round},
        {"dense comb round-joined at 2", 30, 2, false, Paint::Join::Round},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = int(std::ceil(147 * c.scale)), h = int(std::ceil(54 * c.scale));
        auto draw = [&](bool turned) {
            auto s = Surface::make(w, h);
            s->canvas().clear(0xFF202020);
            s->canvas().scale(c.scale, c.scale);
            if (turned)
                s->canvas().rotate(0.0001f);
            const Path p = comb(c.cycles, 147, 54);
            if (c.fill)
                s->canvas().drawPath(closed(p), smooth(0x4033CC88));
            else
                s->canvas().drawPath(p, pen(0xFF33CC88, 1.01f, c.join));
            return s;
        };
        const auto columns = draw(false), reference = draw(true);
        int most = 0;
        double sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int shift : {0, 8, 16}) {
                    const int d = std::abs(test::channelOf(columns->pixel(x, y), shift)
                                           - test::channelOf(reference->pixel(x, y), shift));
                    most = std::max(most, d);
                    sum += d;
                }
        EXPECT_LE(most, 16);
        EXPECT_LE(sum / (3.0 * w * h), 0.3);
        EXPECT_GT(test::countPixels(*columns, [](uint32_t p) { return (p & 0xFF00) > 0x4000; }), w)
            << "the comb is drawn";
    }
}

TEST(DenseGraph, AnyClipShowsTheSamePixelsAsAWholeRender)
{
    Region twoParts(IRect{0, 3, 150, 9});
    twoParts.op(IRect{40, 30, 90, 50}, Region::Op::Union);
    const Region clips[] = {Region(IRect{0, 7, 150, 19}), Region(IRect{61, 0, 62, 54}),
                            Region(IRect{30, 11, 75, 40}), twoParts};
    for (bool fill : {true, false}) {
        auto render = [&](const Region* clip) {
            auto s = Surface::make(150, 54);
            if (clip)
                s->canvas().clipRegion(*clip);
            s->canvas().translate(0.3f, -0.2f);
            const Path p = comb(24, 147, 54);
            s->canvas().drawPath(fill ? closed(p) : p, fill ? smooth(0x80E0E0E0) : pen(0xFFE0E0E0, 1.01f));
            return s;
        };
        const auto whole = render(nullptr);
        for (const Region& clip : clips) {
            const auto part = render(&clip);
            for (int y = 0; y < 54; ++y)
                for (int x = 0; x < 150; ++x)
                    ASSERT_EQ(part->pixel(x, y), clip.contains(x, y) ? whole->pixel(x, y) : 0u)
                        << (fill ? "fill" : "stroke") << " at " << x << "," << y;
        }
    }
}

} // namespace
} // namespace corvid
