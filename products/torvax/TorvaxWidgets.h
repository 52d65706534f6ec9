#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/platform/Random.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Canvas;
class Paint;
class Image;
class Surface;
template <typename T, bool isEnum>
class Parameter;

namespace torvax {

// The window's artwork, decoded once per process. A missing or undecodable picture is
// logged once and comes back empty: the widget that wanted it is then 0 × 0 and draws
// nothing, and the window still opens.
std::shared_ptr<const Image> torvaxArt(const std::wstring& name);

// A segmented level bar cut out of one bar picture (W × H): 14 segments between rows 5 and
// H − 5, 10 units of room either side for the sideways spread. The plain layer adds
// flickering noise lines; the overlay layer is the same bar, only as opaque as the level
// times the brightness source. Drawn at the picture's pixel size into its own surface, which
// the UI scale then enlarges. Not mouse-enabled. Main thread only.
class VU : public UIComponent
{
public:
    using Source = std::shared_ptr<Parameter<float, false>>;

    // One noise line of the last paint: the whole lit strip squeezed into the row y.
    struct NoiseLine
    {
        int32_t x = 0;
        int32_t y = 0;
    };
    static constexpr int32_t maxNoiseLines = 40;

    VU(std::shared_ptr<const Image> image, Source level, Source brightness, Source noise, Source spread,
       int32_t direction, bool overlay);
    ~VU() override;

    void paint(Canvas& canvas) override;

    // What the last paint drew, in the picture's pixels: the bar's left edge, the lit strip's
    // rows [top, bottom) (empty when nothing is lit), the overlay's opacity and the noise.
    int32_t barLeft() const { return x0_; }
    int32_t litTop() const { return top_; }
    int32_t litBottom() const { return bottom_; }
    int32_t overlayAlpha() const { return alpha_; }
    int32_t noiseLineCount() const { return lineCount_; }
    const NoiseLine& noiseLine(int32_t i) const { return lines_[size_t(i)]; }
    // The pixels the last paint drew.
    const std::shared_ptr<Surface>& surface() const { return surface_; }
    const std::shared_ptr<const Image>& image() const { return image_; }
    uint64_t paintCount() const { return paintCount_; }

private:
    void drawMeter(Canvas& canvas);

    std::shared_ptr<const Image> image_;
    std::shared_ptr<Surface> surface_;
    Source level_;
    Source brightness_;
    Source noise_;
    Source spread_;
    int32_t direction_;
    bool overlay_;
    // The noise lines' own sequence: repeatable, and no shared state with the host process.
    Random random_{1};
    int32_t x0_ = 10;
    int32_t top_ = 0;
    int32_t bottom_ = 0;
    int32_t alpha_ = 0;
    int32_t lineCount_ = 0;
    std::array<NoiseLine, maxNoiseLines> lines_{};
    uint64_t paintCount_ = 0;
};

// A horizontal parameter slider from two pictures of one size, empty and full, split at the
// parameter's value; the one-pixel column at the split shows both at 150/255. Hovered or
// dragged, the pictures are laid once more at 150/255, which thickens their translucent
// parts. Only the middle rows take the pointer: the 10 rows above and below are spare, so
// sliders stacked 19 units into each other do not fight over it. Edited by drag (pointer
// hidden and held), wheel and double click; a right click opens the parameter's menu.
// Main thread only.
class TorvaxSlider : public UIComponent
{
public:
    // The pictures are "wtvx/sliders/<name>.png" and "wtvx/sliders/<name>_full.png".
    explicit TorvaxSlider(const std::wstring& name);
    ~TorvaxSlider() override;

    // Rebinds: the previous parameter no longer repaints the slider.
    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);

    void paint(Canvas& canvas) override;

    bool highlighted() const { return hoverHandler.hovered || dragHandler.dragging; }
    const std::shared_ptr<Surface>& surface() const { return surface_; }
    uint64_t paintCount() const { return paintCount_; }

    HoverHandler hoverHandler;
    ParameterDragHandler dragHandler;
    ParameterContextHandler contextHandler;

private:
    void drawPass(Canvas& canvas, float p, Paint& paint);

    std::shared_ptr<Surface> surface_;
    std::shared_ptr<const Image> empty_;
    std::shared_ptr<const Image> full_;
    std::shared_ptr<Parameter<float, false>> parameter_;
    uint64_t paintCount_ = 0;
};

// The glow over the window's top right: holds its two pictures and repaints with the output
// meters and Drive, but draws nothing of its own. Main thread only.
class Glow : public UIComponent
{
public:
    using Source = std::shared_ptr<Parameter<float, false>>;

    Glow(Source first, Source second, Source third);
    ~Glow() override;

    void paint(Canvas& canvas) override;

    const std::shared_ptr<const Image>& topImage() const { return top_; }
    const std::shared_ptr<const Image>& bottomImage() const { return bottom_; }
    uint64_t paintCount() const { return paintCount_; }

private:
    std::shared_ptr<const Image> top_;
    std::shared_ptr<const Image> bottom_;
    std::array<Source, 3> sources_;
    uint64_t paintCount_ = 0;
};

// The scan-line layer over the module panel's content: stretched over its parent, holds its
// picture, draws nothing of its own; its owner sets its layer paint. Main thread only.
class Raster : public UIComponent
{
public:
    Raster();
    ~Raster() override;

    void paint(Canvas& canvas) override;

    const std::shared_ptr<const Image>& image() const { return image_; }

private:
    std::shared_ptr<const Image> image_;
};

} // namespace torvax
} // namespace corvid
