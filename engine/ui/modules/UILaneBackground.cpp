/*
 * Paints the ground behind one lane and, separately, provides a scroller whose content can be made
 * to fill its viewport. The picture and its opacity are read from the theme once, at construction,
 * while the colours are looked up at each paint. Painting lays down a flat colour or stripes, then
 * the picture over either. Stripes come from a cached band where the canvas allows it and
 * otherwise straight from the gradient; both start from the same origin, so they agree. The
 * scroller sets its content's minimum length on a commit that carries the field's key and on each
 * resize.
 */
#include "engine/ui/modules/UILaneBackground.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/UserFolders.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace corvid {

namespace {

// The picture file, or nothing when it cannot be read or is too large to be a picture.
std::shared_ptr<const Image> readLaneBackdrop(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::vector<char> bytes;
    char chunk[65536];
    // The last, short read sets the fail state but still delivers bytes, so the count is tested
    // too; the read after it delivers none and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > Image::maxBytes)
            return {};
    }
    return Image::decodePng(bytes.data(), bytes.size());
}

} // namespace

UILaneBackground::UILaneBackground(std::shared_ptr<Parameter<bool, false>> enabled, int32_t laneIndex,
                                   const std::wstring& themePrefix)
    : enabled_(std::move(enabled)), laneIndex_(laneIndex)
{
    // Test the member here, not the parameter, which has been moved from and is empty by now.
    if (enabled_)
        enabled_->onValueChanged.connect(tracker(), [this] { redraw(); });
    if (!themePrefix.empty()) {
        const std::string key = toUtf8(themePrefix) + "_backdrop";
        std::string value = themeText(key);
        if (!value.empty()) {
            // A value without a leading slash is taken relative to the support folder.
            if (value.front() != '/')
                value = joinPaths(getPaths().supportFolder, value);
            if (auto image = readLaneBackdrop(value)) {
                backdrop_ = image;
                const std::string alpha = themeText(key + "_alpha");
                if (!alpha.empty())
                    backdropAlpha_ = parseBackdropAlpha(fromUtf8(alpha));
            }
        }
    }
    setMouseEnabled(false);
    setMouseChildren(false);
    setCacheRendering(true);
}

UILaneBackground::~UILaneBackground() = default;

float UILaneBackground::parseBackdropAlpha(const std::wstring& text)
{
    // Text that is no number, or is out of float range, makes stof throw; "inf" and "nan" parse,
    // so they need the finite test.
    try {
        const float value = std::stof(text);
        return std::isfinite(value) ? value : 1.0f;
    } catch (const std::exception&) {
        return 1.0f;
    }
}

int32_t UILaneBackground::backdropAlphaByte(float alpha)
{
    const float scaled = alpha * 255.0f;
    // Written as a negation so that NaN gives 0 as well.
    if (!(scaled > 0))
        return 0;
    // Large values are caught before the cast, which is undefined beyond the int range. The cast
    // truncates: 0.5 gives 127.5, then 127.
    return scaled >= 255.0f ? 255 : std::clamp(int32_t(scaled), 0, 255);
}

// A point's place in the period is (dx + dy) / 34, so 17 units right of the origin is at 0.5 and
// 34 units straight down is one full period. Both ends share a colour, which hides the seam.
std::shared_ptr<const Gradient> makeDiagonalStripes(Point origin, uint32_t edge, uint32_t middle)
{
    // One period along the diagonal, repeated.
    return Gradient::makeLinear(origin, {origin.x + 17, origin.y + 17}, {edge, middle, middle, edge, edge},
                                {0.0f, 0.1f, 0.5f, 0.6f, 1.0f}, Gradient::Tile::Repeat);
}

void UILaneBackground::fillStripes(Canvas& canvas) const
{
    // The pattern repeats every (17, 17) from (0, 5 × lane index).
    const uint32_t edge = themePalette().control_background, middle = themePalette().panel_background;
    if (fillStripesFromBand(canvas, edge, middle))
        return;
    const float w = size().width, h = size().height;
    Paint paint(0xFF000000u);
    paint.setGradient(makeDiagonalStripes({0, 5.0f * float(laneIndex_)}, edge, middle));
    canvas.drawRect(Rect::makeWH(w, h), paint);
}

// The gradient costs a stop search per pixel, and a lane is large. The pattern repeats every
// 34 units down the lane: where the lane lies on whole device pixels and 34 units are whole
// pixels too, one period's band is painted once and copied down the lane, which gives the
// pixels the gradient gives. Anywhere else (a skewed canvas, a scale like 1.25) the gradient
// paints it all.
bool UILaneBackground::fillStripesFromBand(Canvas& canvas, uint32_t edge, uint32_t middle) const
{
    const Matrix& m = canvas.getTotalMatrix();
    const float s = m.scaleX;
    if (m.skewX != 0 || m.skewY != 0 || m.scaleY != s || !(s > 0))
        return false;
    // The 1e7 limit keeps values where floats still hold each integer exactly and the casts to
    // int32_t fit.
    auto whole = [](float v) { return std::isfinite(v) && v == std::round(v) && std::fabs(v) < 1e7f; };
    const float left = m.transX, top = m.transY, width = size().width * s, height = size().height * s;
    const float period = 34.0f * s;
    if (!whole(left) || !whole(top) || !whole(width) || !whole(height) || !whole(period))
        return false;
    if (width <= 0 || height <= 0)
        return true;
    const int32_t bandHeight = int32_t(std::min(period, height));
    // The lane's position is not part of the key, since the band is painted from the lane's own
    // corner; a moved lane reuses it.
    if (!stripeBand_ || stripeBand_->width() != int32_t(width) || stripeBand_->height() != bandHeight
        || bandScale_ != s || bandEdge_ != edge || bandMiddle_ != middle) {
        stripeBand_ = Surface::make(int32_t(width), bandHeight);
        if (!stripeBand_)
            return false;
        Canvas& band = stripeBand_->canvas();
        band.scale(s, s);
        Paint paint(0xFF000000u);
        paint.setGradient(makeDiagonalStripes({0, 5.0f * float(laneIndex_)}, edge, middle));
        band.drawRect(Rect::makeWH(size().width, float(bandHeight) / s), paint);
        bandScale_ = s;
        bandEdge_ = edge;
        bandMiddle_ = middle;
    }
    const int saved = canvas.save();
    // Copies are placed in device pixels, so the matrix must go before the clip is set. At scale 2
    // a lane 200 units high takes 400 pixels and the band 68: six copies start at 0 to 340, and
    // the clip cuts the last at 400.
    canvas.resetMatrix();
    canvas.clipRect({left, top, left + width, top + height});
    for (float y = 0; y < height; y += float(bandHeight))
        canvas.drawSurface(*stripeBand_, left, top + y, Sampling::Nearest);
    canvas.restoreToCount(saved);
    return true;
}

void UILaneBackground::paint(Canvas& canvas)
{
    const Rect bounds = Rect::makeWH(size().width, size().height);
    if (!enabled_ || enabled_->value != 0)
        canvas.drawRect(bounds, Paint(getStyle<styles::PanelBackgroundColor>()));
    else
        fillStripes(canvas);
    if (!backdrop_ || backdrop_->width() < 1 || backdrop_->height() < 1)
        return;
    SizeF root{0, 0};
    if (auto attached = ui())
        root = attached->root()->size();
    const Rect at = boundsInWindow();
    // Picture pixels per UI unit. A 2000 x 1000 picture on a 1000 x 800 root gives 2, so it stands
    // 500 units high with an offset of 150; a lane from y 200 to 600 shows picture rows 100 to
    // 900.
    const float m = root.width > 0 ? float(backdrop_->width()) / root.width : 1.0f;
    const float yOffset = (root.height - float(backdrop_->height()) / m) * 0.5f;
    const Rect source{at.left * m, (at.top - yOffset) * m, at.right * m, (at.bottom - yOffset) * m};
    Paint alpha;
    alpha.setAlpha(uint8_t(backdropAlphaByte(backdropAlpha_)));
    canvas.drawImageRect(*backdrop_, source, bounds, Sampling::Linear, &alpha, SrcRectConstraint::Fast);
}

TipletScroller::TipletScroller(int32_t orientation, int32_t scrollbarMode) : Scroller(orientation)
{
    if (scrollbarMode != NoScrollbar) {
        scrollbar_ = std::make_shared<Scrollbar>(std::static_pointer_cast<Scroller>(tracker()), orientation);
        scrollbar_->setHideWhenNotNeeded(scrollbarMode == HiddenThumb);
        if (isVertical()) {
            scrollbar_->setMarginTop(0);
            scrollbar_->setMarginBottom(0);
            scrollbar_->setMarginRight(0);
        } else {
            scrollbar_->setMarginLeft(0);
            scrollbar_->setMarginRight(0);
            scrollbar_->setMarginBottom(0);
        }
        addChild(scrollbar_);
    }
    // A resize need not carry the field's key, so the minimum is renewed here. Without the test, a
    // scroller that does not fill would have its content's own minimum overwritten with 0.
    onResized().connect(tracker(), [this] {
        if (fillViewport)
            applyFillViewport();
    });
}

void TipletScroller::applyFillViewport()
{
    const float length = fillViewport ? (isVertical() ? size().height : size().width) : 0.0f;
    if (isVertical())
        content()->setMinHeight(length);
    else
        content()->setMinWidth(length);
}

void TipletScroller::commitProperties(const DirtyFlags& flags)
{
    Scroller::commitProperties(flags);
    if (redrawOnLayout && flags.contains(DirtyFlags::layout))
        repaint();
    if (flags.contains(&fillViewport))
        applyFillViewport();
}

} // namespace corvid
