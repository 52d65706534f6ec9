/*
 * Tests how a fixed-size block of values is saved and loaded, and how it passes from a producer to
 * a consumer. Saving writes an int32 byte length and then the values, or a bare 0 length for a
 * block of zeros. Loading takes the values if the length equals the block's own, and otherwise
 * leaves zeros behind. In the hand-over the producer appends runs until the block is full and
 * ready, and appends write again once the consumer has released it.
 */
#include "engine/core/DataBlock.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvid;

namespace {

using Block = DataBlock<float, 8>;

std::string int32Bytes(int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

std::string saved(Block& block, int32_t mode = 1)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, 1, out, mode);
    block.writeState(s);
    return out.str();
}

// Members are built in declaration order, so in must stay above stream, whose constructor is given
// it. Keeping both lets a test look at the position and fail state after a load.
struct Loaded
{
    std::istringstream in;
    StateStream stream;
    explicit Loaded(const std::string& bytes)
        : in(bytes), stream(StateStream::currentFormatVersion, 1, in, 1)
    {
    }
};

TEST(DataBlock, ZeroBlockSavesAsFourBytes)
{
    Block block;
    EXPECT_EQ(saved(block), int32Bytes(0));
    // A nonzero value beforehand shows that loading a 0 length clears the block instead of leaving
    // it as it was.
    block.data[3] = 1.0f;
    Loaded l(int32Bytes(0));
    block.readState(l.stream);
    for (float v : block.data)
        EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(l.in.fail());
}

TEST(DataBlock, RoundTrip)
{
    Block a;
    for (int i = 0; i < 8; ++i)
        a.data[i] = 0.5f * i;
    const std::string bytes = saved(a);
    ASSERT_EQ(bytes.size(), 4u + 32u);
    EXPECT_EQ(bytes.substr(0, 4), int32Bytes(32));

    Block b;
    int changes = 0;
    b.changed.connect([&](Block& which) {
        EXPECT_EQ(&which, &b);
        ++changes;
    });
    Loaded l(bytes);
    b.readState(l.stream);
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(b.changeCount.load(), 1);
    EXPECT_EQ(changes, 1);
}

TEST(DataBlock, OtherSizeIsSkippedWhole)
{
    // A block of another size, then an int32 that the next reader must find in place.
    std::string bytes = int32Bytes(12) + std::string(12, '\x7f') + int32Bytes(1234);
    Block block;
    block.data.fill(3.0f);
    Loaded l(bytes);
    // The length 12 differs from 32, so the 12 bytes are stepped over and the stream stands at
    // byte 16, where 1234 begins.
    block.readState(l.stream);
    for (float v : block.data)
        EXPECT_EQ(v, 0.0f);
    int32_t next = 0;
    ASSERT_TRUE(l.stream.readInt32(next));
    EXPECT_EQ(next, 1234);
    // A skipped block still counts as one change.
    EXPECT_EQ(block.changeCount.load(), 1);
}

TEST(DataBlock, CorruptLengthsClearAndFailTheStream)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"negative length", int32Bytes(-8) + std::string(40, '\1')},
        {"length beyond the end", int32Bytes(100) + std::string(10, '\1')},
        {"own size, data cut short", int32Bytes(32) + std::string(20, '\1')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        block.data.fill(2.0f);
        Loaded l(c.bytes);
        block.readState(l.stream);
        for (float v : block.data)
            EXPECT_EQ(v, 0.0f);
        EXPECT_TRUE(l.in.fail());
        EXPECT_EQ(block.changeCount.load(), 1);
    }
}

TEST(DataBlock, NegativeLengthNeverMovesBackwards)
{
    // Were the length used to seek, -8 would land on the 4 bytes before it and the block
    // would read the same bytes again forever.
    const std::string bytes = int32Bytes(7) + int32Bytes(-8);
    Loaded l(bytes);
    int32_t first = 0;
    ASSERT_TRUE(l.stream.readInt32(first));
    Block block;
    block.readState(l.stream);
    // tellg returns -1 on a failed stream, so the flags are cleared before asking. Two int32 reads
    // end at byte 8; seeking by -8 would have gone back to 0.
    l.in.clear();
    EXPECT_EQ(static_cast<int>(l.in.tellg()), 8);
}

TEST(DataBlock, MissingLengthClears)
{
    Block block;
    block.data.fill(1.0f);
    Loaded l("");
    block.readState(l.stream);
    for (float v : block.data)
        EXPECT_EQ(v, 0.0f);
}

TEST(DataBlock, Clear)
{
    Block block;
    block.data.fill(1.0f);
    block.ready.store(1);
    block.clear();
    for (float v : block.data)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(block.ready.load(), 1); // hand-over state is not the store's business
    EXPECT_EQ(block.changeCount.load(), 0);
}

TEST(DataBlock, HandOver)
{
    Block block;
    int position = 0;
    const float run[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(block.append(run, 5, position));
    // The position belongs to the caller and carries the fill level from call to call; append
    // returns true on the call that fills the block.
    EXPECT_EQ(position, 5);
    EXPECT_FALSE(block.isReady());
    // The block fills with the first three; the last two of this run are dropped.
    EXPECT_TRUE(block.append(run, 5, position));
    EXPECT_EQ(position, 0);
    EXPECT_TRUE(block.isReady());
    const std::array<float, 8> want = {1, 2, 3, 4, 5, 1, 2, 3};
    EXPECT_EQ(block.data, want);

    // Busy: nothing is written until the consumer releases it.
    const float other[3] = {9, 9, 9};
    EXPECT_FALSE(block.append(other, 3, position));
    EXPECT_EQ(block.data, want);
    EXPECT_EQ(position, 0);
    block.release();
    EXPECT_FALSE(block.append(other, 3, position));
    EXPECT_EQ(block.data[0], 9.0f);
    EXPECT_EQ(position, 3);
}

TEST(DataBlock, ProducerAllocatesNothing)
{
    auto block = std::make_shared<DataBlock<float, 2048>>();
    std::vector<float> run(64, 0.25f);
    int position = 0;
    size_t allocations = 0;
    {
        test::AllocationCounter counter;
        for (int i = 0; i < 100; ++i) {
            block->append(run.data(), 64, position);
            // 2048 / 64 = 32, so the block fills after 32, 64 and 96 appends, and the loop covers
            // filling and releasing as well as plain copying.
            if (block->isReady())
                block->release();
        }
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(DataBlock, ConsumerSeesOnlyCompleteBlocks)
{
    // The producer numbers its values consecutively; a block the consumer takes must hold one
    // unbroken run, never values from two fills.
    auto block = std::make_shared<DataBlock<int, 256>>();
    std::atomic<bool> done{false};
    std::thread producer([&] {
        int next = 0;
        int position = 0;
        int run[64];
        while (!done.load()) {
            for (int i = 0; i < 64; ++i)
                run[i] = next + i;
            next += 64;
            // Four runs of 64 fill the 256 values. Runs offered while the block is busy are
            // dropped though next moves on, so gaps fall between blocks and not inside one.
            block->append(run, 64, position);
        }
    });
    int taken = 0;
    while (taken < 200) {
        if (!block->isReady())
            continue;
        for (int i = 1; i < 256; ++i)
            ASSERT_EQ(block->data[i], block->data[0] + i);
        // Release comes after the check, as the producer may overwrite the data from then on.
        block->release();
        ++taken;
    }
    done.store(true);
    producer.join();
}

TEST(DataBlock, SavedLengthsOfTheProductSizes)
{
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments. 2048 × 4 = 8192 and 16388 × 4 = 65552.
    EXPECT_EQ((DataBlock<float, 2048>::byteLength), 8192);
    EXPECT_EQ((DataBlock<float, 16388>::byteLength), 65552);
}

} // namespace
