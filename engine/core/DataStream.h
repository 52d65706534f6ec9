#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace corvid {

// A single-producer, single-consumer ring of N values: the audio thread writes, the main
// thread reads. One slot always stays free, so a full ring holds N − 1 values; values
// offered beyond the free room are dropped, so the writer never waits. Indexes run 0..N,
// N being the same position as 0. Large rings belong on the heap (make_shared).
// Tag of the constructor for storage that already reads as zero (fresh pages from the
// system): the values are not written, so no page is touched until the writer reaches it.
struct ZeroFilledStorage
{
};

template <typename T, int N>
class DataStream
{
    static_assert(N > 1);
    static_assert(std::is_trivially_copyable_v<T>);

public:
    DataStream() noexcept : data{} {}
    explicit DataStream(ZeroFilledStorage) noexcept {}

    // Audio thread. Stores the first values of the run that fit; returns how many.
    int write(const T* values, int count) noexcept
    {
        if (count <= 0)
            return 0;
        const int32_t r = wrap(readIndex.load());
        const int32_t w = wrap(writeIndex.load());
        const int n = std::min<int>(room(r, w), count);
        if (n <= 0)
            return 0;
        const int first = std::min(n, N - w);
        std::copy(values, values + first, data.begin() + w);
        std::copy(values + first, values + n, data.begin());
        writeIndex.store(first < n ? n - first : w + n);
        return n;
    }

    // Main thread. Reads up to `wanted` values; returns how many.
    int read(T* out, int wanted) noexcept
    {
        if (wanted <= 0)
            return 0;
        const int32_t r = wrap(readIndex.load());
        const int n = std::min<int>(available(), wanted);
        if (n <= 0)
            return 0;
        const int first = std::min(n, N - r);
        std::copy(data.begin() + r, data.begin() + r + first, out);
        std::copy(data.begin(), data.begin() + (n - first), out + first);
        readIndex.store(first < n ? n - first : r + n);
        return n;
    }

    // Writer thread. Whether a write would store nothing now: a ring nobody drains fills up
    // and stays full, so the writer need not work out values that would be dropped.
    bool full() const noexcept { return room(wrap(readIndex.load()), wrap(writeIndex.load())) <= 0; }

    // Values waiting for the reader.
    int available() const noexcept
    {
        const int32_t d = wrap(writeIndex.load()) - wrap(readIndex.load());
        return d < 0 ? d + N : d;
    }

    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
    std::array<T, N> data;

private:
    static int32_t room(int32_t r, int32_t w) noexcept { return (w < r ? r : r + N) - w - 1; }
    // N (and anything outside the ring, should an index ever be corrupted) counts as 0.
    static int32_t wrap(int32_t index) noexcept { return index >= 0 && index < N ? index : 0; }
};

} // namespace corvid
