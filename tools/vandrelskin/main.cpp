// Draws the flagship's skin into a resources folder, at build time:
//   corvid_vandrelskin <resources folder>
// Writes every picture the flagship's panel, picker and dialogs show below <folder>/VnDl/.
// Pictures are double resolution (two pixels a layout unit), drawn from plain shapes and a
// small stroke lettering with the engine's drawing layer, so the output is the same on
// every machine.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/gfx/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;

// Converts between the radians that cos and sin take and the degrees that Path::addArc takes.
constexpr float pi = 3.14159265358979f;

// The palette: slate panels, a rose accent for the Glisk controls, steel blue for the rest.
constexpr uint32_t panelTop = 0xFF2B313D;
// Colours are packed with alpha in the top byte, then red, green and blue. withAlpha and
// premultiplied depend on that order.
constexpr uint32_t panelBottom = 0xFF171B22;
constexpr uint32_t barColour = 0xFF13161C;
constexpr uint32_t edge = 0xFF3A4352;
constexpr uint32_t well = 0xFF10131A;
constexpr uint32_t rose = 0xFFE29ABA;
constexpr uint32_t steel = 0xFF8697AD;
constexpr uint32_t dimText = 0xFF6C859F;
constexpr uint32_t light = 0xFFE4E9F0;
// Doubles as the accent of the bypassed knob strips, so a change here also alters how a bypassed
// knob looks.
constexpr uint32_t muted = 0xFF4C5462;

// Capital letters, digits and a few signs as strokes on a 4 × 6 grid (x right, y down).
const std::map<char, std::vector<std::vector<float>>>& glyphs()
{
    // Each glyph is a list of strokes, and each stroke is a flat list of x, y pairs. 'A' has two:
    // one runs from (0, 6) up over (2, 0) and down to (4, 6), the other is the bar at y = 3.5. The
    // table is built on the first call and kept. It has no F, J, Q, W, X, Z, 5 or 7 and no lower
    // case.
    static const std::map<char, std::vector<std::vector<float>>> table = {
        {'A', {{0, 6, 0, 2, 2, 0, 4, 2, 4, 6}, {0, 3.5f, 4, 3.5f}}},
        {'B', {{0, 0, 0, 6, 3, 6, 4, 5, 4, 4, 3, 3, 0, 3}, {0, 0, 3, 0, 4, 1, 4, 2, 3, 3}}},
        {'C', {{4, 1, 3, 0, 1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5}}},
        {'D', {{0, 0, 0, 6, 2.5f, 6, 4, 4.5f, 4, 1.5f, 2.5f, 0, 0, 0}}},
        {'E', {{4, 0, 0, 0, 0, 6, 4, 6}, {0, 3, 3, 3}}},
        {'G', {{4, 1, 3, 0, 1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5, 4, 3.5f, 2.5f, 3.5f}}},
        {'H', {{0, 0, 0, 6}, {4, 0, 4, 6}, {0, 3, 4, 3}}},
        {'I', {{1, 0, 3, 0}, {2, 0, 2, 6}, {1, 6, 3, 6}}},
        {'K', {{0, 0, 0, 6}, {4, 0, 0, 3.5f}, {1.3f, 2.6f, 4, 6}}},
        {'L', {{0, 0, 0, 6, 4, 6}}},
        {'M', {{0, 6, 0, 0, 2, 3, 4, 0, 4, 6}}},
        {'N', {{0, 6, 0, 0, 4, 6, 4, 0}}},
        {'O', {{1, 0, 3, 0, 4, 1, 4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0}}},
        {'P', {{0, 6, 0, 0, 3, 0, 4, 1, 4, 2, 3, 3, 0, 3}}},
        {'R', {{0, 6, 0, 0, 3, 0, 4, 1, 4, 2, 3, 3, 0, 3}, {2, 3, 4, 6}}},
        {'S', {{4, 1, 3, 0, 1, 0, 0, 1, 0, 2, 1, 3, 3, 3, 4, 4, 4, 5, 3, 6, 1, 6, 0, 5}}},
        {'T', {{0, 0, 4, 0}, {2, 0, 2, 6}}},
        {'U', {{0, 0, 0, 5, 1, 6, 3, 6, 4, 5, 4, 0}}},
        {'V', {{0, 0, 2, 6, 4, 0}}},
        {'Y', {{0, 0, 2, 3, 4, 0}, {2, 3, 2, 6}}},
        {'0', {{1, 0, 3, 0, 4, 1, 4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0}}},
        {'1', {{1, 1, 2, 0, 2, 6}, {1, 6, 3, 6}}},
        {'2', {{0, 1, 1, 0, 3, 0, 4, 1, 4, 2, 0, 6, 4, 6}}},
        {'3', {{0, 1, 1, 0, 3, 0, 4, 1, 4, 2, 3, 3, 4, 4, 4, 5, 3, 6, 1, 6, 0, 5}, {1.5f, 3, 3, 3}}},
        {'4', {{3, 6, 3, 0, 0, 4, 4, 4}}},
        {'6', {{4, 1, 3, 0, 1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5, 4, 4, 3, 3, 0, 3}}},
        {'9', {{0, 5, 1, 6, 3, 6, 4, 5, 4, 1, 3, 0, 1, 0, 0, 1, 0, 2, 1, 3, 4, 3}}},
        {'8', {{1, 0, 3, 0, 4, 1, 4, 2, 3, 3, 1, 3, 0, 2, 0, 1, 1, 0}, {1, 3, 3, 3, 4, 4, 4, 5, 3, 6, 1, 6, 0, 5, 0, 4, 1, 3}}},
        {'-', {{0.5f, 3, 3.5f, 3}}},
        {'+', {{0.5f, 3, 3.5f, 3}, {2, 1.5f, 2, 4.5f}}},
        {'%', {{0, 6, 4, 0}, {0.5f, 0.5f, 1.2f, 0.5f, 1.2f, 1.5f, 0.5f, 1.5f, 0.5f, 0.5f},
               {2.8f, 4.5f, 3.5f, 4.5f, 3.5f, 5.5f, 2.8f, 5.5f, 2.8f, 4.5f}}},
    };
    return table;
}

// A character cell is 6 grid units wide, 4 of glyph and 2 of gap, and the gap after the last
// character is taken off. "TRIM" at size 7 gives (4 * 6 - 2) * 7 / 6, about 25.7. An empty text
// gives a negative width.
float textWidth(const std::string& text, float size) { return (float(text.size()) * 6 - 2) * size / 6.0f; }

// Strokes `text` with its top-left at (x, y), letters `size` units high.
void letter(Canvas& canvas, const std::string& text, float x, float y, float size, uint32_t colour, float width)
{
    // Glyphs are 6 grid units high, so this factor makes a letter exactly `size` high, not
    // counting the stroke's thickness.
    const float unit = size / 6.0f;
    Paint pen(colour);
    pen.setAntiAlias(true);
    pen.setStyle(Paint::Style::Stroke);
    pen.setStrokeWidth(width);
    // Round caps and joins let the ink reach half the stroke width beyond the grid. textWidth does
    // not count that, so leave a little room around tight labels.
    pen.setStrokeCap(Paint::Cap::Round);
    pen.setStrokeJoin(Paint::Join::Round);
    Path path;
    float at = x;
    for (char c : text) {
        const auto found = glyphs().find(c);
        // A character that is not in the table draws nothing but still advances by a cell. The
        // space in "MID GLISK" depends on this; a letter without a glyph would show up as a gap,
        // with no error.
        if (found != glyphs().end())
            for (const auto& s : found->second) {
                // The first pair starts the stroke and the loop joins the remaining pairs to it. A
                // stroke in the table therefore needs at least one full pair, since s[0] and s[1]
                // are read without a check.
                path.moveTo(at + s[0] * unit, y + s[1] * unit);
                for (size_t i = 2; i + 1 < s.size(); i += 2)
                    path.lineTo(at + s[i] * unit, y + s[i + 1] * unit);
            }
        at += 6 * unit;
    }
    canvas.drawPath(path, pen);
}

// Centres in both directions: (cx, cy) is the middle of the lettering, while letter takes its
// top-left corner. "TRIM" at size 7 starts about 12.8 left of cx and 3.5 above cy.
void centredLetter(Canvas& canvas, const std::string& text, float cx, float cy, float size, uint32_t colour,
                   float width)
{
    letter(canvas, text, cx - textWidth(text, size) / 2, cy - size / 2, size, colour, width);
}

Paint fill(uint32_t colour)
{
    Paint p(colour);
    p.setAntiAlias(true);
    return p;
}

// Round caps lengthen a line by half its width at both ends, which matters where lines must stop
// short of an edge.
Paint stroke(uint32_t colour, float width)
{
    Paint p = fill(colour);
    p.setStyle(Paint::Style::Stroke);
    p.setStrokeWidth(width);
    p.setStrokeCap(Paint::Cap::Round);
    p.setStrokeJoin(Paint::Join::Round);
    return p;
}

// The gradient runs between absolute y positions, not relative to the shape, so callers pass the
// same top and bottom as the shape they fill. The black base colour is a placeholder for the
// gradient's colours.
Paint vertical(float top, float bottom, uint32_t from, uint32_t to)
{
    Paint p = fill(0xFF000000);
    p.setGradient(Gradient::makeLinear({0, top}, {0, bottom}, {from, to}));
    return p;
}

// Mixes two colours channel by channel; t = 0 gives a.
uint32_t mix(uint32_t a, uint32_t b, float t)
{
    // Alpha is mixed like the other three bytes. t is not clamped and must stay within 0 to 1, or
    // a result could leave its byte and spill into the next one. Halfway between edge and rose,
    // red goes from 58 and 226 to 142.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float u = float((a >> shift) & 0xFF), v = float((b >> shift) & 0xFF);
        out |= uint32_t(std::lround(u + (v - u) * t)) << shift;
    }
    return out;
}

// Replaces the alpha rather than scaling it, and leaves the colour bytes unmultiplied. An alpha of
// 0.05 becomes 12.75, rounded to 13.
uint32_t withAlpha(uint32_t colour, float alpha)
{
    return (colour & 0x00FFFFFFu) | (uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255)) << 24);
}

// A picture of `w` × `h` units at two pixels a unit, drawn by `draw` in units.
std::shared_ptr<const Image> picture(int w, int h, const std::function<void(Canvas&)>& draw)
{
    // The surface has twice the units in both directions and the canvas is scaled once to match,
    // so the drawing code never deals in pixels. The 720 × 540 background becomes 1440 × 1080
    // pixels, and a stroke 1 unit wide covers 2 pixels.
    auto surface = Surface::make(w * 2, h * 2);
    Canvas& canvas = surface->canvas();
    canvas.scale(2, 2);
    draw(canvas);
    return surface->makeImageSnapshot();
}

// Set by main before the first picture is written; write builds its paths from it.
std::filesystem::path outputFolder;
// Counted rather than fatal, so that one run reports each picture that could not be written. main
// turns the count into the exit code.
int failures = 0;

// bandRows: a film strip's frame height, so that the panel decodes only the frames it shows.
void write(const std::string& name, const std::shared_ptr<const Image>& image, int bandRows = 0)
{
    // `name` may hold a subfolder, as in "undo/default.png", which is why the parent folder is
    // created on each call.
    const std::filesystem::path path = outputFolder / "VnDl" / name;
    std::filesystem::create_directories(path.parent_path());
    // A missing image becomes an empty byte list, so it takes the same failure path below as an
    // encoder that returned nothing.
    const std::vector<uint8_t> png = image ? image->encodePng(bandRows) : std::vector<uint8_t>();
    // The bytes go to a neighbouring file that is renamed at the end. A write that fails halfway
    // leaves the earlier picture as it was, and a reader does not meet half a file under the final
    // name.
    const std::filesystem::path temporary = path.string() + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // Closing flushes what is still buffered, so the stream must be closed before its state is
    // tested; otherwise an error in the last bytes, such as a full disk, would go unnoticed.
    out.close();
    if (png.empty() || !out) {
        std::fprintf(stderr, "%s: cannot be written\n", path.string().c_str());
        ++failures;
        return;
    }
    std::filesystem::rename(temporary, path);
}

// Pixels computed one by one (soft glows and lights): `shade` gives a premultiplied colour
// for the centre of each pixel, in units.
std::shared_ptr<const Image> shaded(int w, int h, const std::function<uint32_t(float, float)>& shade)
{
    // One value per pixel, row by row from the top. The half added to x and y samples the middle
    // of the pixel: pixel 0 is shaded at 0.25 units and pixel 1 at 0.75.
    std::vector<uint32_t> pixels(size_t(w * 2) * size_t(h * 2));
    for (int y = 0; y < h * 2; ++y)
        for (int x = 0; x < w * 2; ++x)
            pixels[size_t(y) * size_t(w * 2) + size_t(x)] = shade((float(x) + 0.5f) / 2, (float(y) + 0.5f) / 2);
    return Image::makeFromPixels(w * 2, h * 2, std::move(pixels));
}

uint32_t premultiplied(uint32_t colour, float alpha)
{
    // The colour's own alpha byte is ignored and `alpha` alone decides. Clamping first keeps every
    // channel within its byte and no larger than the alpha, as premultiplied pixels require. Rose
    // at 0.32 gives alpha 82 and red 226 * 0.32, rounded to 72.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    const uint32_t a = uint32_t(std::lround(alpha * 255));
    auto channel = [&](int shift) { return uint32_t(std::lround(float((colour >> shift) & 0xFF) * alpha)) << shift; };
    return (a << 24) | channel(16) | channel(8) | channel(0);
}

// ---- the panel ----

// Where the panel places its parts (units).
constexpr float panelWidth = 720, panelHeight = 540, barHeight = 36;
// The wells in the background and the centres of the two glow pictures both come from these, so
// they move together.
constexpr float midX = 198, highX = 514, gliskY = 381;
constexpr float trimX = 656, trimY = 479.5f;
// With the meter's arc centred 153.5 from its left edge, the arc's axis falls on 206.5 + 153.5 =
// 360, the middle of the panel.
constexpr float meterLeft = 206.5f, meterTop = 94;

// Draws a sunken disc: the outer circle is dark at the top and lighter at the bottom, as if lit
// from above. The flat circle drawn after it covers everything but a rim 1.5 units wide, so the
// order matters.
void recess(Canvas& canvas, float cx, float cy, float r)
{
    Paint shade = fill(0xFF000000);
    shade.setGradient(Gradient::makeLinear({0, cy - r}, {0, cy + r}, {0xFF0C0E13, 0xFF2F3644}));
    canvas.drawCircle(cx, cy, r + 1.5f, shade);
    canvas.drawCircle(cx, cy, r, fill(well));
}

void drawBackground(Canvas& canvas)
{
    // Painted back to front: this opaque fill covers the whole picture, and what follows lies on
    // top of it.
    canvas.drawRect({0, 0, panelWidth, panelHeight}, vertical(0, panelHeight, panelTop, panelBottom));
    canvas.drawRect({0, 0, panelWidth, barHeight}, fill(barColour));
    canvas.drawLine(0, barHeight - 0.5f, panelWidth, barHeight - 0.5f, stroke(edge, 1));
    // A faint frame inside the edge.
    canvas.drawRoundRect({8.5f, barHeight + 8.5f, panelWidth - 8.5f, panelHeight - 8.5f}, 10, 10, stroke(0x30FFFFFF, 1));
    // Wells around the knobs' travel rings.
    recess(canvas, midX, gliskY, 96);
    recess(canvas, highX, gliskY, 96);
    recess(canvas, trimX, trimY, 34);
    // The meter's bay.
    canvas.drawRoundRect({meterLeft - 6, meterTop + 8, meterLeft + 313, meterTop + 150}, 12, 12, fill(0xFF0E1116));
    // Half a unit larger than the fill on each side, so the stroke's inner edge meets the fill's
    // outer edge: the fill starts at x = 200.5 and the stroke covers 199.5 to 200.5.
    canvas.drawRoundRect({meterLeft - 6.5f, meterTop + 7.5f, meterLeft + 313.5f, meterTop + 150.5f}, 12, 12,
                         stroke(edge, 1));
    // Labels of the controls that carry none of their own.
    centredLetter(canvas, "TRIM", trimX, trimY - 46, 7, dimText, 1.2f);
    // These two positions are plain numbers, unlike TRIM's, and do not follow any of the constants
    // above.
    centredLetter(canvas, "BYPASS", 64, 441, 7, dimText, 1.2f);
    centredLetter(canvas, "LINK", 360, 352, 7, dimText, 1.2f);
}

void drawCredits(Canvas& canvas)
{
    // Not quite opaque: alpha 240 at the top and 248 at the bottom, so whatever the page is drawn
    // over shows through faintly.
    canvas.drawRect({0, 0, panelWidth, panelHeight}, vertical(0, panelHeight, 0xF0161A21, 0xF80E1015));
    canvas.drawRoundRect({140.5f, 90.5f, 579.5f, 449.5f}, 16, 16, stroke(edge, 1));
    centredLetter(canvas, "VANDREL", 360, 150, 30, rose, 3);
    canvas.drawLine(260, 190, 460, 190, stroke(muted, 1));
    centredLetter(canvas, "CORVID", 360, 215, 12, light, 1.4f);
}

void drawLogo(Canvas& canvas)
{
    // The word is about 93 units wide and spans roughly 28 to 122. The two dashes mirror each
    // other around x = 75 and leave some 8 units of space on either side of it.
    centredLetter(canvas, "VANDREL", 75, 10, 14, light, 1.8f);
    canvas.drawLine(4, 10, 20, 10, stroke(rose, 1.5f));
    canvas.drawLine(130, 10, 146, 10, stroke(rose, 1.5f));
}

// The meter's scale: the picture sits 15 units below the meter's top; the arc's centre is
// at (153.5, 204) of the meter.
void drawMeterBack(Canvas& canvas)
{
    // The centre lies at y = 189, below the 135-unit picture, so only the upper part of the circle
    // is in view, with its top at y = 17.
    const float cx = 153.5f, cy = 204 - 15, r = 172;
    // Turns a level into an angle in radians. From 0 to -6 dB the scale is linear; below that,
    // each doubling of the dB value adds about 0.161 of the arc. So -12 lands at 0.355, -96 at
    // 0.859, and -192 reaches the end at 1. Angles are negative because y points down: 0 dB is at
    // -35.5 degrees on the right, the far end at -143.5 on the left. Levels beyond either end are
    // clamped.
    auto level = [](float dB) {
        const float p = dB >= -6 ? dB * -0.032222226f : 0.19333334f + 0.16133334f * std::log2(-dB / 6);
        return -0.61959189f - 1.8849556f * std::clamp(p, 0.0f, 1.0f);
    };
    Path arc;
    // These degrees repeat the range of `level`: -143.5 is its lowest angle and 108 its full sweep
    // of 1.885 radians. Change them together, or the ticks will run off the arc.
    arc.addArc({cx - r, cy - r, cx + r, cy + r}, -143.5f, 108);
    canvas.drawPath(arc, stroke(muted, 2));
    Path hot;
    // Runs from about -45.9 to -35.5 degrees, the last 3 dB. It is drawn after the full arc
    // because it covers that arc's end.
    hot.addArc({cx - r, cy - r, cx + r, cy + r}, level(-3) * 180 / pi, (level(0) - level(-3)) * 180 / pi);
    canvas.drawPath(hot, stroke(rose, 2));
    const struct
    {
        float dB;
        // The labels leave out the minus sign.
        const char* text;
    } marks[] = {{0, "0"}, {-3, "3"}, {-6, "6"}, {-12, "12"}, {-24, "24"}, {-48, "48"}, {-96, "96"}};
    for (const auto& m : marks) {
        // (ux, uy) is the direction from the arc's centre to the mark. The tick runs from radius
        // 160 to 169, just inside the arc, and the number is centred at radius 150.
        const float a = level(m.dB);
        const float ux = std::cos(a), uy = std::sin(a);
        canvas.drawLine(cx + (r - 12) * ux, cy + (r - 12) * uy, cx + (r - 3) * ux, cy + (r - 3) * uy,
                        stroke(m.dB > -6 ? rose : steel, 1.5f));
        centredLetter(canvas, m.text, cx + (r - 22) * ux, cy + (r - 22) * uy, 6, dimText, 1);
    }
    // Shorter ticks without numbers, 4 units long instead of 9. Those between the lower numbers
    // lie midway in dB but not on the arc: -9 is about 0.58 of the way from -6 to -12, because the
    // scale is logarithmic there.
    for (float dB : {-1.0f, -2.0f, -4.0f, -5.0f, -9.0f, -18.0f, -36.0f, -72.0f, -144.0f}) {
        const float a = level(dB);
        canvas.drawLine(cx + (r - 7) * std::cos(a), cy + (r - 7) * std::sin(a), cx + (r - 3) * std::cos(a),
                        cy + (r - 3) * std::sin(a), stroke(muted, 1));
    }
    centredLetter(canvas, "DB", cx, cy - 72, 7, dimText, 1.2f);
    // The clip light's socket, where the lit light lands (287, 99 of the meter).
    canvas.drawCircle(294.5f, 106.5f - 15, 7.5f, fill(0xFF0A0C10));
    // The centre is 287 + 7.5 and 99 + 7.5, half of the 15-unit clip light added to its corner;
    // the 15 taken off y converts from the meter's coordinates to this picture's.
    canvas.drawCircle(294.5f, 106.5f - 15, 7.5f, stroke(edge, 1));
}

// ---- knobs ----

struct KnobLook
{
    // Colours the lit part of the ring and the dot at its end.
    uint32_t accent;
    bool reversed; // frame 0 shows the top of the range
};

// One frame of `size` pixels showing position t (0 … 1).
void drawKnobFrame(Canvas& canvas, float size, float t, const KnobLook& look)
{
    // Every length is a fraction of `size`, so the 256-pixel and 142-pixel frames have the same
    // proportions. Unlike `picture`, this draws straight in pixels with no doubling.
    const float c = size / 2;
    // Degrees, turning clockwise from the right because y points down. t = 0 points to the lower
    // left at 135, t = 0.5 straight up at 270, and t = 1 to the lower right at 405.
    const float start = 135, sweep = 270;
    // The dot on the ring reaches 0.445 + 0.022 = 0.467 of the size, less than half, so nothing
    // spills over the frame's edge into its neighbour in the strip.
    const float track = size * 0.445f;
    Path ring;
    ring.addArc({c - track, c - track, c + track, c + track}, start, sweep);
    canvas.drawPath(ring, stroke(0xFF262C37, size * 0.035f));
    // Skips the arc at zero, where round caps could still leave a lit spot. The smallest other
    // position in a strip is 1/127, about 0.008, so this drops no real value.
    if (t > 0.002f) {
        Path value;
        value.addArc({c - track, c - track, c + track, c + track}, start, sweep * t);
        canvas.drawPath(value, stroke(look.accent, size * 0.035f));
    }
    const float body = size * 0.36f;
    canvas.drawCircle(c, c + size * 0.012f, body, fill(0x80000000));
    Paint rim = fill(0xFF000000);
    // Light at the top and dark at the bottom makes the body look raised, the reverse of the
    // shading in `recess`.
    rim.setGradient(Gradient::makeLinear({0, c - body}, {0, c + body}, {0xFF5A6476, 0xFF1E232C}));
    canvas.drawCircle(c, c, body, rim);
    // The read-out sits in the middle of the knob: a dark, flat centre keeps it legible, and
    // the position shows as a notch on the rim and the lit ring.
    const float centre = body * 0.8f;
    Paint face = fill(0xFF000000);
    face.setGradient(Gradient::makeLinear({0, c - centre}, {0, c + centre}, {0xFF161A21, 0xFF20252E}));
    canvas.drawCircle(c, c, centre, face);
    canvas.drawCircle(c, c, centre, stroke(0x40000000, size * 0.008f));
    const float angle = (start + sweep * t) * pi / 180;
    const float ux = std::cos(angle), uy = std::sin(angle);
    // The notch runs from 0.84 to 0.95 of the body's radius. The face ends at 0.8, so the mark
    // stays on the visible rim even with its round caps.
    canvas.drawLine(c + ux * centre * 1.05f, c + uy * centre * 1.05f, c + ux * body * 0.95f, c + uy * body * 0.95f,
                    stroke(light, size * 0.03f));
    canvas.drawCircle(c + ux * track, c + uy * track, size * 0.022f, fill(t > 0.002f ? look.accent : 0xFF3A4150));
}

// A strip of 128 frames of `size` pixels in one column.
std::shared_ptr<const Image> knobStrip(int size, const KnobLook& look)
{
    // Dividing by 127 rather than 128 makes the first frame exactly 0 and the last exactly 1, so
    // both ends of the knob's travel are drawn.
    constexpr int frames = 128;
    std::vector<uint32_t> pixels(size_t(size) * size_t(size) * frames);
    for (int i = 0; i < frames; ++i) {
        // A new surface for each frame keeps the previous position from showing through the
        // translucent parts.
        auto surface = Surface::make(size, size);
        const float t = float(i) / float(frames - 1);
        drawKnobFrame(surface->canvas(), float(size), look.reversed ? 1 - t : t, look);
        auto frame = surface->makeImageSnapshot();
        // Copies a frame as one block to i * size * size. This counts on the snapshot's rows being
        // `size` pixels long with no padding between them.
        std::copy(frame->pixels(), frame->pixels() + size_t(size) * size_t(size),
                  pixels.begin() + std::ptrdiff_t(size_t(i) * size_t(size) * size_t(size)));
    }
    return Image::makeFromPixels(size, size * frames, std::move(pixels));
}

// ---- buttons ----

enum class Look { Default, Hovered, Pressed };

// A rounded key of w × h units with its symbol; each look a shade of the face.
std::shared_ptr<const Image> key(int w, int h, Look look, uint32_t tint,
                                 const std::function<void(Canvas&, uint32_t)>& symbol, float radius = 6)
{
    return picture(w, h, [&](Canvas& canvas) {
        // A key at rest ends one unit higher, so a strip of shadow shows below it. Pressed, its
        // face reaches down over the shadow: on a key 24 high the face ends at 23 instead of 22.
        const float lift = look == Look::Pressed ? 0.0f : 1.0f;
        const Rect face{1, 1, float(w) - 1, float(h) - 1 - lift};
        canvas.drawRoundRect({1, 2, float(w) - 1, float(h) - 1}, radius, radius, fill(0x70000000));
        const uint32_t top = look == Look::Hovered ? 0xFF3E4758 : look == Look::Pressed ? 0xFF1F242D : 0xFF333A48;
        // The pressed look turns the gradient round, lighter at the bottom, so that the key seems
        // pushed in.
        const uint32_t bottom = look == Look::Hovered ? 0xFF2C333F : look == Look::Pressed ? 0xFF262C36 : 0xFF252A34;
        canvas.drawRoundRect(face, radius, radius, vertical(face.top, face.bottom, top, bottom));
        // Drawn half a unit inside the face, which keeps the whole outline within it.
        canvas.drawRoundRect({face.left + 0.5f, face.top + 0.5f, face.right - 0.5f, face.bottom - 0.5f}, radius, radius,
                             stroke(look == Look::Default ? edge : mix(edge, tint, 0.5f), 1));
        // The shift for a pressed key, half a unit or one pixel, applies to the symbol alone.
        canvas.save();
        canvas.translate(0, look == Look::Pressed ? 0.5f : 0);
        // The symbol is handed its colour, so one callback serves the three looks. At rest the
        // tint is darkened by 15 % and lights up fully on hover or press.
        symbol(canvas, look == Look::Default ? mix(tint, 0xFF000000, 0.15f) : tint);
        canvas.restore();
    });
}

// The three looks of a key below `prefix` (a folder or a stem).
void writeKey(const std::string& prefix, int w, int h, uint32_t tint,
              const std::function<void(Canvas&, uint32_t)>& symbol, float radius = 6)
{
    // The prefix is joined as it stands, so the caller supplies the slash or underscore: "undo/"
    // gives undo/default.png and "a/normal_" gives a/normal_default.png.
    write(prefix + "default.png", key(w, h, Look::Default, tint, symbol, radius));
    write(prefix + "hovered.png", key(w, h, Look::Hovered, tint, symbol, radius));
    write(prefix + "pressed.png", key(w, h, Look::Pressed, tint, symbol, radius));
}

// A word centred on a key.
std::function<void(Canvas&, uint32_t)> word(const std::string& text, float cx, float cy, float size)
{
    // Captures by value, because the returned function outlives this call and its arguments. The
    // stroke is one grid unit of the lettering wide.
    return [=](Canvas& canvas, uint32_t colour) { centredLetter(canvas, text, cx, cy, size, colour, size / 6); };
}

// A curved arrow for undo (direction -1: over the top to the left) and redo (+1).
std::function<void(Canvas&, uint32_t)> turnArrow(float cx, float cy, float direction)
{
    return [=](Canvas& canvas, uint32_t colour) {
        // The circle's centre sits 2 below cy because the arc uses its upper half; this brings the
        // symbol back towards the middle of the key.
        const float r = 5, y = cy + 2;
        Path arc;
        arc.addArc({cx - r, y - r, cx + r, y + r}, 180, 180);
        arc.lineTo(cx - direction * r, y + 2.5f);
        canvas.drawPath(arc, stroke(colour, 1.6f));
        // The head goes to the end of the arc on the side of `direction` and points down. With cx
        // = 11, undo has its tip at x = 6 and redo at x = 16.
        const float tipX = cx + direction * r, tipY = y + 1.5f;
        Path head;
        head.moveTo(tipX - 3, tipY - 3).lineTo(tipX, tipY).lineTo(tipX + 3, tipY - 3);
        canvas.drawPath(head, stroke(colour, 1.6f));
    };
}

// A straight arrow from (x0, y) to (x1, y).
void arrow(Canvas& canvas, float x0, float x1, float y, uint32_t colour, float width)
{
    canvas.drawLine(x0, y, x1, y, stroke(colour, width));
    // Points from the tip back along the shaft, so the barbs lie behind the tip whichever way the
    // arrow runs. From 9 to 1.5 it is +1 and the barbs start at x = 4.5.
    const float d = x1 > x0 ? -1.0f : 1.0f;
    Path head;
    head.moveTo(x1 + d * 3, y - 3).lineTo(x1, y).lineTo(x1 + d * 3, y + 3);
    canvas.drawPath(head, stroke(colour, width));
}

void chain(Canvas& canvas, float cx, float cy, float scale, uint32_t colour)
{
    // The two links overlap by 2 * scale around cx and together span 18 * scale. At scale 1 they
    // run from 3 to 21 in the 24-unit link picture; at 1.6 they take 28.8 units of the switch's
    // pill.
    const float w = 7 * scale, h = 4 * scale;
    canvas.drawRoundRect({cx - w - 2 * scale, cy - h / 2, cx + 1 * scale, cy + h / 2}, h / 2, h / 2,
                         stroke(colour, 1.4f * scale));
    canvas.drawRoundRect({cx - 1 * scale, cy - h / 2, cx + w + 2 * scale, cy + h / 2}, h / 2, h / 2,
                         stroke(colour, 1.4f * scale));
}

// A round switch of `size` units: a ring, a lamp lit or dark, and a mark.
std::shared_ptr<const Image> roundSwitch(int size, Look look, bool on, uint32_t lampColour)
{
    return picture(size, size, [&](Canvas& canvas) {
        // Leaves a margin of 9 units around the disc: at size 62 the radius is 22.
        const float c = float(size) / 2, r = float(size) / 2 - 9;
        canvas.drawCircle(c, c + 1, r + 1, fill(0x80000000));
        const uint32_t top = look == Look::Hovered ? 0xFF465064 : look == Look::Pressed ? 0xFF252B35 : 0xFF3B4352;
        Paint face = fill(0xFF000000);
        face.setGradient(Gradient::makeLinear({0, c - r}, {0, c + r}, {top, 0xFF1E232B}));
        canvas.drawCircle(c, c, r, face);
        canvas.drawCircle(c, c, r - 0.5f, stroke(look == Look::Default ? edge : steel, 1));
        const uint32_t lamp = on ? lampColour : 0xFF3A4150;
        // Six faint discs with radii from 13 down to 5.5 lie on top of one another. Their alphas
        // build up to about 27 % in the middle and fall off outwards in steps, giving a soft glow.
        if (on)
            for (int i = 6; i > 0; --i)
                canvas.drawCircle(c, c, 4.0f + float(i) * 1.5f, fill(withAlpha(lampColour, 0.05f)));
        // A power mark: an open ring and a stem.
        Path ring;
        // From -60 degrees through 300 leaves a gap of 60 degrees centred on the top, where the
        // stem passes through.
        ring.addArc({c - 9, c - 9, c + 9, c + 9}, -60, 300);
        canvas.drawPath(ring, stroke(lamp, 2.2f));
        canvas.drawLine(c, c - 12, c, c - 2, stroke(lamp, 2.2f));
    });
}

// The link switch: a pill with a chain, lit or dark.
std::shared_ptr<const Image> linkSwitch(Look look, uint32_t chainColour, bool lit)
{
    return picture(99, 49, [&](Canvas& canvas) {
        // Centred in the 99 × 49 picture with margins of 19 and 10. The pill is 29 high, so a
        // radius of 14.5 makes its ends full half circles.
        const Rect pill{19, 10, 80, 39};
        canvas.drawRoundRect({pill.left, pill.top + 1, pill.right, pill.bottom + 1}, 14.5f, 14.5f, fill(0x80000000));
        const uint32_t top = look == Look::Hovered ? 0xFF434C5E : look == Look::Pressed ? 0xFF232830 : 0xFF363E4C;
        canvas.drawRoundRect(pill, 14.5f, 14.5f, vertical(pill.top, pill.bottom, top, 0xFF1F242C));
        canvas.drawRoundRect({pill.left + 0.5f, pill.top + 0.5f, pill.right - 0.5f, pill.bottom - 0.5f}, 14, 14,
                             stroke(lit ? withAlpha(chainColour, 0.6f) : edge, 1));
        chain(canvas, 49.5f, 24.5f, 1.6f, chainColour);
    });
}

// ---- small pictures ----

std::shared_ptr<const Image> glow(float cx, float cy)
{
    return shaded(360, 500, [=](float x, float y) {
        // The strength stays at 0.32 up to 70 units from the centre, then falls along a bell
        // curve: at 125 units it is down to about 0.12.
        const float d = std::hypot(x - cx, y - cy);
        // A halo around the knob (radius 75), fading over some 60 units.
        return premultiplied(rose, 0.32f * std::exp(-std::pow(std::max(d - 70, 0.0f) / 55, 2.0f)));
    });
}

std::shared_ptr<const Image> ball()
{
    return shaded(9, 9, [](float x, float y) {
        const float d = std::hypot(x - 4.5f, y - 4.5f);
        // Works as the alpha: solid up to radius 3.2 and gone at 4.2, which gives a soft edge one
        // unit wide that still fits within the picture's 4.5.
        const float core = std::clamp(4.2f - d, 0.0f, 1.0f);
        // A spot of light up and to the left of the centre, mixed at most 70 % towards white.
        const float highlight = std::clamp(1 - std::hypot(x - 3.5f, y - 3.4f) / 2.5f, 0.0f, 1.0f);
        const uint32_t colour = mix(rose, 0xFFFFFFFF, highlight * 0.7f);
        return premultiplied(colour, core);
    });
}

std::shared_ptr<const Image> clipLight()
{
    return shaded(15, 15, [](float x, float y) {
        const float d = std::hypot(x - 7.5f, y - 7.5f);
        const float lamp = std::clamp(6.5f - d, 0.0f, 1.0f);
        // The halo reaches zero at 7.5, the picture's half width, so it is not cut off at the
        // sides. The larger of lamp and halo is used below: the lamp inside, the halo beyond its
        // edge.
        const float halo = 0.35f * std::clamp(1 - (d - 5) / 2.5f, 0.0f, 1.0f);
        const float centre = std::clamp(1 - std::hypot(x - 6.5f, y - 6.5f) / 4, 0.0f, 1.0f);
        const uint32_t colour = mix(0xFFE0364A, 0xFFFFD0D6, centre * 0.8f);
        return premultiplied(colour, std::max(lamp, halo));
    });
}

// The nine-patch of the picker's list and dialogs: a card from (12, 12) to 20 short of
// the right and bottom edges (where its shadow falls), corners within 17 pixels.
std::shared_ptr<const Image> panelBack()
{
    auto surface = Surface::make(240, 60);
    Canvas& canvas = surface->canvas();
    // Eight faint cards, the largest first, add up to a shadow that fades outwards. They share a
    // top-left corner inside the card, so the shadow shows only to the right and below. The
    // largest ends at about 229 and 50, within the 20-pixel margin.
    for (int i = 8; i > 0; --i)
        canvas.drawRoundRect({12.0f + 3, 12.0f + 4, 220.0f + float(i) * 0.8f + 3, 40.0f + float(i) * 0.8f + 4}, 5, 5,
                             fill(0x10000000));
    canvas.drawRoundRect({12, 12, 220, 40}, 4, 4, fill(0xFF262C37));
    canvas.drawRoundRect({12.5f, 12.5f, 219.5f, 39.5f}, 4, 4, stroke(edge, 1));
    return surface->makeImageSnapshot();
}

std::shared_ptr<const Image> tooltipBack()
{
    // Sized in pixels, not units. The shadow lies 2 pixels lower than the bubble and shows along
    // its bottom edge.
    auto surface = Surface::make(120, 48);
    Canvas& canvas = surface->canvas();
    canvas.drawRoundRect({2, 3, 118, 47}, 8, 8, fill(0x60000000));
    // Dark: the bubbles' text is drawn light (E6F1F7).
    canvas.drawRoundRect({2, 1, 118, 45}, 8, 8, fill(0xF02C3440));
    return surface->makeImageSnapshot();
}

std::shared_ptr<const Image> tooltipArrow(bool up)
{
    return picture(12, 6, [up](Canvas& canvas) {
        Path p;
        if (up)
            p.moveTo(0, 6).lineTo(6, 0).lineTo(12, 6).close();
        else
            p.moveTo(0, 0).lineTo(6, 6).lineTo(12, 0).close();
        // The same colour as the bubble in tooltipBack, alpha included; change both together or
        // the arrow will stand out from it.
        canvas.drawPath(p, fill(0xF02C3440));
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_vandrelskin <resources folder>\n");
        return 2;
    }
    // Must precede the first write. The folder need not exist, since write creates what is
    // missing.
    outputFolder = argv[1];

    // The large pictures in bands: the credits page is decoded only when shown, the others
    // on a few threads at once.
    constexpr int pictureBand = 64;
    write("background.png", picture(720, 540, drawBackground), pictureBand);
    write("credits.png", picture(720, 540, drawCredits), pictureBand);
    write("logo.png", picture(150, 20, drawLogo));
    // 307 is twice 153.5, so the arc's centre falls on the picture's middle.
    write("meter_back.png", picture(307, 135, drawMeterBack));
    write("meter_clip.png", clipLight());
    write("vu_blob.png", ball());
    // Both glow pictures are 360 units wide and centred as if their corners lay at (0, 15) and
    // (360, 15) of the panel. The 15 and 360 taken off here must match where the panel puts them.
    write("mid_glow.png", glow(midX, gliskY - 15), pictureBand);
    write("high_glow.png", glow(highX - 360, gliskY - 15), pictureBand);
    write("panel_back.png", panelBack());
    write("tooltip_back.png", tooltipBack());
    write("tooltip_arrow_up.png", tooltipArrow(true));
    write("tooltip_arrow_down.png", tooltipArrow(false));

    // Titles under the Glisk read-outs, and the percent sign shown while a knob is touched.
    write("mid_glisk_title.png", picture(80, 12, [](Canvas& c) { centredLetter(c, "MID GLISK", 40, 6, 7, dimText, 1.2f); }));
    write("high_glisk_title.png", picture(80, 12, [](Canvas& c) { centredLetter(c, "HIGH GLISK", 40, 6, 7, dimText, 1.2f); }));
    // The same size and centre as the two titles, so it can take a title's place without a shift.
    write("percent.png", picture(80, 12, [](Canvas& c) { centredLetter(c, "%", 40, 6, 7, rose, 1.2f); }));
    write("link.png", picture(24, 12, [](Canvas& c) { chain(c, 12, 6, 1.0f, rose); }));
    write("lock.png", picture(8, 10, [](Canvas& c) {
              Path shackle;
              // The arc runs from left to right over the top, so the right leg continues from its
              // end, while the left leg needs a moveTo of its own.
              shackle.addArc({1.8f, 0.8f, 6.2f, 6.2f}, 180, 180);
              shackle.lineTo(6.2f, 4.5f);
              shackle.moveTo(1.8f, 3.5f).lineTo(1.8f, 4.5f);
              c.drawPath(shackle, stroke(dimText, 1.1f));
              c.drawRoundRect({0.5f, 4.5f, 7.5f, 9.5f}, 1, 1, fill(dimText));
          }));
    write("folder.png", picture(14, 11, [](Canvas& c) {
              Path p;
              p.moveTo(0.5f, 1.5f).lineTo(5, 1.5f).lineTo(6.5f, 3).lineTo(13.5f, 3).lineTo(13.5f, 10.5f)
                  .lineTo(0.5f, 10.5f).close();
              c.drawPath(p, fill(muted));
              c.drawPath(p, stroke(steel, 1));
          }));
    write("bullet/default.png", picture(6, 6, [](Canvas& c) { c.drawCircle(3, 3, 2.2f, fill(rose)); }));
    write("leftarrow.png", picture(10, 10, [](Canvas& c) { arrow(c, 9, 1.5f, 5, steel, 1.4f); }));
    // Drawn by hand because `arrow` handles horizontal arrows only.
    write("uparrow.png", picture(10, 10, [](Canvas& c) {
              c.drawLine(5, 9, 5, 1.5f, stroke(steel, 1.4f));
              Path head;
              head.moveTo(2, 4.5f).lineTo(5, 1.5f).lineTo(8, 4.5f);
              c.drawPath(head, stroke(steel, 1.4f));
          }));

    // Knobs: 256-pixel Glisk frames and 142-pixel Trim frames (Trim runs downwards).
    write("mid_glisk_knob.png", knobStrip(256, {rose, false}), 256);
    write("high_glisk_knob.png", knobStrip(256, {rose, false}), 256);
    // The last argument equals the frame size, so a band holds exactly one frame. Change the two
    // together.
    write("trim_knob.png", knobStrip(142, {steel, true}), 142);
    // The bypassed strips keep the frame size, count and direction of the live ones, so the same
    // frame number shows the same position in both.
    write("mid_glisk_knob_bypassed.png", knobStrip(256, {muted, false}), 256);
    write("high_glisk_knob_bypassed.png", knobStrip(256, {muted, false}), 256);
    write("trim_knob_bypassed.png", knobStrip(142, {muted, true}), 142);

    // Top bar.
    writeKey("corvid/", 40, 24, rose, word("CORVID", 20, 12, 5));
    writeKey("undo/", 22, 22, steel, turnArrow(11, 11, -1));
    writeKey("redo/", 22, 22, steel, turnArrow(11, 11, 1));
    writeKey("a/normal_", 24, 22, steel, word("A", 12, 11, 8));
    writeKey("a/selected_", 24, 22, rose, word("A", 12, 11, 8));
    writeKey("b/normal_", 24, 22, steel, word("B", 12, 11, 8));
    writeKey("b/selected_", 24, 22, rose, word("B", 12, 11, 8));
    // The folder names give the arrow's direction: this one points right, the next one left. The
    // smaller corner radius suits keys just 16 units high.
    writeKey("copyright/", 20, 16, steel, [](Canvas& c, uint32_t colour) { arrow(c, 4, 16, 8, colour, 1.4f); }, 4);
    writeKey("copyleft/", 20, 16, steel, [](Canvas& c, uint32_t colour) { arrow(c, 16, 4, 8, colour, 1.4f); }, 4);
    auto bubble = [](Canvas& c, uint32_t colour) {
        c.drawRoundRect({11, 8, 29, 20}, 3, 3, stroke(colour, 1.4f));
        Path tail;
        tail.moveTo(15, 20).lineTo(14, 24).lineTo(19, 20);
        c.drawPath(tail, stroke(colour, 1.4f));
        centredLetter(c, "+", 20, 14, 6, colour, 1.2f);
    };
    writeKey("tooltip/normal_", 40, 30, steel, bubble);
    writeKey("tooltip/selected_", 40, 30, rose, bubble);

    // Credits.
    writeKey("guide/", 74, 74, rose, [](Canvas& c, uint32_t colour) {
        c.drawRoundRect({26, 18, 48, 46}, 2, 2, stroke(colour, 1.6f));
        for (float y : {25.0f, 30.0f, 35.0f, 40.0f})
            c.drawLine(30, y, 44, y, stroke(colour, 1));
        centredLetter(c, "GUIDE", 37, 58, 6, colour, 1);
    }, 12);
    writeKey("support/", 74, 74, rose, [](Canvas& c, uint32_t colour) {
        c.drawCircle(37, 32, 12, stroke(colour, 1.6f));
        c.drawCircle(37, 32, 5, stroke(colour, 1.6f));
        // Four spokes on the diagonals join the inner ring at radius 5 to the outer one at 12,
        // which makes a lifebuoy.
        for (int i = 0; i < 4; ++i) {
            const float a = float(i) * pi / 2 + pi / 4;
            c.drawLine(37 + 5 * std::cos(a), 32 + 5 * std::sin(a), 37 + 12 * std::cos(a), 32 + 12 * std::sin(a),
                       stroke(colour, 1.6f));
        }
        centredLetter(c, "HELP", 37, 58, 6, colour, 1);
    }, 12);

    // The bypass and link switches.
    for (Look look : {Look::Default, Look::Hovered, Look::Pressed}) {
        // Must spell the same endings as writeKey, so that switches and keys follow one naming
        // scheme.
        const std::string suffix = look == Look::Default ? "default.png" : look == Look::Hovered ? "hovered.png" : "pressed.png";
        write("bypass/inactive_" + suffix, roundSwitch(62, look, false, rose));
        write("bypass/active_" + suffix, roundSwitch(62, look, true, rose));
        write("link/inactive_" + suffix, linkSwitch(look, 0xFF4A5262, false));
        write("link/active_" + suffix, linkSwitch(look, rose, true));
        // Passes Look::Default whatever the loop's look, so the three files hold the same picture
        // and the switch shows no reaction to hover or press while bypassed.
        write("link/bypass_" + suffix, linkSwitch(Look::Default, 0xFF3A4150, false));
    }

    // The preset picker and its dialogs.
    writeKey("prev/", 16, 16, steel, [](Canvas& c, uint32_t colour) {
        Path p;
        p.moveTo(10, 4.5f).lineTo(6, 8).lineTo(10, 11.5f);
        c.drawPath(p, stroke(colour, 1.5f));
    }, 4);
    writeKey("next/", 16, 16, steel, [](Canvas& c, uint32_t colour) {
        Path p;
        p.moveTo(6, 4.5f).lineTo(10, 8).lineTo(6, 11.5f);
        c.drawPath(p, stroke(colour, 1.5f));
    }, 4);
    // Returns the drawing function with `plus` captured by value, since it runs after this call
    // has ended. One shape serves both save keys.
    auto disk = [](bool plus) {
        return [plus](Canvas& c, uint32_t colour) {
            c.drawRoundRect({4, 4, 14, 14}, 1.5f, 1.5f, stroke(colour, 1.3f));
            c.drawRect({6.5f, 4, 11.5f, 7.5f}, fill(colour));
            if (plus)
                centredLetter(c, "+", 15.5f, 14.5f, 5, colour, 1.2f);
        };
    };
    writeKey("save/", 18, 18, steel, disk(false), 4);
    writeKey("saveas/", 18, 18, steel, disk(true), 4);
    writeKey("trash/", 14, 14, steel, [](Canvas& c, uint32_t colour) {
        c.drawLine(3.5f, 4, 10.5f, 4, stroke(colour, 1.2f));
        c.drawLine(5.5f, 2.8f, 8.5f, 2.8f, stroke(colour, 1.2f));
        Path can;
        can.moveTo(4.3f, 5.5f).lineTo(5, 11.5f).lineTo(9, 11.5f).lineTo(9.7f, 5.5f);
        c.drawPath(can, stroke(colour, 1.2f));
    }, 3);
    writeKey("cancel/", 80, 28, steel, word("CANCEL", 40, 14, 8));
    writeKey("saveok/", 80, 28, rose, word("SAVE", 40, 14, 8));
    writeKey("delete/", 80, 28, rose, word("DELETE", 40, 14, 8));

    // Reached after every picture has been tried; a single failure is enough for a non-zero exit
    // code, which a build step can act on.
    return failures == 0 ? 0 : 1;
}
