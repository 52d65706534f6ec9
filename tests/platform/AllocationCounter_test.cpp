/*
 * Tests a counter of heap calls that belongs to the thread which creates it. Most tests start a
 * counter, make known allocator calls and compare the totals: exactly where the number is certain,
 * against a floor where library code may add its own. The allocator table feeds one loop that
 * gives each entry a fresh counter, and opaque() keeps those calls from being optimized away. The
 * last test uses no counter and checks what the allocator functions themselves return and
 * preserve.
 */
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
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
    // The int and the vector's buffer make the floor of two; the double belongs to the other
    // thread.
    EXPECT_GE(counter.allocations(), 2u);

    // Starts from zero although the first counter is still alive and has already seen allocations.
    AllocationCounter quiet;
    int x = 0;
    for (int i = 0; i < 1000; ++i)
        x += i;
    EXPECT_EQ(quiet.allocations(), 0u);
    // Using the sum keeps the loop meaningful: 0 + 1 + ... + 999 = 999 * 1000 / 2.
    EXPECT_EQ(x, 499500);
}

TEST(AllocationCounter, SeesAllocationsOfOtherThreadsNotAtAll)
{
    std::size_t seen = 0;
    std::thread worker([&] {
        AllocationCounter counter;
        std::vector<int> v(10);
        // Read on the worker, whose allocations this counter counts; the join below makes the
        // value visible to the test thread.
        seen = counter.allocations();
    });
    worker.join();
    EXPECT_EQ(seen, 1u);
}

namespace {

// Called through volatile pointers so the compiler cannot drop a paired allocation and free.
template <typename Function>
Function opaque(Function f)
{
    // The volatile read yields a pointer whose target the optimizer may not assume, so the call
    // through it has to stay.
    volatile Function held = f;
    return held;
}

struct AllocatorCase {
    const char* name;
    std::function<void()> allocateAndFree; // allocates at least once and frees what it allocated
};

// An alignment of 64 is above what plain new usually guarantees, so the new expression picks the
// overload taking std::align_val_t.
struct alignas(64) OverAligned {
    char bytes[64];
};

const std::vector<AllocatorCase>& allocatorCases()
{
    // The unary plus turns each captureless lambda into a plain function pointer, which opaque()
    // can hold in a volatile variable.
    static const std::vector<AllocatorCase> cases{
        {"operator new", [] { delete opaque(+[] { return new int(3); })(); }},
        {"operator new[]", [] { delete[] opaque(+[] { return new char[40]; })(); }},
        {"aligned operator new", [] { delete opaque(+[] { return new OverAligned; })(); }},
        {"nothrow operator new", [] { delete opaque(+[] { return new (std::nothrow) int(3); })(); }},
        {"malloc", [] { opaque(&std::free)(opaque(&std::malloc)(24)); }},
        {"calloc", [] { opaque(&std::free)(opaque(&std::calloc)(3, 8)); }},
        {"realloc of nothing", [] { opaque(&std::free)(opaque(&std::realloc)(nullptr, 24)); }},
        {"realloc to grow",
         [] {
             void* p = opaque(&std::malloc)(8);
             // Started after the malloc, so only the realloc from 8 bytes to 1 MiB can satisfy the
             // check; the caller's counter would already be content with the malloc.
             AllocationCounter afterMalloc;
             p = opaque(&std::realloc)(p, 1 << 20);
             EXPECT_GE(afterMalloc.allocations(), 1u) << "the growing realloc itself";
             opaque(&std::free)(p);
         }},
        {"aligned_alloc", [] { opaque(&std::free)(opaque(&std::aligned_alloc)(64, 128)); }},
        {"posix_memalign",
         [] {
             // posix_memalign returns its error code and hands the block back through p. Its size,
             // 100, need not be a multiple of 64.
             void* p = nullptr;
             ASSERT_EQ(opaque(&::posix_memalign)(&p, 64, 100), 0);
             opaque(&std::free)(p);
         }},
        {"memalign", [] { opaque(&std::free)(opaque(&::memalign)(32, 100)); }},
        {"valloc", [] { opaque(&std::free)(opaque(&::valloc)(100)); }},
        {"strdup (allocates inside libc)", [] { opaque(&std::free)(opaque(&::strdup)("text")); }},
        {"std::string", [] { std::string s(opaque(+[] { return std::size_t(100); })(), 'x'); }},
    };
    return cases;
}

} // namespace

// Every way the audio path could reach the heap must be seen, in plain and sanitizer builds.
TEST(AllocationCounter, CountsEveryAllocatorAndEveryFree)
{
    const bool hooks = AllocationCounter::mechanism() == AllocationCounter::Mechanism::sanitizerHooks;
    ASSERT_TRUE(AllocationCounter::active());
    RecordProperty("mechanism", hooks ? "sanitizer allocation hooks" : "interposed malloc");
    for (const auto& c : allocatorCases()) {
        SCOPED_TRACE(c.name);
        // Created after the trace message, so memory used for that message stays out of the
        // counts.
        AllocationCounter counter;
        c.allocateAndFree();
        EXPECT_GE(counter.allocations(), 1u);
        EXPECT_GE(counter.deallocations(), 1u);
    }
}

TEST(AllocationCounter, FreeingNothingCountsNothing)
{
    AllocationCounter counter;
    // Freeing null is a valid no-op, so it must not be counted as a deallocation.
    opaque(&std::free)(nullptr);
    delete opaque(+[] { return static_cast<int*>(nullptr); })();
    EXPECT_EQ(counter.deallocations(), 0u);
    EXPECT_EQ(counter.allocations(), 0u);
}

// Plain builds replace the allocator's entry points: they must still behave as glibc's.
TEST(AllocationCounter, InterposedAllocatorKeepsTheAllocatorContract)
{
    const bool interposed = AllocationCounter::mechanism() == AllocationCounter::Mechanism::interposedMalloc;
    void* p = opaque(&std::aligned_alloc)(256, 512);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u);
    opaque(&std::free)(p);

    if (interposed) { // a sanitizer reports a bad alignment as an error of its own
        void* q = nullptr;
        EXPECT_EQ(opaque(&::posix_memalign)(&q, 3, 16), EINVAL); // not a power of two
        // The failed call must leave q as it was.
        EXPECT_EQ(q, nullptr);
        // 48 is a multiple of 24, so only the alignment, not a power of two, can be the reason for
        // refusal.
        EXPECT_EQ(opaque(&std::aligned_alloc)(24, 48), nullptr);
    }

    auto* grown = static_cast<unsigned char*>(opaque(&std::malloc)(4));
    ASSERT_NE(grown, nullptr);
    for (unsigned char i = 0; i < 4; ++i)
        grown[i] = i;
    // The block may move, but its first four bytes, 0 to 3, must survive.
    grown = static_cast<unsigned char*>(opaque(&std::realloc)(grown, 4096));
    ASSERT_NE(grown, nullptr);
    for (unsigned char i = 0; i < 4; ++i)
        EXPECT_EQ(grown[i], i);
    opaque(&std::free)(grown);

    // Reused heap memory may hold old bytes, so all 16 ints are checked for zero.
    auto* zeroed = static_cast<int*>(opaque(&std::calloc)(16, sizeof(int)));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zeroed[i], 0);
    opaque(&std::free)(zeroed);
}
