#pragma once

#include <cstddef>

namespace bench {

// Heap requests (malloc, calloc, realloc, aligned allocations) made by the whole process so far.
std::size_t heapRequests() noexcept;

} // namespace bench
