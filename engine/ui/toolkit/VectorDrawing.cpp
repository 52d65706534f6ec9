/*
 * Turns the bytes of a vector drawing into a list of paths and paints that list at a chosen scale.
 * Parsing walks the commands once, collecting geometry, fill and stroke in one record that the end
 * of a path moves to the list. A new drawing replaces the stored list and raises its dirty flag;
 * the commit step then derives the scaled size and the cache margin. Painting needs the stored
 * records alone, not the source bytes.
 */
#include "engine/ui/toolkit/VectorDrawing.h"

#include "engine/gfx/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace corvid {

namespace {

constexpr size_t headerSize = 17; // 9 bytes not read, then width and height

// Far beyond any icon's; the 2D library builds its pen from the width, so an absurd one
// (a damaged file's) would take gigabytes to stroke.
constexpr float maxStrokeWidth = 4096;

// Reads little-endian operands; every read checks the bytes are there first.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}

    // Subtracting keeps a huge count from wrapping the sum, but works only while at is no greater
    // than the size. Parse ensures that by checking the header's length before skipping and asking
    // here before reading operands.
    bool has(size_t count) const { return bytes.size() - at >= count; }
    bool atEnd() const { return at >= bytes.size(); }
    uint8_t byte() { return uint8_t(bytes[at++]); }
    // Shifting the bytes in makes the result independent of the machine's byte order: 00 00 80 3F
    // gives 0x3F800000, which is 1.0. It tests no bounds itself, so the caller must have asked has
    // first.
    float number()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(uint8_t(bytes[at++])) << (8 * i);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void skip(size_t count) { at += count; }

private:
    std::string_view bytes;
    size_t at = 0;
};

// Operand bytes of each command; 0 for bytes that are no command.
size_t operandBytes(uint8_t opcode)
{
    switch (opcode) {
    case 'm':
    case 'l':
    case 'L': return 8;
    case 'c':
    case 'C': return 24;
    case 'v':
    case 'V':
    case 'y':
    case 'Y': return 16;
    case 'X': return 4;
    case 'f': return 3;
    case 's': return 7;
    case 'p': return 0;
    // The largest size_t means no such command; 0 cannot, because p is a command without operands.
    default: return size_t(-1);
    }
}

uint32_t opaque(uint8_t r, uint8_t g, uint8_t b)
{
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// The layer-cache margin a record needs, in whole units; kept within what the
// component accepts whatever the file says.
int32_t marginFor(const VectorPath& record)
{
    if (!record.stroke)
        return 2;
    const float m = std::ceil(record.strokeWidth + 2);
    // NaN has to be caught before the clamp, which would hand it on to an integer conversion that
    // is undefined for it.
    if (std::isnan(m))
        return 2;
    // A width of 1.5 gives ceil(3.5) = 4, and a negative one ends at 2. Clamping comes before the
    // cast because a float beyond the int32_t range has no defined conversion.
    return int32_t(std::clamp(m, 2.0f, 1.0e6f));
}

} // namespace

VectorImage VectorDrawing::parse(std::string_view bytes)
{
    VectorImage image;
    if (bytes.size() < headerSize)
        return image;
    Reader in(bytes);
    in.skip(9);
    image.width = in.number();
    // Kept aside to flip each y: with a height of 24, a file y of 20 becomes 4.
    const float h = in.number();
    image.height = h;

    VectorPath current;
    Point point; // the end of the last drawing command; kept across paths
    auto finishPath = [&] {
        if (current.path.countPoints() > 0 && (current.fill || current.stroke))
            image.paths.push_back(std::move(current));
        // Also runs for a dropped path, so its colours, width and fill rule do not leak into the
        // next one.
        current = VectorPath();
    };
    bool damaged = false;
    while (!in.atEnd() && !damaged) {
        const uint8_t opcode = in.byte();
        const size_t operands = operandBytes(opcode);
        if (operands == size_t(-1) || !in.has(operands))
            break; // an unknown byte or a command cut short: nothing after it can be trusted
        switch (opcode) {
        case 'm': {
            // Declarators are evaluated left to right, so x is read before y. Reading both in the
            // call's argument list would leave their order unspecified.
            const float x = in.number(), y = h - in.number();
            current.path.moveTo(x, y);
            point = {x, y};
            break;
        }
        case 'l':
        case 'L': {
            const float x = in.number(), y = h - in.number();
            current.path.lineTo(x, y);
            point = {x, y};
            break;
        }
        case 'c':
        case 'C': {
            const float x1 = in.number(), y1 = h - in.number();
            const float x2 = in.number(), y2 = h - in.number();
            const float x3 = in.number(), y3 = h - in.number();
            current.path.cubicTo(x1, y1, x2, y2, x3, y3);
            point = {x3, y3};
            break;
        }
        case 'v':
        case 'V': {
            const float x2 = in.number(), y2 = h - in.number();
            const float x3 = in.number(), y3 = h - in.number();
            current.path.cubicTo(point.x, point.y, x2, y2, x3, y3);
            point = {x3, y3};
            break;
        }
        case 'y':
        case 'Y': {
            const float x1 = in.number(), y1 = h - in.number();
            const float x3 = in.number(), y3 = h - in.number();
            current.path.cubicTo(x1, y1, x3, y3, x3, y3);
            point = {x3, y3};
            break;
        }
        case 'X':
            current.path.setFillType(in.number() != 0 ? Path::FillType::EvenOdd : Path::FillType::Winding);
            break;
        case 'f': {
            const uint8_t r = in.byte(), g = in.byte(), b = in.byte();
            current.fill = true;
            current.fillColor = opaque(r, g, b);
            break;
        }
        case 's': {
            const uint8_t r = in.byte(), g = in.byte(), b = in.byte();
            const float width = in.number();
            if (!(std::fabs(width) <= maxStrokeWidth)) { // also NaN
                damaged = true; // like an unknown command: the rest cannot be trusted
                // Leaves only the switch; the flag ends the loop. The stroke fields are untouched,
                // so the open path keeps what earlier commands gave it.
                break;
            }
            current.stroke = true;
            current.strokeColor = opaque(r, g, b);
            current.strokeWidth = width;
            break;
        }
        case 'p': finishPath(); break;
        }
    }
    // Keeps a path that no p has closed; straight after a p the fresh record has no points and is
    // dropped.
    finishPath();
    return image;
}

VectorDrawing::VectorDrawing()
{
    setFixedSize(0, 0);
    setCacheRendering(true);
}

VectorDrawing::VectorDrawing(VectorImage drawing) : VectorDrawing() { setDrawing(std::move(drawing)); }

VectorDrawing::VectorDrawing(std::string_view bytes) : VectorDrawing(parse(bytes)) {}

void VectorDrawing::load(std::string_view bytes) { setDrawing(parse(bytes)); }

void VectorDrawing::setDrawing(VectorImage drawing)
{
    paths_ = std::move(drawing.paths);
    naturalSize_ = {drawing.width, drawing.height};
    setFixedSize(naturalSize_.width, naturalSize_.height);
    // The member's address is the flag that commitProperties looks for; there the natural size is
    // multiplied by scale_.
    invalidate(&paths_);
}

void VectorDrawing::setColor(uint32_t argb) { setProperty(color_, argb); }
void VectorDrawing::setOverrideColor(bool on) { setProperty(overrideColor_, on); }
void VectorDrawing::setStrokeWidth(float width) { setProperty(strokeWidth_, width); }
void VectorDrawing::setOverrideStrokeWidth(bool on) { setProperty(overrideStrokeWidth_, on); }
void VectorDrawing::setScale(float scale) { setProperty(scale_, scale); }
void VectorDrawing::setAntialias(bool on) { setProperty(antialias_, on); }

void VectorDrawing::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&scale_) || flags.contains(&paths_)) {
        setFixedSize(naturalSize_.width * scale_, naturalSize_.height * scale_);
        // The widest need among the records wins, since one margin serves them all; an empty
        // drawing gets 0.
        int32_t margin = 0;
        for (const VectorPath& record : paths_)
            margin = std::max(margin, marginFor(record));
        setRenderMargin(margin);
        redraw();
    }
    if (flags.contains(&antialias_))
        redraw();
}

void VectorDrawing::paint(Canvas& canvas)
{
    const int saved = canvas.save();
    canvas.scale(scale_, scale_);
    // From the last to the first: the file's first path ends up on top.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
        Paint paint;
        paint.setAntiAlias(antialias_);
        // The fill goes first so that it does not cover the inner half of the stroke.
        if (it->fill) {
            paint.setStyle(Paint::Style::Fill);
            paint.setColor(overrideColor_ ? color_ : it->fillColor);
            canvas.drawPath(it->path, paint);
        }
        if (it->stroke) {
            paint.setStyle(Paint::Style::Stroke);
            paint.setColor(overrideColor_ ? color_ : it->strokeColor);
            paint.setStrokeWidth(overrideStrokeWidth_ ? strokeWidth_ : it->strokeWidth);
            canvas.drawPath(it->path, paint);
        }
    }
    canvas.restoreToCount(saved);
}

} // namespace corvid
