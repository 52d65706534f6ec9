#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Font.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

// The system font lookup keeps fontconfig's configuration for the life of the
// process by design; that is not a leak of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace corvid {
namespace {

const char* const robotoPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(robotoPath))
            GTEST_SKIP() << "fonts-roboto-unhinted is not installed";
        roboto = Typeface::makeFromFile(robotoPath);
        ASSERT_NE(roboto, nullptr);
    }
    std::shared_ptr<const Typeface> roboto;
};

TEST_F(FontTest, TypefaceFromFileKnowsItsFamily) { EXPECT_EQ(roboto->familyName(), "Roboto"); }

TEST_F(FontTest, NonFontsGiveNoTypeface)
{
    const std::string junk = "not a font at all";
    EXPECT_EQ(Typeface::makeFromMemory(junk.data(), junk.size()), nullptr);
    EXPECT_EQ(Typeface::makeFromMemory(nullptr, 0), nullptr);
    EXPECT_EQ(Typeface::makeFromFile("/nonexistent/font.ttf"), nullptr);
}

TEST_F(FontTest, SystemFamiliesAreFoundByTheirExactNameAndNearestStyle)
{
    // The package installs its faces for the system too.
    auto regular = Typeface::makeFromSystemFamily("Roboto", FontStyle{});
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(regular->familyName(), "Roboto");
    EXPECT_FLOAT_EQ(Font(regular, 12).measureText(U"Gain"), Font(roboto, 12).measureText(U"Gain"));
    auto bold = Typeface::makeFromSystemFamily("Roboto", FontStyle{700, 5, FontStyle::Slant::Upright});
    ASSERT_NE(bold, nullptr);
    EXPECT_GT(Font(bold, 12).measureText(U"Gain"), Font(regular, 12).measureText(U"Gain"));
    EXPECT_EQ(Typeface::makeFromSystemFamily("roboto", FontStyle{}), nullptr) << "names match byte for byte";
    EXPECT_EQ(Typeface::makeFromSystemFamily("No Such Family", FontStyle{}), nullptr);
    EXPECT_EQ(Typeface::makeFromSystemFamily("", FontStyle{}), nullptr);
}

TEST_F(FontTest, TypefaceFromMemoryMeasuresLikeTheFile)
{
    std::ifstream in(robotoPath, std::ios::binary);
    static const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto fromMemory = Typeface::makeFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_FLOAT_EQ(Font(fromMemory, 12).measureText(U"Gain"), Font(roboto, 12).measureText(U"Gain"));
}

TEST_F(FontTest, WidthGrowsWithTextAndScalesWithSize)
{
    Font font(roboto, 10);
    font.setSubpixel(true);
    const float one = font.measureText(U"M");
    const float two = font.measureText(U"MM");
    EXPECT_GT(one, 5);
    EXPECT_FLOAT_EQ(two, 2 * one);
    Font big = font;
    big.setSize(20);
    EXPECT_NEAR(big.measureText(U"Hello"), 2 * font.measureText(U"Hello"), 0.01);
    EXPECT_EQ(font.measureText(U""), 0);
}

TEST_F(FontTest, XPositionsAreRunningAdvances)
{
    Font font(roboto, 13);
    font.setSubpixel(true);
    const std::u32string text = U"Wave";
    float xs[4];
    font.getXPositions(text.data(), text.size(), xs);
    EXPECT_EQ(xs[0], 0);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NEAR(xs[i], font.measureText(text.data(), i), 1e-4);
}

TEST_F(FontTest, MetricsAreSensible)
{
    const FontMetrics m = Font(roboto, 20).metrics();
    EXPECT_GT(m.ascent, 14);
    EXPECT_LT(m.ascent, 22);
    EXPECT_GT(m.descent, 3);
    EXPECT_LT(m.descent, 8);
    EXPECT_TRUE(m.hasUnderline);
    EXPECT_GT(m.underlineThickness, 0.5);
    EXPECT_LT(m.underlineThickness, 3);
}

TEST_F(FontTest, ZeroOrNegativeSizeMeasuresAndDrawsNothing)
{
    Font font(roboto, -3);
    EXPECT_EQ(font.size(), 0);
    Rect bounds{1, 1, 2, 2};
    EXPECT_EQ(font.measureText(U"abc", &bounds), 0);
    EXPECT_TRUE(bounds.isEmpty());
    auto surface = Surface::make(20, 20);
    surface->canvas().drawText(U"abc", 2, 15, font, Paint(0xFFFFFFFF));
    EXPECT_EQ(test::inkBounds(*surface), IRect{});
}

TEST_F(FontTest, DrawnInkLiesWithinMeasuredBounds)
{
    struct Case { std::u32string text; float size; float scale; };
    const Case cases[] = {{U"Gain", 12, 1}, {U"Frequency 440 Hz", 11, 1}, {U"Qjy|", 16, 1}, {U"Scaled", 12, 2}};
    for (const Case& c : cases)
    {
        auto surface = Surface::make(300, 80);
        Font font(roboto, c.size);
        font.setSubpixel(true);
        Rect bounds;
        const float width = font.measureText(c.text, &bounds);
        const float x = 10.3f, y = 30;
        Paint p(0xFFFFFFFF);
        p.setAntiAlias(true);
        surface->canvas().scale(c.scale, c.scale);
        surface->canvas().drawText(c.text, x, y, font, p);
        const IRect ink = test::inkBounds(*surface);
        ASSERT_FALSE(ink.isEmpty());
        // Measured box in device pixels, allowing a pixel for edge smoothing and
        // one for glyphs being placed on whole pixels.
        const Rect expected{(x + bounds.left) * c.scale - 2, (y + bounds.top) * c.scale - 2,
                            (x + bounds.right) * c.scale + 2, (y + bounds.bottom) * c.scale + 2};
        EXPECT_GE(ink.left, expected.left);
        EXPECT_GE(ink.top, expected.top);
        EXPECT_LE(ink.right, expected.right);
        EXPECT_LE(ink.bottom, expected.bottom);
        // And it is not much smaller either: the box is tight.
        EXPECT_LE(ink.left, expected.left + 4);
        EXPECT_GE(ink.right, expected.right - 4);
        EXPECT_LE(bounds.right, width + 2);
        EXPECT_LT(bounds.top, 0); // above the baseline
    }
}

TEST_F(FontTest, TextSitsOnItsBaseline)
{
    auto surface = Surface::make(60, 40);
    const Font font(roboto, 20);
    surface->canvas().drawText(U"H", 5, 30, font, Paint(0xFFFFFFFF));
    const IRect ink = test::inkBounds(*surface);
    EXPECT_NEAR(ink.bottom, 30, 1);
    EXPECT_NEAR(30 - ink.top, font.metrics().ascent * 0.75, 3); // cap height of about 0.71 em
}

TEST_F(FontTest, DefaultTypefaceDrawsWhenNoneIsGiven)
{
    Font font;
    EXPECT_GT(font.measureText(U"abc"), 0);
    auto surface = Surface::make(60, 30);
    surface->canvas().drawText(std::wstring(L"abc"), 2, 20, font, Paint(0xFFFFFFFF));
    EXPECT_FALSE(test::inkBounds(*surface).isEmpty());
}

TEST_F(FontTest, InvalidCodePointsDoNotBreakMeasuring)
{
    const char32_t text[] = {U'a', char32_t(0xD800), char32_t(0x110000), U'b'};
    const Font font(roboto, 12);
    EXPECT_GT(font.measureText(text, 4), font.measureText(U"ab"));
}

// Drawing keeps scaled fonts, glyph advances and glyph coverage between calls: every draw must
// still equal a first draw of the same text, font and transform, whatever was drawn before it
// (texts at other places share what is kept).
TEST_F(FontTest, RepeatedDrawsEqualAFirstDrawAfterTextFontOrScaleChanges)
{
    struct Case
    {
        std::u32string text;
        float size;
        float scale;
        Font::Hinting hinting;
        bool subpixel;
        float shift = 0; // moves the canvas right
    };
    const Case cases[] = {
        {U"0.30 dB", 10, 1, Font::Hinting::Normal, true},  {U"0.70 dB", 10, 1, Font::Hinting::Normal, true},
        {U"0.30 dB", 14, 1, Font::Hinting::Normal, true},  {U"0.30 dB", 10, 2, Font::Hinting::Normal, true},
        {U"0.30 dB", 10, 1, Font::Hinting::Off, true},     {U"0.30 dB", 10, 1, Font::Hinting::Normal, false},
        {U"W\u00e9ll 1", 10, 1.5f, Font::Hinting::Full, true}, {U"0.70 dB", 10, 1, Font::Hinting::Normal, true},
        {U"0.30 dB", 10, 1, Font::Hinting::Normal, true, 0.5f}, {U"0.30 dB", 10, 1.5f, Font::Hinting::Slight, true, 3.3f},
        {U"0.30 dB", 10, 1.5f, Font::Hinting::Slight, true},
    };
    auto draw = [](const std::shared_ptr<const Typeface>& face, const Case& c) {
        auto surface = Surface::make(120, 60);
        Font font(face, c.size);
        font.setHinting(c.hinting);
        font.setSubpixel(c.subpixel);
        surface->canvas().translate(c.shift, 0);
        surface->canvas().scale(c.scale, c.scale);
        surface->canvas().drawText(c.text, 2.25f, 16, font, Paint(0xFFFFFFFF));
        return surface;
    };
    // Every case twice through one face, so later draws find what earlier ones kept.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            const auto kept = draw(roboto, c);
            // A face of its own: nothing kept for it yet.
            const auto first = draw(Typeface::makeFromFile(robotoPath), c);
            ASSERT_FALSE(test::inkBounds(*first).isEmpty());
            for (int y = 0; y < first->height(); ++y)
                for (int x = 0; x < first->width(); ++x)
                    ASSERT_EQ(kept->pixel(x, y), first->pixel(x, y))
                        << x << "," << y << " size " << c.size << " scale " << c.scale << " round " << round;
        }
}

// Ink per device column (alpha summed down the column, 1 for a fully covered pixel).
std::vector<double> inkColumns(const Surface& s)
{
    std::vector<double> columns(size_t(s.width()), 0.0);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            columns[size_t(x)] += double(s.pixel(x, y) >> 24) / 255;
    return columns;
}

double inkCentre(const std::vector<double>& columns)
{
    double ink = 0, moment = 0;
    for (size_t x = 0; x < columns.size(); ++x) {
        ink += columns[x];
        moment += columns[x] * (double(x) + 0.5);
    }
    return ink > 0 ? moment / ink : 0;
}

// Each letter of a word must sit where the font's advances at the device size put it, not on
// a whole pixel of its own: rounding glyph by glyph opens and closes gaps by up to a pixel
// ("Limi ter" at 1.5). A letter's ink is told apart by drawing the word's prefixes, and
// compared with the same letter drawn alone with its origin on a whole device pixel.
TEST_F(FontTest, LettersAreSpacedByTheFontsAdvancesAtEveryScale)
{
    struct Case
    {
        std::u32string text;
        float size;
        float scale;
    };
    const Case cases[] = {
        {U"Limiter", 11, 1.5f}, {U"Sidechain", 11, 1.5f}, {U"Release", 11, 1.5f}, {U"Release", 12, 1.5f},
        {U"Limiter", 11, 2},    {U"Sidechain", 11, 2},    {U"Release", 11, 2},    {U"Limiter", 12, 2},
        {U"Limiter", 11, 1},    {U"Sidechain", 11, 1},    {U"Release", 12, 1},
    };
    // Placed to a quarter of a pixel, a gap is off by a quarter at most; the ink centres are
    // measured to a few hundredths. Rounding every glyph to a whole pixel is off by up to one.
    const double tolerance = 0.35;
    const float x = 7.3f, y = 20, aloneX = 30; // aloneX falls on a whole device pixel at every scale
    for (const Case& c : cases) {
        Font font(roboto, c.size);
        font.setSubpixel(true); // as the UI's fonts
        Font atDeviceSize = font;
        atDeviceSize.setSize(c.size * c.scale);
        std::vector<float> origins(c.text.size());
        atDeviceSize.getXPositions(c.text.data(), c.text.size(), origins.data());
        auto draw = [&](std::u32string_view text, float at) {
            auto surface = Surface::make(300, 60);
            Paint p(0xFFFFFFFF);
            p.setAntiAlias(true);
            surface->canvas().scale(c.scale, c.scale);
            surface->canvas().drawText(text, at, y, font, p);
            return inkColumns(*surface);
        };
        std::vector<double> before(300, 0.0);
        double previousError = 0;
        for (size_t i = 0; i < c.text.size(); ++i) {
            const std::vector<double> through = draw(std::u32string_view(c.text).substr(0, i + 1), x);
            std::vector<double> letter(through.size());
            for (size_t k = 0; k < letter.size(); ++k)
                letter[k] = through[k] - before[k];
            before = through;
            const double alone = inkCentre(draw(std::u32string_view(c.text).substr(i, 1), aloneX)) - aloneX * c.scale;
            const double error = inkCentre(letter) - (x * c.scale + origins[i] + alone);
            if (i > 0) {
                EXPECT_LE(std::abs(error - previousError), tolerance)
                    << "gap before letter " << i << " of " << std::string(c.text.begin(), c.text.end()) << " at size "
                    << c.size << ", scale " << c.scale;
            }
            previousError = error;
        }
    }
}

} // namespace
} // namespace corvid
