/*
 * Stores a reference spectrum as a small tagged binary file and reads it back. Reading checks file
 * type, tag, version and body in turn and reports the first check that fails; writing fills a
 * temporary file and renames it over the target. Both go through loops that carry on after partial
 * transfers and interrupted calls.
 */
#include "engine/reference/ProfileFile.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

static_assert(std::endian::native == std::endian::little, "profile bodies are stored as the memory image");
static_assert(sizeof(ReferenceSpectrum) == 65552);

namespace {

constexpr char kTag[4] = {'p', 's', 'f', 'r'};
constexpr int32_t kVersion = 1;

// Reads up to `size` bytes; returns how many arrived before the end or an error.
size_t readUpTo(int fd, void* into, size_t size)
{
    size_t got = 0;
    auto* bytes = static_cast<char*>(into);
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

bool writeAll(int fd, const void* from, size_t size)
{
    const auto* bytes = static_cast<const char*>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take only part of the data, so the rest is offered again from where it
        // stopped.
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

SpectrumProfileRead readSpectrumProfile(const std::string& path)
{
    SpectrumProfileRead result;
    // Without blocking: a pipe put where a profile was would wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return result;
    struct stat info{};
    char tag[4] = {};
    int32_t version = -1;
    // Each test reads on from where the one before it stopped, so their order is the file's
    // layout. The type is checked on the open descriptor, so it describes the very file that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = ProfileReadStatus::NotAFile;
    } else if (readUpTo(fd, tag, 4) != 4 || std::memcmp(tag, kTag, 4) != 0) {
        result.status = ProfileReadStatus::WrongTag;
    } else if (readUpTo(fd, &version, 4) != 4 || version != kVersion) {
        result.status = ProfileReadStatus::WrongVersion;
    } else {
        const size_t got = readUpTo(fd, result.record.data(), sizeof(ReferenceSpectrum));
        result.status = got == sizeof(ReferenceSpectrum) ? ProfileReadStatus::Ok : ProfileReadStatus::Short;
    }
    ::close(fd);
    return result;
}

bool writeSpectrumProfile(const ReferenceSpectrum& record, const std::string& path)
{
    // Beside the target, so the rename stays on one file system.
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644);
    // mkostemp creates the file for its owner only, hence the mode change above. The data is
    // forced to disk before the rename, so a crash cannot leave the target name on an unwritten
    // body.
    bool written = writeAll(fd, kTag, 4) && writeAll(fd, &kVersion, 4) &&
                   writeAll(fd, record.data(), sizeof(ReferenceSpectrum)) && ::fdatasync(fd) == 0;
    // close() stands first so that it runs even after a failed write; its own error also counts as
    // a failure.
    written = ::close(fd) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0)
        written = false;
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

} // namespace corvid
