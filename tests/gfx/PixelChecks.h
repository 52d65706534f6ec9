/*
 * Builds stroking paints and measures finished surfaces for pixel tests: by channel tolerance, by
 * predicate count and by the box of inked pixels. The surface scans read whole rows through
 * pixelRow and take pixels as stored, premultiplied with alpha in the top byte.
 */
#pragma once

#include "gfx/PixelRows.h"

#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace corvid::test {

// An anti-aliased pen of `width` units.
inline Paint strokePaint(uint32_t colour, float width, Paint::Join join = Paint::Join::Miter)
{
    Paint p(colour);
    p.setAntiAlias(true);
    p.setStyle(Paint::Style::Stroke);
    p.setStrokeWidth(width);
    p.setStrokeJoin(join);
    return p;
}

inline int channelOf(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// Every channel within tolerance (premultiplied values compared as stored).
inline bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int s : {0, 8, 16, 24})
        if (std::abs(channelOf(a, s) - channelOf(b, s)) > tolerance)
            return false;
    return true;
}

// Calls pred once for each pixel, row by row from the top.
inline int countPixels(const Surface& s, const std::function<bool(uint32_t)>& pred)
{
    int n = 0;
    for (int y = 0; y < s.height(); ++y) {
        const uint32_t* row = pixelRow(s, y);
        for (int x = 0; x < s.width(); ++x)
            n += pred(row[x]) ? 1 : 0;
    }
    return n;
}

// Bounding box of pixels with any alpha; empty when there are none.
inline IRect inkBounds(const Surface& s)
{
    // Starts inside out so the first inked pixel sets all four sides: one at (3, 2) gives {3, 2,
    // 4, 3}, right and bottom being exclusive. With no ink it stays reversed and comes back as
    // IRect{}.
    IRect r{s.width(), s.height(), 0, 0};
    for (int y = 0; y < s.height(); ++y) {
        const uint32_t* row = pixelRow(s, y);
        for (int x = 0; x < s.width(); ++x)
            if (row[x] >> 24)
            {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    }
    return r.isEmpty() ? IRect{} : r;
}

} // namespace corvid::test
