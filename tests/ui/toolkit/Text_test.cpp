// Typefaces from the bundle and the system, the font and text paint a component takes
// from its text keys, and text measured in UI units exactly as it is drawn at pixel
// scales 1 and 2, whole lines and word-wrapped ones.
#include "ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/Styles.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::BundleResources;
using test::ManualClock;
using test::makeUI;

// The 24 characters mix letters, spaces, digits and punctuation; the cut positions used further
// down count into this string.
const std::wstring sample = L"Quick brown fox, 12.5 dB";

// All the bundled faces report the same family name, so the tests tell them apart by the width of
// the sample. Subpixel positioning allows fractional advances, so small differences are not
// rounded away.
float widthOf(const std::shared_ptr<const Typeface>& face, float size = 20)
{
    Font font(face, size);
    font.setSubpixel(true);
    return font.measureText(sample);
}

TEST(Typefaces, SansIsRobotoFromTheBundleByWeightAndSlant)
{
    BundleResources resources;
    // The packed style is weight, width and slant: 400 at width 5, upright.
    auto regular = typefaceFor(L"Sans", packFontStyle(400, 5, 0));
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(regular->familyName(), "Roboto");
    EXPECT_EQ(typefaceFor(L"Sans", packFontStyle(400, 5, 0)), regular) << "cached under Sans_n_5_400";
    auto bold = typefaceFor(L"Sans", packFontStyle(700, 5, 0));
    auto light = typefaceFor(L"Sans", packFontStyle(300, 5, 0));
    auto italic = typefaceFor(L"Sans", packFontStyle(400, 5, 1));
    auto boldItalic = typefaceFor(L"Sans", packFontStyle(700, 5, 2));
    for (const auto& face : {bold, light, italic, boldItalic}) {
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->familyName(), "Roboto");
        // The light face measures like the regular one but is still an object of its own, since
        // the cache goes by the requested style and not by the file behind it.
        EXPECT_NE(face, regular) << "each style has its own cache entry";
    }
    EXPECT_FLOAT_EQ(widthOf(light), widthOf(regular)) << "only weights above 400 select the bold file";
    EXPECT_GT(widthOf(bold), widthOf(regular));
    EXPECT_NE(widthOf(italic), widthOf(regular));
    // Slant 1 and slant 2 both have to lead to a slanted face, shown by widths that differ from
    // the upright face of the same weight.
    EXPECT_NE(widthOf(boldItalic), widthOf(bold));
}

TEST(Typefaces, OtherFamiliesAreInstalledFontsByExactName)
{
    BundleResources resources;
    auto dejaVu = typefaceFor(L"DejaVu Sans", packFontStyle(700, 5, 0));
    // Whether this family exists depends on the machine, and a failed lookup may answer with
    // another face, so the name is checked before the widths are compared.
    if (!dejaVu || dejaVu->familyName() != "DejaVu Sans")
        GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_GT(widthOf(dejaVu), widthOf(typefaceFor(L"DejaVu Sans", packFontStyle(400, 5, 0))));
    // No family has these names: the default face, without the requested style.
    EXPECT_EQ(typefaceFor(L"dejavu sans", packFontStyle(700, 5, 0)), Typeface::makeDefault());
    // The result is compared with the default face itself, so the requested weight must not have
    // led to another variant of it.
    EXPECT_EQ(typefaceFor(L"No Such Family", packFontStyle(400, 5, 0)), Typeface::makeDefault());
}

TEST(Typefaces, ANameEndingInTtfIsABundleResourceAndSansNeedsTheBundle)
{
    test::ScratchFolder scratch;
    // The scratch folder holds just this one font under a new name, so the lookup of Sans at the
    // end finds none of the bundle's files there.
    boost::filesystem::copy_file(std::string(CORVID_BUNDLE_RESOURCES) + "/fonts/Roboto-Bold.ttf",
                                 scratch / "Custom.ttf");
    BundleResources resources(scratch.path);
    // Weight 400 is asked for, but the file is the bold one: with a file name the style has no
    // say, and the width below matches the face loaded straight from that file.
    auto custom = typefaceFor(L"Custom.ttf", packFontStyle(400, 5, 0));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->familyName(), "Roboto");
    EXPECT_FLOAT_EQ(widthOf(custom), widthOf(Typeface::makeFromFile(scratch / "Custom.ttf")));
    EXPECT_EQ(typefaceFor(L"Custom.TTF", packFontStyle(400, 5, 0)), Typeface::makeDefault())
        << "the suffix is case-sensitive: a system family name, which none has";
    // Without the bundle's fonts no system font stands in for them.
    EXPECT_EQ(typefaceFor(L"Sans", packFontStyle(400, 5, 0)), Typeface::makeDefault());
}

TEST(Typefaces, ABundleFileThatGivesNoFaceWarnsOnlyWhenEmptyOrOutside)
{
    // The cases cover an empty file, a missing one, bytes that are no font and a name that climbs
    // out of the folder. Only the third gives no typeface at all; the others fall back to the
    // default face.
    test::ScratchFolder scratch;
    test::writeFile(scratch / "Empty.ttf", "");
    test::writeFile(scratch / "Text.ttf", "not a font");
    BundleResources resources(scratch.path);
    const struct
    {
        const wchar_t* family;
        bool systemDefault; // else no typeface: the bytes are there but are no font
        std::vector<std::wstring> warnings;
    } cases[] = {
        {L"Empty.ttf", true, {L"Trying to load zero size resource: 'Empty.ttf'"}},
        {L"Missing.ttf", true, {}},
        {L"Text.ttf", false, {}},
        {L"../Outside.ttf", true, {L"Refusing resource name outside the resources folder: '../Outside.ttf'"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own capture, so warnings from an earlier family are not counted
        // again.
        test::LogCapture log;
        const auto face = typefaceFor(c.family, packFontStyle(400, 5, 0));
        EXPECT_EQ(log.taken(), c.warnings) << c.family;
        // taken() still returns what was captured before, so an unchanged list after this second
        // lookup means that it added no further warning. That holds for the failures as well: they
        // are cached too.
        typefaceFor(c.family, packFontStyle(400, 5, 0));
        EXPECT_EQ(log.taken(), c.warnings) << c.family << ": once, as the result is cached";
        EXPECT_EQ(face, c.systemDefault ? Typeface::makeDefault() : nullptr) << c.family;
    }
}

TEST(Typefaces, ReleasingTheCachesMakesFreshTypefaces)
{
    BundleResources resources;
    auto first = typefaceFor(L"Sans", packFontStyle(400, 5, 0));
    releaseGraphicsCaches();
    auto second = typefaceFor(L"Sans", packFontStyle(400, 5, 0));
    // The first typeface is still held here, so the new one cannot reuse its address and the
    // comparison really tells two objects apart.
    EXPECT_NE(first, second);
    // Only the object is new; equal widths show that the same font was loaded again.
    EXPECT_FLOAT_EQ(widthOf(first), widthOf(second));
}

TEST(Images, ResourcesAreDecodedOnceAndFailuresAreRemembered)
{
    test::ScratchFolder scratch;
    // One pixel is opaque and one half transparent, so alpha too has to survive the way through
    // PNG and back.
    auto image = Image::makeFromPixels(2, 1, {0xFFFF0000u, 0x80000080u});
    const std::vector<uint8_t> png = image->encodePng();
    test::writeFile(scratch / "dot.png", std::string(png.begin(), png.end()));
    test::writeFile(scratch / "broken.png", "not a png");
    BundleResources resources(scratch.path);

    auto decoded = imageFromResource(L"dot.png");
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), 2);
    EXPECT_EQ(decoded->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(decoded->pixel(1, 0), 0x80000080u);
    EXPECT_EQ(imageFromResource(L"dot.png"), decoded);
    // One of these files exists but cannot be decoded, the other does not exist; both give null
    // without a fallback image.
    EXPECT_EQ(imageFromResource(L"broken.png"), nullptr);
    EXPECT_EQ(imageFromResource(L"missing.png"), nullptr);
    // The file appears only after the failed lookup. The name must go on giving null until the
    // caches are cleared, so a resource added at run time is not noticed by itself.
    test::writeFile(scratch / "missing.png", std::string(png.begin(), png.end()));
    EXPECT_EQ(imageFromResource(L"missing.png"), nullptr) << "a failure is cached like a success";
    // Both the graphics caches and the resource cache are emptied before the name is looked up
    // again and the new file is found.
    releaseGraphicsCaches();
    clearResourceCache();
    EXPECT_NE(imageFromResource(L"missing.png"), nullptr);
}

TEST(Images, FilesWithTheSameBytesShareOneImage)
{
    test::ScratchFolder scratch;
    // Encodes a two-pixel image whose first pixel alone differs between the files, so that pixel
    // tells which picture was decoded.
    const auto bytesOf = [](uint32_t pixel) {
        const std::vector<uint8_t> png = Image::makeFromPixels(2, 1, {pixel, 0x80000080u})->encodePng();
        return std::string(png.begin(), png.end());
    };
    const std::string red = bytesOf(0xFFFF0000u), green = bytesOf(0xFF00FF00u);
    test::writeFile(scratch / "red.png", red);
    test::writeFile(scratch / "red copy.png", red);
    test::writeFile(scratch / "green.png", green);
    // As long as the red one, but no picture: it shares nothing.
    test::writeFile(scratch / "broken.png", std::string(red.size(), 'x'));
    BundleResources resources(scratch.path);

    // The broken file is loaded first, so its failure is already known when the red one of equal
    // length follows. A match by length alone would then hand out null for a good picture.
    EXPECT_EQ(imageFromResource(L"broken.png"), nullptr);
    const auto first = imageFromResource(L"red.png");
    ASSERT_NE(first, nullptr);
    // The same pointer under another name: sharing goes by the bytes and not by the file name.
    EXPECT_EQ(imageFromResource(L"red copy.png"), first);
    const auto other = imageFromResource(L"green.png");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(first->pixel(0, 0), 0xFFFF0000u);
}

// The members' order matters: the clock is declared before the UI made on it, so it is also
// destroyed after it. The label starts without any keys of its own.
class TextKeys : public ::testing::Test
{
protected:
    BundleResources resources;
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock);
    std::shared_ptr<UIComponent> label = std::make_shared<UIComponent>();

    TextKeys() { ui->root()->addChild(label); }
    // Text keys take effect in the validation pass, so a test calls this between setting a key and
    // reading the font or paint. The clock moves on 20 ms first to make a new frame due.
    void settle()
    {
        clock.now += 20;
        ui->validate();
    }
};

// No style sheet is set on the root, so these are the defaults of the keys themselves.
TEST_F(TextKeys, WithoutKeysTextIsWhiteAtSizeTenInTheDefaultFace)
{
    settle();
    const Font font = label->font();
    EXPECT_EQ(font.size(), 10.0f);
    EXPECT_EQ(font.typeface(), Typeface::makeDefault());
    EXPECT_TRUE(font.isSubpixel());
    EXPECT_EQ(font.hinting(), Font::Hinting::Normal);
    EXPECT_EQ(label->textPaint().color(), 0xFFFFFFFFu);
    EXPECT_TRUE(label->textPaint().isAntiAlias());
}

TEST_F(TextKeys, TheDefaultSheetGivesRobotoTwelveInThePaletteTextColour)
{
    // The theme is loaded before the default sheet is taken. The sheet goes on the root, so what
    // the label shows has come down to it by inheritance.
    loadColorTheme();
    ui->root()->setStyles(defaultStyleSheet());
    settle();
    EXPECT_EQ(label->font().size(), 12.0f);
    EXPECT_EQ(label->font().typeface(), typefaceFor(L"Sans", packFontStyle(400, 5, 0)));
    EXPECT_EQ(label->textPaint().color(), themePalette().text);
}

TEST_F(TextKeys, FontAndPaintAreRebuiltOnlyAfterATextKeyChanged)
{
    label->setStyle<styles::TextTypeFace>(L"Sans");
    settle();
    const auto regular = label->font().typeface();
    // Weight key 2 stands for bold and leads to font weight 700 after the next pass.
    label->setStyle<styles::TextWeight>(2);
    label->setStyle<styles::TextColor>(0xFF102030u);
    EXPECT_EQ(label->font().typeface(), regular) << "nothing changes before the validation pass";
    settle();
    EXPECT_EQ(label->font().typeface(), typefaceFor(L"Sans", packFontStyle(700, 5, 0)));
    EXPECT_EQ(label->textPaint().color(), 0xFF102030u);

    struct Case
    {
        int32_t weight;
        bool italic;
        uint32_t style;
    };
    // Weight key 0 gives 300, 1 gives 400 and 2 gives 700; 3 is outside these steps and falls back
    // to 400. Italic adds slant 1 and leaves the weight alone.
    for (const Case& c : {Case{0, false, packFontStyle(300, 5, 0)}, Case{1, true, packFontStyle(400, 5, 1)},
                          Case{3, false, packFontStyle(400, 5, 0)}, Case{2, true, packFontStyle(700, 5, 1)}}) {
        label->setStyle<styles::TextWeight>(c.weight);
        label->setStyle<styles::TextItalic>(c.italic);
        settle();
        EXPECT_EQ(label->font().typeface(), typefaceFor(L"Sans", c.style)) << c.weight;
    }
    // A negative size is accepted as a style value but reaches the font as 0.
    label->setStyle<styles::TextSize>(-4);
    settle();
    EXPECT_EQ(label->font().size(), 0.0f);
}

// Text drawn by a component at a pixel scale, against what it measures.
class MeasureEqualsDraw : public ::testing::TestWithParam<float>
{
protected:
    BundleResources resources;
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 400, 120);
    std::shared_ptr<UIComponent> box = std::make_shared<UIComponent>();
    // The paint slot reads this at paint time, so a test assigns its lines and then calls redraw()
    // before it looks at the ink.
    std::vector<std::wstring> lines;
    // This identifies the paint connection, so that a test can disconnect the painter and put its
    // own in place.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    static constexpr float baseline = 20;
    // The pitch equals the height of the band searched for each line, from 18 above the baseline
    // to 6 below it, so neighbouring bands meet without overlapping.
    static constexpr float pitch = 24;

    MeasureEqualsDraw()
    {
        // The scale is set before the first validation, so layout and fonts are settled at the
        // scale under test when the body starts.
        ui->setUIScale(GetParam());
        box->setStyle<styles::TextTypeFace>(L"Sans");
        box->setStyle<styles::TextSize>(15);
        box->setStyle<styles::TextColor>(0xFF000000u);
        box->setFixedSize(400, 120);
        box->onPaint().connect(token, [this](UIComponent& c, Canvas& canvas) {
            for (size_t i = 0; i < lines.size(); ++i)
                canvas.drawText(lines[i], 0, baseline + pitch * float(i), c.font(), c.textPaint());
        });
        ui->root()->addChild(box);
        clock.now += 20;
        ui->validate();
    }
    float scale() const { return GetParam(); }

    // How far drawn ink may stray from measured bounds, which are the outlines' own: a
    // pixel partly covered, and hinting that may widen a stem by one more.
    float tolerance() const { return 2.0f / scale(); }

    // The drawn ink of line i in UI units, pixel edges turned back into units.
    Rect drawnInk(size_t i)
    {
        // The whole UI is rendered afresh on each call, so the result follows the latest redraw().
        auto surface = test::renderAll(*ui);
        const float s = scale();
        const IRect band{0, int32_t((baseline + pitch * float(i) - 18) * s), surface->width(),
                         int32_t((baseline + pitch * float(i) + 6) * s)};
        const IRect ink = test::inkBounds(*surface, band);
        // The line's own pitch is taken off top and bottom, so every line is reported as if it
        // stood on the first baseline.
        return {float(ink.left) / s, float(ink.top) / s - pitch * float(i), float(ink.right) / s,
                float(ink.bottom) / s - pitch * float(i)};
    }
};

TEST_P(MeasureEqualsDraw, TheInkOfALineLiesWhereItsMeasuredBoundsSay)
{
    const Font font = box->font();
    Rect bounds;
    const float width = box->measureText(font, sample, &bounds);
    EXPECT_GT(width, 100.0f);
    lines = {sample};
    box->redraw();
    const Rect ink = drawnInk(0);
    EXPECT_NEAR(ink.left, bounds.left, tolerance());
    EXPECT_NEAR(ink.right, bounds.right, tolerance());
    // Measured bounds count from the baseline, with negative values above it, while the ink counts
    // from the top of the box; adding the baseline brings them together.
    EXPECT_NEAR(ink.top, baseline + bounds.top, tolerance());
    EXPECT_NEAR(ink.bottom, baseline + bounds.bottom, tolerance());
    EXPECT_LE(bounds.right, width + 1) << "the advance ends at the last glyph";
}

TEST_P(MeasureEqualsDraw, PiecesAddUpToTheWholeSoPrefixesPlaceTheRest)
{
    const Font font = box->font();
    const float whole = box->measureText(font, sample);
    // The cuts fall inside a word, after the first and second spaces, and between the point and
    // the 5 of 12.5. The sums agree only if no advance depends on the character across the cut.
    for (size_t cut : {1u, 6u, 12u, 20u}) {
        const float head = box->measureText(font, sample.data(), cut);
        const float tail = box->measureText(font, sample.data() + cut, sample.size() - cut);
        EXPECT_NEAR(head + tail, whole, 1e-3f) << cut;
    }
    // The tail drawn at the measured width of the head lands where the whole line has it.
    const float head = box->measureText(font, sample.data(), 6);
    lines = {sample};
    box->redraw();
    const Rect together = drawnInk(0);
    // The fixture's painter has to go first: it would draw the whole line as well, and its ink
    // would hide a misplaced tail.
    box->onPaint().disconnect(token);
    // The slot holds the head's width by reference, so the box must not be painted after this body
    // returns.
    box->onPaint().connect(token, [&](UIComponent& c, Canvas& canvas) {
        canvas.drawText(sample.substr(0, 6), 0, baseline, c.font(), c.textPaint());
        canvas.drawText(sample.substr(6), head, baseline, c.font(), c.textPaint());
    });
    box->redraw();
    const Rect apart = drawnInk(0);
    // The tail starts at a fractional position, so its edge may fall one device pixel off, which
    // is half a unit at scale 2. The left edge comes from the same glyph drawn at 0 both times and
    // has to match exactly.
    EXPECT_NEAR(apart.right, together.right, 1 / scale());
    EXPECT_EQ(apart.left, together.left);
}

TEST_P(MeasureEqualsDraw, WordWrappingByMeasuredWidthsFitsWhatIsDrawn)
{
    const std::wstring text = L"Drop files here to install a sound bank or to load a preset quickly";
    const float room = 180;
    const Font font = box->font();
    // Greedy wrapping at spaces by measured widths, as a label lays out its lines.
    std::vector<std::wstring> wrapped;
    std::wstring line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L' ', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring word = text.substr(start, end - start);
        const std::wstring candidate = line.empty() ? word : line + L" " + word;
        // A word wider than the room still gets a line to itself: with the line empty it is taken
        // without measuring, which also keeps empty lines out of the result.
        if (!line.empty() && box->measureText(font, candidate) > room) {
            wrapped.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        // This steps over the single space. After the last word it passes the end of the text and
        // stops the loop.
        start = end + 1;
    }
    // The loop stores a line only when the next word does not fit, so the last one is still open
    // here.
    wrapped.push_back(line);
    // Fewer lines would mean that the text hardly wrapped and the checks below proved little.
    ASSERT_GE(wrapped.size(), 3u);
    lines = wrapped;
    box->redraw();
    for (size_t i = 0; i < wrapped.size(); ++i) {
        Rect bounds;
        box->measureText(font, wrapped[i], &bounds);
        // Each line is searched in its own band, so a line that runs too wide is reported by its
        // index.
        const Rect ink = drawnInk(i);
        EXPECT_LE(ink.right, room + tolerance()) << i;
        EXPECT_NEAR(ink.right, bounds.right, tolerance()) << i;
    }
}

TEST_P(MeasureEqualsDraw, WidthsInUnitsHardlyDependOnTheScale)
{
    const Font font = box->font();
    const float here = box->measureText(font, sample);
    // A component outside any UI has no scale to take over and uses 1, so its result must equal
    // the font's own measurement.
    auto detached = std::make_shared<UIComponent>();
    EXPECT_EQ(detached->pixelScale(), 1.0f);
    EXPECT_FLOAT_EQ(detached->measureText(font, sample), font.measureText(sample))
        << "a detached component measures at scale 1";
    // Measuring at another pixel scale may shift the advances a little, so the width in units is
    // held to 1 % and not to equality.
    EXPECT_NEAR(here, font.measureText(sample), 0.01f * here);
}

// Every test of the suite runs once at each scale; the fixture reads the value in its constructor.
INSTANTIATE_TEST_SUITE_P(Scales, MeasureEqualsDraw, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
