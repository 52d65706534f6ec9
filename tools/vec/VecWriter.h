#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvid::vec {

// Writes the bytes of a ".vec" vector drawing (the format VectorDrawing reads).
// Coordinates are given as the UI sees them, y growing downwards, and stored with y
// growing upwards from the bottom edge, as the format wants them. A path is its
// geometry, then its fill rule and paints, then endPath.
class VecWriter
{
public:
    VecWriter(float width, float height);

    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
    // A cubic whose first control point is the current point ('v').
    void cubicFromCurrent(float x2, float y2, float x3, float y3);
    // A cubic whose second control point is its end ('y').
    void cubicToEnd(float x1, float y1, float x3, float y3);
    void evenOdd(bool on);
    // Colours are 0xRRGGBB; drawings are opaque.
    void fill(uint32_t rgb);
    void stroke(uint32_t rgb, float width);
    void endPath();
    // Bytes as they are, for readers' tests.
    void raw(std::string_view bytes) { out.append(bytes); }

    const std::string& bytes() const { return out; }

private:
    void opcode(char op) { out.push_back(op); }
    void number(float value);
    void point(float x, float y);
    void color(uint32_t rgb);

    float height;
    std::string out;
};

// Compiles the text form of an icon into ".vec" bytes. Lines hold one statement each,
// "#" starts a comment, coordinates are in drawing units with y down:
//   size W H                      natural size; first statement
//   path [fill RRGGBB] [stroke RRGGBB WIDTH] [evenodd]   starts a path
//   M x y | L x y | C x1 y1 x2 y2 x3 y3 | Z             contour commands (Z closes)
//   line x1 y1 x2 y2 | polyline x y ... | poly x y ...  open and closed polylines
//   rect x y w h | roundrect x y w h r | circle cx cy r | ellipse cx cy rx ry
//   arc cx cy r start sweep       open arc, degrees clockwise from three o'clock
//   end                           ends the path (optional before "path" or the end)
// A closed contour of a stroked path retraces its first segment, so that its start
// corner is joined like the others. Throws std::runtime_error naming the line.
std::string compileIcon(std::string_view source);

} // namespace corvid::vec
