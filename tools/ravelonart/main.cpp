// Draws the dispersion window's artwork into a resources folder, at build time:
//   corvid_ravelonart <output folder>
// Writes <folder>/background.png, knob/slices.png, slider/overlay.png, small_logo.png and
// spectrum.png. Every picture is drawn here from plain shapes and a small stroke lettering,
// so the output is the same on every machine (no system fonts).
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each painter builds a Picture, draws on its cairo context and passes the released surface to
// save, which writes the PNG and gives up the surface. Layout constants place the pieces in one
// coordinate system, so the seats painted on the background line up with the separately drawn knob
// frames, and the overlay and spectrum share the display's size. Lettering goes through letter,
// with textWidth used to centre it. main runs the painters in order, stops at the first one that
// reports failure and turns the result into the exit status.
constexpr double pi = 3.14159265358979323846;

// The window's layout, in root units (pixels at scale 1).
constexpr int backgroundWidth = 600;
constexpr int backgroundHeight = 150;
// The display area between the knobs: its size is the overlay's and the spectrum's.
constexpr int displayLeft = 94, displayTop = 22;
// The display ends at x = 94 + 407 = 501, where the right knob's frame begins, and at y = 22 + 128
// = 150, the bottom edge of the background.
constexpr int displayWidth = 407, displayHeight = 128;
// Knob frames are drawn at twice their shown size (the window shows them at half).
constexpr int knobFrame = 200;
// Frames per row and also rows, so the sheet holds 10 × 10 = 100 frames and measures 2000 × 2000
// pixels.
constexpr int knobGrid = 10;
// Left and top edges of the knobs' 100-unit frames. They run slightly outside the window (-2 on
// the left, 601 on the right), but the drawn part reaches only 44 units from the centre, so
// nothing visible is cut off.
constexpr double amountLeft = -2, pinchLeft = 501, knobTop = 7;
constexpr int logoWidth = 84, logoHeight = 20;

// Components run from 0 to 1, as cairo expects, not from 0 to 255.
struct Rgb
{
    double r, g, b;
};

void setColour(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

constexpr Rgb oxblood{0.51, 0.15, 0.15};
constexpr Rgb darkOxblood{0.25, 0.07, 0.08};
constexpr Rgb slate{0.25, 0.25, 0.29};
constexpr Rgb ash{0.80, 0.78, 0.80};
constexpr Rgb signal{0.80, 0.15, 0.15};

// Capital letters as strokes on a 4 × 6 grid (x right, y down); pen lifts between strokes.
struct Glyph
{
    char c;
    // Each stroke is a flat list of x, y pairs and needs at least one pair: {0, 0, 0, 6, 4, 6}
    // goes down the left side, then along the bottom.
    std::vector<std::vector<double>> strokes;
};

const std::vector<Glyph>& glyphs()
{
    static const std::vector<Glyph> table = {
        {'A', {{0, 6, 0, 2, 2, 0, 4, 2, 4, 6}, {0, 3.5, 4, 3.5}}},
        {'C', {{4, 1, 3, 0, 1, 0, 0, 1, 0, 5, 1, 6, 3, 6, 4, 5}}},
        {'E', {{4, 0, 0, 0, 0, 6, 4, 6}, {0, 3, 3, 3}}},
        {'H', {{0, 0, 0, 6}, {4, 0, 4, 6}, {0, 3, 4, 3}}},
        {'I', {{1, 0, 3, 0}, {2, 0, 2, 6}, {1, 6, 3, 6}}},
        {'L', {{0, 0, 0, 6, 4, 6}}},
        {'M', {{0, 6, 0, 0, 2, 3, 4, 0, 4, 6}}},
        {'N', {{0, 6, 0, 0, 4, 6, 4, 0}}},
        {'O', {{1, 0, 3, 0, 4, 1, 4, 5, 3, 6, 1, 6, 0, 5, 0, 1, 1, 0}}},
        {'P', {{0, 6, 0, 0, 3, 0, 4, 1, 4, 2, 3, 3, 0, 3}}},
        {'R', {{0, 6, 0, 0, 3, 0, 4, 1, 4, 2, 3, 3, 0, 3}, {2, 3, 4, 6}}},
        {'T', {{0, 0, 4, 0}, {2, 0, 2, 6}}},
        {'U', {{0, 0, 0, 5, 1, 6, 3, 6, 4, 5, 4, 0}}},
        {'V', {{0, 0, 2, 6, 4, 0}}},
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
        // A character with no glyph draws nothing but still advances the pen, so a space works as
        // a gap. New wording may need new table entries.
        for (const auto& g : glyphs()) {
            if (g.c != c)
                continue;
            for (const auto& s : g.strokes) {
                cairo_move_to(cr, pen + s[0] * unit, y + s[1] * unit);
                for (size_t i = 2; i + 1 < s.size(); i += 2)
                    cairo_line_to(cr, pen + s[i] * unit, y + s[i + 1] * unit);
            }
        }
        // Four units of letter plus two of gap; textWidth relies on the same advance.
        pen += 6 * unit;
    }
    // The whole text is one path, so crossing strokes are painted once. cairo_save does not cover
    // the path: anything the caller left unstroked would be drawn here too.
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Leaves out the gap after the last letter: "PINCH" at size 9 gives (5 × 6 - 2) × 1.5 = 42. The
// text must not be empty, or the width turns negative.
double textWidth(const std::string& text, double size) { return (double(text.size()) * 6 - 2) * size / 6.0; }

bool save(cairo_surface_t* surface, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    const bool ok = cairo_surface_write_to_png(surface, path.string().c_str()) == CAIRO_STATUS_SUCCESS;
    if (!ok)
        std::fprintf(stderr, "%s: cannot be written\n", path.string().c_str());
    // Drops the caller's reference whether or not the write succeeded, so the surface must not be
    // used after this call.
    cairo_surface_destroy(surface);
    return ok;
}

// The context holds its own reference to the surface, so the pixels outlive the destroy in save
// until the destructor drops the context. Call release once and give the result to save, since the
// destructor does not drop the creation reference.
struct Picture
{
    Picture(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
    ~Picture() { cairo_destroy(cr); }
    cairo_surface_t* release()
    {
        cairo_surface_flush(surface);
        return surface;
    }
    // Must stay declared before cr: members are initialised in declaration order, and cr is
    // created from surface.
    cairo_surface_t* surface;
    cairo_t* cr;
};

bool background(const std::filesystem::path& path)
{
    Picture p(backgroundWidth, backgroundHeight);
    cairo_t* cr = p.cr;
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, backgroundHeight);
    cairo_pattern_add_color_stop_rgb(face, 0, oxblood.r, oxblood.g, oxblood.b);
    cairo_pattern_add_color_stop_rgb(face, 1, darkOxblood.r, darkOxblood.g, darkOxblood.b);
    cairo_set_source(cr, face);
    cairo_paint(cr);
    cairo_pattern_destroy(face);
    // Brushed lines across the face.
    for (int y = 1; y < backgroundHeight; y += 3) {
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, backgroundWidth, y + 0.5);
        // Opacity cycles through five steps between 0.025 and 0.04, computed from the row so that
        // it repeats exactly: row 1 gives 7 % 5 = 2, hence 0.0325.
        setColour(cr, Rgb{1, 1, 1}, 0.025 + 0.015 * ((y * 7) % 5) / 4.0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    // The display's well, a little larger than the display.
    cairo_rectangle(cr, displayLeft - 3, displayTop - 3, displayWidth + 6, displayHeight + 6);
    // The well spans y = 19 to 153, so its lower border falls outside the picture and only three
    // sides show.
    setColour(cr, Rgb{0.05, 0.02, 0.02});
    cairo_fill(cr);
    // Knob seats and their names.
    const double knobSize = knobFrame * 0.5;
    const struct
    {
        double left;
        const char* name;
    } knobs[] = {{amountLeft, "AMOUNT"}, {pinchLeft, "PINCH"}};
    for (const auto& k : knobs) {
        const double cx = k.left + knobSize / 2, cy = knobTop + knobSize / 2;
        // Radius 44 matches the outer edge of the knob's arc at half size: (72 + 12 + 4) / 2.
        cairo_arc(cr, cx, cy, knobSize * 0.44, 0, 2 * pi);
        setColour(cr, darkOxblood, 0.8);
        cairo_fill(cr);
        const double size = 9;
        letter(cr, k.name, cx - textWidth(k.name, size) / 2, 120, size, ash, 1.4);
    }
    letter(cr, "RAVELON", displayLeft, 6, 9, ash, 1.4);
    return save(p.release(), path);
}

bool knob(const std::filesystem::path& path)
{
    Picture p(knobFrame * knobGrid, knobFrame * knobGrid);
    cairo_t* cr = p.cr;
    const double r = knobFrame * 0.36;
    const int frames = knobGrid * knobGrid;
    for (int frame = 0; frame < frames; ++frame) {
        // Frames fill the sheet row by row: frame 37 is column 7, row 3, centred at (1500, 700).
        const double cx = (frame % knobGrid) * knobFrame + knobFrame / 2.0;
        const double cy = (frame / knobGrid) * knobFrame + knobFrame / 2.0;
        // The value arc round the cap: −135° at frame 0, +135° at the last.
        const double start = (-135.0 - 90.0) * pi / 180;
        // Measured clockwise from upright, while cairo measures from the right, hence the 90°
        // taken off for arcs. Frame 50 gives -135 + 270 × 50 / 99, about 1.4°; no frame is exactly
        // upright.
        const double turn = (-135.0 + 270.0 * frame / (frames - 1)) * pi / 180;
        cairo_set_line_width(cr, 8);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The dark groove covers the full range and goes first, so the value arc lies on top. Its
        // outer edge is 88 pixels from the centre, inside the 100 available, so frames do not
        // touch.
        cairo_arc(cr, cx, cy, r + 12, start, (135.0 - 90.0) * pi / 180);
        setColour(cr, Rgb{0.1, 0.03, 0.03});
        cairo_stroke(cr);
        // At frame 0 the arc has no length, and its round caps could still leave a dot.
        if (frame > 0) {
            cairo_arc(cr, cx, cy, r + 12, start, turn - pi / 2);
            setColour(cr, signal);
            cairo_stroke(cr);
        }
        cairo_pattern_t* body = cairo_pattern_create_radial(cx - r / 3, cy - r / 3, 2, cx, cy, r);
        cairo_pattern_add_color_stop_rgb(body, 0, 0.45, 0.44, 0.50);
        cairo_pattern_add_color_stop_rgb(body, 1, slate.r * 0.6, slate.g * 0.6, slate.b * 0.6);
        cairo_arc(cr, cx, cy, r, 0, 2 * pi);
        cairo_set_source(cr, body);
        cairo_fill(cr);
        cairo_pattern_destroy(body);
        // Unit vector for the pointer; y grows downwards, so a turn of 0 gives (0, -1), straight
        // up.
        const double dx = std::sin(turn), dy = -std::cos(turn);
        cairo_move_to(cr, cx + dx * r * 0.3, cy + dy * r * 0.3);
        cairo_line_to(cr, cx + dx * (r - 8), cy + dy * (r - 8));
        setColour(cr, ash);
        cairo_set_line_width(cr, 7);
        cairo_stroke(cr);
    }
    return save(p.release(), path);
}

// The glass over the display: a thin frame and a soft reflection, clear in the middle.
bool overlay(const std::filesystem::path& path)
{
    Picture p(displayWidth, displayHeight);
    cairo_t* cr = p.cr;
    // The half-pixel inset puts the one-pixel line exactly on the outermost pixels instead of
    // blurring it over two.
    cairo_rectangle(cr, 0.5, 0.5, displayWidth - 1, displayHeight - 1);
    setColour(cr, Rgb{0, 0, 0}, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_pattern_t* shine = cairo_pattern_create_linear(0, 0, 0, displayHeight * 0.5);
    cairo_pattern_add_color_stop_rgba(shine, 0, 1, 1, 1, 0.07);
    cairo_pattern_add_color_stop_rgba(shine, 1, 1, 1, 1, 0);
    // Inset by one to keep the shine off the frame. Below it the surface keeps the transparency it
    // was created with.
    cairo_rectangle(cr, 1, 1, displayWidth - 2, displayHeight * 0.5);
    cairo_set_source(cr, shine);
    cairo_fill(cr);
    cairo_pattern_destroy(shine);
    return save(p.release(), path);
}

// What the spectrum's columns reveal: bright at the centre line, fading to the edges, warmer
// towards the high end.
bool spectrum(const std::filesystem::path& path)
{
    Picture p(displayWidth, displayHeight);
    cairo_t* cr = p.cr;
    cairo_pattern_t* across = cairo_pattern_create_linear(0, 0, displayWidth, 0);
    cairo_pattern_add_color_stop_rgb(across, 0, 0.95, 0.55, 0.50);
    cairo_pattern_add_color_stop_rgb(across, 1, 1.0, 0.85, 0.55);
    cairo_set_source(cr, across);
    cairo_paint(cr);
    cairo_pattern_destroy(across);
    // Black laid over the opaque colours: at the top and bottom edges 45% of the brightness
    // remains, at the centre line all of it.
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, displayHeight);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(fade, 0.5, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0.55);
    cairo_set_source(cr, fade);
    cairo_paint(cr);
    cairo_pattern_destroy(fade);
    return save(p.release(), path);
}

bool smallLogo(const std::filesystem::path& path)
{
    Picture p(logoWidth, logoHeight);
    const double size = 12;
    // The text is 80 wide and 12 high, which leaves margins of 2 at the sides and 4 above and
    // below for the stroke's thickness.
    letter(p.cr, "RAVELON", (logoWidth - textWidth("RAVELON", size)) / 2, (logoHeight - size) / 2, size,
           Rgb{0.87, 0.87, 0.87}, 1.6);
    return save(p.release(), path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_ravelonart <output folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    bool ok = background(dir / "background.png") && knob(dir / "knob" / "slices.png");
    ok = ok && overlay(dir / "slider" / "overlay.png") && spectrum(dir / "spectrum.png");
    ok = ok && smallLogo(dir / "small_logo.png");
    // Allowed only once no cairo object is alive, which holds here because each painter's Picture
    // ended with its call.
    cairo_debug_reset_static_data();
    return ok ? 0 : 1;
}
