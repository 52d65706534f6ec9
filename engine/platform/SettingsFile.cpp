/*
 * Keeps settings in a JSON document that is read afresh for every get and rewritten whole for
 * every put, so no parsed copy lives between calls. Reads pass a size limit and a nesting check
 * before the parser runs, and give the caller's default when the document or key cannot be had.
 * Writes hold one process-wide mutex from reading the old document to renaming the new one into
 * place, so a reader does not meet a half-written file. Change events come from a watcher that
 * each object obtains at construction from a process-wide factory.
 */
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "engine/platform/SettingsFile.h"

#include "engine/platform/FilePermissions.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/stream_translator.hpp>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <locale>
#include <mutex>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace pt = boost::property_tree;
namespace fs = boost::filesystem;

namespace {

// A function-local static is built on first use, so a SettingsFile made during static
// initialisation finds the mutex ready.
std::mutex& watchFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

SettingsWatchFactory& watchFactory()
{
    static SettingsWatchFactory factory;
    return factory;
}

// Read-modify-write of a document is serialised within the process so that two
// objects writing different keys at once do not drop one another's value.
std::mutex& writeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A temporary file older than this cannot belong to a writer that is still running.
constexpr auto staleTemporaryAge = std::chrono::seconds(60);
// Used both to name temporaries and to find stale ones, so the two cannot drift apart.
constexpr const char* temporaryInfix = ".tmp.";
constexpr const char* setAsideSuffix = ".bad";

template <typename T>
using ClassicTranslator = pt::stream_translator<char, std::char_traits<char>, std::allocator<char>, T>;

// Numbers are always written and read with "." and no grouping, whatever the host's locale.
template <typename T>
ClassicTranslator<T> classic()
{
    return ClassicTranslator<T>(std::locale::classic());
}

// A dot in a key descends one level: "window.width" is the member "width" of "window".
pt::ptree::path_type keyPath(const std::wstring& key)
{
    return pt::ptree::path_type(toUtf8(key), '.');
}

std::wstring systemError(int error)
{
    return fromUtf8(std::system_category().message(error));
}

std::wstring quotedPath(const std::string& path)
{
    return L"'" + fromUtf8(path) + L"'";
}

} // namespace

// Counts open brackets without parsing, because the JSON parser recurses per level and deep
// nesting could exhaust the stack. Brackets inside strings do not count: {"a":"[["} has depth 1.
// Unbalanced text may pass here; rejecting it is left to the parser.
bool jsonNestingWithinLimit(const std::string& bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and the brackets after it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxSettingsNesting)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

namespace {

// Temporary files that a crashed writer left next to the document.
void removeStaleTemporaries(const std::string& path)
{
    const fs::path target(path);
    // The prefix includes the document's own name, so temporaries of other documents in the folder
    // are left alone.
    const std::string prefix = target.filename().string() + temporaryInfix;
    const auto now = std::chrono::system_clock::now();
    boost::system::error_code ec;
    // A bare file name has an empty parent, which cannot be opened as a folder, hence ".". An
    // error while listing just ends the sweep, since the document itself is already saved.
    for (fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        boost::system::error_code timeError;
        const std::time_t written = fs::last_write_time(it->path(), timeError);
        // A file whose time cannot be read is kept, and so is one dated in the future, whose age
        // is negative and therefore below the limit.
        if (timeError || now - std::chrono::system_clock::from_time_t(written) < staleTemporaryAge)
            continue;
        boost::system::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

} // namespace

// Reads at most maxBytes from a regular file. `error` is set only when the result is not Read, and
// `bytes` is then empty, so partial content is not handed out.
FileRead readBoundedFile(const std::string& path, std::size_t maxBytes, std::string& bytes, int& error)
{
    bytes.clear();
    // The file type is known only after opening, so O_NONBLOCK keeps a FIFO without a writer from
    // blocking here, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        // The distinction matters to write(), which starts a new document when the file is missing
        // but refuses to replace one it cannot read.
        return error == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    }
    struct stat info {};
    FileRead result = FileRead::Read;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        result = FileRead::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        // Stands for everything that is not a regular file, FIFOs and devices included, so that
        // the caller has an error to report.
        error = EISDIR;
        result = FileRead::Unreadable;
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        error = EFBIG;
        result = FileRead::TooLarge;
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                result = FileRead::Unreadable;
                break;
            }
            // Checked again while reading, since the file may have grown after fstat() gave its
            // size.
            if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
                error = EFBIG;
                result = FileRead::TooLarge;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (result != FileRead::Read)
        bytes.clear();
    return result;
}

SettingsRead readSettingsBytes(const std::string& path, std::string& bytes, int& error)
{
    return readBoundedFile(path, maxSettingsFileBytes, bytes, error);
}

void setSettingsWatchFactory(SettingsWatchFactory factory)
{
    std::lock_guard<std::mutex> lock(watchFactoryMutex());
    // Affects only objects constructed later; existing ones keep the watcher they have.
    watchFactory() = std::move(factory);
}

// Parses into a local tree and swaps it in at the end, so `tree` is untouched on failure. write()
// relies on this to start from an empty tree when the old document is invalid. Every exception,
// running out of memory included, becomes false.
bool parseSettingsDocument(const std::string& bytes, pt::ptree& tree) noexcept
{
    try {
        if (bytes.size() > maxSettingsFileBytes || !jsonNestingWithinLimit(bytes))
            return false;
        std::istringstream stream(bytes);
        pt::ptree parsed;
        pt::read_json(stream, parsed);
        tree.swap(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

SettingsFile::SettingsFile(const std::wstring& name) : SettingsFile(name, getPaths().supportFolder) {}

SettingsFile::SettingsFile(const std::wstring& name, const std::string& folder)
    : path(joinPaths(folder, toUtf8(name + L".conf")))
{
    SettingsWatchFactory factory;
    {
        std::lock_guard<std::mutex> lock(watchFactoryMutex());
        // Copied under the lock but called outside it, so a factory that itself sets the factory
        // or builds a SettingsFile does not deadlock.
        factory = watchFactory();
    }
    if (factory)
        watcher = factory(path, [this] { onChanged.emit(*this, -1); });
}

SettingsFile::~SettingsFile()
{
    // Leave the watcher first so that no change event can reach a half-destroyed object.
    watcher.reset();
}

// False means that the caller uses its default. A file that is missing or cannot be opened or read
// gives no warning; one that is too large or invalid is logged.
bool SettingsFile::readDocument(pt::ptree& tree) const
{
    std::string bytes;
    int error = 0;
    const SettingsRead result = readSettingsBytes(path, bytes, error);
    if (result == SettingsRead::Missing || result == SettingsRead::Unreadable)
        return false;
    if (result == SettingsRead::Read && parseSettingsDocument(bytes, tree))
        return true;
    // exchange() returns the previous value, so of several threads finding the same bad file just
    // one logs it. A successful write() through this object arms the warning again.
    if (!reportedUnreadable.exchange(true)) {
        logWarning(L"Settings file " + quotedPath(path)
                   + (result == SettingsRead::TooLarge
                          ? L" is larger than " + std::to_wstring(maxSettingsFileBytes) + L" bytes"
                          : std::wstring(L" is not a valid document"))
                   + L"; using defaults");
    }
    return false;
}

// Hands readNode the node at the key, or null when there is no usable document or no such key.
template <typename Read>
auto SettingsFile::read(const std::wstring& key, Read&& readNode) const
{
    pt::ptree tree;
    const pt::ptree* node = nullptr;
    if (readDocument(tree)) {
        if (auto child = tree.get_child_optional(keyPath(key)))
            node = &*child;
    }
    // The node lives in the local tree, so readNode has to return a value of its own and not a
    // pointer or reference into it.
    return readNode(node);
}

std::wstring SettingsFile::get(const std::wstring& key, const std::wstring& defaultValue) const
{
    return read(key, [&](const pt::ptree* node) {
        if (!node)
            return defaultValue;
        const std::string& bytes = node->data();
        std::wstring text = fromUtf8(bytes);
        // Text that does not convert is treated like a value of the wrong type.
        if (text.empty() && !bytes.empty())
            return defaultValue;
        return text;
    });
}

// Without this overload a string literal as default would choose the bool one, because pointer to
// bool is a built-in conversion and beats the conversion to std::wstring.
std::wstring SettingsFile::get(const std::wstring& key, const wchar_t* defaultValue) const
{
    return get(key, std::wstring(defaultValue ? defaultValue : L""));
}

int SettingsFile::get(const std::wstring& key, int defaultValue) const
{
    return read(key, [&](const pt::ptree* node) {
        // The whole text has to convert: "12" gives 12, while "12x" and "1.5" give the default.
        return node ? node->get_value<int>(defaultValue, classic<int>()) : defaultValue;
    });
}

float SettingsFile::get(const std::wstring& key, float defaultValue) const
{
    return read(key, [&](const pt::ptree* node) {
        return node ? node->get_value<float>(defaultValue, classic<float>()) : defaultValue;
    });
}

bool SettingsFile::get(const std::wstring& key, bool defaultValue) const
{
    return read(key, [&](const pt::ptree* node) {
        // Boost's stream translator accepts 1 and 0 as well as true and false.
        return node ? node->get_value<bool>(defaultValue, classic<bool>()) : defaultValue;
    });
}

pt::ptree SettingsFile::getChild(const std::wstring& key, const pt::ptree& defaultValue) const
{
    return read(key, [&](const pt::ptree* node) { return node ? *node : defaultValue; });
}

// Loads the document, lets storeValue change the tree, and replaces the file with the result, so
// other members survive. Most failures are logged and the change is dropped, but an unreadable
// file status, a tree JSON cannot express and a failed write of the temporary file throw; callers
// such as MidiBindings::save() catch these.
template <typename Store>
void SettingsFile::write(const std::wstring& key, Store&& storeValue)
{
    // Held until after the final rename: released earlier, another writer could read the old
    // document and then overwrite this change.
    std::lock_guard<std::mutex> lock(writeMutex());

    pt::ptree tree;
    bool setAside = false;
    if (fs::exists(fs::status(path))) {
        std::string bytes;
        int error = 0;
        const SettingsRead result = readSettingsBytes(path, bytes, error);
        // Missing here means it went away since the status check: start from an empty document.
        if (result == SettingsRead::Unreadable) {
            // What we cannot read we must not replace: it may hold the user's other settings.
            logWarning(L"Could not read settings file " + quotedPath(path) + L": " + systemError(error)
                       + L"; the change is not saved");
            return;
        }
        // In both cases `tree` is still empty, so the new document will hold only this key, and
        // the old file is marked to be kept under another name.
        if (result != SettingsRead::Missing)
            setAside = result == SettingsRead::TooLarge || !parseSettingsDocument(bytes, tree);
    }

    storeValue(tree, keyPath(key));

    // Serialise before touching the disk, so that a refused tree leaves the old file as it was.
    std::ostringstream text;
    // Throws for a node with both a value and members, for example after storing "a.b" where "a"
    // already holds 5.
    pt::write_json(text, tree, true);
    const std::string document = text.str();

    // Placed beside the document because rename() works only within one file system. mkostemp()
    // writes the unique name over the X's in this string.
    std::string temporary = path + temporaryInfix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        logWarning(L"Could not write settings file " + quotedPath(path) + L": " + systemError(errno));
        return;
    }
    // mkostemp() creates the file for its owner alone; this lets other users read it. A failure
    // here does not stop the save.
    if (::fchmod(fd, 0644) != 0)
        logWarning(L"Could not set permissions on " + quotedPath(path) + L": " + systemError(errno));

    // The data is flushed before the rename, so that after a crash the document's name does not
    // lead to a file whose content never reached the disk.
    const bool written = writeAll(fd, document) && ::fdatasync(fd) == 0;
    // Kept apart from the line above so that the descriptor is closed even when writing failed.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        throw pt::json_parser::json_parser_error("write error", path, 0);
    }
    // Only once the new document is safely on disk does the unreadable one move aside.
    if (setAside) {
        const std::string keptAs = path + setAsideSuffix;
        // rename() replaces an earlier set-aside file, so only the latest one is kept.
        if (std::rename(path.c_str(), keptAs.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            logWarning(L"Could not keep unreadable settings file " + quotedPath(path) + L" aside: "
                       + systemError(error) + L"; the change is not saved");
            return;
        }
        logWarning(L"Settings file " + quotedPath(path) + L" was not a valid document; kept as " + quotedPath(keptAs)
                   + L" and started afresh");
    }
    // The replacement is atomic: whoever opens the path gets either the file that was there or the
    // complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        logWarning(L"Could not write settings file " + quotedPath(path) + L": " + systemError(error));
        return;
    }
    reportedUnreadable = false;
    removeStaleTemporaries(path);
}

void SettingsFile::put(const std::wstring& key, const std::wstring& value)
{
    const std::string bytes = toUtf8(value);
    write(key, [&](pt::ptree& tree, const pt::ptree::path_type& at) { tree.put(at, bytes); });
}

// Keeps string literals away from the bool overload, as in get(). Null is stored as empty text.
void SettingsFile::put(const std::wstring& key, const wchar_t* value)
{
    put(key, std::wstring(value ? value : L""));
}

void SettingsFile::put(const std::wstring& key, int value)
{
    write(key, [&](pt::ptree& tree, const pt::ptree::path_type& at) { tree.put(at, value, classic<int>()); });
}

void SettingsFile::put(const std::wstring& key, float value)
{
    write(key, [&](pt::ptree& tree, const pt::ptree::path_type& at) { tree.put(at, value, classic<float>()); });
}

void SettingsFile::put(const std::wstring& key, bool value)
{
    write(key, [&](pt::ptree& tree, const pt::ptree::path_type& at) { tree.put(at, value, classic<bool>()); });
}

// Replaces the whole subtree at the key, so members missing from `value` disappear.
// MidiBindings::save() depends on this to drop slots that are no longer bound.
void SettingsFile::putChild(const std::wstring& key, const pt::ptree& value)
{
    write(key, [&](pt::ptree& tree, const pt::ptree::path_type& at) { tree.put_child(at, value); });
}

std::shared_ptr<SettingsFile> getGlobalSettings()
{
    // Each call builds a separate object with its own watcher and onChanged; the objects have in
    // common only the file and the process-wide write lock.
    return std::make_shared<SettingsFile>(L"global");
}

} // namespace corvid
