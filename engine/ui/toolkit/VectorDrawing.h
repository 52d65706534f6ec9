#pragma once

#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvid {

// One filled and/or stroked path of a vector drawing, in drawing units (y down).
struct VectorPath
{
    Path path;
    bool fill = false;
    uint32_t fillColor = 0;
    bool stroke = false;
    float strokeWidth = 1;
    uint32_t strokeColor = 0;
};

// A parsed ".vec" drawing: its paths in file order and its natural size.
struct VectorImage
{
    std::vector<VectorPath> paths;
    float width = 0;
    float height = 0;
};

// Shows a vector icon: the toolkit's ".vec" drawings (bundle resources "icons/" + name +
// ".vec"), at their natural size times `scale`, optionally in one override colour (icons
// tinted by their widget) and with one override stroke width. The first path of the
// file is drawn on top. Rendered through the layer cache, so a drawing is rasterised
// once per scale.
//
// The format: 9 header bytes (not read), the natural width and height as little-endian
// float32 at offsets 9 and 13, then commands of one opcode byte and their operands,
// float32 coordinates with y growing upwards (read as height − y):
//   m x y | l x y | c x1 y1 x2 y2 x3 y3 | v x2 y2 x3 y3 (first control point: the current
//   point) | y x1 y1 x3 y3 (second control point: the end) | X flag (even-odd unless 0)
//   | f R G B (fill, one byte each) | s R G B width | p (ends the path).
// Upper-case l, c, v and y mean the same. Reading stops at the first unknown opcode or
// the first command cut short by the end of the data; the path being built at that
// point is kept as at the end of the data.
class VectorDrawing : public UIComponent
{
public:
    VectorDrawing();
    explicit VectorDrawing(VectorImage drawing);
    explicit VectorDrawing(std::string_view bytes);

    // No header, or no commands: no paths. Paths without points, or neither filled nor
    // stroked, are dropped.
    static VectorImage parse(std::string_view bytes);

    // Replace the drawing; the fixed size becomes its natural size.
    void load(std::string_view bytes);
    void setDrawing(VectorImage drawing);

    void setColor(uint32_t argb);
    void setOverrideColor(bool on);
    void setStrokeWidth(float width);
    void setOverrideStrokeWidth(bool on);
    void setScale(float scale);
    void setAntialias(bool on);

    uint32_t color() const { return color_; }
    bool isOverrideColor() const { return overrideColor_; }
    float strokeWidth() const { return strokeWidth_; }
    bool isOverrideStrokeWidth() const { return overrideStrokeWidth_; }
    float scale() const { return scale_; }
    bool isAntialias() const { return antialias_; }
    const std::vector<VectorPath>& paths() const { return paths_; }
    const SizeF& naturalSize() const { return naturalSize_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    uint32_t color_ = 0xFFFFFFFFu;
    bool overrideColor_ = false;
    float strokeWidth_ = 1;
    bool overrideStrokeWidth_ = false;
    float scale_ = 1;
    bool antialias_ = true;
    std::vector<VectorPath> paths_;
    SizeF naturalSize_;
};

} // namespace corvid
