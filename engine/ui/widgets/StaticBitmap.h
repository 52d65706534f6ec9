#pragma once

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

// One raster image (usually a decoded bundle resource): at its natural size, stretched,
// fitted with its aspect ratio kept, or as a nine-patch. The image scale is image pixels
// per UI unit, so high-resolution artwork can be drawn at a fraction of its pixel size.
// Nothing is drawn without an image. Main thread only.
class StaticBitmap : public UIComponent
{
public:
    enum ScaleMode : int32_t { Natural = 0, Stretch = 1, Fit = 2, NinePatch = 3 };

    StaticBitmap();

    void setImage(std::shared_ptr<const Image> image);
    void setScaleMode(ScaleMode mode);
    // Values that are not finite or not above 0 are ignored: the scale divides sizes.
    void setImageScale(float scale);
    void setSampling(Sampling sampling);

    const std::shared_ptr<const Image>& image() const { return image_; }
    ScaleMode scaleMode() const { return scaleMode_; }
    float imageScale() const { return imageScale_; }
    Sampling sampling() const { return sampling_; }

    // The stretchable centre of a NinePatch image (image pixels); written directly before
    // such an image is shown.
    IRect nineCenter{};

    void paint(Canvas& canvas) override;
    void layout() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    std::shared_ptr<const Image> image_;
    ScaleMode scaleMode_ = Natural;
    Sampling sampling_ = Sampling::Linear;
    float imageScale_ = 1.0f;
};

} // namespace corvid
