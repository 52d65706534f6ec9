#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Counts every heap allocation of the process per thread, whichever call makes it: operator
// new, the malloc family, or a library that calls them (strdup, std::string, Boost).
//
// Plain builds interpose the malloc family: the test executable's definitions come first
// in symbol lookup, so the C++ runtime's operator new, libc and every shared library call
// them, and they pass on to glibc's own allocator. Sanitizer builds cannot do that (the
// sanitizer runtime owns malloc and must see every block), so there the sanitizer's
// allocation hooks count instead; they fire for every allocator entry point it intercepts.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CORVID_COUNT_WITH_SANITIZER_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVID_COUNT_WITH_SANITIZER_HOOKS 1
#endif
#if defined(__SANITIZE_THREAD__)
#define CORVID_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVID_THREAD_SANITIZER 1
#endif
#endif

namespace {

// Trivially initialised, so reading them never allocates or runs a constructor, even from
// inside the allocator while a thread starts.
thread_local std::size_t threadAllocations = 0;
thread_local std::size_t threadDeallocations = 0;

} // namespace

#if defined(CORVID_COUNT_WITH_SANITIZER_HOOKS)

// The sanitizer runtimes' hook registration (g++ ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void onAllocate(const volatile void*, std::size_t) { ++threadAllocations; }
void onFree(const volatile void* p)
{
    if (p)
        ++threadDeallocations;
}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree) != 0;

} // namespace

#if defined(CORVID_THREAD_SANITIZER)
// ThreadSanitizer runs no hooks for the aligned allocators: count them on the way to its own
// entry points, which it exports under these names for exactly this.
extern "C" {
void* __interceptor_aligned_alloc(std::size_t, std::size_t);
int __interceptor_posix_memalign(void**, std::size_t, std::size_t);
void* __interceptor_memalign(std::size_t, std::size_t);
void* __interceptor_valloc(std::size_t);
void* __interceptor_pvalloc(std::size_t);
}

#define CORVID_INTERPOSE extern "C" __attribute__((visibility("default")))

CORVID_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    ++threadAllocations;
    return __interceptor_aligned_alloc(alignment, size);
}
CORVID_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    ++threadAllocations;
    return __interceptor_posix_memalign(out, alignment, size);
}
CORVID_INTERPOSE void* memalign(std::size_t alignment, std::size_t size)
{
    ++threadAllocations;
    return __interceptor_memalign(alignment, size);
}
CORVID_INTERPOSE void* valloc(std::size_t size)
{
    ++threadAllocations;
    return __interceptor_valloc(size);
}
CORVID_INTERPOSE void* pvalloc(std::size_t size)
{
    ++threadAllocations;
    return __interceptor_pvalloc(size);
}
#endif

namespace corvid::test {
AllocationCounter::Mechanism AllocationCounter::mechanism() { return Mechanism::sanitizerHooks; }
bool AllocationCounter::active() { return hooksInstalled; }
} // namespace corvid::test

#else

// glibc's allocator under its own names, which stay reachable when malloc is interposed.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace {

bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

void* counted(void* p)
{
    ++threadAllocations;
    return p;
}

} // namespace

#define CORVID_INTERPOSE extern "C" __attribute__((visibility("default")))

CORVID_INTERPOSE void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
CORVID_INTERPOSE void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
CORVID_INTERPOSE void* realloc(void* p, std::size_t size) { return counted(__libc_realloc(p, size)); }
CORVID_INTERPOSE void* reallocarray(void* p, std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}
CORVID_INTERPOSE void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
CORVID_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (!isPowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return counted(__libc_memalign(alignment, size));
}
CORVID_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    void* p = counted(__libc_memalign(alignment, size));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
CORVID_INTERPOSE void* valloc(std::size_t size) { return counted(__libc_valloc(size)); }
CORVID_INTERPOSE void* pvalloc(std::size_t size) { return counted(__libc_pvalloc(size)); }
CORVID_INTERPOSE void free(void* p)
{
    if (p)
        ++threadDeallocations;
    __libc_free(p);
}

namespace corvid::test {
AllocationCounter::Mechanism AllocationCounter::mechanism() { return Mechanism::interposedMalloc; }
bool AllocationCounter::active() { return true; }
} // namespace corvid::test

#endif

namespace corvid::test {

AllocationCounter::AllocationCounter()
    : startAllocations(threadAllocations), startDeallocations(threadDeallocations)
{
}

AllocationCounter::~AllocationCounter() = default;

std::size_t AllocationCounter::allocations() const { return threadAllocations - startAllocations; }
std::size_t AllocationCounter::deallocations() const { return threadDeallocations - startDeallocations; }

} // namespace corvid::test
