#include "engine/platform/LargeBuffer.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace corvid {
namespace {

constexpr size_t MiB = size_t(1) << 20;

TEST(LargeBuffer, GivesZeroedWritableMemoryOfTheSizeAsked)
{
    for (const size_t size : {size_t(1), size_t(4095), size_t(4097), 2 * MiB - 1, 2 * MiB, 5 * MiB + 3}) {
        SCOPED_TRACE(size);
        LargeBuffer buffer(size);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer.size(), size);
        EXPECT_EQ(buffer.data()[0], 0);
        EXPECT_EQ(buffer.data()[size - 1], 0);
        EXPECT_EQ(buffer.data()[size / 2], 0);
        std::memset(buffer.data(), 0x5A, size);
        EXPECT_EQ(buffer.data()[size - 1], 0x5A);
        // Large ones start on a huge page, so that the system can back them with huge pages.
        if (size >= 2 * MiB)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % (2 * MiB), 0u);
    }
    EXPECT_FALSE(LargeBuffer(0));
    EXPECT_FALSE(LargeBuffer());
}

TEST(LargeBuffer, MovesOwnershipAndShrinksWithoutLosingTheBytesKept)
{
    LargeBuffer first(3 * MiB);
    ASSERT_TRUE(first);
    first.data()[MiB] = 7;
    uint8_t* const data = first.data();
    LargeBuffer second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.data(), data);
    LargeBuffer third;
    third = std::move(second);
    EXPECT_EQ(third.data(), data);
    third.shrink(MiB + 1);
    EXPECT_EQ(third.size(), MiB + 1);
    EXPECT_EQ(third.data()[MiB], 7);
    third.shrink(2 * MiB); // never grows
    EXPECT_EQ(third.size(), MiB + 1);
    third.shrink(0);
    EXPECT_FALSE(third);
}

TEST(LargeBuffer, ReadsAWholeFileOrNothing)
{
    test::ScratchFolder scratch;
    std::string big(3 * MiB + 5, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + i / 4096);
    test::writeFile(scratch / "big", big);
    test::writeFile(scratch / "small", "abc");
    test::writeFile(scratch / "empty", "");
    boost::filesystem::create_directories(scratch / "folder");

    struct Case
    {
        const char* name;
        const std::string* bytes;
    };
    const std::string small = "abc";
    for (const Case c : {Case{"big", &big}, {"small", &small}, {"empty", nullptr}, {"folder", nullptr},
                         {"missing", nullptr}}) {
        SCOPED_TRACE(c.name);
        const LargeBuffer read = readWholeFile((scratch / c.name).c_str());
        if (!c.bytes) {
            EXPECT_FALSE(read);
            EXPECT_EQ(read.size(), 0u);
            continue;
        }
        ASSERT_EQ(read.size(), c.bytes->size());
        EXPECT_EQ(std::memcmp(read.data(), c.bytes->data(), read.size()), 0);
    }
}

} // namespace
} // namespace corvid
