#pragma once

#include <cstddef>

namespace corvid::test {

// Counts heap allocations made by the current thread while a scope is open.
// The global operator new/delete replacements live in AllocationCounter.cpp;
// any test executable that uses this class gets them.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations (operator new and malloc-family calls made through it) since construction.
    std::size_t allocations() const;
    std::size_t deallocations() const;

private:
    std::size_t startAllocations;
    std::size_t startDeallocations;
};

} // namespace corvid::test
