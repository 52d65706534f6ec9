/*
 * Draws one small picture over noise in two ways, directly with a blend mode and through a layer
 * composited with that mode, and demands identical bytes from both. A second test calls the table
 * blender itself and checks that it reports which cases it handles and leaves the pixels alone in
 * the rest. Both tests rely on seeded noise, so surfaces that must match start out equal.
 */
#include "engine/gfx/BlendTables.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <random>
#include <vector>

namespace corvid {
namespace {

// In these modes a result channel depends only on the same channel of both colours and on alpha,
// never on the other channels.
constexpr BlendMode separable[] = {BlendMode::Multiply,   BlendMode::Screen,    BlendMode::Overlay,
                                   BlendMode::Darken,     BlendMode::Lighten,   BlendMode::ColorDodge,
                                   BlendMode::ColorBurn,  BlendMode::HardLight, BlendMode::SoftLight,
                                   BlendMode::Difference, BlendMode::Exclusion};

// Opaque noise, with a few translucent pixels where asked.
void fillDestination(Surface& s, unsigned seed, bool someTranslucent)
{
    std::mt19937 random(seed);
    uint32_t* p = s.pixels();
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            p[y * s.stride() / 4 + x] = 0xff000000u | (random() & 0xffffffu);
    // One pixel is enough: on a 64 by 48 surface it lands at column 32, row 24. Its channels 40,
    // 20 and 10 stay below alpha 80 (hex), as premultiplied colour requires.
    if (someTranslucent)
        p[(s.height() / 2) * s.stride() / 4 + s.width() / 2] = 0x80402010u;
    s.notifyPixelsChanged();
}

// A highlight as the knobs draw it: a smoothed disc of a translucent colour, plus a row of
// arbitrary premultiplied colours so that many source colours meet many destinations.
std::shared_ptr<const Image> picture(unsigned seed)
{
    auto s = Surface::make(31, 27);
    Paint disc(0x8cffe0a0u);
    disc.setAntiAlias(true);
    s->canvas().drawCircle(15.3f, 12.6f, 11.2f, disc);
    std::mt19937 random(seed);
    // Only row 0 is overwritten. The disc's top edge is at 12.6 - 11.2 = 1.4, so the disc survives
    // whole.
    uint32_t* p = s->pixels();
    for (int x = 0; x < s->width(); ++x) {
        const uint32_t a = random() & 255;
        // The remainder is at most a, which keeps the colour premultiplied. Adding 1 also avoids
        // dividing by zero: a = 0 gives a fully transparent pixel.
        const auto c = [&] { return uint32_t(random() % (a + 1)); };
        p[x] = a << 24 | c() << 16 | c() << 8 | c();
    }
    s->notifyPixelsChanged();
    return s->makeImageSnapshot();
}

struct Placement
{
    const char* name;
    float x, y;        // where the picture goes, in canvas units
    float layerLeft;   // >= 0: drawn inside a layer starting there (a target with an offset)
    bool regionClip;   // clipped to two separate rectangles
};

// The picture is 31 by 27. At -9, -6 only 22 columns and 21 rows of it remain on the surface; at
// 50, 30 it runs past column 64 and row 48.
constexpr Placement placements[] = {
    {"inside", 5, 4, -1, false},
    {"over the top left corner", -9, -6, -1, false},
    {"over the bottom right corner", 50, 30, -1, false},
    {"through a region clip", 3, 2, -1, true},
    {"inside a layer", 7, 5, 4, false},
    {"inside a layer, clipped", 7, 5, 4, true},
};

// The layer gets opaque pixels of its own to blend over.
void clipAndLayer(Canvas& canvas, const Placement& place)
{
    if (place.regionClip) {
        // Columns 20 to 23 lie in neither rectangle, and the clipped placements span that gap, so
        // one draw has to be split.
        Region clip(IRect{0, 0, 20, 40});
        clip.op(IRect{24, 10, 60, 22}, Region::Op::Union);
        canvas.clipRegion(clip);
    }
    // The layer is left open for the picture to be drawn into; the caller's restoreToCount closes
    // it. layerLeft sets the top as well as the left.
    if (place.layerLeft >= 0) {
        const Rect bounds{place.layerLeft, place.layerLeft, 60, 44};
        canvas.saveLayer(&bounds, nullptr);
        // Built once and shared, so both ways of drawing blend over the same pixels.
        static const std::shared_ptr<const Image> noise = [] {
            auto s = Surface::make(64, 48);
            fillDestination(*s, 9, false);
            return s->makeImageSnapshot();
        }();
        canvas.drawImage(*noise, 0, 0);
    }
}

// What the back end makes of the same draw: the picture in a layer laid on with the mode.
void drawReference(Canvas& canvas, const Image& image, const Placement& place, BlendMode mode)
{
    canvas.save();
    clipAndLayer(canvas, place);
    // The layer below has no bounds of its own, so this clip confines the mode to the picture's
    // rectangle.
    canvas.clipRect(Rect::makeXYWH(place.x, place.y, float(image.width()), float(image.height())));
    Paint blend;
    blend.setBlendMode(mode);
    canvas.saveLayer(nullptr, &blend);
    canvas.drawImage(image, place.x, place.y);
    // The mode takes effect here, when the layer is composited on what lies beneath it.
    canvas.restoreToCount(1);
}

void drawBlended(Canvas& canvas, const Image& image, const Placement& place, BlendMode mode)
{
    canvas.save();
    clipAndLayer(canvas, place);
    Paint blend;
    blend.setBlendMode(mode);
    canvas.drawImage(image, place.x, place.y, Sampling::Nearest, &blend);
    canvas.restoreToCount(1);
}

TEST(SeparableBlend, AnUnscaledPictureLaidOnWithAModeHasTheBackEndsBytes)
{
    const auto image = picture(7);
    for (const BlendMode mode : separable)
        for (const Placement& place : placements)
            for (const bool translucent : {false, true}) {
                // Fresh surfaces for each combination keep one mode's result from becoming the
                // next one's destination.
                auto drawn = Surface::make(64, 48), reference = Surface::make(64, 48);
                fillDestination(*drawn, 3, translucent);
                fillDestination(*reference, 3, translucent);
                drawBlended(drawn->canvas(), *image, place, mode);
                drawReference(reference->canvas(), *image, place, mode);
                ASSERT_EQ(0, std::memcmp(drawn->pixels(), reference->pixels(), size_t(drawn->stride()) * 48))
                    << "mode " << int(mode) << ", " << place.name << (translucent ? ", translucent pixel" : "");
            }
}

// The tables serve only what they reproduce; anything else is left to the back end untouched.
TEST(SeparableBlend, TablesServeOpaqueDestinationsAndSeparableModesOnly)
{
    const auto image = picture(11);
    struct Case
    {
        const char* name;
        cairo_operator_t op;
        bool translucent;
        bool fractionalClip;
        bool served;
    } cases[] = {
        {"overlay over opaque pixels", CAIRO_OPERATOR_OVERLAY, false, false, true},
        {"multiply over opaque pixels", CAIRO_OPERATOR_MULTIPLY, false, false, true},
        {"a translucent destination pixel", CAIRO_OPERATOR_OVERLAY, true, false, false},
        {"a clip between pixels", CAIRO_OPERATOR_OVERLAY, false, true, false},
        {"a mode mixing channels", CAIRO_OPERATOR_HSL_HUE, false, false, false},
        {"plain source-over", CAIRO_OPERATOR_OVER, false, false, false},
    };
    for (const Case& c : cases) {
        auto target = Surface::make(64, 48);
        fillDestination(*target, 5, c.translucent);
        std::vector<uint32_t> before(target->pixels(), target->pixels() + target->stride() / 4 * 48);
        // Cairo works directly on the target's memory, so whatever the call writes shows up in
        // target->pixels().
        cairo_surface_t* pixels = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(target->pixels()), CAIRO_FORMAT_ARGB32, 64, 48, target->stride());
        cairo_t* cr = cairo_create(pixels);
        if (c.fractionalClip) {
            // The right edge falls at 40.5, inside the picture's columns 20 to 50, so one column
            // is only half covered.
            cairo_rectangle(cr, 0.5, 0, 40, 40);
            cairo_clip(cr);
        }
        const bool served =
            gfxdetail::blendByTables(cr, image->pixels(), image->stride(), image->bounds(), 20, 12, c.op);
        cairo_destroy(cr);
        // Finishing the surface completes any pending drawing before the memory is compared.
        cairo_surface_finish(pixels);
        cairo_surface_destroy(pixels);
        EXPECT_EQ(c.served, served) << c.name;
        const bool untouched = std::memcmp(before.data(), target->pixels(), before.size() * 4) == 0;
        // Checked both ways: a refusal must not change a single byte, and a served call must
        // change something.
        EXPECT_EQ(!c.served, untouched) << c.name;
    }
}

} // namespace
} // namespace corvid
