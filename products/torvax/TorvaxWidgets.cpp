/*
 * Turns pictures and parameter values into the product's own widgets. VU and TorvaxSlider compose
 * each paint in a surface of their own, cleared first, and then copy it to the canvas; without a
 * surface they are 0 × 0 and draw nothing. Parameter changes reach the widgets through
 * torvaxRedrawOn(), which only asks for a repaint, and the two then read the current values while
 * painting. Glow and Raster hold pictures but do not draw them.
 */
#include "products/torvax/TorvaxWidgets.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Logger.h"
#include "engine/ui/toolkit/GraphicsResources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace corvid::torvax {

namespace {

void torvaxRedrawOn(UIComponent& component, Parameter<float, false>* source)
{
    if (source)
        source->onValueChanged.then(component.tracker(), &component, &UIComponent::redraw);
}

int32_t torvaxArtWidth(const std::shared_ptr<const Image>& image) { return image ? image->width() : 0; }
int32_t torvaxArtHeight(const std::shared_ptr<const Image>& image) { return image ? image->height() : 0; }

// The finite test comes before the clamp because std::clamp lets NaN through; infinity of either
// sign also becomes 0.
float torvaxNormalised(const Parameter<float, false>* p)
{
    const float v = p ? p->getNormalised() : 0.0f;
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

} // namespace

std::shared_ptr<const Image> torvaxArt(const std::wstring& name)
{
    auto image = imageFromResource(name);
    if (!image) {
        // insert() reports true only for a name not yet in the set, so later failures stay quiet,
        // though each call tries to load the picture again.
        static std::set<std::wstring> reported;
        if (reported.insert(name).second)
            logWarning(L"Torvax: the picture \"" + name + L"\" is missing or cannot be read; its part stays empty");
    }
    return image;
}

// ---- VU ----

VU::VU(std::shared_ptr<const Image> image, Source level, Source brightness, Source noise, Source spread,
       int32_t direction, bool overlay)
    : image_(std::move(image)), level_(std::move(level)), brightness_(std::move(brightness)),
      noise_(std::move(noise)), spread_(std::move(spread)), direction_(direction), overlay_(overlay)
{
    // The extra 20 are the 10 units of room on each side. A surface exists only if the picture
    // does, which lets drawMeter() dereference image_ unchecked.
    const int32_t w = torvaxArtWidth(image_), h = torvaxArtHeight(image_);
    if (w > 0 && h > 0)
        surface_ = Surface::make(w + 20, h);
    setFixedSize(surface_ ? float(w + 20) : 0.0f, surface_ ? float(h) : 0.0f);
    setMouseEnabled(false);
    for (const auto& source : {level_, brightness_, noise_, spread_})
        torvaxRedrawOn(*this, source.get());
}

VU::~VU() = default;

void VU::paint(Canvas& canvas)
{
    ++paintCount_;
    // Reset before the surface test, so noiseLineCount() does not report lines of an earlier
    // paint.
    lineCount_ = 0;
    if (!surface_)
        return;
    Canvas& target = surface_->canvas();
    target.clear(0);
    drawMeter(target);
    Paint paint;
    paint.setAntiAlias(true);
    canvas.drawSurface(*surface_, 0, 0, Sampling::Nearest, &paint);
}

void VU::drawMeter(Canvas& canvas)
{
    const Image& image = *image_;
    const int32_t w = image.width(), h = image.height();
    const float v = torvaxNormalised(level_.get());
    const float spread = spread_ ? std::fabs(spread_->value) : 0.0f;
    // Spread counts by raw magnitude, so −0.5 and 0.5 shift alike: direction 1 gives 15, direction
    // −1 gives 5. A direction beyond ±1 could leave the 10 units of room.
    x0_ = 10 + int32_t(10.0f * float(direction_) * (std::isfinite(spread) ? std::min(spread, 1.0f) : 0.0f));
    // Full level would give 15, so it is held at 14, which is reached from v = 14/15 on; below
    // 1/15 nothing is lit.
    const int32_t n = std::clamp(int32_t(v * 15.0f), 0, 14);
    // With h = 110 and v = 0.5, n is 7 and 7 · 100 / 14 lights 50 rows, from 55 up to 105. The
    // factor is 1/14 rounded slightly up, so a full bar does not lose a row to truncation.
    bottom_ = h - 5;
    // A picture shorter than the margins lights nothing rather than an inverted strip.
    const int32_t lit = std::max(0, int32_t(float(n * (h - 10)) * 0.071428575f));
    top_ = bottom_ - lit;
    alpha_ = 0;
    const Rect strip{0.0f, float(top_), float(w), float(bottom_)};
    const Rect dst{float(x0_), float(top_), float(x0_ + w), float(bottom_)};
    if (overlay_) {
        if (!brightness_)
            return;
        // A level of 0.5 at full brightness gives 192. The limit of 255 must come before the cast
        // to uint8_t, which would wrap 384 to 128.
        alpha_ = std::min(255, int32_t(v * 384.0f * torvaxNormalised(brightness_.get())));
        if (alpha_ > 0 && lit > 0) {
            Paint paint;
            paint.setAlpha(uint8_t(alpha_));
            canvas.drawImageRect(image, strip, dst, Sampling::Nearest, &paint, SrcRectConstraint::Fast);
        }
        return;
    }
    if (lit > 0)
        canvas.drawImageRect(image, strip, dst, Sampling::Nearest, nullptr, SrcRectConstraint::Fast);
    if (!noise_)
        return;
    const int32_t r = random_.nextInt(0);
    const float amount = torvaxNormalised(noise_.get());
    // At full level and amount, a draw of 1073741824 gives 20 lines. The upper bound also keeps
    // lineCount_ inside lines_.
    const int32_t count = std::clamp(int32_t((v * 1.8626451e-8f) * (amount * float(r))), 0, maxNoiseLines);
    // The divisor for the row offset below: 50 lit rows give 48, and exactly 2 give 0, which the
    // loop has to skip.
    const int32_t m = std::abs(lit - 2);
    for (int32_t i = 0; i < count; ++i) {
        // Both draws happen for every line, drawn or not, so the sequence stays the same.
        const int32_t ry = random_.nextInt(0);
        const int32_t rx = random_.nextInt(0);
        if (m == 0 || lit <= 0)
            continue;
        NoiseLine& line = lines_[size_t(lineCount_++)];
        line.y = top_ + ry % m;
        line.x = x0_ - 7 + rx % 16;
        canvas.drawImageRect(image, strip, Rect{float(line.x), float(line.y), float(line.x + w), float(line.y + 1)},
                             Sampling::Nearest, nullptr, SrcRectConstraint::Fast);
    }
}

// ---- TorvaxSlider ----

TorvaxSlider::TorvaxSlider(const std::wstring& name)
    : empty_(torvaxArt(L"wtvx/sliders/" + name + L".png")), full_(torvaxArt(L"wtvx/sliders/" + name + L"_full.png"))
{
    const int32_t w = torvaxArtWidth(empty_), h = torvaxArtHeight(empty_);
    // The full picture must match the empty one; a mismatch is drawn as if it were missing.
    if (full_ && (full_->width() != w || full_->height() != h)) {
        logWarning(L"Torvax: the slider \"" + name + L"\" has pictures of two sizes");
        full_.reset();
    }
    if (w > 0 && h > 0)
        surface_ = Surface::make(w, h);
    const float fw = surface_ ? float(w) : 0.0f, fh = surface_ ? float(h) : 0.0f;
    setFixedSize(fw, fh);
    // A height of 30 takes the pointer in rows 10 to 20; at 15 both edges come out as 10, an empty
    // rectangle rather than an inverted one.
    setHitRect(Rect{0.0f, std::min(10.0f, fh), fw, std::max(fh - 10.0f, std::min(10.0f, fh))});
    auto self = tracker();
    hoverHandler.attach(self);
    dragHandler.attach(self);
    dragHandler.lockCursor = true;
    dragHandler.redrawOnDrag = true;
    contextHandler.attach(self);
    hoverHandler.onHoverChanged.then(self, static_cast<UIComponent*>(this), &UIComponent::redraw);
}

TorvaxSlider::~TorvaxSlider()
{
    // Handlers first: ending a running drag closes its parameter gesture.
    contextHandler.detach();
    dragHandler.detach();
    hoverHandler.detach();
}

void TorvaxSlider::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    // Component and method have to be the same pair that torvaxRedrawOn() connected, hence the
    // cast to the base class.
    if (parameter_)
        parameter_->onValueChanged.disconnect(static_cast<const UIComponent*>(this), &UIComponent::redraw);
    parameter_ = parameter;
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
    torvaxRedrawOn(*this, parameter.get());
    redraw();
}

void TorvaxSlider::drawPass(Canvas& canvas, float p, Paint& paint)
{
    const float w = float(empty_->width()), h = float(empty_->height());
    // Source and destination are the same rectangle; parts beyond the pictures are dropped.
    const auto draw = [&](const Image& image, float left, float right) {
        left = std::max(left, 0.0f);
        right = std::min(right, w);
        if (right > left)
            canvas.drawImageRect(image, Rect{left, 0, right, h}, Rect{left, 0, right, h}, Sampling::Nearest, &paint,
                                 SrcRectConstraint::Fast);
    };
    if (p > 0 && full_)
        draw(*full_, 0, p);
    draw(*empty_, p + 1, w);
    paint.setAlpha(150);
    if (p + 1 > 0) {
        draw(*empty_, p, p + 1);
        if (full_)
            draw(*full_, p, p + 1);
    }
}

void TorvaxSlider::paint(Canvas& canvas)
{
    ++paintCount_;
    if (!surface_)
        return;
    Canvas& target = surface_->canvas();
    target.clear(0);
    const float p = torvaxNormalised(parameter_.get()) * float(empty_->width());
    Paint paint;
    drawPass(target, p, paint);
    // The same Paint goes in again, still at alpha 150 from the first pass, so the repeat is
    // translucent throughout; a fresh one would lay it on opaque.
    if (highlighted())
        drawPass(target, p, paint);
    Paint copy;
    copy.setAntiAlias(false);
    canvas.drawSurface(*surface_, 0, 0, Sampling::Nearest, &copy);
}

// ---- Glow ----

Glow::Glow(Source first, Source second, Source third)
    : top_(torvaxArt(L"wtvx/glow_top.png")), bottom_(torvaxArt(L"wtvx/glow_bottom.png")),
      sources_{std::move(first), std::move(second), std::move(third)}
{
    // The size comes from the top picture alone.
    setFixedSize(float(torvaxArtWidth(top_)), float(torvaxArtHeight(top_)));
    for (const auto& source : sources_)
        torvaxRedrawOn(*this, source.get());
}

Glow::~Glow() = default;

void Glow::paint(Canvas&) { ++paintCount_; }

// ---- Raster ----

Raster::Raster() : image_(torvaxArt(L"wtvx/raster.png"))
{
    setMargins(0, 0, 0, 0);
    // Keeps the layer from taking the pointer away from the controls beneath it.
    setMouseEnabled(false);
}

Raster::~Raster() = default;

void Raster::paint(Canvas&) {}

} // namespace corvid::torvax
