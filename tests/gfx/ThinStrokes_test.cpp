// Thin polylines stroked by their outline's area: close to the back end's own stroke, exact
// where the area is known, the same pixels whatever part of the surface a render clips to or
// where on the surface the line lies, and left to the back end for any other path.
#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/gfx/ThinStrokes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corvid {
namespace {
namespace thinstrokes {

Paint pen(float width, Paint::Join join = Paint::Join::Miter)
{
    return test::strokePaint(0xFFFFFFFF, width, join);
}

// Samples of y(x) across [0, length], left to right.
Path polyline(float length, int points, const std::function<float(float)>& y)
{
    Path p;
    for (int i = 0; i < points; ++i) {
        const float x = length * float(i) / float(points - 1);
        i == 0 ? p.moveTo(x, y(x)) : p.lineTo(x, y(x));
    }
    return p;
}

struct Drawn
{
    int width, height;
    float scale;
    float dx = 0, dy = 0; // a translation of the canvas, in device pixels
};

std::shared_ptr<Surface> draw(const Drawn& d, const Path& path, const Paint& paint, bool thin,
                              const Region* clip = nullptr)
{
    auto s = Surface::make(d.width, d.height);
    if (clip)
        s->canvas().clipRegion(*clip);
    s->canvas().translate(d.dx, d.dy);
    s->canvas().scale(d.scale, d.scale);
    const ThinStrokes outlined(thin);
    s->canvas().drawPath(path, paint);
    return s;
}

float wave(float x) { return 40 + 25 * std::sin(0.045f * x) * std::cos(0.011f * x); }
float steps(float x) { return std::fmod(x, 60.0f) < 30 ? 20.5f : 60.5f; }
float sharp(float x) { return 40 + ((int(x / 4) % 2) != 0 ? 18.0f : -18.0f); }

// Against the back end's own stroke: curves sparse and dense, flat, with sharp turns (where the
// inner edges cross beyond half a segment and go through the point) and near-vertical steps,
// at scales 1, 1.5 and 2, mitred and bevelled.
TEST(ThinStrokes, LooksLikeTheBackEndsOwnStroke)
{
    struct Case
    {
        const char* name;
        float (*y)(float);
        int points;
        float width;
        float scale;
        Paint::Join join;
    };
    const Case cases[] = {
        {"wave", wave, 256, 1.5f, 1, Paint::Join::Miter},     {"wave", wave, 256, 1.5f, 2, Paint::Join::Miter},
        {"wave", wave, 100, 1.1f, 1.5f, Paint::Join::Miter},  {"dense wave", wave, 900, 0.75f, 1, Paint::Join::Miter},
        {"steps", steps, 61, 1.5f, 1, Paint::Join::Miter},    {"steps", steps, 61, 1, 2, Paint::Join::Bevel},
        {"sharp", sharp, 101, 1.5f, 1, Paint::Join::Miter},   {"sharp", sharp, 101, 2, 1.5f, Paint::Join::Bevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << c.points << " points, width " << c.width << " at "
                                          << c.scale);
        const float length = 300;
        const Drawn d{int(std::ceil(length * c.scale)), int(std::ceil(80 * c.scale)), c.scale};
        const Path path = polyline(length, c.points, c.y);
        const auto thin = draw(d, path, pen(c.width, c.join), true);
        const auto reference = draw(d, path, pen(c.width, c.join), false);
        int most = 0;
        double sum = 0, inkThin = 0, inkReference = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const int a = int(thin->pixel(x, y) >> 24), b = int(reference->pixel(x, y) >> 24);
                most = std::max(most, std::abs(a - b));
                sum += std::abs(a - b);
                inkThin += a;
                inkReference += b;
            }
        EXPECT_LE(most, 48);
        EXPECT_LE(sum / inkReference, 0.03) << "levels apart per level of ink";
        // The back end samples fifteen rows per pixel: a flat edge a quarter into a row gets
        // 4/15 of it there, so its flat lines carry up to 2 % more ink.
        EXPECT_NEAR(inkThin / inkReference, 1.0, 0.02) << "the same ink in all";
    }
}

// Where the covered area is plain, it is exact: a flat line over several bands covers its rows
// by the share of each its pen lies in, and nothing else.
TEST(ThinStrokes, AFlatLineCoversItsRowsByTheirShare)
{
    struct Case
    {
        float y, width, scale;
        int row;                      // the first row the pen reaches
        std::vector<int> alphas;      // from there down; every other row stays clear
    };
    const Case cases[] = {
        {10.5f, 1, 1, 10, {255}},          {10.25f, 1, 1, 9, {64, 191}},          {10.5f, 1.5f, 1, 9, {64, 255, 64}},
        {10.5f, 1.1f, 2, 19, {26, 255, 255, 26}}, {10, 0.5f, 1.5f, 14, {96, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "y " << c.y << ", width " << c.width << " at " << c.scale);
        const Drawn d{int(400 * c.scale), int(30 * c.scale), c.scale};
        Path p;
        p.moveTo(-5, c.y);
        for (int x = 0; x <= 405; x += 9)
            p.lineTo(float(x), c.y);
        const auto s = draw(d, p, pen(c.width), true);
        for (int x : {0, 63, 64, 200, int(400 * c.scale) - 1})
            for (int y = 0; y < d.height; ++y) {
                const int k = y - c.row;
                const int expected = k >= 0 && k < int(c.alphas.size()) ? c.alphas[size_t(k)] : 0;
                EXPECT_EQ(int(s->pixel(x, y) >> 24), expected) << x << "," << y;
            }
    }
}

// A repaint of part of the surface gives the whole render's pixels there, and a line moved by
// whole pixels gives the same pixels moved: each pixel's coverage comes from the line alone.
TEST(ThinStrokes, AnyClipOrPlaceGivesTheSamePixels)
{
    const Path path = polyline(300, 256, wave);
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const Drawn d{int(320 * scale), int(90 * scale), scale};
        const auto whole = draw(d, path, pen(1.5f), true);
        Region strips;
        for (int x = 3; x < d.width; x += 70)
            strips.op(IRect{x, int(10 * scale) + x % 17, x + 37, d.height - 5}, Region::Op::Union);
        for (const Region& clip : {Region(IRect{1, 1, d.width - 1, d.height - 1}), Region(IRect{65, 0, 129, d.height}),
                                   Region(IRect{100, 30, 101, 31}), strips}) {
            const auto part = draw(d, path, pen(1.5f), true, &clip);
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x)
                    ASSERT_EQ(part->pixel(x, y), clip.contains(x, y) ? whole->pixel(x, y) : 0u) << x << "," << y;
        }
        for (const auto& [dx, dy] : {std::pair{7, 3}, std::pair{-13, 5}, std::pair{40, -2}}) {
            Drawn moved = d;
            moved.dx = float(dx);
            moved.dy = float(dy);
            const auto shifted = draw(moved, path, pen(1.5f), true);
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < d.width && sy < d.height)
                        ASSERT_EQ(shifted->pixel(sx, sy), whole->pixel(x, y)) << x << "," << y << " moved by " << dx;
                }
        }
    }
}

// A path that is no left-to-right polyline, a round join, a dash or a turned canvas is drawn by
// the back end as without the scope.
TEST(ThinStrokes, OtherPathsAndPensAreTheBackEndsAsBefore)
{
    Path back; // runs back along x
    back.moveTo(10, 10);
    back.lineTo(80, 40);
    back.lineTo(30, 60);
    Path closed = polyline(90, 10, [](float x) { return 20 + x / 3; });
    closed.close();
    Path curved;
    curved.moveTo(5, 5);
    curved.quadTo(50, 90, 95, 5);
    Paint round = pen(1.5f, Paint::Join::Round);
    Paint dashed = pen(1.5f);
    dashed.setDash(DashEffect::make({6, 3}, 0));
    const Path plain = polyline(90, 30, [](float x) { return 40 + 20 * std::sin(x / 9); });
    struct Case
    {
        const char* name;
        const Path& path;
        const Paint& paint;
        float turn;
    };
    const Paint mitred = pen(1.5f);
    const Case cases[] = {{"back along x", back, mitred, 0},  {"closed", closed, mitred, 0},
                          {"curved", curved, mitred, 0},      {"round joins", plain, round, 0},
                          {"dashed", plain, dashed, 0},       {"turned", plain, mitred, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&](bool thin) {
            auto s = Surface::make(100, 100);
            s->canvas().rotate(c.turn);
            const ThinStrokes outlined(thin);
            s->canvas().drawPath(c.path, c.paint);
            return s;
        };
        const auto with = render(true), without = render(false);
        ASSERT_GT(test::countPixels(*without, [](uint32_t p) { return p != 0; }), 50);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(with->pixel(x, y), without->pixel(x, y)) << x << "," << y;
    }
}

float gentle(float x) { return 100 + 80 * std::sin(0.006f * x); }

// An open ink note gets rectangles holding every pixel a thin stroke inked, at any scale and
// place and under a clip; for a gentle curve across a wide surface, far less than the stroke's
// bounds.
TEST(ThinStrokes, AnInkNoteHoldsEveryInkedPixel)
{
    struct Case
    {
        const char* name;
        float (*y)(float);
        float length;
        int points;
        float width;
        Drawn d;
        bool clipped;
        bool tight;
    };
    const Case cases[] = {
        {"wave", wave, 400, 240, 1.5f, {420, 100, 1}, false, false},
        {"wave at 2, shifted", wave, 400, 240, 1.5f, {840, 200, 2, 0.25f, 0.75f}, false, false},
        {"wave at 1.5, clipped", wave, 400, 240, 1.5f, {630, 150, 1.5f}, true, false},
        {"steps", steps, 400, 400, 1.0f, {420, 100, 1, 0.5f, 0}, false, false},
        {"sharp turns", sharp, 400, 105, 2.0f, {420, 100, 1}, false, false},
        {"gentle wave", gentle, 1000, 300, 1.5f, {1000, 200, 1}, false, true},
        {"gentle wave at 2, clipped", gentle, 1000, 300, 1.5f, {2000, 400, 2, 0.5f, 0.5f}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Path path = polyline(c.length, c.points, c.y);
        Region clip;
        clip.setRect({0, 0, c.d.width, c.d.height});
        clip.op(IRect{c.d.width / 3, 0, c.d.width / 2, c.d.height}, Region::Op::Difference);
        InkNote note;
        const auto s = draw(c.d, path, pen(c.width), true, c.clipped ? &clip : nullptr);
        ASSERT_TRUE(note.known());
        ASSERT_GT(note.count(), 0);
        Region noted;
        int64_t notedArea = 0;
        for (int32_t i = 0; i < note.count(); ++i) {
            noted.op(note.rect(i), Region::Op::Union);
            notedArea += int64_t(note.rect(i).width()) * note.rect(i).height();
        }
        int inked = 0;
        for (int y = 0; y < s->height(); ++y) {
            const uint32_t* row = test::pixelRow(*s, y);
            for (int x = 0; x < s->width(); ++x)
                if (row[x] != 0) {
                    ++inked;
                    ASSERT_TRUE(noted.contains(x, y)) << x << "," << y;
                }
        }
        ASSERT_GT(inked, 100);
        if (c.tight) {
            const IRect bounds = test::inkBounds(*s);
            EXPECT_LT(notedArea, int64_t(bounds.width()) * bounds.height() / 3);
        }
    }
}

// Anything else drawn under a note leaves its pixels unknown, except a plain colour without
// alpha added or laid over; a nested note that noted anything leaves the outer one unknown.
TEST(ThinStrokes, AnInkNoteKnowsOnlyThinStrokes)
{
    const Path line = polyline(80, 20, wave);
    Path closed = line;
    closed.close();
    Paint fill(0x80FF0000);
    fill.setAntiAlias(true);
    Paint dashed = pen(1.5f);
    dashed.setDash(DashEffect::make({4, 2}, 0));
    Paint clearAdded(0x00FFFFFF);
    clearAdded.setBlendMode(BlendMode::Plus);
    Paint clearCopied(0x00FFFFFF);
    clearCopied.setBlendMode(BlendMode::Src);
    const auto picture = Surface::make(8, 8);
    struct Case
    {
        const char* name;
        std::function<void(Canvas&)> draw;
        bool known;
    };
    const Case cases[] = {
        {"thin stroke", [&](Canvas& c) { c.drawPath(line, pen(1.5f)); }, true},
        {"transparent line, added", [&](Canvas& c) { c.drawLine(0, 10, 80, 10, clearAdded); }, true},
        {"transparent line, laid over", [&](Canvas& c) { c.drawLine(0, 10, 80, 10, Paint(0)); }, true},
        {"transparent rectangle, copied", [&](Canvas& c) { c.drawRect({0, 0, 10, 10}, clearCopied); }, false},
        {"fill", [&](Canvas& c) { c.drawPath(closed, fill); }, false},
        {"dashed stroke", [&](Canvas& c) { c.drawPath(line, dashed); }, false},
        {"paint", [&](Canvas& c) { c.drawColor(0x20000000); }, false},
        {"surface", [&](Canvas& c) { c.drawSurface(*picture, 2, 2); }, false},
        {"layer", [&](Canvas& c) { c.saveLayer(nullptr, nullptr); c.restore(); }, false},
        {"nested note", [&](Canvas& c) { InkNote inner; c.drawPath(line, pen(1.5f)); }, false},
        {"empty nested note", [&](Canvas&) { InkNote inner; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Surface::make(100, 100);
        const ThinStrokes outlined;
        InkNote note;
        c.draw(s->canvas());
        EXPECT_EQ(note.known(), c.known);
    }
    EXPECT_EQ(InkNote::current(), nullptr);
}

} // namespace thinstrokes
} // namespace
} // namespace corvid
