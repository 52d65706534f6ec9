#pragma once

#include "engine/gfx/ColorMatrix.h"
#include "engine/gfx/Geometry.h"
#include "engine/gfx/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvid {

// Compositing modes, numbered in the usual Porter-Duff order so stored
// integers (3 source-over, 12 plus) keep their meaning.
enum class BlendMode : int32_t {
    Clear = 0,
    Src = 1,
    Dst = 2,
    SrcOver = 3,
    DstOver = 4,
    SrcIn = 5,
    DstIn = 6,
    SrcOut = 7,
    DstOut = 8,
    SrcATop = 9,
    DstATop = 10,
    Xor = 11,
    Plus = 12,
    // 13 (modulate) has no equivalent in the back end; it draws as source-over.
    Screen = 14,
    Overlay = 15,
    Darken = 16,
    Lighten = 17,
    ColorDodge = 18,
    ColorBurn = 19,
    HardLight = 20,
    SoftLight = 21,
    Difference = 22,
    Exclusion = 23,
    Multiply = 24,
    Hue = 25,
    Saturation = 26,
    Color = 27,
    Luminosity = 28,
};

// A stored integer as a blend mode; unknown values give source-over.
BlendMode blendModeFromInt(int32_t value);

// Dash pattern for strokes: alternating on and off lengths, starting `phase`
// units into the pattern.
class DashEffect
{
public:
    // Empty when the pattern is unusable: fewer than two or an odd number of
    // intervals, a negative or non-finite one, or a zero total.
    static std::shared_ptr<const DashEffect> make(std::vector<float> intervals, float phase);

    const std::vector<float>& intervals() const { return on_off; }
    float phase() const { return start; }

private:
    DashEffect(std::vector<float> i, float p) : on_off(std::move(i)), start(p) {}
    std::vector<float> on_off;
    float start;
};

// Linear gradient between two points in the coordinates of the drawing that
// uses it. Beyond the ends it either holds the end colours (Clamp) or starts
// over from the first stop in every period of the same length (Repeat).
class Gradient
{
public:
    enum class Tile : uint8_t { Clamp, Repeat };

    // Colours are 0xAARRGGBB. Positions in 0..1, ascending; empty spaces the
    // colours evenly. Empty result without colours or with a position count
    // that does not match.
    static std::shared_ptr<const Gradient> makeLinear(Point from, Point to, std::vector<uint32_t> colors,
                                                      std::vector<float> positions = {}, Tile tile = Tile::Clamp);

    Point start() const { return from; }
    Point end() const { return to; }
    const std::vector<uint32_t>& colors() const { return stopColors; }
    const std::vector<float>& positions() const { return stopPositions; }
    Tile tile() const { return tiling; }

private:
    Gradient() = default;
    Point from, to;
    std::vector<uint32_t> stopColors;
    std::vector<float> stopPositions;
    Tile tiling = Tile::Clamp;
};

// How shapes, images and layers are drawn. Copying a paint never copies its
// dash pattern or gradient (they are shared and immutable).
class Paint
{
public:
    enum class Style : uint8_t { Fill, Stroke };
    enum class Cap : uint8_t { Butt, Round, Square };
    enum class Join : uint8_t { Miter, Round, Bevel };

    Paint() = default;
    explicit Paint(uint32_t argb) : argb(argb) {}

    uint32_t color() const { return argb; }
    void setColor(uint32_t c) { argb = c; }
    uint8_t alpha() const { return uint8_t(argb >> 24); }
    void setAlpha(uint8_t a) { argb = (argb & 0x00FFFFFFu) | (uint32_t(a) << 24); }
    // 0..1, rounded to the nearest 8-bit alpha.
    void setAlphaf(float a);

    bool isAntiAlias() const { return aa; }
    void setAntiAlias(bool on) { aa = on; }

    Style style() const { return paintStyle; }
    void setStyle(Style s) { paintStyle = s; }
    // 0 is a hairline: one device pixel wide whatever the transform.
    float strokeWidth() const { return width; }
    void setStrokeWidth(float w) { width = w >= 0 ? w : width; }
    Cap strokeCap() const { return cap; }
    void setStrokeCap(Cap c) { cap = c; }
    Join strokeJoin() const { return join; }
    void setStrokeJoin(Join j) { join = j; }
    float strokeMiter() const { return miter; }
    void setStrokeMiter(float m) { miter = m >= 0 ? m : miter; }

    const std::shared_ptr<const DashEffect>& dash() const { return dashEffect; }
    void setDash(std::shared_ptr<const DashEffect> d) { dashEffect = std::move(d); }

    // Replaces the colour's RGB; the paint's alpha still applies on top.
    const std::shared_ptr<const Gradient>& gradient() const { return shader; }
    void setGradient(std::shared_ptr<const Gradient> g) { shader = std::move(g); }

    // Replaces the colour and any gradient: the image's pixels, one per device pixel, its pixel
    // (0, 0) on device pixel (deviceLeft, deviceTop) whatever the transform; transparent outside
    // it; the paint's alpha does not apply. A picture of a gradient made once fills a shape with
    // the gradient's own pixels at the cost of a copy.
    const std::shared_ptr<const Image>& image() const { return pattern; }
    int32_t imageLeft() const { return patternLeft; }
    int32_t imageTop() const { return patternTop; }
    void setImage(std::shared_ptr<const Image> i, int32_t deviceLeft, int32_t deviceTop)
    {
        pattern = std::move(i);
        patternLeft = deviceLeft;
        patternTop = deviceTop;
    }
    const std::optional<ColorMatrix>& colorFilter() const { return filter; }
    void setColorFilter(std::optional<ColorMatrix> m) { filter = std::move(m); }

    BlendMode blendMode() const { return blend; }
    void setBlendMode(BlendMode b) { blend = b; }

private:
    uint32_t argb = 0xFF000000;
    bool aa = false;
    Style paintStyle = Style::Fill;
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    float width = 0;
    float miter = 4;
    BlendMode blend = BlendMode::SrcOver;
    std::shared_ptr<const DashEffect> dashEffect;
    std::shared_ptr<const Gradient> shader;
    std::shared_ptr<const Image> pattern;
    int32_t patternLeft = 0;
    int32_t patternTop = 0;
    std::optional<ColorMatrix> filter;
};

} // namespace corvid
