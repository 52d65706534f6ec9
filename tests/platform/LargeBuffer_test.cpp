#include "engine/platform/LargeBuffer.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Whether the page holding `p` is mapped in this process.
bool mapped(const uint8_t* p)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    return ::mincore(reinterpret_cast<void*>(uintptr_t(p) / page * page), 1, &resident) == 0 || errno != ENOMEM;
}

// Buffers under a huge page share memory: each still comes zeroed and apart from the others,
// also where a neighbour was written and let go before it was made.
TEST(LargeBuffer, SmallBuffersComeZeroedAndApart)
{
    const size_t sizes[] = {1, 63, 64, 65, 4095, 4097, 100000, MiB - 3, MiB};
    std::vector<std::unique_ptr<LargeBuffer>> kept;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(sizes); ++i) {
            SCOPED_TRACE(sizes[i]);
            auto buffer = std::make_unique<LargeBuffer>(sizes[i]);
            ASSERT_TRUE(*buffer);
            ASSERT_EQ(buffer->size(), sizes[i]);
            for (size_t at = 0; at < sizes[i]; ++at)
                ASSERT_EQ(buffer->data()[at], 0) << at;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % 16, 0u);
            std::memset(buffer->data(), int(i + 1), sizes[i]);
            // Every other one is let go at once, the rest kept to the end.
            if (i % 2 == 0)
                kept.push_back(std::move(buffer));
        }
    for (size_t k = 0; k < kept.size(); ++k) {
        const LargeBuffer& b = *kept[k];
        const int fill = int((k % ((std::size(sizes) + 1) / 2)) * 2 + 1);
        for (size_t at = 0; at < b.size(); ++at)
            ASSERT_EQ(b.data()[at], fill) << k << " at " << at;
    }
}

// The memory a small buffer shares goes back to the system once its last user is gone, but not
// before; a shrunk buffer keeps its bytes.
TEST(LargeBuffer, SharedMemoryGoesBackWithItsLastBuffer)
{
    // Two of these never share: each leaves the memory the one before it took.
    auto first = std::make_unique<LargeBuffer>(MiB);
    auto second = std::make_unique<LargeBuffer>(MiB);
    auto third = std::make_unique<LargeBuffer>(MiB);
    ASSERT_TRUE(*first && *second && *third);
    uint8_t* const a = first->data();
    uint8_t* const b = second->data();
    a[10] = 1;
    b[10] = 2;
    EXPECT_TRUE(mapped(a));
    first.reset();
    EXPECT_FALSE(mapped(a));
    second->shrink(11);
    EXPECT_EQ(second->size(), 11u);
    EXPECT_EQ(second->data()[10], 2);
    LargeBuffer moved(std::move(*second));
    second.reset();
    EXPECT_TRUE(mapped(b));
    EXPECT_EQ(moved.data(), b);
    moved.shrink(0);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(mapped(b));
    // The memory the pool still carves from stays.
    EXPECT_TRUE(mapped(third->data()));
    third.reset();
    LargeBuffer next(100);
    EXPECT_TRUE(next);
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
