#include "engine/platform/LargeBuffer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <new>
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

// `span` bytes (a multiple of the page size) starting on a huge page and marked for huge pages.
uint8_t* mapHugeAligned(size_t span)
{
    // A huge page's worth more than asked for, so an aligned start lies within; the rest is
    // given back at once.
    const size_t ask = span + hugePage;
    void* p = ::mmap(nullptr, ask, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<uint8_t*>(p);
    auto* aligned = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(start), hugePage));
    if (aligned > start)
        ::munmap(start, size_t(aligned - start));
    const size_t tail = size_t(start + ask - (aligned + span));
    if (tail > 0)
        ::munmap(aligned + span, tail);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, span, MADV_HUGEPAGE);
#endif
    return aligned;
}

// Buffers under a huge page are carved one after another out of shared blocks of one huge page:
// on this kind of machine each first-touched small page costs a fault of ~15 us, a whole huge
// page about ten of them, and an editor's first opening reads and decodes hundreds of small
// pictures and files. Bytes are handed out once, so they come zeroed; a block counts the buffers
// carved from it (and the pool while it still carves there) and goes back to the system with the
// last of them. A block's header sits at its start, found from any buffer's address.
constexpr size_t blockHeader = 64;
constexpr size_t carveAlignment = 64;

struct BlockHeader
{
    std::atomic<size_t> users{1};
};

BlockHeader* headerOf(uint8_t* block) { return std::launder(reinterpret_cast<BlockHeader*>(block)); }

void dropBlockUser(uint8_t* block)
{
    if (headerOf(block)->users.fetch_sub(1, std::memory_order_acq_rel) == 1)
        ::munmap(block, hugePage);
}

class BlockPool
{
public:
    ~BlockPool()
    {
        if (block)
            dropBlockUser(block);
    }

    // Null when the system has no block to give.
    uint8_t* carve(size_t n)
    {
        const size_t need = roundUp(n, carveAlignment);
        std::lock_guard lock(mutex);
        if (!block || used + need > hugePage) {
            uint8_t* fresh = mapHugeAligned(hugePage);
            if (!fresh)
                return nullptr;
            new (fresh) BlockHeader();
            if (block)
                dropBlockUser(block);
            block = fresh;
            used = blockHeader;
        }
        headerOf(block)->users.fetch_add(1, std::memory_order_relaxed);
        uint8_t* p = block + used;
        used += need;
        return p;
    }

private:
    std::mutex mutex;
    uint8_t* block = nullptr;
    size_t used = 0;
};

BlockPool& blockPool()
{
    static BlockPool pool;
    return pool;
}

bool carvable(size_t n) { return roundUp(n, carveAlignment) <= hugePage - blockHeader; }

uint8_t* blockOf(uint8_t* carved)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(carved) & ~(hugePage - 1));
}

} // namespace

LargeBuffer::LargeBuffer(size_t n)
{
    if (n == 0 || n > (size_t(1) << 40))
        return;
    // A carved buffer is told apart by having no mapping of its own.
    if (carvable(n)) {
        if (uint8_t* p = blockPool().carve(n)) {
            bytes = p;
            length = n;
            return;
        }
    }
    const bool huge = n >= hugePage;
    const size_t span = huge ? roundUp(n, hugePage) : roundUp(n, pageSize());
    uint8_t* start = nullptr;
    if (huge) {
        start = mapHugeAligned(span);
    } else {
        void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        start = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    if (!start)
        return;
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
    if (mapped > 0 && keep < mapped) {
        ::munmap(bytes + keep, mapped - keep);
        mapped = keep;
    }
    length = n;
}

void LargeBuffer::release()
{
    if (bytes && mapped == 0)
        dropBlockUser(blockOf(bytes));
    else if (bytes)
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
