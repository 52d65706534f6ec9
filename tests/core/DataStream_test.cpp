/*
 * Tests a ring buffer that hands values from one writing thread to one reading thread. Both write
 * and read move as many values as they can and return that number, splitting the copy at the end
 * of the storage where needed. One place stays unused to tell full from empty, so N = 8 holds 7
 * values. An index may rest at N itself, and the next transfer then goes on from 0.
 */
#include "engine/core/DataStream.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>
#include <vector>

using namespace corvid;

namespace {

using Ring = DataStream<int, 8>;

std::vector<int> counting(int from, int count)
{
    std::vector<int> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(DataStream, EmptyRingReadsNothing)
{
    Ring r;
    int out[4];
    EXPECT_EQ(r.available(), 0);
    EXPECT_EQ(r.read(out, 4), 0);
}

TEST(DataStream, OfferingMoreThanIsFreeStoresTheFirstValues)
{
    Ring r;
    const auto values = counting(1, 20);
    EXPECT_EQ(r.write(values.data(), 20), 7);
    EXPECT_EQ(r.available(), 7);
    EXPECT_EQ(r.write(values.data(), 1), 0); // full
    std::vector<int> out(20);
    EXPECT_EQ(r.read(out.data(), 20), 7);
    out.resize(7);
    EXPECT_EQ(out, counting(1, 7));
}

// Full exactly when a write would store nothing, wherever the indexes stand.
TEST(DataStream, FullWhenAWriteWouldStoreNothing)
{
    Ring r;
    int out[8];
    int next = 0;
    // Writes of one value and reads of a few in turn walk the indexes round the ring and
    // through full and empty.
    const int reads[] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 7, 1, 0, 2, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0};
    for (const int k : reads) {
        r.read(out, k);
        // Asked before the write, which could itself fill the ring. The first seven writes are
        // stored and the eighth is refused.
        const bool full = r.full();
        EXPECT_EQ(full, r.available() == 7) << "after value " << next;
        EXPECT_EQ(full, r.write(&next, 1) == 0) << "after value " << next;
        ++next;
    }
}

TEST(DataStream, WritingUpToTheEndContinuesAtTheStart)
{
    Ring r;
    std::vector<int> out(8);
    auto first = counting(1, 5);
    ASSERT_EQ(r.write(first.data(), 5), 5);
    ASSERT_EQ(r.read(out.data(), 5), 5);
    auto second = counting(6, 3);
    ASSERT_EQ(r.write(second.data(), 3), 3);
    EXPECT_EQ(r.writeIndex.load(), 8); // exactly at N
    ASSERT_EQ(r.read(out.data(), 3), 3);
    EXPECT_EQ(r.readIndex.load(), 8);

    auto third = counting(9, 6);
    ASSERT_EQ(r.write(third.data(), 6), 6);
    // 5 + 3 = 8 left both indexes at the end; these six values go to places 0 to 5, so the index
    // becomes 6, not 14.
    EXPECT_EQ(r.writeIndex.load(), 6);
    EXPECT_EQ(r.data[0], 9);
    ASSERT_EQ(r.read(out.data(), 8), 6);
    out.resize(6);
    EXPECT_EQ(out, third);
}

TEST(DataStream, WritesAndReadsSplitAtTheEnd)
{
    Ring r;
    std::vector<int> out(8);
    auto a = counting(1, 6);
    r.write(a.data(), 6);
    r.read(out.data(), 6);
    auto b = counting(100, 5); // 2 at the end, 3 at the start
    ASSERT_EQ(r.write(b.data(), 5), 5);
    EXPECT_EQ(r.writeIndex.load(), 3);
    // With the write index behind the read index the count wraps: 3 - 6 + 8 = 5.
    EXPECT_EQ(r.available(), 5);
    ASSERT_EQ(r.read(out.data(), 1), 1);
    EXPECT_EQ(out[0], 100);
    ASSERT_EQ(r.read(out.data(), 8), 4);
    out.resize(4);
    EXPECT_EQ(out, counting(101, 4));
    EXPECT_EQ(r.readIndex.load(), 3);
}

TEST(DataStream, WriterAllocatesNothing)
{
    auto r = std::make_unique<DataStream<float, 1000>>();
    std::vector<float> run(64, 0.5f);
    size_t allocations = 0;
    {
        test::AllocationCounter counter;
        for (int i = 0; i < 40; ++i)
            r->write(run.data(), 64);
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    // 15 runs of 64 store 960 values and the next one 39, making 999; later writes store nothing,
    // and that path must not allocate either.
    EXPECT_EQ(r->available(), 999);
}

TEST(DataStream, OneProducerOneConsumerKeepOrder)
{
    // The values the reader sees are an in-order subsequence of what was written.
    auto r = std::make_unique<DataStream<int, 64>>();
    constexpr int total = 200000;
    std::thread producer([&] {
        int next = 0;
        while (next < total) {
            int run[13];
            const int n = std::min(13, total - next);
            for (int i = 0; i < n; ++i)
                run[i] = next + i;
            // Moving on by the stored count offers refused values again, so the reader gets every
            // number without a gap.
            next += r->write(run, n);
        }
    });
    int expected = 0;
    // Runs of 13 and reads of 17 do not divide the 64 places, which lets the split at the end fall
    // at varying offsets.
    int chunk[17];
    while (expected < total) {
        const int n = r->read(chunk, 17);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(chunk[i], expected++);
    }
    producer.join();
    EXPECT_EQ(r->available(), 0);
}

} // namespace
