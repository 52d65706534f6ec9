/*
 * Derives a component's text paint and font from its styles when first asked, then hands out
 * copies of the cached results until the matching dirty flag is set again. Measuring uses whatever
 * font the caller passes and converts between UI units and device pixels.
 */
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <algorithm>

namespace corvid {

Paint UIComponent::textPaint() const
{
    if (textPaintDirty_) {
        Paint paint(getStyle<styles::TextColor>());
        paint.setAntiAlias(true);
        textPaint_ = paint;
        textPaintDirty_ = false;
    }
    return textPaint_;
}

Font UIComponent::font() const
{
    if (fontDirty_) {
        Font font;
        font.setSubpixel(true);
        font.setHinting(Font::Hinting::Normal);
        font.setSize(std::max(getStyle<styles::TextSize>(), 0.0f));
        const int32_t weightKey = getStyle<styles::TextWeight>();
        // Weight key 1 has no case of its own: it falls through to 400, as does a key outside 0 to
        // 2.
        const int32_t weight = weightKey == 0 ? 300 : weightKey == 2 ? 700 : 400;
        const int32_t slant = getStyle<styles::TextItalic>() ? 1 : 0;
        font.setTypeface(typefaceFor(getStyle<styles::TextTypeFace>(), packFontStyle(weight, 5, slant)));
        font_ = font;
        fontDirty_ = false;
    }
    return font_;
}

float UIComponent::measureText(const Font& font, const wchar_t* text, size_t length, Rect* bounds) const
{
    static_assert(sizeof(wchar_t) == sizeof(char32_t));
    // Hinting and rounding act on device pixels: measure at the size that is drawn.
    const float s = pixelScale();
    Font scaled = font;
    scaled.setSize(font.size() * s);
    const float width = scaled.measureText(reinterpret_cast<const char32_t*>(text), text ? length : 0, bounds);
    // The bounds and the width return to UI units: at scale 2, a size 12 font is measured at 24,
    // and 90 pixels become 45 units.
    if (bounds)
        *bounds = {bounds->left / s, bounds->top / s, bounds->right / s, bounds->bottom / s};
    return width / s;
}

} // namespace corvid
