/*
 * Sizes and paints a single image according to its scale mode. The setters store a value and mark
 * it dirty, commitProperties turns the marks into a new layout or a redraw, layout derives the
 * size limits from the image, and paint draws into the resulting size.
 */
#include "engine/ui/widgets/StaticBitmap.h"

#include "engine/gfx/Paint.h"

#include <algorithm>
#include <cmath>

namespace corvid {

StaticBitmap::StaticBitmap() = default;

void StaticBitmap::setImage(std::shared_ptr<const Image> image)
{
    // Compares the pointers, not the pixels: another image object with equal content counts as a
    // change.
    if (image_ == image)
        return;
    image_ = std::move(image);
    invalidate(&image_);
    redraw();
}

void StaticBitmap::setScaleMode(ScaleMode mode)
{
    setProperty(scaleMode_, mode);
}

void StaticBitmap::setImageScale(float scale)
{
    if (!std::isfinite(scale) || scale <= 0.0f)
        return;
    setProperty(imageScale_, scale);
}

void StaticBitmap::setSampling(Sampling sampling)
{
    setProperty(sampling_, sampling);
}

void StaticBitmap::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&image_) || flags.contains(&scaleMode_) || flags.contains(&imageScale_)) {
        invalidate(DirtyFlags::layout);
        redraw();
    }
    // Sampling changes only how pixels are drawn, not the size, so no layout is needed.
    if (flags.contains(&sampling_))
        redraw();
}

void StaticBitmap::layout()
{
    const float iw = image_ ? float(image_->width()) : 0.0f;
    const float ih = image_ ? float(image_->height()) : 0.0f;
    if (image_ && scaleMode_ == Natural) {
        // A 200 x 100 image at an image scale of 2 takes 100 x 50 units.
        setFixedSize(iw / imageScale_, ih / imageScale_);
        setMinSize(0, 0);
    } else if (image_ && scaleMode_ == Fit) {
        // A fitted bitmap that is not stretched grows to the image's aspect ratio.
        const float s = std::max(size().width / iw, size().height / ih);
        // (The scale mode Stretch shadows the alignment of the same name here.)
        setMinSize(horizontalAlignment() == UIComponent::Stretch ? 0.0f : s * iw,
                   verticalAlignment() == UIComponent::Stretch ? 0.0f : s * ih);
    } else {
        setMinSize(0, 0);
    }
    UIComponent::layout();
}

void StaticBitmap::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!image_)
        return;
    Paint paint;
    paint.setAntiAlias(true);
    const float k = imageScale_;
    const float w = size().width, h = size().height;
    const float iw = float(image_->width()), ih = float(image_->height());
    const int saved = canvas.save();
    // From here on one canvas unit is one image pixel, which is why the target rectangles below
    // are multiplied by k: they still cover the same UI units.
    if (k != 1.0f)
        canvas.scale(1.0f / k, 1.0f / k);
    switch (scaleMode_) {
    case Stretch:
        canvas.drawImageRect(*image_, Rect::makeWH(w * k, h * k), sampling_, &paint);
        break;
    case Fit: {
        // The smaller ratio keeps the whole image inside, whereas layout uses the larger one to
        // grow the box. A 200 x 100 image in a box of 100 x 100 gets s = 0.5 and is drawn 100 x 50
        // at x = 0, y = 25.
        const float s = std::min(w / iw, h / ih);
        const float x = (w - iw * s) * 0.5f, y = (h - ih * s) * 0.5f;
        canvas.drawImageRect(*image_, Rect::makeXYWH(x * k, y * k, iw * s * k, ih * s * k), sampling_, &paint);
        break;
    }
    case NinePatch:
        canvas.drawImageNine(*image_, nineCenter, Rect::makeWH(w * k, h * k), sampling_, &paint);
        break;
    default:
        canvas.drawImage(*image_, 0, 0, sampling_, &paint);
        break;
    }
    canvas.restoreToCount(saved);
}

} // namespace corvid
