#pragma once

#include "engine/gfx/ColorMatrix.h"
#include "engine/gfx/Font.h"
#include "engine/gfx/Geometry.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/gfx/Region.h"

#include <optional>
#include <string_view>
#include <vector>

namespace corvid {

class Surface;

// How images are sampled when scaled or placed between pixels.
// Cubic is Mitchell–Netravali (B = C = 1/3), for axis-aligned draws; other transforms fall
// back to Linear.
enum class Sampling : uint8_t { Nearest, Linear, Cubic };

// Whether a sub-rectangle draw may read pixels outside its source rectangle.
// Strict never does: the edges repeat the rectangle's own border pixels.
enum class SrcRectConstraint : uint8_t { Strict, Fast };

// Draws into a Surface. State (transform and clip) is saved and restored as a
// stack; layers collect drawing off-screen and are composited on restore with
// their paint's alpha, colour filter and blend mode. Coordinates pass through
// the current transform; a transform that cannot be inverted draws nothing.
// Made by its Surface; UI thread only.
class Canvas
{
public:
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Each returns the save count before the call; the count starts at 1.
    int save();
    // bounds (local coordinates) limits the layer; paint gives its alpha,
    // colour filter and blend mode (null: plain source-over).
    int saveLayer(const Rect* bounds, const Paint* paint);
    int saveLayerAlpha(const Rect* bounds, uint8_t alpha);
    // Undoes the last save or saveLayer; extra calls do nothing.
    void restore();
    int getSaveCount() const { return int(stack.size()) + 1; }
    void restoreToCount(int count);

    void translate(float dx, float dy);
    void scale(float sx, float sy);
    void rotate(float degrees);
    // The matrix applies first, then the current transform.
    void concat(const Matrix& m);
    void setMatrix(const Matrix& m);
    void resetMatrix() { setMatrix({}); }
    const Matrix& getTotalMatrix() const { return matrix; }

    // Clips only shrink (intersection). Region clips are in device pixels.
    void clipRect(const Rect& r, bool antiAlias = false);
    void clipRoundRect(const RoundRect& rr, bool antiAlias = false);
    void clipPath(const Path& p, bool antiAlias = false);
    void clipRegion(const Region& deviceRegion);
    IRect getDeviceClipBounds() const;
    bool isClipEmpty() const { return getDeviceClipBounds().isEmpty(); }

    // Replaces the clipped pixels with the colour (no blending).
    void clear(uint32_t argb);
    void drawColor(uint32_t argb, BlendMode mode = BlendMode::SrcOver);
    // Fills the whole clip with the paint.
    void drawPaint(const Paint& paint);

    void drawRect(const Rect& r, const Paint& paint);
    void drawRoundRect(const RoundRect& rr, const Paint& paint);
    void drawRoundRect(const Rect& r, float rx, float ry, const Paint& paint)
    {
        drawRoundRect(RoundRect::makeRectXY(r, rx, ry), paint);
    }
    void drawOval(const Rect& oval, const Paint& paint);
    void drawCircle(float cx, float cy, float radius, const Paint& paint);
    // Angles in degrees, 0 at three o'clock, clockwise positive; with useCenter
    // the arc is joined to the centre (a pie).
    void drawArc(const Rect& oval, float startDegrees, float sweepDegrees, bool useCenter, const Paint& paint);
    // Always stroked, whatever the paint's style.
    void drawLine(float x0, float y0, float x1, float y1, const Paint& paint);
    // A square (round cap: a disc) as wide as the stroke, one pixel for hairlines.
    void drawPoint(float x, float y, const Paint& paint);
    void drawPath(const Path& path, const Paint& paint);

    // Images: paint (optional) adds alpha, colour filter, blend mode and edge anti-aliasing.
    void drawImage(const Image& image, float x, float y, Sampling sampling = Sampling::Nearest,
                   const Paint* paint = nullptr);
    void drawImageRect(const Image& image, const Rect& dst, Sampling sampling, const Paint* paint = nullptr);
    void drawImageRect(const Image& image, const Rect& src, const Rect& dst, Sampling sampling,
                       const Paint* paint = nullptr, SrcRectConstraint constraint = SrcRectConstraint::Strict);
    // Corners keep their pixel size, edges stretch along one axis, the centre
    // along both; corners shrink together only when dst is too small for them.
    void drawImageNine(const Image& image, const IRect& center, const Rect& dst, Sampling sampling,
                       const Paint* paint = nullptr);
    // The surface's current pixels, read in place: drawImage of its snapshot without the copy.
    // The surface must not be this canvas's own target.
    void drawSurface(Surface& surface, float x, float y, Sampling sampling = Sampling::Nearest,
                     const Paint* paint = nullptr);

    // One glyph per code point from the origin (x, y) on the baseline.
    void drawText(const char32_t* text, size_t count, float x, float y, const Font& font, const Paint& paint);
    void drawText(std::u32string_view text, float x, float y, const Font& font, const Paint& paint)
    {
        drawText(text.data(), text.size(), x, y, font, paint);
    }
    void drawText(std::wstring_view text, float x, float y, const Font& font, const Paint& paint)
    {
        static_assert(sizeof(wchar_t) == sizeof(char32_t));
        drawText(reinterpret_cast<const char32_t*>(text.data()), text.size(), x, y, font, paint);
    }

private:
    friend class Surface;
    explicit Canvas(void* backendSurface);

    struct SaveRecord
    {
        Matrix matrix;
        bool layer = false;
        uint8_t alpha = 255;
        BlendMode blend = BlendMode::SrcOver;
        std::optional<ColorMatrix> filter;
    };

    bool applyMatrix();
    void emptyClip();
    void fillOrStroke(const Path* path, const Rect* rect, const Paint& paint);
    // Pixels to draw from: an image's or a surface's, rows stride bytes apart.
    struct PixelSource
    {
        const uint32_t* pixels;
        int32_t width;
        int32_t height;
        int32_t stride;
        IRect bounds() const { return IRect::makeWH(width, height); }
    };
    static PixelSource pixelSourceOf(const Image& image)
    {
        return {image.pixels(), image.width(), image.height(), image.stride()};
    }
    // backend: the back end's own surface holding the pixels, drawn from in place when the whole
    // source is used (null: the pixels are wrapped for the draw).
    void imageRect(const PixelSource& image, const Rect& src, const Rect& dst, Sampling sampling, const Paint* paint,
                   bool strict, bool forceNoAntiAlias, void* backend = nullptr);
    // Draws through a temporary layer carrying the paint's colour filter;
    // returns false when the paint has none (draw directly).
    template <typename Draw>
    bool throughFilterLayer(const Paint* paint, Draw&& draw);

    void* cr; // the back end's drawing context
    Matrix matrix;
    std::vector<SaveRecord> stack;
};

} // namespace corvid
