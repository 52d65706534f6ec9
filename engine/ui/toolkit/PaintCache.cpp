#include "engine/ui/toolkit/PaintCache.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"

#include <algorithm>
#include <cmath>

namespace corvid {

void PaintCache::clear()
{
    entries_.clear();
    bytes_ = 0;
}

void PaintCache::drawThrough(Canvas& canvas, const Key& key, float margin, PaintFunction paint, void* context)
{
    const Matrix& total = canvas.getTotalMatrix();
    const float s = total.scaleX;
    // Whole device pixels hold the picture only while both axes keep one scale; far-off
    // positions stay within what a pixel index holds.
    constexpr float reach = 1 << 24;
    const bool placeable = total.skewX == 0 && total.skewY == 0 && total.scaleY == s && s > 0 && std::isfinite(s)
                           && std::abs(total.transX) < reach && std::abs(total.transY) < reach
                           && std::isfinite(key.width) && std::isfinite(key.height) && key.width > 0
                           && key.height > 0 && std::isfinite(margin) && margin >= 0;
    // Between pixels the clip's edges and the copy's would be blended apart from drawing's.
    const auto whole = [](float v) { return v == std::floor(v); };
    if (!placeable || !whole(total.transX) || !whole(total.transY) || !whole(key.width * s)
        || !whole(key.height * s) || !whole(margin * s)) {
        paint(canvas, context);
        return;
    }
    if (s != lastScale_) {
        clear();
        lastScale_ = s;
    }
    const Entry* entry = nullptr;
    for (Entry& e : entries_)
        if (e.key == key) {
            e.lastUse = ++useCount_;
            entry = &e;
            break;
        }
    if (!entry) {
        entry = make(key, s, margin, paint, context);
        if (!entry) {
            paint(canvas, context);
            return;
        }
    }
    // Kept or not, the picture is copied the same way, so keeping it never changes a pixel.
    const int saved = canvas.save();
    const float m = float(entry->marginPixels);
    canvas.setMatrix(Matrix::makeTranslate(total.transX - m, total.transY - m));
    canvas.drawSurface(*entry->picture, 0, 0, Sampling::Nearest);
    canvas.restoreToCount(saved);
    // A picture over a quarter of the budget would push out the rest: used once, not kept.
    if (double(entry->bytes) > double(budget_) / 4) {
        bytes_ -= entry->bytes;
        entries_.erase(entries_.begin() + (entry - entries_.data()));
    }
}

const PaintCache::Entry* PaintCache::make(const Key& key, float scale, float margin, PaintFunction paint,
                                          void* context)
{
    const double m = std::ceil(double(margin) * scale);
    const double width = std::ceil(double(key.width) * scale) + 2 * m + 1;
    const double height = std::ceil(double(key.height) * scale) + 2 * m + 1;
    if (width > Surface::maxDimension || height > Surface::maxDimension)
        return nullptr;
    auto surface = Surface::make(int32_t(width), int32_t(height));
    if (!surface)
        return nullptr;
    Canvas& target = surface->canvas();
    target.setMatrix(Matrix{scale, 0, float(m), 0, scale, float(m)});
    paint(target, context);
    target.restoreToCount(1);
    Entry entry;
    entry.key = key;
    entry.marginPixels = int32_t(m);
    // The drawn surface itself is kept: its pixels are copied out in place, with no snapshot.
    entry.picture = std::move(surface);
    entry.bytes = size_t(width * height * 4);
    entry.lastUse = ++useCount_;
    // One used once (over a quarter of the budget) pushes nothing out.
    const bool kept = double(entry.bytes) <= double(budget_) / 4;
    while (kept && !entries_.empty() && bytes_ + entry.bytes > budget_) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        bytes_ -= oldest->bytes;
        entries_.erase(oldest);
    }
    bytes_ += entry.bytes;
    entries_.push_back(std::move(entry));
    return &entries_.back();
}

} // namespace corvid
