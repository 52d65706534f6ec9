#include "engine/ui/toolkit/AdditivePicture.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/gfx/ThinStrokes.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvid {

namespace {

// The scratch surfaces of pictures that keep nothing yet, one per size while such a picture
// holds it. Transparent between paintings: each painting clears what it inked once added back.
std::shared_ptr<Surface> sharedScratch(int32_t width, int32_t height)
{
    static std::vector<std::weak_ptr<Surface>> shared;
    std::erase_if(shared, [](const std::weak_ptr<Surface>& s) { return s.expired(); });
    for (const auto& weak : shared)
        if (auto s = weak.lock(); s->width() == width && s->height() == height)
            return s;
    auto made = Surface::make(width, height);
    if (made)
        shared.push_back(made);
    return made;
}

void clearPixels(Surface& surface, const Region& area)
{
    uint32_t* pixels = surface.pixels();
    const int32_t rowWords = surface.stride() / int32_t(sizeof(uint32_t));
    for (int32_t i = 0; i < area.rectCount(); ++i) {
        const IRect r = area.rect(i);
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::fill_n(pixels + ptrdiff_t(y) * rowWords + r.left, r.width(), 0u);
    }
}

// to[x] = a[x] + b[x] for x in [from, until), each channel held at 255 (to may be a).
void addRow(uint32_t* to, const uint32_t* a, const uint32_t* b, int32_t from, int32_t until)
{
    int32_t x = from;
#if defined(__SSE2__)
    for (; x + 4 <= until; x += 4) {
        const __m128i s = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), s);
    }
#endif
    for (; x < until; ++x) {
        uint32_t sum = 0;
        for (int shift = 0; shift < 32; shift += 8)
            sum |= std::min((a[x] >> shift & 0xFFu) + (b[x] >> shift & 0xFFu), 0xFFu) << shift;
        to[x] = sum;
    }
}

} // namespace

void AdditivePicture::clear()
{
    surface_.reset();
    scratch_.reset();
    inked_.setEmpty();
    scale_ = 0;
}

bool AdditivePicture::drawThrough(Canvas& canvas, float scale, float width, float height, uint64_t stamp,
                                  bool clearOfEdges, PaintFunction paint, void* context, bool addsBack)
{
    // The render clips the component to its rectangle, and the back end rasterises the pixels along
    // a clip edge as they come out under that clip: a rectangle on whole pixels clips the picture
    // too. Off whole pixels the render's smoothed clip would cover the edge pixels twice, so there
    // only a painting clear of the edges goes through the picture.
    const Rect own = Rect::makeWH(width, height);
    auto direct = [&] {
        if (addsBack)
            (void)paint(canvas, context);
        return false;
    };
    // Only where a local unit is `scale` device pixels on both axes does the picture line up
    // with what painting afresh gives; translations far out are left to the direct path too.
    const Matrix& total = canvas.getTotalMatrix();
    constexpr float limit = 1.0e6f;
    if (!(scale > 0) || total.scaleX != scale || total.scaleY != scale || total.skewX != 0 || total.skewY != 0
        || !(std::fabs(total.transX) < limit && std::fabs(total.transY) < limit) || !(width > 0) || !(height > 0)
        || !(width * scale < float(Surface::maxDimension)) || !(height * scale < float(Surface::maxDimension)))
        return direct();
    const float left = std::floor(total.transX), top = std::floor(total.transY);
    const Point fraction{total.transX - left, total.transY - top};
    const float right = fraction.x + width * scale, bottom = fraction.y + height * scale;
    const bool wholePixels = fraction.x == 0 && fraction.y == 0 && right == std::floor(right) && bottom == std::floor(bottom);
    if (!wholePixels && !clearOfEdges)
        return direct();
    // One more pixel each way for the sub-pixel placement.
    const auto w = int32_t(std::ceil(width * scale)) + 1;
    const auto h = int32_t(std::ceil(height * scale)) + 1;
    const bool unchanged = scale_ == scale && fraction_.x == fraction.x && fraction_.y == fraction.y && width_ == width
                           && height_ == height && stamp_ == stamp;
    if (keptFromFirstPutBack_ && !surface_ && !unchanged) {
        if (!addsBack)
            return false;
        if (!scratch_ || scratch_->width() != w || scratch_->height() != h)
            scratch_ = sharedScratch(w, h);
        if (!scratch_)
            return direct();
        paintOn(*scratch_, scale, fraction, wholePixels, own, paint, context);
        stamp_ = stamp;
        addBack(canvas, *scratch_, left, top);
        // Transparent again for the next picture that paints there.
        clearPixels(*scratch_, inked_);
        inked_.setEmpty();
        return true;
    }
    if (!surface_ || surface_->width() != w || surface_->height() != h) {
        surface_ = Surface::make(w, h);
        scratch_.reset();
        scale_ = 0;
        inked_.setEmpty(); // a new surface starts transparent
        if (!surface_)
            return direct();
    }
    if (!unchanged || scale_ == 0) {
        paintOn(*surface_, scale, fraction, wholePixels, own, paint, context);
        stamp_ = stamp;
    }
    left_ = left;
    top_ = top;
    if (addsBack)
        addBack(canvas, *surface_, left, top);
    return true;
}

void AdditivePicture::paintOn(Surface& target, float scale, Point fraction, bool wholePixels, const Rect& own,
                              PaintFunction paint, void* context)
{
    // Outside what the last painting inked the picture is still transparent: clearing only
    // that keeps a large picture's other pixels untouched (clearing all of each curve's
    // picture was most of a large graph's full repaint).
    clearPixels(target, inked_);
    // Also on a new surface: the back end paints the first shape on a surface it knows to be
    // clear through another path, a level off at a few pixels, so every painting starts alike.
    target.notifyPixelsChanged();
    Canvas& into = target.canvas();
    const int saved = into.save();
    // The matrix the component would paint with, less the whole pixels of its place.
    const Matrix placed{scale, 0, fraction.x, 0, scale, fraction.y};
    into.setMatrix(placed);
    if (wholePixels)
        into.clipRect(own, true);
    // A painting of thin strokes alone notes the pixels it inked, a far smaller area to clear,
    // sum and lay over than its own estimate along a whole curve.
    InkNote note;
    const InkedArea area = paint(into, context);
    into.restoreToCount(saved);
    // Rounded outwards and grown by a pixel: smoothing reaches that far.
    constexpr float most = float(Surface::maxDimension);
    const auto edge = [most](float v) { return int32_t(std::clamp(v, -1.0f, most)); };
    const IRect whole = IRect::makeWH(target.width(), target.height());
    inked_.setEmpty();
    if (note.known()) {
        for (int32_t i = 0; i < note.count(); ++i)
            inked_.op(note.rect(i).intersected(whole), Region::Op::Union);
    } else {
        for (int32_t i = 0; i < area.count; ++i) {
            const Rect inked = placed.mapRect(area.parts[size_t(i)]);
            const IRect ink = inked.isFinite() ? IRect{edge(std::floor(inked.left) - 1), edge(std::floor(inked.top) - 1),
                                                       edge(std::ceil(inked.right) + 1), edge(std::ceil(inked.bottom) + 1)}
                                               : whole;
            inked_.op(ink.intersected(whole), Region::Op::Union);
        }
    }
    scale_ = scale;
    fraction_ = fraction;
    width_ = own.width();
    height_ = own.height();
    ++paintCount_;
}

void AdditivePicture::addOver(Canvas& canvas, AdditivePicture* const* pictures, size_t count,
                               std::shared_ptr<Surface>& sum)
{
    if (count == 0)
        return;
    const AdditivePicture& first = *pictures[0];
    const int32_t w = first.surface_ ? first.surface_->width() : 0, h = first.surface_ ? first.surface_->height() : 0;
    const bool alike = std::all_of(pictures, pictures + count, [&](const AdditivePicture* p) {
        return p->surface_ && p->surface_->width() == w && p->surface_->height() == h && p->left_ == first.left_
               && p->top_ == first.top_;
    });
    if (alike && (!sum || sum->width() != w || sum->height() != h))
        sum = Surface::make(w, h);
    if (!alike || !sum) {
        canvas.saveLayer(nullptr, nullptr);
        for (size_t i = 0; i < count; ++i)
            if (pictures[i]->surface_)
                pictures[i]->addBack(canvas, *pictures[i]->surface_, pictures[i]->left_, pictures[i]->top_);
        canvas.restore();
        return;
    }
    const auto dx = int32_t(first.left_), dy = int32_t(first.top_);
    // Only what the canvas shows can change: the sum is made within the clip's bounds alone.
    const IRect shown = canvas.getDeviceClipBounds();
    Region area;
    for (size_t i = 0; i < count; ++i)
        area.op(pictures[i]->inked_, Region::Op::Union);
    area.op(IRect{shown.left - dx, shown.top - dy, shown.right - dx, shown.bottom - dy}, Region::Op::Intersect);
    if (area.isEmpty())
        return;
    // Each channel added with saturation, as the Plus operator adds: the first two pictures in
    // one pass, any further one onto that.
    const int32_t sumWords = sum->stride() / int32_t(sizeof(uint32_t));
    uint32_t* const out = sum->pixels();
    const auto rowOf = [](const AdditivePicture& p, int32_t y) {
        return p.surface_->pixels() + ptrdiff_t(y) * (p.surface_->stride() / int32_t(sizeof(uint32_t)));
    };
    // The first two pictures' pixels, fetched once (a fetch finishes pending drawing first).
    const uint32_t* const first0 = rowOf(*pictures[0], 0);
    const uint32_t* const first1 = count > 1 ? rowOf(*pictures[1], 0) : nullptr;
    const ptrdiff_t words0 = pictures[0]->surface_->stride() / int32_t(sizeof(uint32_t));
    const ptrdiff_t words1 = count > 1 ? pictures[1]->surface_->stride() / int32_t(sizeof(uint32_t)) : 0;
    for (int32_t k = 0; k < area.rectCount(); ++k) {
        const IRect r = area.rect(k);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint32_t* const to = out + ptrdiff_t(y) * sumWords;
            const uint32_t* const a = first0 + ptrdiff_t(y) * words0;
            if (count == 1) {
                std::memcpy(to + r.left, a + r.left, size_t(r.width()) * sizeof(uint32_t));
                continue;
            }
            addRow(to, a, first1 + ptrdiff_t(y) * words1, r.left, r.right);
            for (size_t i = 2; i < count; ++i)
                addRow(to, to, rowOf(*pictures[i], y), r.left, r.right);
        }
    }
    sum->notifyPixelsChanged();
    const int saved = canvas.save();
    area.translate(dx, dy);
    canvas.clipRegion(area);
    canvas.setMatrix(Matrix::makeTranslate(first.left_, first.top_));
    // Laid over by the back end's own fill, which takes the clip as it holds it.
    const Paint over;
    canvas.drawSurface(*sum, 0, 0, Sampling::Nearest, &over);
    canvas.restoreToCount(saved);
}

void AdditivePicture::addBack(Canvas& canvas, Surface& source, float left, float top)
{
    if (inked_.isEmpty())
        return;
    const int saved = canvas.save();
    // Moved to the target's pixels and back: nothing allocated per render.
    const auto dx = int32_t(left), dy = int32_t(top);
    inked_.translate(dx, dy);
    canvas.clipRegion(inked_);
    inked_.translate(-dx, -dy);
    canvas.setMatrix(Matrix::makeTranslate(left, top));
    Paint add;
    add.setBlendMode(BlendMode::Plus);
    canvas.drawSurface(source, 0, 0, Sampling::Nearest, &add);
    canvas.restoreToCount(saved);
}

} // namespace corvid
