#pragma once

#include <cstddef>
#include <cstdint>

namespace corvid {

// Memory for megabytes of pictures or file bytes, straight from the system. It comes zeroed and
// untouched: pages are mapped when first written. Two MiB or more are aligned for huge pages and
// marked for them, so that first touching a large picture costs a page fault every 2 MiB rather
// than every 4 KiB (where the system does not give huge pages, nothing changes).
class LargeBuffer
{
public:
    LargeBuffer() = default;
    // Empty (no data) when the system has no memory for it or bytes is 0.
    explicit LargeBuffer(size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* data() const { return bytes; }
    size_t size() const { return length; }
    explicit operator bool() const { return bytes != nullptr; }
    // Gives back the pages past the first `bytes` (a file that turned out shorter).
    void shrink(size_t bytes);

private:
    void release();
    uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t mapped = 0;
};

// The whole of a regular file, read into a buffer of its size; empty when it cannot be opened or
// read, or is empty. A file that shrinks while read keeps what was read.
LargeBuffer readWholeFile(const char* path);

} // namespace corvid
