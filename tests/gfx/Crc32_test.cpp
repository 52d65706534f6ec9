#include "engine/gfx/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace corvid {
namespace {

std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 0x12345678u;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    return bytes;
}

uint32_t zlibCrc(uint32_t crc, const uint8_t* data, size_t size)
{
    return uint32_t(crc32(uLong(crc), data, uInt(size)));
}

// Around every length at which the folded form changes its steps (16-byte lanes, 64-byte
// rounds), at several alignments and starting values, and in two pieces: zlib's value each time.
TEST(Crc32, AgreesWithZlibAtEveryLengthAlignmentAndStart)
{
    const std::vector<uint8_t> bytes = noise((size_t(1) << 20) + 64);
    const size_t sizes[] = {0, 1, 3, 15, 16, 17, 31, 48, 63, 64, 65, 79, 80, 96, 127, 128, 129, 191, 192, 255,
                            256, 257, 1000, 4099, 65536 + 13, size_t(1) << 20};
    for (const size_t size : sizes)
        for (const size_t offset : {size_t(0), size_t(1), size_t(7), size_t(13)})
            for (const uint32_t start : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
                SCOPED_TRACE(testing::Message() << size << " bytes at " << offset << " from " << start);
                const uint8_t* data = bytes.data() + offset;
                const uint32_t expected = zlibCrc(start, data, size);
                EXPECT_EQ(crc32Of(start, data, size), expected);
                const size_t half = size / 2;
                EXPECT_EQ(crc32Of(crc32Of(start, data, half), data + half, size - half), expected);
            }
}

// Every bit matters: a value that ignored a lane or a byte of the tail would miss these.
TEST(Crc32, ChangesWithEveryFlippedBit)
{
    std::vector<uint8_t> bytes = noise(203);
    const uint32_t clean = crc32Of(0, bytes.data(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        for (const uint8_t bit : {uint8_t(1), uint8_t(0x80)}) {
            bytes[i] ^= bit;
            EXPECT_EQ(crc32Of(0, bytes.data(), bytes.size()), zlibCrc(0, bytes.data(), bytes.size())) << i;
            EXPECT_NE(crc32Of(0, bytes.data(), bytes.size()), clean) << i;
            bytes[i] ^= bit;
        }
}

} // namespace
} // namespace corvid
