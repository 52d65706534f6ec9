#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvid {

// Product models come from 8-aligned C storage and go back to it with std::free.
inline void* allocateModelStorage(std::size_t size)
{
    constexpr std::size_t alignment = 8;
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

inline void releaseModelStorage(void* memory) noexcept { std::free(memory); }

// A model class that derives from this is allocated with the two functions above.
struct InModelStorage
{
    static void* operator new(std::size_t size) { return allocateModelStorage(size); }
    static void operator delete(void* memory) noexcept { releaseModelStorage(memory); }
};

} // namespace corvid
