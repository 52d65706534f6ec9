#include "engine/platform/LargeBuffer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvid {

namespace {

constexpr size_t hugePage = size_t(2) << 20;

size_t pageSize()
{
    static const size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : size_t(4096);
    }();
    return size;
}

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

} // namespace

LargeBuffer::LargeBuffer(size_t n)
{
    if (n == 0 || n > (size_t(1) << 40))
        return;
    const bool huge = n >= hugePage;
    const size_t span = huge ? roundUp(n, hugePage) : roundUp(n, pageSize());
    // A huge page's worth more than asked for, so an aligned start lies within; the rest is
    // given back at once.
    const size_t ask = huge ? span + hugePage : span;
    void* p = ::mmap(nullptr, ask, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    auto* start = static_cast<uint8_t*>(p);
    if (huge) {
        auto* aligned = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(start), hugePage));
        if (aligned > start)
            ::munmap(start, size_t(aligned - start));
        const size_t tail = size_t(start + ask - (aligned + span));
        if (tail > 0)
            ::munmap(aligned + span, tail);
        start = aligned;
#ifdef MADV_HUGEPAGE
        ::madvise(start, span, MADV_HUGEPAGE);
#endif
    }
    bytes = start;
    length = n;
    mapped = span;
}

LargeBuffer::~LargeBuffer() { release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0)),
      mapped(std::exchange(other.mapped, 0))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
        mapped = std::exchange(other.mapped, 0);
    }
    return *this;
}

void LargeBuffer::shrink(size_t n)
{
    if (n >= length)
        return;
    if (n == 0)
        return release();
    const size_t keep = roundUp(n, pageSize());
    if (keep < mapped) {
        ::munmap(bytes + keep, mapped - keep);
        mapped = keep;
    }
    length = n;
}

void LargeBuffer::release()
{
    if (bytes)
        ::munmap(bytes, mapped);
    bytes = nullptr;
    length = 0;
    mapped = 0;
}

LargeBuffer readWholeFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    LargeBuffer buffer;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        buffer = LargeBuffer(size_t(st.st_size));
    size_t done = 0;
    while (buffer && done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    buffer.shrink(done);
    return buffer;
}

} // namespace corvid
