// Draws the saturator window's artwork into a resources folder, at build time:
//   corvid_torvaxart <output folder>
// Writes <folder>/background.png, frameoverlay.png, glow_top.png, glow_bottom.png,
// raster.png, vus/*.png, sliders/*.png and knob/*.png. Every picture is drawn here from
// plain shapes and a small stroke lettering, so the output is the same on every machine
// (no system fonts).
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// Sizes the window's layout is drawn for (root units = pixels at scale 1).
constexpr int backgroundWidth = 500;
constexpr int backgroundHeight = 300;
constexpr int barWidth = 30;
constexpr int barHeight = 150;
constexpr int segments = 14;
constexpr int sliderWidth = 100;
constexpr int sliderHeight = 40; // 10 spare rows above and below the 20-row track
constexpr int knobFrame = 60;
constexpr int knobColumns = 16;
constexpr int knobRows = 8;
// Right of the slider column and above the meters, so a meter's glow repaints nothing else.
constexpr int glowWidth = 160;
constexpr int glowHeight = 80;

// Where the window places its parts (left, top) in the background's units.
constexpr double meterTop = 88;
constexpr double meterX[4] = {80, 130, 375, 428};
constexpr double sliderLeft = 224, sliderTop = 86, sliderStep = sliderHeight - 19;
constexpr double knobLeft = 241, knobTop = 228;

struct Rgb
{
    double r, g, b;
};

void setColour(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

constexpr Rgb umber{0.33, 0.20, 0.10};
constexpr Rgb darkUmber{0.16, 0.10, 0.05};
constexpr Rgb ochre{0.58, 0.36, 0.14};
constexpr Rgb brass{0.78, 0.60, 0.36};
constexpr Rgb well{0.07, 0.06, 0.05};
constexpr Rgb phosphor{0.53, 0.87, 0.53};
constexpr Rgb dimPhosphor{0.14, 0.24, 0.13};

// Capital letters as strokes on a 4 × 6 grid (x right, y down); pen lifts between strokes.
struct Glyph
{
    char c;
    std::vector<std::vector<double>> strokes;
};

const std::vector<Glyph>& glyphs()
{
    static const std::vector<Glyph> table = {
        {'A', {{0, 6, 0, 2, 2, 0, 4, 2, 4, 6}, {0, 3.5, 4, 3.5}}},
        {'C', {{4, 1, 3, 0, 1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5}}},
        {'D', {{0, 0, 0, 6, 2.5, 6, 4, 4.5, 4, 1.5, 2.5, 0, 0, 0}}},
        {'E', {{4, 0, 0, 0, 0, 6, 4, 6}, {0, 3, 3, 3}}},
        {'F', {{4, 0, 0, 0, 0, 6}, {0, 3, 3, 3}}},
        {'H', {{0, 0, 0, 6}, {4, 0, 4, 6}, {0, 3, 4, 3}}},
        {'I', {{1, 0, 3, 0}, {2, 0, 2, 6}, {1, 6, 3, 6}}},
        {'L', {{0, 0, 0, 6, 4, 6}}},
        {'M', {{0, 6, 0, 0, 2, 3, 4, 0, 4, 6}}},
        {'N', {{0, 6, 0, 0, 4, 6, 4, 0}}},
        {'O', {{1, 0, 3, 0, 4, 1, 4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0}}},
        {'R', {{0, 6, 0, 0, 3, 0, 4, 1, 4, 2, 3, 3, 0, 3}, {2, 3, 4, 6}}},
        {'T', {{0, 0, 4, 0}, {2, 0, 2, 6}}},
        {'U', {{0, 0, 0, 5, 1, 6, 3, 6, 4, 5, 4, 0}}},
        {'V', {{0, 0, 2, 6, 4, 0}}},
        {'W', {{0, 0, 1, 6, 2, 3, 3, 6, 4, 0}}},
        {'X', {{0, 0, 4, 6}, {4, 0, 0, 6}}},
        {'Z', {{0, 0, 4, 0, 0, 6, 4, 6}}},
    };
    return table;
}

// Strokes `text` with its top-left at (x, y), letters `size` units high.
void letter(cairo_t* cr, const std::string& text, double x, double y, double size, Rgb colour, double width)
{
    const double unit = size / 6.0;
    cairo_save(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColour(cr, colour);
    double pen = x;
    for (char c : text) {
        for (const auto& g : glyphs()) {
            if (g.c != c)
                continue;
            for (const auto& s : g.strokes) {
                cairo_move_to(cr, pen + s[0] * unit, y + s[1] * unit);
                for (size_t i = 2; i + 1 < s.size(); i += 2)
                    cairo_line_to(cr, pen + s[i] * unit, y + s[i + 1] * unit);
            }
        }
        pen += 6 * unit;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

double textWidth(const std::string& text, double size) { return (double(text.size()) * 6 - 2) * size / 6.0; }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

bool save(cairo_surface_t* surface, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    const bool ok = cairo_surface_write_to_png(surface, path.string().c_str()) == CAIRO_STATUS_SUCCESS;
    if (!ok)
        std::fprintf(stderr, "%s: cannot be written\n", path.string().c_str());
    cairo_surface_destroy(surface);
    return ok;
}

struct Picture
{
    Picture(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
    ~Picture() { cairo_destroy(cr); }
    cairo_surface_t* release()
    {
        cairo_surface_flush(surface);
        cairo_surface_reference(surface);
        return surface;
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

// The meters' wells: the bar column plus the 10-unit room either side that spread uses.
void meterWell(cairo_t* cr, double left, bool output)
{
    const double x = output ? left + 1 : left + 8, w = output ? barWidth + 18 : barWidth + 4;
    roundedRect(cr, x, meterTop - 3, w, barHeight + 6, 3);
    setColour(cr, well);
    cairo_fill(cr);
    // Unlit segment outlines, so the scale reads when the meter is silent.
    setColour(cr, dimPhosphor, 0.55);
    const double step = double(barHeight - 10) / segments;
    for (int i = 0; i < segments; ++i) {
        const double y = meterTop + 5 + i * step + 1;
        cairo_rectangle(cr, left + 12, y, barWidth - 4, step - 3);
    }
    cairo_fill(cr);
}

bool background(const std::filesystem::path& dir)
{
    Picture p(backgroundWidth, backgroundHeight);
    cairo_t* cr = p.cr;
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, backgroundHeight);
    cairo_pattern_add_color_stop_rgb(face, 0, ochre.r, ochre.g, ochre.b);
    cairo_pattern_add_color_stop_rgb(face, 0.55, umber.r, umber.g, umber.b);
    cairo_pattern_add_color_stop_rgb(face, 1, darkUmber.r, darkUmber.g, darkUmber.b);
    cairo_set_source(cr, face);
    cairo_paint(cr);
    cairo_pattern_destroy(face);
    // Brushed grain: faint horizontal lines of a fixed pattern.
    for (int y = 0; y < backgroundHeight; y += 2) {
        const double a = 0.03 + 0.03 * ((y * 7919) % 13) / 13.0;
        cairo_set_source_rgba(cr, 0, 0, 0, a);
        cairo_rectangle(cr, 0, y, backgroundWidth, 1);
        cairo_fill(cr);
    }
    // Inner plate and its bevel.
    roundedRect(cr, 8.5, 8.5, backgroundWidth - 17, backgroundHeight - 17, 8);
    cairo_set_line_width(cr, 1);
    setColour(cr, brass, 0.45);
    cairo_stroke(cr);
    roundedRect(cr, 9.5, 9.5, backgroundWidth - 19, backgroundHeight - 19, 7);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_stroke(cr);

    letter(cr, "TORVAX", 22, 26, 22, brass, 3);
    for (int i = 0; i < 4; ++i)
        meterWell(cr, meterX[i], i >= 2);
    letter(cr, "IN", (meterX[0] + meterX[1] + barWidth + 20) / 2 - textWidth("IN", 10) / 2, 250, 10, brass, 1.6);
    letter(cr, "OUT", (meterX[2] + meterX[3] + barWidth + 20) / 2 - textWidth("OUT", 10) / 2, 250, 10, brass, 1.6);

    // The slider bay and the slider names on its left.
    roundedRect(cr, sliderLeft - 44, sliderTop + 4, sliderWidth + 52, 4 * sliderStep + 18, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
    cairo_fill(cr);
    const char* names[] = {"DRIVE", "FUZZ", "COLOR", "MIX"};
    for (int i = 0; i < 4; ++i)
        letter(cr, names[i], sliderLeft - 40, sliderTop + i * sliderStep + 16, 7, phosphor, 1.2);

    // The knob's seat and name.
    cairo_arc(cr, knobLeft + knobFrame / 2.0, knobTop + knobFrame / 2.0, knobFrame / 2.0 + 3, 0, 2 * pi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    letter(cr, "WIDTH", knobLeft - 52, knobTop + 27, 7, phosphor, 1.2);
    // Scale marks around the knob: left, centre, right.
    for (int i = 0; i <= 10; ++i) {
        const double a = (-225 + 27 * i) * pi / 180;
        const double cx = knobLeft + knobFrame / 2.0, cy = knobTop + knobFrame / 2.0;
        const double r0 = knobFrame / 2.0 + 5, r1 = r0 + (i % 5 == 0 ? 5 : 3);
        cairo_move_to(cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
        cairo_line_to(cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
    }
    setColour(cr, brass, 0.8);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Screws in the corners.
    for (double sx : {18.0, backgroundWidth - 18.0})
        for (double sy : {18.0, backgroundHeight - 18.0}) {
            cairo_arc(cr, sx, sy, 4, 0, 2 * pi);
            setColour(cr, brass, 0.7);
            cairo_fill(cr);
            cairo_move_to(cr, sx - 3, sy);
            cairo_line_to(cr, sx + 3, sy);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    return save(p.release(), dir / "background.png");
}

// Transparent but for the meters' bezels and the glass over them: drawn above the base
// layer of the output meters and below their overlay layer.
bool frameOverlay(const std::filesystem::path& dir)
{
    Picture p(backgroundWidth, backgroundHeight);
    cairo_t* cr = p.cr;
    for (int i = 0; i < 4; ++i) {
        const bool output = i >= 2;
        const double x = output ? meterX[i] + 1 : meterX[i] + 8, w = output ? barWidth + 18 : barWidth + 4;
        cairo_set_line_width(cr, 3);
        roundedRect(cr, x - 1.5, meterTop - 4.5, w + 3, barHeight + 9, 4);
        setColour(cr, brass);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1);
        roundedRect(cr, x - 3.5, meterTop - 6.5, w + 7, barHeight + 13, 5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        cairo_stroke(cr);
        // A glass sheen down the left third.
        cairo_pattern_t* sheen = cairo_pattern_create_linear(x, 0, x + w, 0);
        cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.10);
        cairo_pattern_add_color_stop_rgba(sheen, 0.35, 1, 1, 1, 0.02);
        cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0);
        cairo_set_source(cr, sheen);
        cairo_rectangle(cr, x, meterTop - 3, w, barHeight + 6);
        cairo_fill(cr);
        cairo_pattern_destroy(sheen);
    }
    return save(p.release(), dir / "frameoverlay.png");
}

// 14 lit segments between rows 5 and H − 5, green to amber to red upwards.
bool vuBar(const std::filesystem::path& path, bool output, bool right)
{
    Picture p(barWidth, barHeight);
    cairo_t* cr = p.cr;
    const double step = double(barHeight - 10) / segments;
    for (int i = 0; i < segments; ++i) {
        const int fromBottom = segments - 1 - i;
        Rgb c = phosphor;
        if (fromBottom >= 12)
            c = {0.95, 0.30, 0.18};
        else if (fromBottom >= 9)
            c = {0.95, 0.75, 0.30};
        else if (output)
            c = {0.62, 0.93, 0.50};
        const double y = 5 + i * step + 1;
        cairo_rectangle(cr, 2, y, barWidth - 4, step - 3);
        setColour(cr, c);
        cairo_fill(cr);
        // A brighter core on the side facing the other channel.
        cairo_rectangle(cr, right ? 4 : barWidth / 2.0, y + 1, barWidth / 2.0 - 4, step - 5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
        cairo_fill(cr);
    }
    return save(p.release(), path);
}

// Empty and full pictures of one slider: a 20-row track between 10 spare rows.
bool slider(const std::filesystem::path& dir, const std::string& name, bool full)
{
    Picture p(sliderWidth, sliderHeight);
    cairo_t* cr = p.cr;
    // The track runs edge to edge, so the split column shows at every value.
    roundedRect(cr, 0, 12, sliderWidth, 16, 3);
    setColour(cr, well, 0.92);
    cairo_fill(cr);
    if (full) {
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, 13, 0, 27);
        cairo_pattern_add_color_stop_rgb(fill, 0, 0.70, 0.98, 0.66);
        cairo_pattern_add_color_stop_rgb(fill, 1, 0.25, 0.55, 0.24);
        roundedRect(cr, 0, 13, sliderWidth, 14, 2);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
        // Translucent halo above and below the track: denser when highlighted.
        cairo_rectangle(cr, 0, 10, sliderWidth, 2);
        cairo_rectangle(cr, 0, 28, sliderWidth, 2);
        setColour(cr, phosphor, 0.25);
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 1);
        for (int i = 1; i < 10; ++i) {
            cairo_move_to(cr, 1 + i * (sliderWidth - 2) / 10.0 + 0.5, 15);
            cairo_line_to(cr, 1 + i * (sliderWidth - 2) / 10.0 + 0.5, 25);
        }
        setColour(cr, dimPhosphor, 0.7);
        cairo_stroke(cr);
        roundedRect(cr, 0.5, 12.5, sliderWidth - 1, 15, 3);
        setColour(cr, brass, 0.35);
        cairo_stroke(cr);
    }
    return save(p.release(), dir / (full ? name + "_full.png" : name + ".png"));
}

// 128 frames of a knob turning through 270 degrees, 16 to a row; the hover strip is lighter.
bool knob(const std::filesystem::path& path, bool hover)
{
    Picture p(knobFrame * knobColumns, knobFrame * knobRows);
    cairo_t* cr = p.cr;
    const double r = knobFrame / 2.0 - 3;
    for (int frame = 0; frame < knobColumns * knobRows; ++frame) {
        const double cx = (frame % knobColumns) * knobFrame + knobFrame / 2.0;
        const double cy = (frame / knobColumns) * knobFrame + knobFrame / 2.0;
        cairo_pattern_t* body = cairo_pattern_create_radial(cx - r / 3, cy - r / 3, 1, cx, cy, r);
        const double lift = hover ? 0.12 : 0.0;
        cairo_pattern_add_color_stop_rgb(body, 0, 0.55 + lift, 0.42 + lift, 0.28 + lift);
        cairo_pattern_add_color_stop_rgb(body, 1, 0.16 + lift, 0.11 + lift, 0.07 + lift);
        cairo_arc(cr, cx, cy, r, 0, 2 * pi);
        cairo_set_source(cr, body);
        cairo_fill(cr);
        cairo_pattern_destroy(body);
        cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * pi);
        setColour(cr, brass, 0.8);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // The pointer: −135° at frame 0, +135° at the last, upright in the middle.
        const double turn = (-135.0 + 270.0 * frame / (knobColumns * knobRows - 1)) * pi / 180;
        const double dx = std::sin(turn), dy = -std::cos(turn);
        cairo_move_to(cr, cx + dx * r * 0.25, cy + dy * r * 0.25);
        cairo_line_to(cr, cx + dx * (r - 4), cy + dy * (r - 4));
        setColour(cr, hover ? Rgb{0.75, 1.0, 0.75} : phosphor);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    }
    return save(p.release(), path);
}

bool glow(const std::filesystem::path& path, bool top)
{
    Picture p(glowWidth, glowHeight);
    cairo_t* cr = p.cr;
    const double cy = top ? 0 : glowHeight;
    cairo_pattern_t* g = cairo_pattern_create_radial(glowWidth / 2.0, cy, 2, glowWidth / 2.0, cy, glowWidth / 2.0);
    cairo_pattern_add_color_stop_rgba(g, 0, phosphor.r, phosphor.g, phosphor.b, 0.35);
    cairo_pattern_add_color_stop_rgba(g, 1, phosphor.r, phosphor.g, phosphor.b, 0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    return save(p.release(), path);
}

// A scan-line tile: one dark row in three.
bool raster(const std::filesystem::path& path)
{
    Picture p(6, 6);
    cairo_t* cr = p.cr;
    cairo_rectangle(cr, 0, 0, 6, 1);
    cairo_rectangle(cr, 0, 3, 6, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    return save(p.release(), path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_torvaxart <output folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    bool ok = background(dir) && frameOverlay(dir);
    ok = ok && vuBar(dir / "vus" / "left_in.png", false, false) && vuBar(dir / "vus" / "right_in.png", false, true);
    ok = ok && vuBar(dir / "vus" / "left_out.png", true, false) && vuBar(dir / "vus" / "right_out.png", true, true);
    for (const char* name : {"drive", "fuzz", "color", "mix"})
        ok = ok && slider(dir / "sliders", name, false) && slider(dir / "sliders", name, true);
    ok = ok && knob(dir / "knob" / "slicesbi.png", false) && knob(dir / "knob" / "slicesbi_over.png", true);
    ok = ok && glow(dir / "glow_top.png", true) && glow(dir / "glow_bottom.png", false) && raster(dir / "raster.png");
    cairo_debug_reset_static_data();
    return ok ? 0 : 1;
}
