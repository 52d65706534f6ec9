#pragma once

#include <cstddef>

namespace corvid::test {

// Counts heap allocations made by the current thread while a scope is open: operator
// new, the malloc family and whatever calls them. Any test executable that uses this
// class gets the counting allocator (AllocationCounter.cpp).
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations (including reallocations) and frees of non-null blocks since construction.
    std::size_t allocations() const;
    std::size_t deallocations() const;

    // How this build counts, and whether counting is in place.
    enum class Mechanism { interposedMalloc, sanitizerHooks };
    static Mechanism mechanism();
    static bool active();

private:
    std::size_t startAllocations;
    std::size_t startDeallocations;
};

} // namespace corvid::test
