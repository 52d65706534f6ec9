#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace corvid {

// One record of a bank archive's entry table (all fields little-endian on disk).
struct ArchiveEntry
{
    uint64_t nameOffset = 0; // into the name blob
    uint64_t dataOffset = 0; // absolute file offset; 0 marks a folder
    uint64_t size = 0;
};

// Change stamp of a file: nanosecond modification time, size and inode folded into one
// value; 0 when the file cannot be looked at.
int64_t fileStampOf(const std::string& path);
// The same for an entry of the folder open as `folderFd` (links followed, like the above).
int64_t fileStampAt(int folderFd, const char* name);

// Opens a regular file for reading without ever blocking on a FIFO or device; -1 (errno
// set) for anything else. The descriptor is close-on-exec.
int openRegularFile(const std::string& path);

// Closes the descriptor it holds (negative: none) when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
    int fd;
};

// Reads one byte range of a file through its own descriptor (pread), so several streams
// on one file never disturb each other. Positions outside [0, length] are refused.
class subset_filebuf : public std::streambuf
{
public:
    subset_filebuf() = default;
    ~subset_filebuf() override;
    subset_filebuf(const subset_filebuf&) = delete;
    subset_filebuf& operator=(const subset_filebuf&) = delete;

    // Takes over the descriptor; reads [start, start + length).
    void open(int fd, uint64_t start, uint64_t length);
    bool isOpen() const { return fd >= 0; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type p, std::ios_base::openmode mode) override;
    std::streamsize showmanyc() override;

private:
    char buffer[4096];
    int fd = -1;
    int64_t pos = 0; // offset inside the range of the next byte to read from the file
    uint64_t start = 0;
    uint64_t length = 0;
};

class subset_ifstream : public std::istream
{
public:
    subset_ifstream();
    subset_filebuf& buffer() { return buf; }

private:
    subset_filebuf buf;
};

// A binary input stream over a whole regular file; a stream in a failed state when the
// path is not a readable regular file. Never null.
std::unique_ptr<std::istream> openFileStream(const std::string& path);

// Reads a ".bank" archive's header, entry table and name blob; refuses anything that
// is not a well-formed archive fitting inside its file with "Invalid archive format".
// Keeps no open file: every entry stream opens the file again.
class ArchiveReader
{
public:
    // Bounds that no real bank comes near; they keep a hostile file from asking for
    // large allocations.
    static constexpr uint64_t maxEntries = 1000000;
    static constexpr uint64_t maxNamesBytes = uint64_t(64) << 20;

    explicit ArchiveReader(const std::string& path);

    std::size_t getEntryCount() const { return entries.size(); }
    const char* getEntryName(std::size_t index) const;
    bool isFolder(std::size_t index) const;
    uint64_t getEntrySize(std::size_t index) const;
    // Index of the first entry whose name equals `name` byte for byte, or -1.
    int64_t findEntry(const std::string& name) const;
    // A stream positioned at the entry's first byte; null for a folder, an absent name,
    // or when the file can no longer be opened (or was replaced by another file).
    std::unique_ptr<std::istream> openEntry(std::size_t index) const;
    std::unique_ptr<std::istream> openEntry(const std::string& name) const;

    const std::string& getPath() const { return path; }

private:
    std::string path;
    std::vector<ArchiveEntry> entries;
    std::string names;
    uint64_t device = 0;
    uint64_t inode = 0;
};

} // namespace corvid
