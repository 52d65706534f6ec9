/*
 * Checks the image type from pixels to PNG and back, and then how a canvas draws it. The codec
 * tests build pictures with small helpers, encode them, edit the bytes chunk by chunk with
 * checksums mended, and compare what decodes with libpng's reading or with the source pixels.
 * Pictures written in bands are decoded lazily, so those tests read the count of decoded rows
 * before and after asking for pixels. The drawing tests share a fixture with a 64x64 surface and
 * surround the wanted source with magenta, so that a sample taken outside it shows up as a count
 * of wrong pixels.
 */
#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/PixelUtils.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace corvid {
namespace {

constexpr uint32_t loud = 0xFFFF00FF; // magenta: must never show up
constexpr uint32_t green = 0xFF00FF00;

// The colour is given with straight alpha and premultiplied here, because images hold
// premultiplied pixels.
std::shared_ptr<const Image> solid(int w, int h, uint32_t c)
{
    return Image::makeFromPixels(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), premultiply(c)));
}

// An image whose rectangle `inner` holds `inside` and everything else `loud`.
std::shared_ptr<const Image> framed(int w, int h, const IRect& inner, uint32_t inside)
{
    // Both colours go in as they are, without premultiplying, so `inside` has to be opaque or
    // already premultiplied.
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y * w + x)] = inner.contains(x, y) ? inside : loud;
    return Image::makeFromPixels(w, h, std::move(px));
}

// The CRC-32 that PNG chunks carry, worked bit by bit: it starts from all ones and is inverted at
// the end. Inside this namespace the name hides zlib's function of the same name, which takes
// other arguments.
uint32_t crc32(const uint8_t* data, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        // Eight shifts follow for each byte. `0u - (c & 1u)` is all ones when the low bit is set
        // and zero otherwise, so the polynomial is applied without a branch.
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Overwrites four bytes in place and does not grow the vector, so `at + 4` must lie within it. The
// value 16 is written as 0, 0, 0, 16.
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
    // A chunk's checksum covers its type and data but not its length: 4 bytes of "IHDR" and 13 of
    // header, 17 in all from offset 12, which ends just before 29.
    putBigEndian(png, 29, crc32(png.data() + 12, 17));
    return png;
}

TEST(Image, PngRoundTripKeepsPixels)
{
    // Opaque, wholly transparent and partly transparent pixels, all premultiplied as the image
    // expects.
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
    // PNG stores straight alpha, so a translucent pixel is divided by its alpha on writing and
    // multiplied again on reading. Rounding on the way may move a channel by one.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(test::near(decoded->pixels()[i], px[size_t(i)], 1)) << i << std::hex << " " << decoded->pixels()[i];
}

TEST(Image, BadPngDataGivesAnEmptyImageAndAReason)
{
    const std::vector<uint8_t> good = solid(3, 3, green)->encodePng();
    std::vector<uint8_t> corrupt = good;
    // Damage the compressed pixels (ancillary chunks may be damaged harmlessly).
    const std::string idat = "IDAT";
    // Finds the chunk's type. Its data starts 4 bytes on with the two-byte zlib header, so the
    // byte flipped at `at + 6` is the first of the deflate data. The checksum is left as it was
    // and no longer matches either.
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
        {"truncated bands", [] {
             // The closing IEND chunk takes 12 bytes (length, type and checksum, no data), so
             // cutting 20 also takes the last 8 bytes of the chunk before it.
             auto bands = solid(3, 8, green)->encodePng(2);
             bands.resize(bands.size() - 20);
             return bands;
         }()},
    };
    for (const Case& c : cases)
    {
        // A new string for each case, so a reason left by an earlier one cannot satisfy the check
        // below.
        std::string error;
        EXPECT_EQ(Image::decodePng(c.bytes.data(), c.bytes.size(), &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // A null pointer with a nonzero length must be turned down too, and the reason is optional: no
    // string is passed here.
    EXPECT_EQ(Image::decodePng(nullptr, 10), nullptr);
}

TEST(Image, HostileHeaderSizesAreRefusedBeforeAllocating)
{
    const std::vector<uint8_t> good = solid(2, 2, green)->encodePng();
    // Too wide, too high, then 16384 squared, which would need 1 GiB at four bytes a pixel, and
    // last the largest dimension PNG allows, whose product overflows 32 bits.
    for (auto [w, h] : {std::pair{100000u, 1u}, {1u, 100000u}, {16384u, 16384u}, {0x7FFFFFFFu, 0x7FFFFFFFu}})
    {
        // The header's checksum is valid for the new size, so a bad checksum cannot be the ground
        // for refusing it.
        const std::vector<uint8_t> png = withHeaderSize(good, w, h);
        std::string error;
        EXPECT_EQ(Image::decodePng(png.data(), png.size(), &error), nullptr) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

// Smooth ramps, noise and partly transparent runs, so that every row filter wins somewhere.
std::shared_ptr<const Image> pattern(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step that wraps in 32 bits, so the picture is the same on
            // every run. Green takes the top byte because the low bits of such a generator repeat
            // quickly.
            noise = noise * 1664525u + 1013904223u;
            // Rows go in groups of three, and every fourth group (0 to 2, 12 to 14, ...) is
            // opaque. Elsewhere each fifth row is wholly transparent and the others ramp: x = 2, y
            // = 4 gives 18 + 12 = 30.
            const uint32_t a = (y / 3) % 4 == 0 ? 255u : (y % 5 == 0 ? 0u : uint32_t(x * 9 + y * 3) & 0xFFu);
            const uint32_t r = uint32_t(x * 4 + y) & 0xFFu, g = (noise >> 24) & 0xFFu, b = uint32_t(x * y) & 0xFFu;
            px[size_t(y * w + x)] = premultiply((a << 24) | (r << 16) | ((x % 7 == 0 ? g : b) << 8) | (255u - r));
            // Opaque rows below opaque ones, each byte near the mean of its left and upper
            // neighbours: there the average filter wins.
            if (y % 12 == 2 && x > 0) {
                // Rows 2, 14, 26 and so on are the last of an opaque group, so the row above
                // exists and is opaque. `x > 0` keeps the left neighbour in the same row.
                const uint32_t left = px[size_t(y * w + x - 1)], up = px[size_t((y - 1) * w + x)];
                uint32_t mean = 0xFF000000u;
                // Blue, green and red in turn; alpha is already set. Neighbours of 100 and 103
                // give 101, or 102 when the noise bit is set, and the cap keeps 255 and 255 from
                // carrying into the next channel.
                for (int shift = 0; shift < 24; shift += 8)
                    mean |= std::min(255u, (((left >> shift) & 0xFFu) + ((up >> shift) & 0xFFu)) / 2 +
                                               (noise >> (shift + 3) & 1u))
                            << shift;
                px[size_t(y * w + x)] = mean;
            }
        }
    return Image::makeFromPixels(w, h, std::move(px));
}

// Where each chunk of a PNG starts (at its length), with its type.
std::vector<std::pair<size_t, std::string>> chunksOf(const std::vector<uint8_t>& png)
{
    std::vector<std::pair<size_t, std::string>> chunks;
    // Starts after the 8-byte signature and stops when fewer than 12 bytes are left, the least a
    // chunk can take.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) |
                                (uint32_t(png[at + 2]) << 8) | png[at + 3];
        chunks.emplace_back(at, std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8));
        // Length, type and checksum are 12 bytes around the data. IHDR at 8 with 13 bytes of data
        // puts the next chunk at 33.
        at += 12 + length;
    }
    return chunks;
}

// Leaves the file unchanged if it has no such chunk. The type must not be that of the last chunk,
// since a chunk's end is taken from the start of the one after it.
std::vector<uint8_t> withoutChunk(std::vector<uint8_t> png, const std::string& type)
{
    const auto chunks = chunksOf(png);
    // Goes from the back, so that erasing a chunk does not shift the offsets of those still to be
    // looked at.
    for (size_t i = chunks.size(); i-- > 0;)
        if (chunks[i].second == type)
            png.erase(png.begin() + long(chunks[i].first), png.begin() + long(chunks[i + 1].first));
    return png;
}

// libpng's own reading of a PNG, premultiplied: what the decoder's pixels must be.
std::vector<uint32_t> libpngPixels(const std::vector<uint8_t>& png)
{
    // Uses libpng's simplified reader, which needs the version set before the first call. An empty
    // vector stands for failure.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    // Bytes in the order blue, green, red, alpha make 0xAARRGGBB when read as a little-endian
    // 32-bit word, the layout of our pixels.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * size_t(image.height));
    const bool read = png_image_finish_read(&image, nullptr, pixels.data(), png_int_32(image.width * 4), nullptr);
    png_image_free(&image);
    if (!read)
        return {};
    // libpng gives straight alpha. The callers compare bit for bit, so the decoder has to round
    // just as `premultiply` does.
    for (uint32_t& p : pixels)
        p = premultiply(p);
    return pixels;
}

std::shared_ptr<const Image> decoded(const std::vector<uint8_t>& png)
{
    return Image::decodePng(png.data(), png.size());
}

TEST(Image, APngWrittenInBandsDecodesEachBandAloneToLibpngsPixels)
{
    struct Case { int w, h, bandRows; };
    // The last one's data runs over several chunks, within bands and between them.
    for (const Case c : {Case{5, 12, 4}, {7, 10, 3}, {1, 9, 1}, {48, 200, 25}, {33, 64, 63}, {300, 400, 37}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in bands of " + std::to_string(c.bandRows));
        const auto image = pattern(c.w, c.h);
        const std::vector<uint8_t> png = image->encodePng(c.bandRows);
        ASSERT_FALSE(png.empty());
        if (c.w == 300) {
            const auto chunks = chunksOf(png);
            EXPECT_GT(std::count_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.second == "IDAT"; }), 2);
        }
        // Without the chunk of bands, one band read whole: the same pixels as libpng reads, and
        // as the plain writer's file gives.
        const std::vector<uint8_t> unbanded = withoutChunk(png, "cvBN");
        const auto reference = decoded(unbanded);
        const auto plain = decoded(image->encodePng());
        ASSERT_TRUE(reference && plain);
        // No pixels have been asked for yet: a file without bands is decoded in full by
        // `decodePng` itself, whereas a banded one reports 0 rows at this point, as checked below.
        ASSERT_EQ(reference->decodedRows(), c.h);
        const size_t rowBytes = size_t(c.w) * 4;
        const std::vector<uint32_t> byLibpng = libpngPixels(unbanded);
        ASSERT_EQ(byLibpng.size(), size_t(c.w) * size_t(c.h));
        ASSERT_EQ(std::memcmp(reference->pixels(), byLibpng.data(), rowBytes * size_t(c.h)), 0);
        ASSERT_EQ(libpngPixels(image->encodePng()), byLibpng);
        ASSERT_EQ(std::memcmp(reference->pixels(), plain->pixels(), rowBytes * size_t(c.h)), 0);
        // Any band alone, last first.
        for (int top = (c.h - 1) / c.bandRows * c.bandRows; top >= 0; top -= c.bandRows) {
            // The last band may be short. Ten rows in bands of three start it at row 9, and its
            // bottom is cut from 12 to 10.
            const int bottom = std::min(c.h, top + c.bandRows);
            // A new image for each band, because the count of decoded rows would otherwise include
            // the bands asked for before.
            const auto fresh = decoded(png);
            ASSERT_TRUE(fresh);
            EXPECT_EQ(fresh->decodedRows(), 0);
            // The pointer returned is to row 0 of the whole picture, not to `top`, hence the
            // offset in the comparison below. Only the rows asked for may be read through it.
            const uint32_t* rows = fresh->rows(top, bottom);
            EXPECT_EQ(fresh->decodedRows(), bottom - top) << top;
            EXPECT_EQ(std::memcmp(rows + size_t(top) * size_t(c.w), reference->pixels() + size_t(top) * size_t(c.w),
                                  rowBytes * size_t(bottom - top)),
                      0)
                << top;
        }
        // The pattern makes the writer use every filter, so each is undone above.
        if (c.h >= 200) {
            // The data of all IDAT chunks joined is one zlib stream; chunk borders mean nothing in
            // it. Each chunk's data starts 8 bytes after the chunk does.
            std::vector<uint8_t> stream;
            for (const auto& [at, type] : chunksOf(png))
                if (type == "IDAT") {
                    const size_t length = (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) |
                                          (size_t(png[at + 2]) << 8) | png[at + 3];
                    stream.insert(stream.end(), png.begin() + long(at) + 8, png.begin() + long(at + 8 + length));
                }
            // Every row is stored as one filter byte followed by its pixels, hence the extra byte.
            std::vector<uint8_t> rowsData(size_t(c.h) * (rowBytes + 1));
            uLongf size = uLongf(rowsData.size());
            // `size` goes in as the room available and comes back as the length. Success also
            // shows that writing in bands still leaves one ordinary zlib stream.
            ASSERT_EQ(uncompress(rowsData.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
            std::set<int> filters;
            for (int y = 0; y < c.h; ++y)
                filters.insert(rowsData[size_t(y) * (rowBytes + 1)]);
            // PNG's five row filters: none, sub, up, average and Paeth.
            EXPECT_EQ(filters, (std::set<int>{0, 1, 2, 3, 4}));
        }
        // `pixels()` asks for every row, so the count of decoded rows is checked after it and must
        // be the full height.
        const auto whole = decoded(png);
        EXPECT_EQ(std::memcmp(whole->pixels(), reference->pixels(), rowBytes * size_t(c.h)), 0);
        EXPECT_EQ(whole->decodedRows(), c.h);
        EXPECT_EQ(whole->pixel(c.w - 1, c.h - 1), reference->pixel(c.w - 1, c.h - 1));
    }
}

TEST(Image, BandsThatDoNotDecodeAloneFallBackToTheWholeImage)
{
    const auto image = pattern(32, 64);
    const auto reference = decoded(image->encodePng());
    ASSERT_TRUE(reference);
    const size_t bytes = size_t(32 * 64) * 4;

    // A plain file's data claimed as four bands: only the first starts afresh.
    std::vector<uint8_t> claimed = image->encodePng();
    // Zero means no IDAT found yet, which works because the signature keeps any chunk from
    // starting at 0. Two bytes of each length are enough: the picture is only about 8 KB before
    // compression.
    size_t stream = 0, firstData = 0;
    for (const auto& [at, type] : chunksOf(claimed))
        if (type == "IDAT") {
            firstData = firstData ? firstData : at;
            stream += (size_t(claimed[at + 2]) << 8) | claimed[at + 3];
        }
    // Built without length and checksum: the type, then 16 rows to a band, which makes four bands
    // of the 64 rows. The loop adds offsets at a quarter, half and three quarters of the joined
    // data, places where the plain writer started nothing afresh.
    std::vector<uint8_t> chunk = {'c', 'v', 'B', 'N', 0, 0, 0, 16, 0, 0, 0, 2};
    for (size_t start : {stream / 4, stream / 2, stream * 3 / 4})
        chunk.insert(chunk.end(), {0, 0, uint8_t(start >> 8), uint8_t(start)});
    // Length, then type and data, then checksum. The length leaves out the type: the 24 bytes here
    // are declared as 20, while the checksum covers all 24. The local name hides the helper
    // `framed`.
    std::vector<uint8_t> framed(4 + chunk.size() + 4);
    putBigEndian(framed, 0, uint32_t(chunk.size() - 4));
    std::copy(chunk.begin(), chunk.end(), framed.begin() + 4);
    putBigEndian(framed, 4 + chunk.size(), crc32(chunk.data(), chunk.size()));
    // Goes in just before the first IDAT, at the offset of that chunk's length field.
    claimed.insert(claimed.begin() + long(firstData), framed.begin(), framed.end());
    const auto fallback = decoded(claimed);
    ASSERT_TRUE(fallback);
    // The false claim is not noticed on opening, only when rows are asked for.
    EXPECT_EQ(fallback->decodedRows(), 0);
    const uint32_t* rows = fallback->rows(16, 32);
    // Asking for the second band alone ends with all 64 rows decoded, and all of them are
    // compared, not just the 16 asked for.
    EXPECT_EQ(fallback->decodedRows(), 64);
    EXPECT_EQ(std::memcmp(rows, reference->pixels(), bytes), 0);

    // A band whose data is damaged (checksum mended): transparent, as its whole decode fails too.
    std::vector<uint8_t> damaged = image->encodePng(16);
    for (const auto& [at, type] : chunksOf(damaged))
        if (type == "IDAT") {
            const uint32_t length = (uint32_t(damaged[at + 2]) << 8) | damaged[at + 3];
            // An invalid block type where the data starts.
            damaged[at + 10] = 0xFF;
            // With the checksum mended over type and data, the damage is met only when the data is
            // inflated. The byte set above follows the two-byte zlib header, and its type bits of
            // 11 are reserved in deflate.
            putBigEndian(damaged, at + 8 + length, crc32(damaged.data() + at + 4, length + 4));
            break;
        }
    const auto transparent = decoded(damaged);
    ASSERT_TRUE(transparent);
    // One row is asked for, but the failure settles the whole picture: every pixel is zero and all
    // 64 rows count as decoded.
    rows = transparent->rows(0, 1);
    EXPECT_TRUE(std::all_of(rows, rows + 32 * 64, [](uint32_t p) { return p == 0; }));
    EXPECT_EQ(transparent->decodedRows(), 64);
}

TEST(Image, MakeFromPixelsChecksItsArguments)
{
    EXPECT_EQ(Image::makeFromPixels(0, 1, {}), nullptr);
    EXPECT_EQ(Image::makeFromPixels(2, 2, {1, 2, 3}), nullptr);
    // The pixel count matches the size, so the dimension alone is at fault.
    EXPECT_EQ(Image::makeFromPixels(Image::maxDimension + 1, 1, std::vector<uint32_t>(Image::maxDimension + 1)),
              nullptr);
    EXPECT_NE(Image::makeFromPixels(1, 1, {0}), nullptr);
}

// GoogleTest makes a new fixture for each test, so each starts with its own surface. Tests that
// draw several times clear it in between.
class ImageDrawTest : public ::testing::Test
{
protected:
    std::shared_ptr<Surface> surface = Surface::make(64, 64);
    // Refers into `surface`, so it has to be declared after it: members are initialised in order
    // of declaration.
    Canvas& canvas = surface->canvas();

    int countLoud() const
    {
        // Anything with more red and blue than green came from the loud frame.
        return test::countPixels(*surface, [](uint32_t p) {
            // The 8 is slack for rounding. Cleared pixels give 0 > 8 and green ones 0 > 263, so
            // neither counts; a wholly magenta one gives 255 > 8.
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
    // The image covers columns 10 to 13, so 9 and 14 are the first outside it on either side.
    EXPECT_EQ(surface->pixel(9, 20), 0u);
    EXPECT_EQ(surface->pixel(14, 20), 0u);
}

TEST_F(ImageDrawTest, PaintAlphaFadesTheImage)
{
    auto image = solid(4, 4, 0xFFFFFFFF);
    Paint p;
    p.setAlpha(128);
    canvas.drawImage(*image, 0, 0, Sampling::Nearest, &p);
    // White at alpha 128 over nothing comes to 128 in all four channels, since the surface is
    // premultiplied.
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
    // With antialiasing, a fractional destination edge gives partly covered pixels. They are
    // fainter green, with no red or blue of their own.
    Paint aa;
    aa.setAntiAlias(true);
    for (const Case& c : cases)
    {
        canvas.clear(0);
        canvas.drawImageRect(*image, src, c.dst, c.sampling, &aa, SrcRectConstraint::Strict);
        EXPECT_EQ(countLoud(), 0) << c.dst.right << "x" << c.dst.bottom;
        // Guards against passing because nothing was drawn at all.
        EXPECT_GT(test::countPixels(*surface, [](uint32_t p) { return p != 0; }), 0);
    }
}

TEST_F(ImageDrawTest, FastConstraintMayBleedWhichIsWhyStrictIsTheDefault)
{
    auto image = framed(16, 16, {4, 4, 12, 12}, green);
    canvas.drawImageRect(*image, {4, 4, 12, 12}, {0, 0, 61, 61}, Sampling::Linear, nullptr,
                         SrcRectConstraint::Fast);
    // Magnified 61/8 times, the first destination pixel falls at about 4.07 in the source, between
    // the pixel centres 3.5 and 4.5, so linear sampling mixes in the magenta column 3.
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
    // Frame 2 starts at column 8 and has the shade 0x40 * 2 = 0x80. Its neighbours are 0x40 and
    // 0xC0, so any bleeding at the edges would change the exact value expected.
    canvas.drawImageRect(*strip, {8, 0, 12, 4}, {0, 0, 8, 8}, Sampling::Linear);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(surface->pixel(x, y), 0xFF000080u) << x << "," << y;
}

// A strict draw reads only its source's rows, so a picture written in bands decodes only the
// bands under it (a knob strip shows one frame); it draws what the same picture decoded whole
// draws.
TEST_F(ImageDrawTest, AStrictDrawFromAPictureInBandsDecodesOnlyTheBandsUnderItsSource)
{
    const auto plain = pattern(16, 64);
    const auto banded = decoded(plain->encodePng(8));
    ASSERT_NE(banded, nullptr);
    struct Case { Rect src; int32_t rows; };
    // Bands are 8 rows. Source rows 20 to 28 touch the bands at 16 and 24, so 16 rows are decoded;
    // 8 to 16 is exactly one band, as the bottom edge is exclusive.
    const Case cases[] = {
        {{0, 20, 16, 28}, 16},   // across two bands
        {{4, 8, 12, 16}, 8},     // one band, edge to edge
        {{2, 40.5f, 14, 41.5f}, 8},
        {{0, 60, 16, 80}, 8},    // beyond the bottom: cut
    };
    for (const Case& c : cases) {
        const auto fresh = decoded(plain->encodePng(8));
        canvas.clear(0);
        canvas.drawImageRect(*fresh, c.src, {0, 0, 32, 32}, Sampling::Linear, nullptr, SrcRectConstraint::Strict);
        EXPECT_EQ(fresh->decodedRows(), c.rows) << c.src.top;
        // Taken before the surface is cleared for the second draw, so that the two results can be
        // compared.
        const auto drawn = surface->makeImageSnapshot();
        canvas.clear(0);
        canvas.drawImageRect(*plain, c.src, {0, 0, 32, 32}, Sampling::Linear, nullptr, SrcRectConstraint::Strict);
        const auto expected = surface->makeImageSnapshot();
        EXPECT_EQ(0, std::memcmp(drawn->pixels(), expected->pixels(), 64 * 64 * 4)) << c.src.top;
    }
    // A draw that may sample beyond its source decodes the whole picture.
    canvas.drawImageRect(*banded, {0, 20, 16, 28}, {0, 0, 32, 32}, Sampling::Linear, nullptr, SrcRectConstraint::Fast);
    EXPECT_EQ(banded->decodedRows(), 64);
}

TEST_F(ImageDrawTest, SourceBeyondTheImageIsCutWithItsDestination)
{
    auto image = solid(4, 4, green);
    // Half the source lies right of the image, so only the left half of dst is drawn.
    canvas.drawImageRect(*image, {0, 0, 8, 4}, {0, 0, 16, 8}, Sampling::Nearest);
    // Source to destination is two to one, so the 4 columns that exist fill 8 of the 16.
    EXPECT_EQ(test::inkBounds(*surface), (IRect{0, 0, 8, 8}));
}

TEST_F(ImageDrawTest, NinePatchKeepsCornersUntouched)
{
    // 9x9 image: distinct corner pixels, loud-free edges and centre.
    std::vector<uint32_t> px(81);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
        {
            // The corners are the 3x3 blocks left over by the centre {3, 3, 6, 6}. Each of their
            // pixels gets its own red from x and blue from y, so a shifted or mirrored corner
            // would be noticed.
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
                // The destination ends at 50 and 40, so the right corners start at 47 and the
                // lower ones at 37. They must match exactly with linear sampling too.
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
    // Two corners of 3 need 6 pixels and only 4 are there. The result still fills the destination
    // and does not spill over it.
    EXPECT_EQ(test::inkBounds(*surface), (IRect{0, 0, 4, 4}));
}

} // namespace
} // namespace corvid
