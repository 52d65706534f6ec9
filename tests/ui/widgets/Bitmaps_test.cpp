// The static bitmap's sizing and drawing in each scale mode, and the spinner's dots.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Image.h"
#include "engine/ui/widgets/ProgressSpinner.h"
#include "engine/ui/widgets/StaticBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvid {
namespace {

using test::inkBounds;
using test::renderAll;

// Fills the whole image with one ARGB colour, opaque red by default, so the bounds of the drawn
// pixels are exactly the rectangle the image was drawn into. The casts come before the
// multiplication, so the product is computed in size_t.
std::shared_ptr<const Image> solidImage(int32_t w, int32_t h, uint32_t argb = 0xFFFF0000u)
{
    return Image::makeFromPixels(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), argb));
}

class Bitmaps : public test::UIFixture<>
{
protected:
    Bitmaps() : UIFixture(400, 300) {}

    // Sets image, mode and scale before the bitmap joins the tree, so the first frame() lays it
    // out with all three. It does not call frame() itself: a test can still set sizes, margins or
    // nineCenter on the result first. The image scale is pixels per layout unit, so 200 pixels at
    // 2.0 take 100 units.
    std::shared_ptr<StaticBitmap> add(std::shared_ptr<const Image> image, StaticBitmap::ScaleMode mode,
                                      float imageScale = 1.0f)
    {
        auto bitmap = std::make_shared<StaticBitmap>();
        bitmap->setImage(std::move(image));
        bitmap->setScaleMode(mode);
        bitmap->setImageScale(imageScale);
        ui->root()->addChild(bitmap);
        return bitmap;
    }
};

TEST_F(Bitmaps, WithoutAnImageNothingIsDrawnAndLayoutKeepsTheSize)
{
    auto bitmap = add(nullptr, StaticBitmap::Natural);
    bitmap->setFixedSize(30, 20);
    frame();
    EXPECT_EQ(bitmap->size(), (SizeF{30, 20}));
    EXPECT_EQ(inkBounds(*renderAll(*ui), IRect::makeWH(400, 300)), IRect{});
}

struct NaturalCase
{
    int32_t iw, ih;
    float imageScale;
    SizeF expected;
};

TEST_F(Bitmaps, NaturalSizeIsThePixelSizeOverTheImageScale)
{
    // The division works both ways: 200 x 100 at 2 gives 100 x 50, while 30 x 90 at 0.5 grows to
    // 60 x 180. Every expected size stays inside the 400 x 300 window, so clipping cannot shorten
    // the measured bounds.
    for (const NaturalCase& c : {NaturalCase{200, 100, 2.0f, {100, 50}}, NaturalCase{200, 100, 1.0f, {200, 100}},
                                 NaturalCase{30, 90, 0.5f, {60, 180}}}) {
        // The bitmap of the previous case has to go, or its pixels would be counted in the bounds
        // of this one.
        ui->root()->removeAllChildren();
        auto bitmap = add(solidImage(c.iw, c.ih), StaticBitmap::Natural, c.imageScale);
        frame();
        EXPECT_EQ(bitmap->size(), c.expected) << c.iw << "x" << c.ih << " at " << c.imageScale;
        // The image fills the component exactly.
        EXPECT_EQ(inkBounds(*renderAll(*ui), IRect::makeWH(400, 300)),
                  (IRect{0, 0, int32_t(c.expected.width), int32_t(c.expected.height)}));
    }
}

TEST_F(Bitmaps, ImageScalesThatWouldDivideByNothingAreIgnored)
{
    auto bitmap = add(solidImage(40, 20), StaticBitmap::Natural, 2.0f);
    // Each of these would give an infinite, negative, undefined or zero size. The setter keeps the
    // last good value, so the layout still divides by 2: 40 x 20 becomes 20 x 10.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
        bitmap->setImageScale(bad);
    frame();
    EXPECT_EQ(bitmap->imageScale(), 2.0f);
    EXPECT_EQ(bitmap->size(), (SizeF{20, 10}));
}

TEST_F(Bitmaps, FitCentresTheImageAndGrowsToItsAspectRatio)
{
    // The limiting side decides: min(200 / 100, 50 / 50) = 1, so the image is drawn 100 x 50 with
    // (200 - 100) / 2 = 50 units free on the left. The minimum height follows from the width, 200
    // * 50 / 100 = 100. The image scale cancels out of the ratio, hence the same numbers for 1 and
    // 2.
    for (float imageScale : {1.0f, 2.0f}) {
        ui->root()->removeAllChildren();
        auto bitmap = add(solidImage(100, 50), StaticBitmap::Fit, imageScale);
        bitmap->setFixedSize(200, 50);
        frame();
        EXPECT_EQ(bitmap->minSize(), (SizeF{200, 100})) << imageScale;
        EXPECT_EQ(inkBounds(*renderAll(*ui), IRect::makeWH(400, 300)), (IRect{50, 0, 150, 50})) << imageScale;
    }
}

TEST_F(Bitmaps, FitWithStretchAlignmentAsksForNoMinimum)
{
    auto bitmap = add(solidImage(100, 50), StaticBitmap::Fit);
    // With zero margins and no fixed size the bitmap stretches over the window. The fit factor is
    // min(400 / 100, 300 / 50) = 4, which leaves (300 - 200) / 2 = 50 units above and below.
    bitmap->setMargins(0);
    frame();
    EXPECT_EQ(bitmap->size(), (SizeF{400, 300}));
    EXPECT_EQ(bitmap->minSize(), (SizeF{0, 0}));
    // 400 x 200, centred vertically.
    EXPECT_EQ(inkBounds(*renderAll(*ui), IRect::makeWH(400, 300)), (IRect{0, 50, 400, 250}));
}

TEST_F(Bitmaps, StretchAndNinePatchFillTheComponent)
{
    // Neither the 10 x 10 image nor its scale of 2 affects the filled area: 10 + 120 = 130 and 20
    // + 40 = 60. A solid image cannot show how the nine parts are divided, so the next test uses a
    // framed one.
    for (auto mode : {StaticBitmap::Stretch, StaticBitmap::NinePatch}) {
        ui->root()->removeAllChildren();
        auto bitmap = add(solidImage(10, 10), mode, 2.0f);
        bitmap->nineCenter = {3, 3, 7, 7};
        bitmap->setFixedSize(120, 40);
        bitmap->setMarginsLeftTop(10, 20);
        frame();
        EXPECT_EQ(bitmap->minSize(), (SizeF{0, 0}));
        EXPECT_EQ(inkBounds(*renderAll(*ui), IRect::makeWH(400, 300)), (IRect{10, 20, 130, 60})) << int(mode);
    }
}

TEST_F(Bitmaps, NinePatchCornersKeepTheirSize)
{
    // A white image with a black 2-pixel frame: the frame stays 2 pixels wide.
    std::vector<uint32_t> pixels(100, 0xFFFFFFFFu);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (x < 2 || y < 2 || x >= 8 || y >= 8)
                pixels[size_t(y * 10 + x)] = 0xFF000000u;
    auto bitmap = add(Image::makeFromPixels(10, 10, pixels), StaticBitmap::NinePatch);
    bitmap->nineCenter = {2, 2, 8, 8};
    bitmap->setFixedSize(60, 40);
    // Nearest sampling keeps black and white from blending at the inner edge of the frame, so the
    // pixels can be compared exactly.
    bitmap->setSampling(Sampling::Nearest);
    frame();
    auto surface = renderAll(*ui);
    // In a width of 60 the frame covers columns 0 to 1 and 58 to 59, and row 38 is the first of
    // the lower edge. Plain stretching would widen it to 2 * 60 / 10 = 12 columns, and column 2
    // would be black.
    EXPECT_EQ(surface->pixel(1, 20), 0xFF000000u);
    EXPECT_EQ(surface->pixel(2, 20), 0xFFFFFFFFu);
    EXPECT_EQ(surface->pixel(58, 20), 0xFF000000u);
    EXPECT_EQ(surface->pixel(57, 20), 0xFFFFFFFFu);
    EXPECT_EQ(surface->pixel(30, 38), 0xFF000000u);
}

TEST(ProgressSpinner, AtRestTheDotsLieOnACircleInThePicturePlane)
{
    // 0 is a multiple of all three periods, and so is their common multiple.
    for (int64_t t : {int64_t(0), int64_t(4'000'000) * 2777 * 2333}) {
        const auto dots = ProgressSpinner::dotsAt(t, 50, 50);
        for (int k = 0; k < ProgressSpinner::dotCount; ++k) {
            // Dot k stands k elevenths of a turn round the centre (25, 25). The ring radius 55 / 3
            // is about 18.3 and the dot radius 55 / 12 about 4.6, together 22.9, so the ring stays
            // within the 50 x 50 box.
            const double a = 2.0 * 3.14159265358979 * k / 11;
            EXPECT_NEAR(dots[size_t(k)].x, 25 + 55.0 / 3 * std::cos(a), 1e-3) << t;
            EXPECT_NEAR(dots[size_t(k)].y, 25 + 55.0 / 3 * std::sin(a), 1e-3) << t;
            EXPECT_NEAR(dots[size_t(k)].radius, 55.0 / 12, 1e-3) << t;
        }
    }
}

TEST(ProgressSpinner, ATiltedRingHasNearerAndFartherDots)
{
    // A quarter turn about x (1 s) tips the ring: the near half grows, the far half shrinks.
    const auto dots = ProgressSpinner::dotsAt(1'000'000, 50, 50);
    // Both start values lie beyond the expected radii, so the first dot replaces them. A flat ring
    // would give about 4.58 for every dot; here one has to exceed 5.08 and another stay below
    // 4.08.
    float smallest = 100, largest = 0;
    for (const auto& dot : dots) {
        smallest = std::min(smallest, dot.radius);
        largest = std::max(largest, dot.radius);
    }
    EXPECT_GT(largest, 55.0f / 12 + 0.5f);
    EXPECT_LT(smallest, 55.0f / 12 - 0.5f);
}

TEST(ProgressSpinner, RedrawsEveryFrameWhileInAUI)
{
    test::ManualClock clock;
    auto ui = test::makeUI(clock, 100, 100);
    auto spinner = std::make_shared<ProgressSpinner>();
    EXPECT_FALSE(spinner->isMouseEnabled());
    ui->root()->addChild(spinner);
    clock.now += 20;
    ui->validate();
    EXPECT_EQ(spinner->size(), (SizeF{50, 50}));
    int dirty = 0;
    // Connected after the first validate(), so the region dirtied by adding the spinner is not
    // counted. Empty regions count as nothing, which makes the total the number of passes that
    // really had something to redraw.
    ui->onDirtyRegion.connect([&](const Region& region) { dirty += region.isEmpty() ? 0 : 1; });
    for (int i = 0; i < 5; ++i) {
        clock.now += 20;
        ui->validate();
    }
    EXPECT_EQ(dirty, 5);
    // Removed from the tree, it stops asking.
    spinner->removeFromParent();
    // One pass lets the UI repaint the area the spinner has left; the counter is reset afterwards
    // so that this repaint is not taken for a request by the spinner.
    clock.now += 20;
    ui->validate();
    dirty = 0;
    for (int i = 0; i < 3; ++i) {
        clock.now += 20;
        ui->validate();
    }
    EXPECT_EQ(dirty, 0);
}

} // namespace
} // namespace corvid
