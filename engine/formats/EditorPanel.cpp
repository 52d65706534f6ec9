/*
 * Draws a plain panel: a root filled with one colour and a single centred line of text. The
 * constructor settles the fill colour first, then derives the text colour from it and hands both
 * name and colour to a title component, which measures and places the text on each paint.
 */
#include "engine/formats/EditorPanel.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Font.h"
#include "engine/gfx/Paint.h"

namespace corvid {

namespace {

// Black or white, whichever reads better on the fill.
uint32_t textColourOn(uint32_t fill)
{
    const int r = (fill >> 16) & 0xff, g = (fill >> 8) & 0xff, b = fill & 0xff;
    // The weights add up to 1000, so the result stays within 0 to 255. Pure green gives 149 and
    // black text; pure red gives 76 and white.
    return (r * 299 + g * 587 + b * 114) / 1000 > 140 ? 0xff000000u : 0xffffffffu;
}

// The product's name, centred in the component.
class NameTitle : public UIComponent
{
public:
    NameTitle(std::wstring text, uint32_t colour) : text(std::move(text)), colour(colour) {}

    void paint(Canvas& canvas) override
    {
        auto face = Typeface::makeDefault();
        if (!face || text.empty())
            return;
        Font font(face, 24.0f);
        font.setSubpixel(true);
        const float textWidth = font.measureText(std::wstring_view(text));
        Paint paint(colour);
        paint.setAntiAlias(true);
        canvas.drawText(std::wstring_view(text), (size().width - textWidth) / 2, size().height / 2 + 8.0f, font,
                        paint);
    }

private:
    std::wstring text;
    uint32_t colour;
};

} // namespace

// Only a zero alpha is replaced: 0x00336699 becomes 0xff336699, while 0x80336699 keeps its alpha.
EditorPanel::EditorPanel(std::wstring name, uint32_t colour)
    : productName(std::move(name)), fillColour((colour >> 24) == 0 ? (colour | 0xff000000u) : colour)
{
    root()->setFixedSize(width, height);
    root()->setBackgroundColor(fillColour);
    auto title = std::make_shared<NameTitle>(productName, textColourOn(fillColour));
    title->setMargins(0);
    title->setMouseEnabled(false);
    root()->addChild(title);
    validate();
}

} // namespace corvid
