#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/PixelUtils.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvid {
namespace {

constexpr uint32_t loud = 0xFFFF00FF; // magenta: must never show up
constexpr uint32_t green = 0xFF00FF00;

std::shared_ptr<const Image> solid(int w, int h, uint32_t c)
{
    return Image::makeFromPixels(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), premultiply(c)));
}

// An image whose rectangle `inner` holds `inside` and everything else `loud`.
std::shared_ptr<const Image> framed(int w, int h, const IRect& inner, uint32_t inside)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y * w + x)] = inner.contains(x, y) ? inside : loud;
    return Image::makeFromPixels(w, h, std::move(px));
}

uint32_t crc32(const uint8_t* data, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putBigEndian(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The same PNG claiming other dimensions in its header (with a valid checksum).
std::vector<uint8_t> withHeaderSize(std::vector<uint8_t> png, uint32_t w, uint32_t h)
{
    // Signature (8), IHDR length (4), "IHDR" (4), width at 16, height at 20, CRC at 29.
    putBigEndian(png, 16, w);
    putBigEndian(png, 20, h);
    putBigEndian(png, 29, crc32(png.data() + 12, 17));
    return png;
}

TEST(Image, PngRoundTripKeepsPixels)
{
    std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000,
                                premultiply(0x80FFFFFF), premultiply(0x40102030), 0xFF000000, 0xFFFFFFFF};
    auto image = Image::makeFromPixels(4, 2, px);
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> png = image->encodePng();
    ASSERT_FALSE(png.empty());
    std::string error;
    auto decoded = Image::decodePng(png.data(), png.size(), &error);
    ASSERT_NE(decoded, nullptr) << error;
    ASSERT_EQ(decoded->width(), 4);
    ASSERT_EQ(decoded->height(), 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(test::near(decoded->pixels()[i], px[size_t(i)], 1)) << i << std::hex << " " << decoded->pixels()[i];
}

TEST(Image, BadPngDataGivesAnEmptyImageAndAReason)
{
    const std::vector<uint8_t> good = solid(3, 3, green)->encodePng();
    std::vector<uint8_t> corrupt = good;
    // Damage the compressed pixels (ancillary chunks may be damaged harmlessly).
    const std::string idat = "IDAT";
    const auto at = std::search(corrupt.begin(), corrupt.end(), idat.begin(), idat.end());
    ASSERT_NE(at, corrupt.end());
    *(at + 6) ^= 0xFF;
    const std::string garbage = "definitely not a png";
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"empty", {}},
        {"text", std::vector<uint8_t>(garbage.begin(), garbage.end())},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
        {"corrupt data", corrupt},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_EQ(Image::decodePng(c.bytes.data(), c.bytes.size(), &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_EQ(Image::decodePng(nullptr, 10), nullptr);
}

TEST(Image, HostileHeaderSizesAreRefusedBeforeAllocating)
{
    const std::vector<uint8_t> good = solid(2, 2, green)->encodePng();
    for (auto [w, h] : {std::pair{100000u, 1u}, {1u, 100000u}, {16384u, 16384u}, {0x7FFFFFFFu, 0x7FFFFFFFu}})
    {
        const std::vector<uint8_t> png = withHeaderSize(good, w, h);
        std::string error;
        EXPECT_EQ(Image::decodePng(png.data(), png.size(), &error), nullptr) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

TEST(Image, MakeFromPixelsChecksItsArguments)
{
    EXPECT_EQ(Image::makeFromPixels(0, 1, {}), nullptr);
    EXPECT_EQ(Image::makeFromPixels(2, 2, {1, 2, 3}), nullptr);
    EXPECT_EQ(Image::makeFromPixels(Image::maxDimension + 1, 1, std::vector<uint32_t>(Image::maxDimension + 1)),
              nullptr);
    EXPECT_NE(Image::makeFromPixels(1, 1, {0}), nullptr);
}

class ImageDrawTest : public ::testing::Test
{
protected:
    std::shared_ptr<Surface> surface = Surface::make(64, 64);
    Canvas& canvas = surface->canvas();

    int countLoud() const
    {
        // Anything with more red and blue than green came from the loud frame.
        return test::countPixels(*surface, [](uint32_t p) {
            return test::channelOf(p, 16) > test::channelOf(p, 8) + 8 ||
                   test::channelOf(p, 0) > test::channelOf(p, 8) + 8;
        });
    }
};

TEST_F(ImageDrawTest, ImageAtWholePixelsIsCopiedExactly)
{
    auto image = framed(4, 3, {1, 1, 3, 2}, green);
    canvas.drawImage(*image, 10, 20);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(surface->pixel(10 + x, 20 + y), image->pixel(x, y));
    EXPECT_EQ(surface->pixel(9, 20), 0u);
    EXPECT_EQ(surface->pixel(14, 20), 0u);
}

TEST_F(ImageDrawTest, PaintAlphaFadesTheImage)
{
    auto image = solid(4, 4, 0xFFFFFFFF);
    Paint p;
    p.setAlpha(128);
    canvas.drawImage(*image, 0, 0, Sampling::Nearest, &p);
    EXPECT_TRUE(test::near(surface->pixel(1, 1), 0x80808080, 1));
}

TEST_F(ImageDrawTest, StrictSubRectangleNeverReadsOutsideItsSource)
{
    // Green 8x8 at (4, 4) inside a loud 16x16 image.
    auto image = framed(16, 16, {4, 4, 12, 12}, green);
    const Rect src{4, 4, 12, 12};
    struct Case { Rect dst; Sampling sampling; };
    const Case cases[] = {
        {{0, 0, 8, 8}, Sampling::Linear},             // 1:1
        {{0.5f, 0.25f, 8.5f, 8.25f}, Sampling::Linear}, // between pixels
        {{0, 0, 61, 61}, Sampling::Linear},           // magnified
        {{3, 3, 6.5f, 5}, Sampling::Linear},          // minified
        {{0, 0, 37, 23}, Sampling::Nearest},
    };
    Paint aa;
    aa.setAntiAlias(true);
    for (const Case& c : cases)
    {
        canvas.clear(0);
        canvas.drawImageRect(*image, src, c.dst, c.sampling, &aa, SrcRectConstraint::Strict);
        EXPECT_EQ(countLoud(), 0) << c.dst.right << "x" << c.dst.bottom;
        EXPECT_GT(test::countPixels(*surface, [](uint32_t p) { return p != 0; }), 0);
    }
}

TEST_F(ImageDrawTest, FastConstraintMayBleedWhichIsWhyStrictIsTheDefault)
{
    auto image = framed(16, 16, {4, 4, 12, 12}, green);
    canvas.drawImageRect(*image, {4, 4, 12, 12}, {0, 0, 61, 61}, Sampling::Linear, nullptr,
                         SrcRectConstraint::Fast);
    EXPECT_GT(countLoud(), 0);
    canvas.clear(0);
    canvas.drawImageRect(*image, {4, 4, 12, 12}, {0, 0, 61, 61}, Sampling::Linear);
    EXPECT_EQ(countLoud(), 0);
}

TEST_F(ImageDrawTest, FrameOfAStripLandsOnTheDestination)
{
    // A strip of four 4x4 frames, each a different shade; pick frame 2.
    std::vector<uint32_t> px(16 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            px[size_t(y * 16 + x)] = 0xFF000000u | uint32_t(0x40 * (x / 4));
    auto strip = Image::makeFromPixels(16, 4, px);
    canvas.drawImageRect(*strip, {8, 0, 12, 4}, {0, 0, 8, 8}, Sampling::Linear);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(surface->pixel(x, y), 0xFF000080u) << x << "," << y;
}

TEST_F(ImageDrawTest, SourceBeyondTheImageIsCutWithItsDestination)
{
    auto image = solid(4, 4, green);
    // Half the source lies right of the image, so only the left half of dst is drawn.
    canvas.drawImageRect(*image, {0, 0, 8, 4}, {0, 0, 16, 8}, Sampling::Nearest);
    EXPECT_EQ(test::inkBounds(*surface), (IRect{0, 0, 8, 8}));
}

TEST_F(ImageDrawTest, NinePatchKeepsCornersUntouched)
{
    // 9x9 image: distinct corner pixels, loud-free edges and centre.
    std::vector<uint32_t> px(81);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
        {
            const bool cornerX = x < 3 || x >= 6, cornerY = y < 3 || y >= 6;
            px[size_t(y * 9 + x)] = (cornerX && cornerY) ? 0xFF000000u | uint32_t(x * 20 << 16) | uint32_t(y * 20)
                                                         : green;
        }
    auto image = Image::makeFromPixels(9, 9, px);
    for (Sampling sampling : {Sampling::Nearest, Sampling::Linear})
    {
        canvas.clear(0);
        canvas.drawImageNine(*image, {3, 3, 6, 6}, {10, 10, 50, 40}, sampling);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
            {
                EXPECT_EQ(surface->pixel(10 + x, 10 + y), image->pixel(x, y));
                EXPECT_EQ(surface->pixel(47 + x, 10 + y), image->pixel(6 + x, y));
                EXPECT_EQ(surface->pixel(10 + x, 37 + y), image->pixel(x, 6 + y));
                EXPECT_EQ(surface->pixel(47 + x, 37 + y), image->pixel(6 + x, 6 + y));
            }
        // Stretched parts are plain green, with no seams and nothing outside dst.
        for (int y = 13; y < 37; ++y)
            for (int x = 10; x < 50; ++x)
                ASSERT_EQ(surface->pixel(x, y), green) << x << "," << y;
        EXPECT_EQ(test::inkBounds(*surface), (IRect{10, 10, 50, 40}));
    }
}

TEST_F(ImageDrawTest, NinePatchSmallerThanItsCornersShrinksThem)
{
    auto image = solid(9, 9, green);
    canvas.drawImageNine(*image, {3, 3, 6, 6}, {0, 0, 4, 4}, Sampling::Nearest);
    EXPECT_EQ(test::inkBounds(*surface), (IRect{0, 0, 4, 4}));
}

} // namespace
} // namespace corvid
