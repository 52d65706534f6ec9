#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/KeptBackdrop.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

constexpr uint32_t shadowColor = 0x20000000u;

// Painting values that are not finite draw as 0.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

bool hasAlpha(uint32_t argb) { return (argb >> 24) != 0; }

// Whether blitting the cache at (x, y) can change a pixel: not where the clip meets only
// transparent cache pixels, as when a neighbour's repaint grazes a label's empty margin.
// Only a whole-pixel placement is looked into, and only a clip under half the cache: a
// larger one is drawn at once rather than scanned.
bool cacheBlitMeetsClip(const Canvas& canvas, const Surface& cache, float x, float y)
{
    const Matrix& total = canvas.getTotalMatrix();
    if (!total.isTranslate())
        return true;
    const float left = total.transX + x, top = total.transY + y;
    constexpr float limit = 1.0e6f;
    if (!(std::fabs(left) < limit && std::fabs(top) < limit) || left != std::floor(left) || top != std::floor(top))
        return true;
    const IRect placed{int32_t(left), int32_t(top), int32_t(left) + cache.width(), int32_t(top) + cache.height()};
    const IRect clip = canvas.getDeviceClipBounds().intersected(placed);
    if (clip.isEmpty())
        return false;
    if (int64_t(clip.width()) * clip.height() * 2 > int64_t(cache.width()) * cache.height())
        return true;
    const uint32_t* pixels = cache.pixels();
    const auto stride = size_t(cache.stride()) / sizeof(uint32_t);
    for (int32_t row = clip.top - placed.top; row < clip.bottom - placed.top; ++row) {
        const uint32_t* line = pixels + size_t(row) * stride;
        uint32_t any = 0; // whole rows at a time: the loop vectorises
        for (int32_t column = clip.left - placed.left; column < clip.right - placed.left; ++column)
            any |= line[column];
        if (any != 0)
            return true;
    }
    return false;
}

} // namespace

void UIComponent::paint(Canvas& canvas) { onPaint_.emit(*this, canvas, -1); }

void UIComponent::render(Canvas& canvas, float scale)
{
    if (cacheRendering_)
        paintThroughCache(canvas, scale);
    else
        paintFrame(canvas);
}

void UIComponent::paintFrame(Canvas& canvas)
{
    const float w = size_.width, h = size_.height;
    const bool rounded = cornerRadii_[0] != 0 || cornerRadii_[1] != 0 || cornerRadii_[2] != 0 || cornerRadii_[3] != 0;
    auto shape = [&](const Rect& r, const Paint& paint) {
        if (rounded)
            canvas.drawRoundRect(RoundRect::makeRectRadii(r, cornerRadii_), paint);
        else
            canvas.drawRect(r, paint);
    };
    if (shadowSize_ > 0) {
        Paint shadow(shadowColor);
        shadow.setAntiAlias(true);
        shape({shadowSize_, shadowSize_, w + shadowSize_, h + shadowSize_}, shadow);
    }
    if (hasAlpha(backgroundColor_)) {
        Paint fill(backgroundColor_);
        fill.setAntiAlias(true);
        shape(Rect::makeWH(w, h), fill);
    }
    paint(canvas);
    if (hasAlpha(borderColor_) && borderWidth_ > 0) {
        Paint stroke(borderColor_);
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(borderWidth_);
        stroke.setDash(borderPathEffect_);
        shape({0.5f, 0.5f, w - 0.5f, h - 0.5f}, stroke);
    }
}

void UIComponent::paintThroughCache(Canvas& canvas, float scale)
{
    const Matrix& total = canvas.getTotalMatrix();
    const float fx = total.transX - std::floor(total.transX);
    const float fy = total.transY - std::floor(total.transY);
    if (cacheScale_ != scale || cacheFraction_.x != fx || cacheFraction_.y != fy)
        cacheDirty_ = true;

    const int32_t m = int32_t(std::ceil(float(renderOutset()) * scale));
    const int32_t width = int32_t(std::ceil(size_.width * scale)) + 2 * m + 1;
    const int32_t height = int32_t(std::ceil(size_.height * scale)) + 2 * m + 1;
    if (!cacheSurface_ || cacheSurface_->width() != width || cacheSurface_->height() != height) {
        cacheDirty_ = true;
        cacheSurface_.reset();
        if (width <= 0 || height <= 0)
            return;
        cacheSurface_ = Surface::make(width, height);
        if (!cacheSurface_)
            return; // too large this time; the next render tries again
    }
    if (cacheDirty_) {
        Canvas& cache = cacheSurface_->canvas();
        const int saved = cache.save();
        cache.clear(0);
        cache.scale(scale, scale);
        cache.translate((float(m) + fx) / scale, (float(m) + fy) / scale);
        paintFrame(cache);
        cache.restoreToCount(saved);
        cacheDirty_ = false;
        cacheScale_ = scale;
        cacheFraction_ = {fx, fy};
    }
    // The cache's pixels land on whole device pixels: a blit, no resampling. Read in place,
    // not snapshotted: a changed label would otherwise copy its cache on every render.
    canvas.scale(1 / scale, 1 / scale);
    const float x = -float(m) - fx, y = -float(m) - fy;
    if (cacheBlitMeetsClip(canvas, *cacheSurface_, x, y))
        canvas.drawSurface(*cacheSurface_, x, y, Sampling::Linear);
}

void UIComponent::repaint(bool force)
{
    if (!force && visibility_ != Visible)
        return;
    auto attached = liveUI();
    if (!attached)
        return;
    const float o = float(renderOutset());
    // The ancestors' visibility is checked on the same walk up (a layout pass repaints every
    // component it moves).
    const Rect r = shownRectInWindow({-o, -o, size_.width + o, size_.height + o}, !force);
    if (!r.isEmpty())
        invalidateRectFrom(*attached, r, *this);
}

void UIComponent::redraw()
{
    ++redrawCount_;
    cacheDirty_ = true;
    repaint(false);
}

void UIComponent::redrawPart(const Rect& local)
{
    ++redrawCount_;
    cacheDirty_ = true;
    repaintPart(local);
}

void UIComponent::repaintPart(const Rect& local)
{
    if (!isShowing())
        return;
    auto attached = liveUI();
    if (!attached)
        return;
    // Offsetting a local rectangle is exact only where nothing on the way up scales or turns it
    // (the root's own transform is never applied, as in boundsInWindow).
    std::shared_ptr<UIComponent> holder;
    for (const UIComponent* c = this; c; c = holder.get()) {
        holder = c->parent_.lock();
        if (holder && !c->transform_.isIdentity()) {
            repaint(false);
            return;
        }
    }
    const float o = float(renderOutset());
    const Rect part{std::max(local.left, -o), std::max(local.top, -o), std::min(local.right, size_.width + o),
                    std::min(local.bottom, size_.height + o)};
    if (part.isEmpty())
        return;
    const Rect r = shownRectInWindow(part);
    if (!r.isEmpty())
        invalidateRectFrom(*attached, r, *this);
}

Rect UIComponent::shownRectInWindow(Rect r, bool onlyShowing) const
{
    // Each ancestor that clips its children cuts the rectangle to its own: a row scrolled
    // far out of a list's view makes nothing dirty. Turned rectangles go by their bounds.
    std::shared_ptr<UIComponent> holder;
    for (const UIComponent* c = this;;) {
        if (onlyShowing && c->visibility_ != Visible)
            return {};
        auto p = c->parent_.lock();
        if (!p)
            return r; // the root's own position and transform are never applied
        if (!c->transform_.isIdentity())
            r = c->transform_.mapRect(r);
        r = r.offset(c->position_.x, c->position_.y);
        if (p->clipChildren_) {
            const Rect clip = Rect::makeWH(p->size_.width, p->size_.height);
            r = {std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                 std::min(r.bottom, clip.bottom)};
            if (r.isEmpty())
                return {};
        }
        holder = std::move(p);
        c = holder.get();
    }
}

UIComponent::CachePicture UIComponent::takeCachePicture()
{
    if (cacheDirty_ || !cacheSurface_)
        return {};
    CachePicture picture{std::move(cacheSurface_), cacheScale_, cacheFraction_};
    cacheDirty_ = true;
    return picture;
}

void UIComponent::restoreCachePicture(CachePicture picture)
{
    if (!picture.surface)
        return;
    cacheSurface_ = std::move(picture.surface);
    cacheScale_ = picture.scale;
    cacheFraction_ = picture.fraction;
    cacheDirty_ = false;
}

void UIComponent::setBackgroundColor(uint32_t argb)
{
    backgroundColor_ = argb;
    redraw();
}

void UIComponent::setBorderColor(uint32_t argb)
{
    borderColor_ = argb;
    redraw();
}

void UIComponent::setBorderWidth(float width)
{
    borderWidth_ = finiteOrZero(width);
    redraw();
}

void UIComponent::setCornerRadii(float upperLeft, float upperRight, float lowerRight, float lowerLeft)
{
    cornerRadii_ = {finiteOrZero(upperLeft), finiteOrZero(upperRight), finiteOrZero(lowerRight),
                    finiteOrZero(lowerLeft)};
    redraw();
}

void UIComponent::setShadowSize(float size)
{
    // Rounded up into the render outset: a huge value would overflow it.
    shadowSize_ = std::clamp(finiteOrZero(size), -1.0e6f, 1.0e6f);
    forgetVisualBounds();
    redraw();
}

void UIComponent::setRenderMargin(int32_t units)
{
    renderMargin_ = std::clamp(units, -1000000, 1000000);
    forgetVisualBounds();
    redraw();
}

void UIComponent::setCacheRendering(bool on)
{
    if (!cacheRendering_)
        cacheDirty_ = true;
    cacheRendering_ = on;
}

void UIComponent::setLayerPaint(const Paint& paint)
{
    hasLayerPaint_ = true;
    layerPaint_ = paint;
    repaint(false);
}

void UIComponent::setLayerPaint(const Paint& paint, const Rect& content)
{
    hasLayerPaint_ = true;
    layerPaint_ = paint;
    repaintPart(content);
}

void UIComponent::clearLayerPaint()
{
    hasLayerPaint_ = false;
    layerPaint_ = Paint();
    repaint(false);
}

int32_t UIComponent::renderOutset() const { return renderMargin_ + int32_t(std::ceil(shadowSize_)); }

void UIComponent::forgetVisualBounds()
{
    std::shared_ptr<UIComponent> holder;
    for (UIComponent* c = this; c && c->visualBoundsKnown_;) {
        c->visualBoundsKnown_ = false;
        holder = c->parent_.lock();
        c = holder.get();
    }
}

Rect UIComponent::visualBounds() const
{
    if (visualBoundsKnown_)
        return visualBoundsCache_;
    const float o = float(renderOutset());
    Rect r{-o, -o, size_.width + o, size_.height + o};
    for (const auto& child : children_) {
        const Point p = child->position_;
        r = r.united(child->visualBounds().offset(p.x, p.y));
    }
    if (!transform_.isIdentity())
        r = transform_.mapRect(r);
    visualBoundsCache_ = r;
    visualBoundsKnown_ = true;
    return r;
}

} // namespace corvid
