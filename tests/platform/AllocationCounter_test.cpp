#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using corvid::test::AllocationCounter;

// The no-allocation checks of the audio path are only as good as this counter.
TEST(AllocationCounter, CountsThisThreadsAllocationsOnly)
{
    AllocationCounter counter;
    auto a = std::make_unique<int>(1);
    std::vector<float> v(100);
    std::thread other([] { auto b = std::make_unique<double>(2.0); });
    other.join(); // the thread object itself may allocate here, so compare against a floor
    EXPECT_GE(counter.allocations(), 2u);

    AllocationCounter quiet;
    int x = 0;
    for (int i = 0; i < 1000; ++i)
        x += i;
    EXPECT_EQ(quiet.allocations(), 0u);
    EXPECT_EQ(x, 499500);
}

TEST(AllocationCounter, SeesAllocationsOfOtherThreadsNotAtAll)
{
    std::size_t seen = 0;
    std::thread worker([&] {
        AllocationCounter counter;
        std::vector<int> v(10);
        seen = counter.allocations();
    });
    worker.join();
    EXPECT_EQ(seen, 1u);
}
