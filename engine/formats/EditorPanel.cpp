#include "engine/formats/EditorPanel.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Font.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

IRect united(const IRect& a, const IRect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Black or white, whichever reads better on the fill.
uint32_t textColourOn(uint32_t fill)
{
    const int r = (fill >> 16) & 0xff, g = (fill >> 8) & 0xff, b = fill & 0xff;
    return (r * 299 + g * 587 + b * 114) / 1000 > 140 ? 0xff000000u : 0xffffffffu;
}

} // namespace

EditorPanel::EditorPanel(std::wstring name, uint32_t colour)
    : productName(std::move(name)), fillColour((colour >> 24) == 0 ? (colour | 0xff000000u) : colour)
{
    dirty = IRect::makeWH(pixelSizeRounded().width, pixelSizeRounded().height);
}

void EditorPanel::validate()
{
    if (dirty.isEmpty())
        return;
    const IRect area = dirty.intersected(IRect::makeWH(pixelSizeRounded().width, pixelSizeRounded().height));
    dirty = {};
    if (!area.isEmpty())
        onDirtyRegion.emit(Region(area));
}

void EditorPanel::render(Canvas& canvas, const Region&)
{
    canvas.drawColor(fillColour, BlendMode::Src);
    auto face = Typeface::makeDefault();
    if (!face || productName.empty())
        return;
    Font font(face, 24.0f * scale);
    font.setSubpixel(true);
    const float textWidth = font.measureText(std::wstring_view(productName));
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(textColourOn(fillColour));
    const ISize size = pixelSizeRounded();
    canvas.drawText(std::wstring_view(productName), (static_cast<float>(size.width) - textWidth) / 2,
                    static_cast<float>(size.height) / 2 + 8.0f * scale, font, paint);
}

void EditorPanel::invalidateRect(const Rect& uiRect)
{
    invalidatePixelRect({static_cast<int32_t>(std::floor(uiRect.left * scale)),
                         static_cast<int32_t>(std::floor(uiRect.top * scale)),
                         static_cast<int32_t>(std::ceil(uiRect.right * scale)),
                         static_cast<int32_t>(std::ceil(uiRect.bottom * scale))});
}

void EditorPanel::invalidatePixelRect(const IRect& pixelRect)
{
    dirty = united(dirty, pixelRect);
}

const SizeF& EditorPanel::pixelSize()
{
    exact = {width * scale, height * scale};
    return exact;
}

const ISize& EditorPanel::pixelSizeRounded()
{
    rounded = {static_cast<int32_t>(std::lround(width * scale)), static_cast<int32_t>(std::lround(height * scale))};
    return rounded;
}

void EditorPanel::setWindow(const std::shared_ptr<UIWindow>& w)
{
    window_ = w;
    if (w)
        dirty = IRect::makeWH(pixelSizeRounded().width, pixelSizeRounded().height);
}

void EditorPanel::setBackingScale(float newScale)
{
    if (!(newScale > 0.0f) || !std::isfinite(newScale) || newScale == scale)
        return;
    scale = newScale;
    const ISize size = pixelSizeRounded();
    dirty = IRect::makeWH(size.width, size.height);
    onPixelSizeChanged.emit(pixelSize());
}

} // namespace corvid
