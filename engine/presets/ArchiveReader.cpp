/*
 * Parses a bank archive's tables once and then serves its entries as input streams over byte
 * ranges of the file. The ArchiveReader constructor checks all offsets against the file size and
 * remembers the file's device and inode; openEntry opens the path again, compares both and hands
 * the descriptor to a subset_filebuf. FileDescriptor holds each descriptor in between, so early
 * returns and exceptions close it until release() passes it on. The file stamps stand apart from
 * this and only fold stat data into a number.
 */
#include "engine/presets/ArchiveReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace {

constexpr unsigned char signature[16] = {0x89, 'w', 'U', 'j', 0x0D, 0x0A, 0x1A, 0x0A,
                                         'B',  'a', 'n', 'k', '0',  '0',  '0',  '1'};

[[noreturn]] void invalid()
{
    throw std::runtime_error("Invalid archive format");
}

// Builds the value from the last byte down, so it does not depend on the host's byte order or on
// alignment: bytes 01 02 followed by zeros give 0x0201, or 513.
uint64_t readLe64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The whole count or false.
bool readAt(int fd, void* into, uint64_t count, uint64_t offset)
{
    // pread() may deliver less than asked, so the loop continues where it stopped. End of file
    // before the full count is a failure, and the target may then be partly filled.
    auto* out = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<uint64_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

int64_t foldStamp(const struct stat& st)
{
    // Any change of time (to the nanosecond), size or file (a replacement) changes the stamp.
    uint64_t h = 0xcbf29ce484222325ull;
    // Each part is mixed in before the next, so equal values in different fields do not simply
    // cancel out.
    for (uint64_t part : {uint64_t(st.st_mtim.tv_sec), uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_size),
                          uint64_t(st.st_ino), uint64_t(st.st_dev)}) {
        h ^= part;
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    // Clearing the top bit keeps the stamp from being negative. Zero is reserved for files that
    // cannot be examined, so a hash of 0 becomes 1.
    auto stamp = static_cast<int64_t>(h & 0x7fffffffffffffffull);
    return stamp == 0 ? 1 : stamp;
}

} // namespace

int64_t fileStampOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    return foldStamp(st);
}

int64_t fileStampAt(int folderFd, const char* name)
{
    struct stat st {};
    // Refusing negative descriptors also shuts out AT_FDCWD, which would look in the current
    // directory.
    if (folderFd < 0 || *name == 0 || ::fstatat(folderFd, name, &st, 0) != 0)
        return 0;
    return foldStamp(st);
}

FileDescriptor::~FileDescriptor()
{
    if (fd >= 0)
        ::close(fd);
}

int openRegularFile(const std::string& path)
{
    // O_NONBLOCK keeps open() from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The type is then checked on the open descriptor, so the
    // path cannot change between check and use.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close(), which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Stream buffer

subset_filebuf::~subset_filebuf()
{
    if (fd >= 0)
        ::close(fd);
}

// Any earlier descriptor is closed first. The empty get area makes the first read go through
// underflow().
void subset_filebuf::open(int newFd, uint64_t newStart, uint64_t newLength)
{
    if (fd >= 0)
        ::close(fd);
    fd = newFd;
    start = newStart;
    length = newLength;
    pos = 0;
    setg(buffer, buffer, buffer);
}

// pos runs ahead of the reader: it is the range offset just past the buffered bytes, so the
// reader's own position is pos - (egptr() - gptr()).
subset_filebuf::int_type subset_filebuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (fd < 0 || pos < 0 || static_cast<uint64_t>(pos) >= length)
        return traits_type::eof();
    // A range of 5000 bytes is read as 4096, then 904, and the next call reports the end. The
    // limit keeps a stream from running into the data of the next entry.
    const uint64_t wanted = std::min<uint64_t>(length - static_cast<uint64_t>(pos), sizeof buffer);
    ssize_t got;
    do {
        got = ::pread(fd, buffer, wanted, static_cast<off_t>(start + static_cast<uint64_t>(pos)));
    } while (got < 0 && errno == EINTR);
    // A read error, or a file that has become shorter, looks like the end of the stream.
    if (got <= 0)
        return traits_type::eof();
    pos += got;
    setg(buffer, buffer, buffer + got);
    return traits_type::to_int_type(*gptr());
}

// A target equal to length is valid and makes the next read report the end. The buffer is dropped
// even when the target lies inside it, as the file must be read again from there.
subset_filebuf::pos_type subset_filebuf::seekpos(pos_type p, std::ios_base::openmode)
{
    const off_type target = off_type(p);
    if (fd < 0 || target < 0 || static_cast<uint64_t>(target) > length)
        return pos_type(off_type(-1));
    pos = target;
    setg(buffer, buffer, buffer);
    return p;
}

subset_filebuf::pos_type subset_filebuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode mode)
{
    const off_type limit = std::numeric_limits<off_type>::max();
    off_type base;
    if (dir == std::ios_base::beg) {
        base = 0;
    } else if (dir == std::ios_base::cur) {
        // With 4096 bytes buffered and 100 of them consumed, this is 4096 - 3996 = 100. An offset
        // of 0, as tellg() uses, returns at once and so keeps the buffer.
        base = pos - (egptr() - gptr());
        if (off == 0)
            return pos_type(base);
    } else if (dir == std::ios_base::end) {
        if (length > static_cast<uint64_t>(limit))
            return pos_type(off_type(-1));
        base = static_cast<off_type>(length);
    } else {
        return pos_type(off_type(-1));
    }
    // base is never negative here, so only a positive offset can overflow; it is compared by
    // subtraction before the sum is made.
    if ((off > 0 && base > limit - off) || (off < 0 && base + off < 0))
        return pos_type(off_type(-1));
    return seekpos(pos_type(base + off), mode);
}

std::streamsize subset_filebuf::showmanyc()
{
    const int64_t left = pos >= 0 && static_cast<uint64_t>(pos) < length ? int64_t(length) - pos : 0;
    return static_cast<std::streamsize>(left + (egptr() - gptr()));
}

subset_ifstream::subset_ifstream() : std::istream(nullptr)
{
    // The base class is constructed before buf exists, so it starts with a null buffer. Setting
    // the buffer here also clears the bad state that null left behind.
    rdbuf(&buf);
}

std::unique_ptr<std::istream> openFileStream(const std::string& path)
{
    auto stream = std::make_unique<subset_ifstream>();
    FileDescriptor fd(path.empty() ? -1 : openRegularFile(path));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0) {
        stream->setstate(std::ios::failbit);
        return stream;
    }
    // The length is fixed now; bytes appended to the file later are not seen by this stream.
    stream->buffer().open(fd.release(), 0, static_cast<uint64_t>(st.st_size));
    return stream;
}

// Archive

ArchiveReader::ArchiveReader(const std::string& path) : path(path)
{
    FileDescriptor fd(openRegularFile(path));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0)
        invalid();
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);

    // The layout is a 16-byte signature, an 8-byte count, 24 bytes per entry, an 8-byte names
    // length and the names. With two entries the table starts at 24, the names length is at 72 and
    // the names begin at 80. An empty archive therefore takes 32 bytes.
    unsigned char header[24];
    if (fileSize < 32 || !readAt(fd.fd, header, sizeof header, 0) || std::memcmp(header, signature, 16) != 0)
        invalid();
    // Every size is checked against what the file holds before anything is allocated.
    const uint64_t count = readLe64(header + 16);
    // The count limit is tested first so that 24 * count cannot overflow. Passing the second test
    // also means namesStart is at most fileSize, which keeps the subtraction below from wrapping.
    if (count > maxEntries || 24 + 24 * count + 8 > fileSize)
        invalid();
    std::vector<unsigned char> table(24 * count);
    if (!table.empty() && !readAt(fd.fd, table.data(), table.size(), 24))
        invalid();
    unsigned char lengthBytes[8];
    if (!readAt(fd.fd, lengthBytes, 8, 24 + 24 * count))
        invalid();
    const uint64_t namesLength = readLe64(lengthBytes);
    const uint64_t namesStart = 32 + 24 * count;
    if (namesLength > maxNamesBytes || namesLength > fileSize - namesStart)
        invalid();
    names.resize(namesLength);
    if (namesLength > 0 && !readAt(fd.fd, names.data(), namesLength, namesStart))
        invalid();

    entries.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        ArchiveEntry& e = entries[i];
        e.nameOffset = readLe64(&table[24 * i]);
        e.dataOffset = readLe64(&table[24 * i + 8]);
        e.size = readLe64(&table[24 * i + 16]);
        // A name starts inside the blob and ends with its NUL there.
        if (e.nameOffset >= namesLength || std::memchr(names.data() + e.nameOffset, 0, namesLength - e.nameOffset) == nullptr)
            invalid();
        // Subtracting avoids an overflow in dataOffset + size. A folder's size is not checked, and
        // getEntrySize reports 0 for it.
        if (e.dataOffset != 0 && (e.dataOffset > fileSize || e.size > fileSize - e.dataOffset))
            invalid();
    }
}

const char* ArchiveReader::getEntryName(std::size_t index) const
{
    // The pointer refers to this reader's own names and must not outlive them. A bad index throws
    // std::out_of_range.
    return names.data() + entries.at(index).nameOffset;
}

bool ArchiveReader::isFolder(std::size_t index) const
{
    return entries.at(index).dataOffset == 0;
}

uint64_t ArchiveReader::getEntrySize(std::size_t index) const
{
    return isFolder(index) ? 0 : entries.at(index).size;
}

int64_t ArchiveReader::findEntry(const std::string& name) const
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const char* entryName = names.data() + entries[i].nameOffset;
        // Comparing lengths first keeps "ab" from matching "abc".
        if (std::strlen(entryName) == name.size() && std::memcmp(entryName, name.data(), name.size()) == 0)
            return static_cast<int64_t>(i);
    }
    return -1;
}

std::unique_ptr<std::istream> ArchiveReader::openEntry(std::size_t index) const
{
    try {
        if (index >= entries.size() || entries[index].dataOffset == 0)
            return nullptr;
        FileDescriptor fd(openRegularFile(path));
        struct stat st {};
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0)
            return nullptr;
        // Offsets were checked against this file, not against whatever replaced it since.
        if (uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode)
            return nullptr;
        auto stream = std::make_unique<subset_ifstream>();
        // The descriptor is released only once the stream exists; had its creation thrown, fd
        // would still close it.
        stream->buffer().open(fd.release(), entries[index].dataOffset, entries[index].size);
        return stream;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<std::istream> ArchiveReader::openEntry(const std::string& name) const
{
    const int64_t index = findEntry(name);
    return index < 0 ? nullptr : openEntry(static_cast<std::size_t>(index));
}

} // namespace corvid
