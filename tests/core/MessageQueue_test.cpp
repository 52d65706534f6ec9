/*
 * Checks a bounded queue that several threads may fill while one empties it: push() returns false
 * when it is full, pop() when it is empty. Messages carry a producer and a running number, so a
 * lost, doubled or reordered one shows up as a wrong number on the way out. The first tests stay
 * on one thread to settle capacity, order and drained(); the later ones add competing producers
 * and a queue that may inherit used storage.
 */
#include "engine/core/sync/MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace corvid;

namespace {

struct Message
{
    int32_t producer = 0;
    int64_t sequence = 0;
};

using SmallQueue = MessageQueue<Message, 8>;

} // namespace

TEST(MessageQueue, HoldsExactlyItsCapacityInOrder)
{
    SmallQueue q;
    for (int64_t i = 0; i < 8; ++i)
        EXPECT_TRUE(q.push({0, i}));
    // The refused message must leave no trace: the pops below find 0 to 7 and then nothing.
    EXPECT_FALSE(q.push({0, 8}));
    Message m;
    for (int64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(q.pop(m));
        EXPECT_EQ(m.sequence, i);
    }
    EXPECT_FALSE(q.pop(m));
}

TEST(MessageQueue, DrainedOnlyOnceEverythingPushedIsPopped)
{
    SmallQueue q;
    EXPECT_TRUE(q.drained());
    q.push({0, 1});
    q.push({0, 2});
    EXPECT_FALSE(q.drained());
    Message m;
    q.pop(m);
    // One of the two messages is still inside, so a single pop is not enough.
    EXPECT_FALSE(q.drained());
    q.pop(m);
    EXPECT_TRUE(q.drained());
}

TEST(MessageQueue, KeepsOrderAcrossManyLaps)
{
    SmallQueue q;
    Message m;
    int64_t next = 0, expected = 0;
    // Uneven batches move the ends around the ring at every offset.
    for (int round = 0; round < 500; ++round) {
        // Batches of 1 to 7 always fit the 8 places. Seven rounds move 28 messages, three and a
        // half laps, so the starting place keeps shifting.
        for (int k = 0; k < round % 7 + 1; ++k)
            ASSERT_TRUE(q.push({0, next++}));
        while (q.pop(m))
            ASSERT_EQ(m.sequence, expected++);
    }
    EXPECT_EQ(expected, next);
}

TEST(MessageQueue, FullQueueTakesMoreOnceDrained)
{
    MessageQueue<Message, 16384> q;
    for (int64_t i = 0; i < 16384; ++i)
        ASSERT_TRUE(q.push({0, i}));
    EXPECT_FALSE(q.push({0, -1}));
    Message m;
    ASSERT_TRUE(q.pop(m));
    EXPECT_EQ(m.sequence, 0);
    // One pop frees exactly one place: this push fits and the next is refused again.
    EXPECT_TRUE(q.push({0, 16384}));
    EXPECT_FALSE(q.push({0, -1}));
}

TEST(MessageQueue, ManyProducersLoseNothingAndKeepEachOnesOrder)
{
    constexpr int producers = 4;
    constexpr int64_t perProducer = 20000;
    // 64 places against 80000 messages make producers run into a full queue, so refused pushes are
    // tested too.
    MessageQueue<Message, 64> q;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&q, p] {
            // i moves on only after a successful push, so a refused number is offered again. If
            // the refusal had stored it after all, the consumer would meet it twice.
            for (int64_t i = 0; i < perProducer;)
                if (q.push({p, i}))
                    ++i;
                else
                    std::this_thread::yield();
        });
    // The next number due from each producer. Messages of different producers may mix in any way,
    // so order is checked for each on its own.
    std::vector<int64_t> next(producers, 0);
    int64_t received = 0;
    Message m;
    while (received < producers * perProducer) {
        if (!q.pop(m)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(m.sequence, next[static_cast<size_t>(m.producer)]) << "producer " << m.producer;
        ++next[static_cast<size_t>(m.producer)];
        ++received;
    }
    for (std::thread& t : threads)
        t.join();
    // With all producers finished and 80000 messages received, anything left over would be a
    // duplicate.
    EXPECT_FALSE(q.pop(m));
}

// A queue made after a drained one went away may start on that one's storage, part way
// through its first lap: it must still take exactly its capacity, in order, lap after lap.
TEST(MessageQueue, QueueOnTheStorageOfADrainedOneBehavesAsNew)
{
    // Counts below 64 end the first queue within its first lap, from unused up to one place before
    // the end.
    for (int64_t used : {0, 1, 37, 63}) {
        {
            MessageQueue<Message, 64> first;
            Message m;
            for (int64_t i = 0; i < used; ++i) {
                ASSERT_TRUE(first.push({0, i}));
                ASSERT_TRUE(first.pop(m));
            }
        }
        MessageQueue<Message, 64> q;
        EXPECT_TRUE(q.drained()) << used;
        int64_t next = 0;
        for (int lap = 0; lap < 3; ++lap) {
            for (int64_t i = 0; i < 64; ++i)
                ASSERT_TRUE(q.push({1, next + i})) << used << " " << lap << " " << i;
            // The number -1 is never expected below, so a refused message that got in would be
            // noticed.
            EXPECT_FALSE(q.push({1, -1})) << used;
            Message m;
            for (int64_t i = 0; i < 64; ++i) {
                ASSERT_TRUE(q.pop(m)) << used;
                ASSERT_EQ(m.sequence, next + i) << used;
            }
            EXPECT_FALSE(q.pop(m)) << used;
            // Numbers run on from lap to lap, so a message left from an earlier lap cannot pass
            // for a new one.
            next += 64;
        }
    }
}
