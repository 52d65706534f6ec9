#pragma once

#include "engine/core/ParameterFormatter.h"
#include "engine/gfx/Geometry.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Region.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/widgets/Knob.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid::vandrel {

// The product's film-strip knob: drags with the left or the right button (the right one
// always fine) with the pointer visible, lets the drag value run past the ends, resets on
// an Alt-press or a double-click (firing onReset), offers no context menu, and lights a
// circle over itself while hovered or dragged.
class CorvidKnob : public Knob
{
public:
    CorvidKnob();
    ~CorvidKnob() override;

    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter) override;

    void setHighlightRadius(float radius) { setProperty(highlightRadius_, radius); }
    void setHighlightOffset(Point offset) { setProperty(highlightOffset_, offset); }
    void setHoverHighlightColor(uint32_t argb) { setProperty(hoverHighlightColor_, argb); }
    void setPressedHighlightColor(uint32_t argb) { setProperty(pressedHighlightColor_, argb); }
    void setHoverHighlightBlendMode(BlendMode mode) { setProperty(hoverHighlightBlendMode_, mode); }
    void setPressedHighlightBlendMode(BlendMode mode) { setProperty(pressedHighlightBlendMode_, mode); }

    float highlightRadius() const { return highlightRadius_; }
    Point highlightOffset() const { return highlightOffset_; }
    uint32_t hoverHighlightColor() const { return hoverHighlightColor_; }
    uint32_t pressedHighlightColor() const { return pressedHighlightColor_; }
    BlendMode hoverHighlightBlendMode() const { return hoverHighlightBlendMode_; }
    BlendMode pressedHighlightBlendMode() const { return pressedHighlightBlendMode_; }
    const std::shared_ptr<UIComponent>& highlightLayer() const { return highlightLayer_; }

    EventSlot<CorvidKnob&> onReset;

    // The frame shown, from a copy already scaled to the device pixels it covers.
    void paint(Canvas& canvas) override;
    // Repaints only the pixels in which the frame shown differs from the one painted.
    void redrawValue() override;
    // How many scaled frames are kept now (for tests).
    size_t scaledFrameCount() const { return scaledFrames_.size(); }
    // The window's device pixels that the next paint covers with opaque pixels of the frame
    // shown (in bands of rows), while it paints from a scaled copy straight into the window at
    // the place of its last paint; otherwise none. What lies below there cannot show through.
    const Region& opaquePixels();

private:
    void handleMouseDown(MouseEvent& event);
    void paintHighlight(Canvas& canvas);

    // Frames scaled once to the device pixels under the knob: scaling a 256 px frame down to
    // its size on every paint cost more than the rest of a knob step's repaint. Kept for
    // one strip, device scale and pixel phase at a time; the oldest goes beyond the budget.
    struct ScaledFrame
    {
        int32_t cell = 0;
        uint64_t lastUse = 0;
        std::shared_ptr<const Image> image;
        // Its opaque pixels in bands of rows, relative to the copy; found when first asked.
        std::optional<Region> opaque;
    };
    const std::shared_ptr<const Image>* strip() const;
    std::shared_ptr<const Image> scaledFrame(int32_t cell, const Image& strip, const Matrix& matrix, IRect& device);
    std::shared_ptr<const Image> keptFrame(int32_t cell);
    static Region opaqueBands(const Image& frame, int32_t band);
    std::vector<ScaledFrame> scaledFrames_;
    std::shared_ptr<const Image> scaledStrip_;
    Matrix scaledMatrix_;
    float scaledWidth_ = 0;
    float scaledHeight_ = 0;
    int32_t scaledPixelWidth_ = 0;
    int32_t scaledPixelHeight_ = 0;
    uint64_t paints_ = 0;

    // What the last paint showed, while it came from a scaled copy: a new value repaints the
    // pixels the next frame changes, as long as nothing else moved the knob's pixels since.
    struct Painted
    {
        std::shared_ptr<const Image> frame;
        const Image* strip = nullptr;
        int32_t cell = -1;
        Rect window;
        float scale = 0;
        IRect device; // where the copy was laid, in the window's device pixels
    } painted_;
    Region opaquePixels_;

    // The highlight circle in its colour at the device pixels it covers.
    struct Highlight
    {
        std::shared_ptr<const Image> image;
        uint32_t color = 0;
        Matrix matrix;
        float radius = 0;
        int32_t width = 0;
        int32_t height = 0;
    } highlight_;

    float highlightRadius_ = 0;
    Point highlightOffset_{0, 0};
    uint32_t hoverHighlightColor_ = 0;
    uint32_t pressedHighlightColor_ = 0;
    BlendMode hoverHighlightBlendMode_ = BlendMode::Overlay;
    BlendMode pressedHighlightBlendMode_ = BlendMode::HardLight;
    std::shared_ptr<UIComponent> highlightLayer_;
};

// A 0 … 1 value as a whole number from 0 to 100, without unit.
class KnobFormatter : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
};

} // namespace corvid::vandrel
