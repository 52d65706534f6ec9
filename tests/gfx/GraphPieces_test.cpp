// Graphs drawn in pieces (a sweep with a gap, a trace that jumps) are stroked a column at a
// time, or a row at a time for graphs that run down the surface, at any density: close to the
// back end's own stroke, the room between pieces left empty, and the same pixels whatever part
// of the surface a render clips to.
#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/GraphStrokes.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace corvid {
namespace {
namespace graphpieces {

Paint pen(uint32_t colour, float width, Paint::Join join = Paint::Join::Miter)
{
    return test::strokePaint(colour, width, join);
}

// A wave across `length` units through `points` samples, broken into pieces at `breaks` (each
// a run of single-point contours, as a sweep's gap is drawn), the last piece running backwards.
// `alongRows` swaps the axes.
Path pieces(float length, float depth, int points, bool alongRows, std::initializer_list<int> breaks = {200, 201, 202})
{
    Path p;
    const auto at = [&](int i) {
        const float u = length * float(i) / float(points - 1);
        const float v = depth * (0.5f - 0.4f * std::sin(0.11f * float(i)) * std::cos(0.013f * float(i)));
        return alongRows ? Point{v, u} : Point{u, v};
    };
    const int reverseFrom = points * 3 / 4;
    for (int i = 0; i < reverseFrom; ++i) {
        const Point q = at(i);
        if (i == 0 || std::find(breaks.begin(), breaks.end(), i) != breaks.end())
            p.moveTo(q.x, q.y);
        else
            p.lineTo(q.x, q.y);
    }
    for (int i = points - 1; i >= reverseFrom; --i) {
        const Point q = at(i);
        if (i == points - 1)
            p.moveTo(q.x, q.y);
        else
            p.lineTo(q.x, q.y);
    }
    return p;
}

void drawGraph(Canvas& canvas, const Path& path, const Paint& paint, bool alongRows = false)
{
    const GraphStrokes graphs(alongRows ? GraphStrokes::AlongRows : GraphStrokes::AlongColumns);
    canvas.drawPath(path, paint);
}

int channelDistance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16, 24})
        most = std::max(most, std::abs(test::channelOf(a, shift) - test::channelOf(b, shift)));
    return most;
}

int differing(const Surface& a, const Surface& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

// Against the back end's stroke of the same pieces (the graph path is declined once the canvas
// turns by a ten thousandth of a degree): sparse and dense, both axes, scales 1, 1.5 and 2.
TEST(GraphPieces, LooksLikeTheBackEndsOwnStroke)
{
    struct Case
    {
        int points;
        float scale;
        bool alongRows;
        Paint::Join join;
    };
    const Case cases[] = {
        {750, 1, false, Paint::Join::Miter}, {750, 2, false, Paint::Join::Miter}, {750, 1.5f, false, Paint::Join::Miter},
        {300, 1, false, Paint::Join::Bevel}, {350, 1, true, Paint::Join::Miter},  {350, 2, true, Paint::Join::Miter},
        {350, 1.5f, true, Paint::Join::Bevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.points << " points at " << c.scale << (c.alongRows ? " along rows" : ""));
        const float length = 400, depth = 80;
        const int w = int(std::ceil((c.alongRows ? depth : length) * c.scale));
        const int h = int(std::ceil((c.alongRows ? length : depth) * c.scale));
        const auto draw = [&](bool turned) {
            auto s = Surface::make(w, h);
            s->canvas().clear(0xFF202020);
            s->canvas().scale(c.scale, c.scale);
            if (turned)
                s->canvas().rotate(0.0001f);
            drawGraph(s->canvas(), pieces(length, depth, c.points, c.alongRows), pen(0xFF33CC88, 1, c.join), c.alongRows);
            return s;
        };
        const auto graph = draw(false), reference = draw(true);
        int most = 0;
        double sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d = channelDistance(graph->pixel(x, y), reference->pixel(x, y));
                most = std::max(most, d);
                sum += d;
            }
        EXPECT_LE(most, 64);
        EXPECT_LE(sum / (double(w) * h), 0.5);
        EXPECT_GT(test::countPixels(*graph, [](uint32_t p) { return (p & 0xFF00) > 0x4000; }), int(length * c.scale))
            << "the graph is drawn";
    }
}

// Where two pieces overlap along the graph (a jump with no gap), each keeps its own run: the
// rows between them stay empty.
TEST(GraphPieces, TheRoomBetweenPiecesStaysEmpty)
{
    for (bool alongRows : {false, true}) {
        SCOPED_TRACE(alongRows ? "along rows" : "along columns");
        // A flat piece at 10 from 0 to 60, then one at 30 from 40 to 100.
        Path p;
        const auto point = [&](bool move, float u, float v) {
            if (alongRows)
                std::swap(u, v);
            move ? p.moveTo(u, v) : p.lineTo(u, v);
        };
        for (int i = 0; i <= 120; ++i)
            point(i == 0, float(i) * 0.5f, 10.5f);
        for (int i = 80; i <= 200; ++i)
            point(i == 80, float(i) * 0.5f, 30.5f);
        auto s = Surface::make(110, 110);
        drawGraph(s->canvas(), p, pen(0xFFFFFFFF, 1), alongRows);
        const auto alpha = [&](int u, int v) { return int(s->pixel(alongRows ? v : u, alongRows ? u : v) >> 24); };
        for (int u : {10, 45, 55, 90}) {
            const bool first = u < 60, second = u > 40;
            for (int v = 0; v < 60; ++v)
                EXPECT_EQ(alpha(u, v), (v == 10 && first) || (v == 30 && second) ? 255 : 0) << u << "," << v;
        }
    }
}

// Filled, each piece covers what lies between it and the row its ends lie on, exactly, above
// or below that row; the gap between pieces stays empty, whatever part a render clips to.
TEST(GraphPieces, FillsEachPieceDownToItsBaseRow)
{
    // From x 0 to 40 at y 10.5 over a base at 20.5; from 60 to 100 at 30.5 over the same base;
    // single points in the gap, as a sweep's fill leaves them.
    Path p;
    p.moveTo(0, 20.5f);
    for (int i = 0; i <= 80; ++i)
        p.lineTo(0.5f * float(i), 10.5f);
    p.lineTo(40, 20.5f);
    for (int x = 45; x < 60; x += 5)
        p.moveTo(float(x), 20.5f);
    p.moveTo(60, 20.5f);
    for (int i = 0; i <= 80; ++i)
        p.lineTo(60 + 0.5f * float(i), 30.5f);
    p.lineTo(100, 20.5f);
    Paint fill(0xFFFFFFFF);
    fill.setAntiAlias(true);
    const auto render = [&](const Region* clip) {
        auto s = Surface::make(110, 40);
        if (clip)
            s->canvas().clipRegion(*clip);
        const GraphStrokes graphs(GraphStrokes::AlongColumns);
        s->canvas().drawPath(p, fill);
        return s;
    };
    const auto whole = render(nullptr);
    const auto alpha = [&](int x, int y) { return int(whole->pixel(x, y) >> 24); };
    for (int y = 0; y < 40; ++y) {
        EXPECT_EQ(alpha(20, y), y == 10 || y == 20 ? 128 : y > 10 && y < 20 ? 255 : 0) << "row " << y;
        EXPECT_EQ(alpha(80, y), y == 20 || y == 30 ? 128 : y > 20 && y < 30 ? 255 : 0) << "row " << y;
        EXPECT_EQ(alpha(50, y), 0) << "row " << y;
    }
    const Region clip(IRect{15, 12, 85, 25});
    const auto part = render(&clip);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 110; ++x)
            ASSERT_EQ(part->pixel(x, y), clip.contains(x, y) ? whole->pixel(x, y) : 0u) << x << "," << y;
}

// A graph along rows is the graph along columns with the axes swapped, pixel for pixel.
TEST(GraphPieces, AlongRowsIsAlongColumnsTurnedOver)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const auto draw = [&](bool alongRows) {
            auto s = Surface::make(int(410 * scale), int(90 * scale));
            if (alongRows)
                s = Surface::make(int(90 * scale), int(410 * scale));
            s->canvas().scale(scale, scale);
            drawGraph(s->canvas(), pieces(400, 80, 500, alongRows), pen(0xFFE0E0E0, 1), alongRows);
            return s;
        };
        const auto columns = draw(false), rows = draw(true);
        for (int y = 0; y < columns->height(); ++y)
            for (int x = 0; x < columns->width(); ++x)
                ASSERT_EQ(columns->pixel(x, y), rows->pixel(y, x)) << x << "," << y;
    }
}

TEST(GraphPieces, AnyClipShowsTheSamePixelsAsAWholeRender)
{
    Region twoParts(IRect{0, 3, 150, 9});
    twoParts.op(IRect{40, 30, 90, 50}, Region::Op::Union);
    const Region clips[] = {Region(IRect{0, 7, 150, 19}), Region(IRect{61, 0, 62, 150}),
                            Region(IRect{30, 11, 75, 40}), twoParts};
    for (bool alongRows : {false, true}) {
        const auto render = [&](const Region* clip) {
            auto s = Surface::make(150, 150);
            if (clip)
                s->canvas().clipRegion(*clip);
            s->canvas().translate(0.3f, -0.2f);
            drawGraph(s->canvas(), pieces(147, 54, 400, alongRows), pen(0xFFE0E0E0, 1), alongRows);
            return s;
        };
        const auto whole = render(nullptr);
        for (const Region& clip : clips) {
            const auto part = render(&clip);
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 150; ++x)
                    ASSERT_EQ(part->pixel(x, y), clip.contains(x, y) ? whole->pixel(x, y) : 0u)
                        << (alongRows ? "rows" : "columns") << " at " << x << "," << y;
        }
    }
}

// A sweep as a plotter draws one: values at 300 slots across `width`, the write position
// moving on and wrapping, a gap of three slots at it; drawn shifted by the write position.
struct Sweep
{
    static constexpr int slots = 300;
    std::vector<float> values = std::vector<float>(slots, 0.5f);
    int position = 0;
    int written = 0;
    float depth = 0.4f;

    void feed(int n)
    {
        for (int k = 0; k < n; ++k) {
            values[size_t(position)] = 0.5f + depth * std::sin(0.05f * float(written++));
            position = (position + 1) % slots;
        }
    }

    // The trace, or each piece filled down to a base row at 0.9 of `height`.
    Path path(float width, float height, bool filled) const
    {
        const float m = width / float(slots);
        const auto x = [&](int i) { return float(i - position) * m; };
        const auto y = [&](int i) { return values[size_t(i)] * height; };
        const auto inGap = [&](int i) { return i >= position && i < position + 3; };
        Path p;
        if (!filled) {
            for (int i = 0; i < slots; ++i)
                i == 0 || inGap(i) ? p.moveTo(x(i), y(i)) : p.lineTo(x(i), y(i));
            return p;
        }
        const float base = 0.9f * height;
        int from = 0;
        while (from < slots) {
            int to = from;
            while (to < slots && !inGap(to))
                ++to;
            if (to > from) {
                p.moveTo(x(from), base);
                for (int i = from; i < to; ++i)
                    p.lineTo(x(i), y(i));
                p.lineTo(x(to - 1), base);
            }
            from = std::max(to, from) + 1;
            while (from < slots && inGap(from))
                ++from;
        }
        return p;
    }
};

// Drawn through a memory, a graph changed a little at a time gives at every step the pixels of
// the same graph drawn without one: new values, a jump, more values than half the width, a
// wrap, a move of the whole graph by part of a pixel and by many, clips of some rows, a graph
// taller than the memory holds, a wider pen. Traces and fills in a repeating gradient, scales
// 1, 1.5 and 2.
TEST(GraphPieces, DrawnThroughAMemoryAsWithout)
{
    struct Step
    {
        const char* name;
        int feed;
        int jumpAt;   // a slot set far from its neighbours, or -1
        float depth;  // of the values fed from here on
        float offset; // added to the shift, in units
        float pen;
        bool clipped; // to two parts: rows 12..40 of columns 10..200, rows 44..52 of 60..120 (units)
    };
    const Step steps[] = {
        {"first draw", 0, -1, 0.4f, 0, 1, false},
        {"four values", 4, -1, 0.4f, 0, 1, false},
        {"four values, some rows", 4, -1, 0.4f, 0, 1, true},
        {"a jump", 0, 150, 0.4f, 0, 1, false},
        {"one value", 1, -1, 0.4f, 0, 1, false},
        {"past half the width", 200, -1, 0.4f, 0, 1, false},
        {"a wrap", 97, -1, 0.4f, 0, 1, false},
        {"moved by a third of a pixel", 3, -1, 0.4f, 0.33f, 1, false},
        {"taller values", 30, -1, 0.55f, 0.33f, 1, true},
        {"taller values, all rows", 2, -1, 0.55f, 0.33f, 1, false},
        {"a wider pen", 2, -1, 0.55f, 0.33f, 1.5f, false},
        {"back to the first pen", 5, -1, 0.55f, 0.33f, 1, false},
        {"moved right by twenty units", 2, -1, 0.55f, 20, 1, false},
        {"four values there", 4, -1, 0.55f, 0, 1, true},
    };
    const float width = 240, height = 60;
    for (const bool filled : {false, true})
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            GraphMemory memory;
            Sweep sweep;
            sweep.feed(Sweep::slots + 17);
            float offset = 0;
            for (const Step& step : steps) {
                SCOPED_TRACE(::testing::Message() << (filled ? "fill" : "trace") << " at " << scale << ": " << step.name);
                sweep.depth = step.depth;
                sweep.feed(step.feed);
                if (step.jumpAt >= 0)
                    sweep.values[size_t(step.jumpAt)] = -0.2f;
                offset += step.offset;
                const Path path = sweep.path(width, height, filled);
                Paint paint = filled ? Paint(0xFF40A0E0) : pen(0xFFE0E0E0, step.pen);
                paint.setAntiAlias(true);
                // A sweep's fade, repeating every width: its colours along a row depend on where a
                // composite starts.
                paint.setGradient(Gradient::makeLinear({-1 - width, 0}, {-1, 0},
                                                       {0x0060C0E0u, 0x4060C0E0u, 0xFF60C0E0u, 0xFFC0FFFFu},
                                                       {0.0f, 0.8f, 0.99f, 1.0f}, Gradient::Tile::Repeat));
                const auto draw = [&](GraphMemory* kept) {
                    auto s = Surface::make(int(std::ceil((width + 20) * scale)), int(std::ceil(height * scale)));
                    s->canvas().clear(0xFF202020);
                    if (step.clipped) {
                        Region clip(IRect{int(10 * scale), int(12 * scale), int(200 * scale), int(40 * scale)});
                        clip.op(IRect{int(60 * scale), int(44 * scale), int(120 * scale), int(52 * scale)},
                                Region::Op::Union);
                        s->canvas().clipRegion(clip);
                    }
                    s->canvas().scale(scale, scale);
                    // The graph starts where the clip does: the pen reaches out of it.
                    s->canvas().translate(10 + float(sweep.position) * width / float(Sweep::slots) + offset, 0);
                    const GraphStrokes graphs(GraphStrokes::AlongColumns, kept);
                    s->canvas().drawPath(path, paint);
                    return s;
                };
                const auto remembered = draw(&memory), fresh = draw(nullptr);
                ASSERT_EQ(differing(*remembered, *fresh), 0);
                EXPECT_GT(test::countPixels(*fresh, [](uint32_t p) { return p != 0xFF202020u; }), int(100 * scale))
                    << "the graph is drawn";
            }
        }
}

// What is not a graph in pieces is drawn as any path: a piece that turns back, a curve, round
// ends, a pen the matrix stretches; so is a graph once its scope has closed.
TEST(GraphPieces, OtherPathsAreDrawnAsPaths)
{
    Path turning;
    turning.moveTo(0, 5).lineTo(50, 40).lineTo(20, 60);
    Path curved;
    curved.moveTo(0, 5).lineTo(30, 40).quadTo(50, 10, 70, 40);
    const Path graph = pieces(90, 90, 300, false);
    struct Case
    {
        const char* name;
        const Path* path;
        Paint::Cap cap;
        float stretch;
        bool scopeClosed;
    };
    const Case cases[] = {{"turns back", &turning, Paint::Cap::Butt, 1, false},
                          {"curve", &curved, Paint::Cap::Butt, 1, false},
                          {"round ends", &graph, Paint::Cap::Round, 1, false},
                          {"stretched pen", &graph, Paint::Cap::Butt, 1.5f, false},
                          {"scope closed", &graph, Paint::Cap::Butt, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](bool asGraph) {
            auto s = Surface::make(150, 100);
            s->canvas().scale(c.stretch, 1);
            Paint paint = pen(0xFFE0E0E0, 1.5f);
            paint.setStrokeCap(c.cap);
            if (asGraph && c.scopeClosed) {
                { const GraphStrokes graphs(GraphStrokes::AlongColumns); }
                s->canvas().drawPath(*c.path, paint);
            } else if (asGraph)
                drawGraph(s->canvas(), *c.path, paint);
            else
                s->canvas().drawPath(*c.path, paint);
            return s;
        };
        EXPECT_EQ(differing(*draw(true), *draw(false)), 0);
    }
    // The graph itself is drawn otherwise within a scope.
    auto a = Surface::make(150, 100), b = Surface::make(150, 100);
    drawGraph(a->canvas(), graph, pen(0xFFE0E0E0, 1.5f));
    b->canvas().drawPath(graph, pen(0xFFE0E0E0, 1.5f));
    EXPECT_GT(differing(*a, *b), 0);
}

} // namespace graphpieces
} // namespace
} // namespace corvid
