/*
 * Checks the SHA-1 helpers against known digests, then the picture cache that serves images by
 * name and by content. A Source stands in for a file and counts how often the cache opens it,
 * which tells a cached answer from a fresh read. The cache is one instance shared by the tests, so
 * each case uses names of its own.
 */
#include "engine/presets/ImageCache.h"

#include "engine/gfx/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

namespace corvid::test::imagecache {
namespace {

std::string pngOf(uint32_t pixel)
{
    const auto bytes = Image::makeFromPixels(1, 1, {pixel})->encodePng();
    return std::string(bytes.begin(), bytes.end());
}

// An opener that counts its calls and serves fixed bytes (or nothing).
struct Source
{
    std::optional<std::string> bytes;
    int opened = 0;
    ImageCache::Opener opener()
    {
        // The opener captures this, so the Source must outlive every call to it.
        return [this]() -> std::unique_ptr<std::istream> {
            ++opened;
            if (!bytes)
                return nullptr;
            return std::make_unique<std::istringstream>(*bytes);
        };
    }
};

TEST(Sha1Test, DigestsMatchTheStandardVectors)
{
    struct Case
    {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha1Hex(c.input), c.hex);
    uint8_t digest[20];
    char text[41];
    // Filled with non-zero bytes so that the terminator at index 40 can only come from sha1ToHex.
    std::memset(text, 'x', sizeof text);
    computeSha1("abc", 3, digest);
    sha1ToHex(digest, text);
    EXPECT_EQ(text[40], '\0');
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(ImageCacheTest, SharesPicturesByNameAndByContent)
{
    ImageCache& cache = ImageCache::getInstance();
    Source first{pngOf(0xFF112233)};
    Source sameBytes{pngOf(0xFF112233)};
    const ImageRef a = cache.get(L"test/a", first.opener());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(cache.get(L"test/a", first.opener()), a);
    EXPECT_EQ(first.opened, 1);
    // A new name has to be opened once, but its equal bytes lead to the image already held: same
    // pointer, not just same pixels.
    EXPECT_EQ(cache.get(L"test/b", sameBytes.opener()), a);
    EXPECT_EQ(sameBytes.opened, 1);
    // An empty std::function throws when called, which shows that an unknown name does reach its
    // opener.
    EXPECT_THROW(cache.get(L"test/unknown", ImageCache::Opener()), std::bad_function_call);
}

TEST(ImageCacheTest, UnreadableSourcesStayNull)
{
    ImageCache& cache = ImageCache::getInstance();
    struct Case
    {
        const wchar_t* name;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {L"test/missing", std::nullopt},
        {L"test/empty", std::string()},
        {L"test/garbage", std::string("not a picture")},
        {L"test/too large", std::string(ImageCache::maxEncodedBytes + 1, '\0')},
    };
    for (const Case& c : cases) {
        Source source{c.bytes};
        EXPECT_EQ(cache.get(c.name, source.opener()), nullptr);
        // A valid picture, so a null answer below can only come from the remembered failure and
        // not from decoding.
        Source later{pngOf(0xFF445566)};
        EXPECT_EQ(cache.get(c.name, later.opener()), nullptr); // the first answer stands
        EXPECT_EQ(later.opened, 0);
    }
}

} // namespace
} // namespace corvid::test::imagecache
