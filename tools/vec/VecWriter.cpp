/*
 * Encodes drawings as one-byte opcodes followed by packed numbers and colours, and compiles the
 * text form of icons into that encoding. compileIcon splits the source into lines and words and
 * turns each statement into calls on IconBuilder, which reduces shapes to moves, lines and cubics
 * and passes them to VecWriter, whose string collects the bytes. A path's paints arrive with its
 * opening statement but are written after its geometry, so the builder holds them until the path
 * ends. The size must come first, because it creates the writer and every y coordinate is flipped
 * against the height.
 */
#include "VecWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace corvid::vec {

// Leaves a 17-byte header: the nine letters, then width and height as four bytes each. The height
// is also kept, since point() needs it for each later coordinate.
VecWriter::VecWriter(float width, float height) : height(height)
{
    out = "CORVIDVEC"; // nine bytes the reader skips
    number(width);
    number(height);
}

void VecWriter::number(float value)
{
    // Shifting the copied bits out lowest byte first makes the output independent of the host's
    // byte order: 1.0f is 0x3F800000 and is written as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out.push_back(char((bits >> (8 * i)) & 0xFF));
}

void VecWriter::point(float x, float y)
{
    number(x);
    // With a height of 24, a y of 4 from the top is stored as 20 from the bottom. Sizes such as a
    // stroke width must go through number() instead, or they would be flipped too.
    number(height - y);
}

void VecWriter::color(uint32_t rgb)
{
    // Red goes first, the reverse of the byte order in number(): 0xFF8000 becomes FF 80 00.
    out.push_back(char((rgb >> 16) & 0xFF));
    out.push_back(char((rgb >> 8) & 0xFF));
    out.push_back(char(rgb & 0xFF));
}

void VecWriter::moveTo(float x, float y)
{
    opcode('m');
    point(x, y);
}

void VecWriter::lineTo(float x, float y)
{
    opcode('l');
    point(x, y);
}

void VecWriter::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3)
{
    opcode('c');
    point(x1, y1);
    point(x2, y2);
    point(x3, y3);
}

void VecWriter::cubicFromCurrent(float x2, float y2, float x3, float y3)
{
    opcode('v');
    point(x2, y2);
    point(x3, y3);
}

void VecWriter::cubicToEnd(float x1, float y1, float x3, float y3)
{
    opcode('y');
    point(x1, y1);
    point(x3, y3);
}

void VecWriter::evenOdd(bool on)
{
    opcode('X');
    // The flag is stored as a whole four-byte float, not as a single byte.
    number(on ? 1.0f : 0.0f);
}

void VecWriter::fill(uint32_t rgb)
{
    opcode('f');
    color(rgb);
}

void VecWriter::stroke(uint32_t rgb, float width)
{
    opcode('s');
    color(rgb);
    number(width);
}

void VecWriter::endPath() { opcode('p'); }

namespace {

struct Point
{
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// Builds the paths of one icon on a writer, remembering what a closing contour needs.
class IconBuilder
{
public:
    void size(float w, float h) { writer.emplace(w, h); }
    bool hasSize() const { return writer.has_value(); }
    VecWriter& out() { return *writer; }

    void beginPath(bool fill, uint32_t fillColor, bool stroke, uint32_t strokeColor, float width, bool evenOdd)
    {
        // A path still open is finished first, while its own style is in place; the assignment
        // below would otherwise paint it with the new one.
        endPath();
        open = true;
        style = {fill, fillColor, stroke, strokeColor, width, evenOdd};
    }
    void endPath()
    {
        // Makes a repeated call harmless, so "end" followed by "path" or by the end of the source
        // writes the paints once.
        if (!open)
            return;
        open = false;
        if (style.evenOdd)
            out().evenOdd(true);
        if (style.fill)
            out().fill(style.fillColor);
        if (style.stroke)
            out().stroke(style.strokeColor, style.width);
        out().endPath();
    }
    bool inPath() const { return open; }

    void moveTo(Point p)
    {
        out().moveTo(p.x, p.y);
        start = current = p;
        // Each contour retraces its own first segment, so the one remembered from the previous
        // contour has to go.
        first.clear();
    }
    void lineTo(Point p)
    {
        out().lineTo(p.x, p.y);
        remember({p});
        current = p;
    }
    void cubicTo(Point a, Point b, Point c)
    {
        out().cubicTo(a.x, a.y, b.x, b.y, c.x, c.y);
        remember({a, b, c});
        current = c;
    }
    void close()
    {
        // The comparison is exact: a contour whose last point repeats its start gets no extra
        // zero-length line.
        if (!(current == start))
            lineTo(start);
        // Retrace the first segment: the stroke then joins at the start corner too.
        if (style.stroke && first.size() == 1)
            out().lineTo(first[0].x, first[0].y);
        else if (style.stroke && first.size() == 3)
            out().cubicTo(first[0].x, first[0].y, first[1].x, first[1].y, first[2].x, first[2].y);
    }

    // An arc of the circle or ellipse, in pieces of at most 90 degrees; starts a contour
    // unless `join` is set.
    void arc(Point c, float rx, float ry, float startDegrees, float sweepDegrees, bool join)
    {
        const double start = double(startDegrees) * std::numbers::pi / 180;
        const double sweep = double(sweepDegrees) * std::numbers::pi / 180;
        // The small tolerance stops rounding from adding a piece, so 360 degrees gives 4 and 100
        // degrees gives 2 of 50 each. The minimum of one keeps a zero sweep from dividing by zero
        // below.
        const int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
        const double step = sweep / pieces;
        // Control point distance, as a fraction of the radius, at which a cubic follows an arc of
        // this step: about 0.5523 for 90 degrees. It turns negative with a negative sweep, which
        // points the controls the other way.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        auto at = [&](double a) { return Point{float(c.x + rx * std::cos(a)), float(c.y + ry * std::sin(a))}; };
        // Joining draws a straight line from the current point to the arc's start, which is how
        // roundrect gets its sides.
        if (join)
            lineTo(at(start));
        else
            moveTo(at(start));
        for (int i = 0; i < pieces; ++i) {
            const double a0 = start + step * i, a1 = a0 + step;
            const Point p0 = at(a0), p3 = at(a1);
            // The control points lie along the tangents at both ends. For radius 10 around the
            // origin and a step from 0 to 90 degrees, the points are (10, 0), (10, 5.523), (5.523,
            // 10) and (0, 10).
            const Point p1{float(p0.x - k * rx * std::sin(a0)), float(p0.y + k * ry * std::cos(a0))};
            const Point p2{float(p3.x + k * rx * std::sin(a1)), float(p3.y - k * ry * std::cos(a1))};
            cubicTo(p1, p2, p3);
        }
    }

private:
    struct Style
    {
        bool fill = false;
        uint32_t fillColor = 0;
        bool stroke = false;
        uint32_t strokeColor = 0;
        float width = 1;
        bool evenOdd = false;
    };

    void remember(std::vector<Point> segment)
    {
        // Only the first segment after a move is kept; later ones leave it alone.
        if (first.empty())
            first = std::move(segment);
    }

    // Empty until the size is known, so out() may only be called once hasSize() is true.
    std::optional<VecWriter> writer;
    bool open = false;
    Style style;
    Point start, current;
    // Holds one point for a line or three for a cubic, without the start point; close() tells them
    // apart by this count.
    std::vector<Point> first;
};

std::runtime_error errorAt(int line, const std::string& message)
{
    return std::runtime_error("line " + std::to_string(line) + ": " + message);
}

float toNumber(const std::string& token, int line)
{
    size_t used = 0;
    float value = 0;
    try {
        value = std::stof(token, &used);
    } catch (const std::exception&) {
        // Tokens are never empty, so zero here makes the check below fail for text that stof
        // rejects or finds out of range. That check also refuses trailing characters, as in "12px"
        // where only 2 of 4 are used, and the "inf" and "nan" that stof accepts.
        used = 0;
    }
    if (used != token.size() || !std::isfinite(value))
        throw errorAt(line, "not a number: " + token);
    return value;
}

uint32_t toColor(const std::string& token, int line)
{
    // Checked before the conversion because stoul would also take a sign or an "0x" prefix. Six
    // digits cannot exceed 0xFFFFFF.
    if (token.size() != 6 || token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw errorAt(line, "not a colour RRGGBB: " + token);
    return uint32_t(std::stoul(token, nullptr, 16));
}

} // namespace

std::string compileIcon(std::string_view source)
{
    IconBuilder icon;
    std::istringstream lines{std::string(source)};
    std::string text;
    int line = 0;
    while (std::getline(lines, text)) {
        // Counted before blank and comment lines are skipped, so that errors name the line as an
        // editor shows it.
        ++line;
        // This applies to colours as well: "fill #FF0000" is cut down to "fill", which is then
        // reported as an unknown option for want of a value.
        if (const auto hash = text.find('#'); hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        std::vector<std::string> t;
        for (std::string w; words >> w;)
            t.push_back(w);
        if (t.empty())
            continue;
        const std::string& op = t[0];
        std::vector<float> n;
        // Checks the count of words after the statement's name, then converts them all into n, so
        // a branch may index n only after calling this.
        auto numbers = [&](size_t count, bool atLeast = false) {
            if (atLeast ? t.size() - 1 < count : t.size() - 1 != count)
                throw errorAt(line, op + " takes " + (atLeast ? "at least " : "") + std::to_string(count)
                                        + " numbers");
            for (size_t i = 1; i < t.size(); ++i)
                n.push_back(toNumber(t[i], line));
        };
        if (op == "size") {
            if (icon.hasSize())
                throw errorAt(line, "size given twice");
            numbers(2);
            icon.size(n[0], n[1]);
            continue;
        }
        if (!icon.hasSize())
            throw errorAt(line, "the first statement must be size");
        if (op == "path") {
            bool fill = false, stroke = false, evenOdd = false;
            uint32_t fillColor = 0, strokeColor = 0;
            float width = 1;
            for (size_t i = 1; i < t.size(); ++i) {
                // The bounds test keeps the reads of the following words inside the line; each ++i
                // consumes one, so the loop resumes at the next option.
                if (t[i] == "fill" && i + 1 < t.size()) {
                    fill = true;
                    fillColor = toColor(t[++i], line);
                } else if (t[i] == "stroke" && i + 2 < t.size()) {
                    stroke = true;
                    strokeColor = toColor(t[++i], line);
                    width = toNumber(t[++i], line);
                } else if (t[i] == "evenodd") {
                    evenOdd = true;
                } else {
                    throw errorAt(line, "unknown path option: " + t[i]);
                }
            }
            if (!fill && !stroke)
                throw errorAt(line, "a path needs a fill or a stroke");
            icon.beginPath(fill, fillColor, stroke, strokeColor, width, evenOdd);
            continue;
        }
        if (op == "end") {
            icon.endPath();
            continue;
        }
        if (!icon.inPath())
            throw errorAt(line, op + " outside a path");
        if (op == "M") {
            numbers(2);
            icon.moveTo({n[0], n[1]});
        } else if (op == "L") {
            numbers(2);
            icon.lineTo({n[0], n[1]});
        } else if (op == "C") {
            numbers(6);
            icon.cubicTo({n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]});
        } else if (op == "Z") {
            numbers(0);
            icon.close();
        } else if (op == "line") {
            numbers(4);
            icon.moveTo({n[0], n[1]});
            icon.lineTo({n[2], n[3]});
        } else if (op == "polyline" || op == "poly") {
            numbers(4, true);
            // The minimum of four ensures two points, but five numbers would pass it and leave an
            // x without its y.
            if (n.size() % 2 != 0)
                throw errorAt(line, op + " takes pairs of numbers");
            icon.moveTo({n[0], n[1]});
            for (size_t i = 2; i < n.size(); i += 2)
                icon.lineTo({n[i], n[i + 1]});
            if (op == "poly")
                icon.close();
        } else if (op == "rect") {
            numbers(4);
            const float x = n[0], y = n[1], w = n[2], h = n[3];
            icon.moveTo({x, y});
            icon.lineTo({x + w, y});
            icon.lineTo({x + w, y + h});
            icon.lineTo({x, y + h});
            // Draws the fourth side, back to the top left corner.
            icon.close();
        } else if (op == "roundrect") {
            numbers(5);
            const float x = n[0], y = n[1], w = n[2], h = n[3];
            // Limits the radius so that opposite corners cannot overlap: a 10 by 4 rectangle with
            // radius 3 gets 2.
            const float r = std::min({n[4], w / 2, h / 2});
            // Starts at the right end of the top edge and goes clockwise. The joined arcs add the
            // right, bottom and left sides, and close() adds the top one.
            icon.arc({x + w - r, y + r}, r, r, -90, 90, false);
            icon.arc({x + w - r, y + h - r}, r, r, 0, 90, true);
            icon.arc({x + r, y + h - r}, r, r, 90, 90, true);
            icon.arc({x + r, y + r}, r, r, 180, 90, true);
            icon.close();
        } else if (op == "circle" || op == "ellipse") {
            numbers(op == "circle" ? 3 : 4);
            const float ry = op == "circle" ? n[2] : n[3];
            icon.arc({n[0], n[1]}, n[2], ry, 0, 360, false);
            // The last point is computed from the angle, so rounding may leave it slightly off the
            // start; close() then bridges the gap.
            icon.close();
        } else if (op == "arc") {
            numbers(5);
            icon.arc({n[0], n[1]}, n[2], n[2], n[3], n[4], false);
        } else {
            throw errorAt(line, "unknown statement: " + op);
        }
    }
    if (!icon.hasSize())
        throw errorAt(line, "no size statement");
    // The last path's paints are written only here if the source has no final "end", so this must
    // precede reading the bytes.
    icon.endPath();
    return icon.out().bytes();
}

} // namespace corvid::vec
