/*
 * Turns a level parameter's normalised value into whole pixel counts and paints them as a
 * two-colour bar with an optional peak mark. A value change of either parameter runs refresh(),
 * which derives the bar's geometry from the size and the resolved direction and compares the new
 * counts with the stored ones. paint() works from those stored counts and the same geometry,
 * reading no parameter itself. commitProperties() settles the direction first; until then the bar
 * has no length and none is drawn.
 */
#include "engine/ui/modules/TipletLevelMeter.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// The whole pixel nearest to fraction × count. A level that is not finite (a processor that
// published NaN or infinity) shows as 0; far out-of-range values are held where the int
// arithmetic of the meters stays defined.
int32_t levelMeterPixelOf(double fraction, int32_t count)
{
    if (!std::isfinite(fraction))
        return 0;
    // Halves round up: 0.75 of 94 pixels is 70.5 and becomes 71.
    const double pixels = std::floor(fraction * count + 0.5);
    constexpr double limit = 1 << 30;
    // The clamp must come before the cast, because converting a double outside the int32_t range
    // is undefined.
    return int32_t(std::clamp(pixels, -limit, limit));
}

} // namespace

TipletLevelMeter::TipletLevelMeter() = default;

TipletLevelMeter::~TipletLevelMeter() = default;

void TipletLevelMeter::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    // The old parameter is let go first, or its changes would go on driving this meter.
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &TipletLevelMeter::refresh);
    parameter_ = parameter;
    if (parameter_)
        parameter_->onValueChanged.then(tracker(), this, &TipletLevelMeter::refresh);
    // Shows the new parameter's value without waiting for its next change.
    refresh();
}

void TipletLevelMeter::setSecondaryParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    if (secondaryParameter_)
        secondaryParameter_->onValueChanged.disconnect(this, &TipletLevelMeter::refresh);
    secondaryParameter_ = parameter;
    if (secondaryParameter_)
        secondaryParameter_->onValueChanged.then(tracker(), this, &TipletLevelMeter::refresh);
    refresh();
}

void TipletLevelMeter::setOrientation(int32_t orientation) { setProperty(orientation_, orientation); }

void TipletLevelMeter::setReferenceLevel(float rawLevel)
{
    // NaN never equals itself: "none" set twice is no change.
    if (std::isnan(rawLevel) && std::isnan(referenceLevel_))
        return;
    setProperty(referenceLevel_, rawLevel);
}

// Walks from origin_ along step_ and spans across_. Bottom to top in a 20 by 100 meter, pixels 0
// to 10 run from y 97 up to y 87; sorted() puts the edges in order, giving x 3 to 17 and y 87 to
// 97.
Rect TipletLevelMeter::segmentRect(int32_t from, int32_t to, bool inset) const
{
    from = std::clamp(from, 0, pixelCount_);
    to = std::clamp(to, 0, pixelCount_);
    Rect r = Rect{origin_.x + step_.x * float(from), origin_.y + step_.y * float(from),
                  origin_.x + across_.x + step_.x * float(to), origin_.y + across_.y + step_.y * float(to)}
                 .sorted();
    // Gives back the 3 units that refresh() keeps free on both sides of the bar, so x 3 to 17
    // becomes 0 to 20.
    if (!inset) {
        if (step_.x != 0) {
            r.top -= 3;
            r.bottom += 3;
        } else {
            r.left -= 3;
            r.right += 3;
        }
    }
    return r;
}

void TipletLevelMeter::refresh()
{
    const float w = size().width, h = size().height;
    float length = 0;
    // origin_ is the corner where pixel 0 starts, step_ moves one pixel towards full level, and
    // across_ is the bar's thickness. A length of 100 then yields floor(94.5) = 94 pixels; lengths
    // under 6.5 yield 0, never a negative count.
    switch (direction_) {
    case BottomToTop:
        origin_ = {3, h - 3}, step_ = {0, -1}, across_ = {w - 6, 0}, length = h;
        break;
    case TopToBottom:
        origin_ = {3, 3}, step_ = {0, 1}, across_ = {w - 6, 0}, length = h;
        break;
    case RightToLeft:
        origin_ = {w - 3, 3}, step_ = {-1, 0}, across_ = {0, h - 6}, length = w;
        break;
    case LeftToRight:
        origin_ = {3, 3}, step_ = {1, 0}, across_ = {0, h - 6}, length = w;
        break;
    default:
        break;
    }
    // The row count serves the marks of derived meters too, bound or not.
    pixelCount_ = int32_t(std::max(std::floor(double(length) - 5.5), 0.0));
    if (!parameter_) {
        litPixels_ = 0;
        overPixels_ = 0;
        return;
    }

    const int32_t level = levelMeterPixelOf(parameter_->getNormalised(), pixelCount_);
    double reference = 0;
    if (!std::isnan(referenceLevel_) && parameter_->mapper)
        reference = parameter_->mapper->toNormalised(referenceLevel_);
    const int32_t ref = levelMeterPixelOf(reference, pixelCount_);
    // The bar splits at the reference: with 94 pixels, a level of 71 and a reference of 47 give 47
    // lit and 24 over. A level below the reference is all lit, with 0 over.
    const int32_t lit = std::min(level, ref);
    const int32_t over = std::max(level - ref, 0);
    if (lit != litPixels_ || over != overPixels_) {
        // Only the pixels between the old and the new ends of the bar change, and between the
        // old and the new end of its normal part: their stretch across the whole meter, a pixel
        // more each way for the rounding.
        const int32_t end = lit + over, shownEnd = litPixels_ + overPixels_;
        // If only the over part grows from 24 to 30 above 47 lit, just 71 to 77 changes. If the
        // lit count moves too, the stretch must start at the lower of the two lit ends, because
        // pixels there change colour.
        const int32_t from = lit != litPixels_ ? std::min(lit, litPixels_) : std::min(end, shownEnd);
        const int32_t to = std::max(end, shownEnd);
        litPixels_ = lit;
        overPixels_ = over;
        // Pending property changes may still move the bar, so a part measured with the present
        // geometry would not be enough.
        if (hasDirtyFlags())
            redraw();
        else
            redrawPart(segmentRect(from - 1, to + 1, false));
    }
    // -1 stands for no peak parameter, which keeps it apart from a peak at pixel 0.
    const int32_t peak =
        secondaryParameter_ ? levelMeterPixelOf(secondaryParameter_->getNormalised(), pixelCount_) : -1;
    if (peak != peakPixel_) {
        peakPixel_ = peak;
        redraw();
    }
}

void TipletLevelMeter::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (direction_ == 0)
        return;
    Paint paint;
    auto fill = [&](int32_t from, int32_t to, uint32_t color, bool antiAlias) {
        const Rect r = segmentRect(from, to, true);
        if (r.isEmpty())
            return;
        paint.setColor(color);
        paint.setAntiAlias(antiAlias);
        canvas.drawRect(r, paint);
    };
    // The two fills meet at litPixels_ without overlap, for example 0 to 47 and 47 to 71.
    fill(0, litPixels_, getStyle<styles::ForegroundColor>(), false);
    fill(litPixels_, litPixels_ + overPixels_, getStyle<styles::AlertColor>(), false);
    // The mark is the one pixel that ends at the peak: 60 covers 59 to 60, and 0 gives an empty
    // rectangle that fill() skips. Drawn last, it stays visible on top of the bar.
    if (peakPixel_ != -1)
        fill(std::max(peakPixel_ - 1, 0), peakPixel_, getStyle<styles::HandleColor>(), true);
}

void TipletLevelMeter::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::PanelBackgroundColor)))
        setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    bool directionChanged = false;
    if (flags.contains(&orientation_)) {
        int32_t next = orientation_;
        // Automatic follows the longer side; a square meter runs bottom to top.
        if (next == Automatic)
            next = size().width > size().height ? LeftToRight : BottomToTop;
        if (next != direction_) {
            direction_ = next;
            directionChanged = true;
            redraw();
        }
    }
    // These changes alter the pixel counts without any signal from a parameter, so the mapping is
    // run again here.
    if (directionChanged || flags.contains(DirtyFlags::bounds) || flags.contains(&referenceLevel_))
        refresh();
}

} // namespace corvid
