/*
 * Turns locations, which are lists of names, into native paths through a tree of root folders,
 * then does the file work on the result: listing, stamps, reading, saving and creating folders.
 * The tree is published as a constant snapshot in `roots`; a change copies it, edits the copy and
 * stores that, so a reader keeps the tree it loaded. resolve() is the gate between the two worlds:
 * it picks the deepest matching root and refuses names that are not plain components. Saves go
 * into a temporary file that finishOutputStream, or failing that the stream's destructor, renames
 * over the target.
 */
#include "engine/presets/BrowserOperations.h"

#include "engine/platform/FilePermissions.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/presets/ArchiveReader.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace fs = boost::filesystem;

namespace {

// Writes into a temporary file beside the target and renames it over the target only
// when the stream is destroyed in a good state, so a failed save never truncates the
// preset that was there.
class ReplacingFileBuf : public std::streambuf
{
public:
    // On failure `fd` stays -1 and no put area is set, so the first character written reaches
    // overflow() and is refused there.
    bool open(const std::string& targetPath)
    {
        target = targetPath;
        const fs::path p(targetPath);
        // The same folder as the target, so the rename in commit() stays within one file system.
        // "/p/Lead.x" gives "/p/.Lead.x.XXXXXX", a file name 8 bytes longer than the final one.
        temporary = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
        // Replaces the X's inside `temporary`, so the later rename and unlink use the name really
        // created. The file starts out private to its owner, hence the fchmod that follows.
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return false;
        }
        ::fchmod(fd, 0644);
        setp(buffer, buffer + sizeof buffer);
        return true;
    }

    // Removes the temporary file of a save that was never committed; after commit() `fd` is -1 and
    // this does nothing.
    ~ReplacingFileBuf() override { abandon(); }

    // Works once: flush, sync, close, rename, each later step depending on the earlier ones.
    // Whatever the outcome, `fd` ends as -1, so a second call returns false.
    bool commit()
    {
        if (fd < 0)
            return false;
        bool written = flushBuffer();
        // The data must reach the disk before the rename; otherwise a crash could leave the
        // target's name on an incomplete file.
        if (written && ::fdatasync(fd) != 0) {
            keepError(errno);
            written = false;
        }
        // Runs even after a failed write, so the descriptor is not leaked. A close can also be the
        // first to report a write error, so its result counts.
        if (::close(fd) != 0) {
            keepError(errno);
            written = false;
        }
        // Keeps a later abandon() from closing a descriptor number that may by then belong to
        // another file.
        fd = -1;
        // Replaces the target in one step: readers find either the old preset or the complete new
        // one.
        if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
            keepError(errno);
            written = false;
        }
        if (!written)
            ::unlink(temporary.c_str());
        return written;
    }

    // Gives up the save and leaves the target as it was. May be called repeatedly, and after
    // commit().
    void abandon()
    {
        if (fd < 0)
            return;
        ::close(fd);
        fd = -1;
        ::unlink(temporary.c_str());
    }

    // The error number of the first open, write, sync, close or rename that failed; 0 when none did.
    int lastError() const { return error; }

protected:
    int_type overflow(int_type c) override
    {
        // Flushing first empties the whole buffer, so there is room for `c` below.
        if (fd < 0 || !flushBuffer())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // An eof argument asks only for a flush. not_eof turns it into another value, because
        // returning eof would signal failure.
        return traits_type::not_eof(c);
    }

    // Hands the bytes to the kernel only; commit() is what forces them to disk.
    int sync() override { return fd >= 0 && flushBuffer() ? 0 : -1; }

private:
    // Writes the whole put area, continuing after short writes: with 8192 bytes pending and 5000
    // taken, the next round offers the remaining 3192.
    bool flushBuffer()
    {
        const char* at = pbase();
        while (at < pptr()) {
            const ssize_t n = ::write(fd, at, static_cast<size_t>(pptr() - at));
            // A signal arrived before anything was written, so the same bytes are offered again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that takes nothing without saying why counts as an I/O error.
                keepError(n < 0 ? errno : EIO);
                return false;
            }
            at += n;
        }
        setp(buffer, buffer + sizeof buffer);
        return true;
    }

    // Keeps the first cause: a full disk reported by write is not hidden by a close that fails
    // afterwards.
    void keepError(int number)
    {
        if (error == 0)
            error = number;
    }

    // -1 means not open, committed or abandoned; every operation that uses the descriptor checks
    // for it.
    int fd = -1;
    int error = 0;
    std::string target;
    std::string temporary;
    char buffer[8192];
};

// An output stream owning its replacing buffer. Call finish() to learn whether the save succeeded;
// the destructor does the same work but cannot report the result.
class ReplacingFileStream : public std::ostream
{
public:
    // The base class is constructed before `buf` exists, so it starts with no buffer and receives
    // it in the body.
    explicit ReplacingFileStream(const std::string& target) : std::ostream(nullptr)
    {
        // Setting the buffer also clears the stream's state, so this has to come before the
        // failbit for a failed open.
        rdbuf(&buf);
        if (!buf.open(target))
            setstate(std::ios::failbit);
    }
    ~ReplacingFileStream() override
    {
        // A second finish() would find the descriptor closed and mark a successful save as bad.
        if (!finished)
            finish();
    }

    bool finish()
    {
        finished = true;
        // A single failed insertion leaves good() false, and then nothing is renamed over the
        // target.
        if (good() && buf.pubsync() == 0 && buf.commit())
            return true;
        buf.abandon();
        setstate(std::ios::badbit);
        return false;
    }

    int lastError() const { return buf.lastError(); }

private:
    ReplacingFileBuf buf;
    bool finished = false;
};

// The node a location's walk ends at and how many components it used.
struct Walk
{
    // Points into the tree given to walk(), so it is valid only while the caller holds that tree.
    const RootFolder* node;
    size_t used;
};

// Follows the location down while a child root bears the next name. With a root {"User"}, the
// location {"User", "Bass", "a.x"} ends at User with one component used; with no match at all the
// result is the top node and 0.
Walk walk(const RootFolder& top, const Location& location)
{
    const RootFolder* node = &top;
    size_t used = 0;
    for (const auto& component : location) {
        const auto it = std::find_if(node->children.begin(), node->children.end(), [&](const RootFolder& child) {
            return !child.location.empty() && child.location.back() == component;
        });
        if (it == node->children.end())
            break;
        node = &*it;
        ++used;
    }
    return {node, used};
}

// Purely textual: "/p/x/../bank/" becomes "/p/bank" without touching the disk, so symbolic links
// are not followed.
std::string normalise(const std::string& path)
{
    // An empty path marks a root without a folder of its own, which resolve() tests for, so it
    // must stay empty.
    if (path.empty())
        return path;
    std::string normal = fs::path(path).lexically_normal().string();
    // Boost keeps a "." for a trailing separator.
    while (normal.size() > 2 && endsWith(normal, std::string("/.")))
        normal.resize(normal.size() - 2);
    return normal;
}

// "/p/bank" yields "/", "p" and "bank". Splitting lets findLocation compare whole names instead of
// text prefixes.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    for (const auto& part : fs::path(path)) {
        const std::string s = part.string();
        if (!s.empty() && s != ".")
            parts.push_back(s);
    }
    return parts;
}

// Appends the component's UTF-8 bytes; false for text that is not Unicode.
bool appendUtf8(std::string& out, const std::wstring& text)
{
    // On a false return `out` may already hold the characters before the bad one, so callers must
    // discard it.
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes, for example 0xE9: 0xC0 | 3 is 0xC3, and 0x80 | 0x29 is 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Surrogates are not characters by themselves and have no valid UTF-8 form; pairs are
            // not joined here.
            if (c >= 0xD800 && c <= 0xDFFF)
                return false;
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

FolderInfo refusedFolder()
{
    return FolderInfo{};
}

} // namespace

// 0 also comes back for a stream of another type, so it does not prove success;
// finishOutputStream's result does.
int outputStreamError(const std::ostream& stream)
{
    const auto* replacing = dynamic_cast<const ReplacingFileStream*>(&stream);
    return replacing ? replacing->lastError() : 0;
}

// For a replacing stream this is the commit, so call it once, after the last write. The stream's
// destructor then does nothing more to the file.
bool finishOutputStream(std::ostream& stream)
{
    if (auto* replacing = dynamic_cast<ReplacingFileStream*>(&stream))
        return replacing->finish();
    stream.flush();
    return stream.good();
}

// Refuses what would change the meaning of a path when appended to it: "..", a slash that makes
// two levels out of one name, or a null character that cuts the C string short.
bool isPlainPathComponent(const std::wstring& component)
{
    if (component.empty() || component == L"." || component == L"..")
        return false;
    for (wchar_t c : component)
        if (c == L'/' || c == L'\0')
            return false;
    return true;
}

// Trims before checking, so "  Bass " gives "Bass" and blanks alone give nothing. The caller must
// use the returned name, not the typed one.
std::optional<std::wstring> plainEntryName(const std::wstring& typed)
{
    constexpr size_t maxNameBytes = 255;
    std::wstring name = trim(typed);
    if (!isPlainPathComponent(name))
        return std::nullopt;
    const auto control = [](wchar_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); };
    if (std::any_of(name.begin(), name.end(), control))
        return std::nullopt;
    std::string bytes;
    // The limit is on bytes, not characters: 128 two-byte characters make 256 bytes and are
    // refused.
    if (!appendUtf8(bytes, name) || bytes.size() > maxNameBytes)
        return std::nullopt;
    return name;
}

// Stricter than plainEntryName: a leading dot and backslashes are refused too, and nothing is
// trimmed, so the name is judged exactly as given.
bool isValidPresetName(const std::wstring& name)
{
    constexpr size_t maxNameBytes = 200;
    // The plain-component test comes first because it rules out the empty name, for which front()
    // is undefined.
    if (!isPlainPathComponent(name) || name.front() == L'.')
        return false;
    const auto refused = [](wchar_t c) { return c == L'\\' || c < 0x20 || (c >= 0x7f && c < 0xa0); };
    if (std::any_of(name.begin(), name.end(), refused))
        return false;
    std::string bytes;
    return appendUtf8(bytes, name) && bytes.size() <= maxNameBytes;
}

DefaultBrowserOperations::DefaultBrowserOperations()
{
    // Published even before there are roots, so readers can dereference the loaded tree without a
    // null check.
    roots.store(std::make_shared<const RootFolder>(makeTopNode()));
}

DefaultBrowserOperations::~DefaultBrowserOperations() = default;

// The top node has no location and no native path. It stands for no folder; it only holds the
// first level of roots.
RootFolder DefaultBrowserOperations::makeTopNode()
{
    RootFolder top;
    top.info.readOnly = true;
    return top;
}

// Order matters: the first type added supplies the default extension in makeNewFileNode.
// Extensions are kept with a dot and in lower case, the form acceptFile looks up.
void DefaultBrowserOperations::addFileType(const FileType& type)
{
    fileTypes.push_back(type);
    for (const auto& extension : type.extensions())
        extensions.insert(L"." + toLower(extension));
}

void DefaultBrowserOperations::appendRoot(RootFolder& top, const Location& location, const FolderInfo& info,
                                          const std::string& path)
{
    RootFolder* node = &top;
    for (const auto& component : location) {
        auto it = std::find_if(node->children.begin(), node->children.end(), [&](const RootFolder& child) {
            return !child.location.empty() && child.location.back() == component;
        });
        if (it == node->children.end())
            break;
        node = &*it;
    }
    // The parent must already be there and the location must be new. Adding {"A", "B"} without "A"
    // stops at the top (2 is not 0 + 1), and adding {"A"} twice stops at A (1 is not 1 + 1); both
    // are ignored silently.
    if (location.size() != node->location.size() + 1)
        return;
    RootFolder root;
    root.location = location;
    root.info = info;
    root.nativePath = normalise(path);
    node->children.push_back(std::move(root));
}

// Loading and storing are separate steps, so root changes must come one at a time or a later store
// drops an earlier one.
void DefaultBrowserOperations::addRoot(const Location& location, const FolderInfo& info, const std::string& path)
{
    RootFolder top = *roots.load();
    appendRoot(top, location, info, path);
    publishRoots(std::move(top));
}

// Readers still holding the previous tree keep it alive through their own pointer. The changed
// event is not raised here.
void DefaultBrowserOperations::publishRoots(RootFolder top)
{
    roots.store(std::make_shared<const RootFolder>(std::move(top)));
}

// With a root {"User"} at "/p", {"User", "Bass"} gives "/p/Bass". The result is empty when no root
// matches, the root has no folder, or a name is refused; whether the path exists is not checked.
DefaultBrowserOperations::Resolved DefaultBrowserOperations::resolve(const Location& location) const
{
    Resolved result;
    // Kept in the result because `root` points into this tree.
    result.tree = roots.load();
    const Walk w = walk(*result.tree, location);
    if (w.used == 0 || w.node->nativePath.empty())
        return Resolved{};
    // Built by hand: this runs for every cached lookup of the browser.
    std::string path;
    size_t length = w.node->nativePath.size();
    // A separator plus at most four UTF-8 bytes per character, so "Bass" reserves 17.
    for (size_t i = w.used; i < location.size(); ++i)
        length += 1 + 4 * location[i].size();
    path.reserve(length);
    path = w.node->nativePath;
    for (size_t i = w.used; i < location.size(); ++i) {
        // Without this a ".." in the location would climb out of the root's folder.
        if (!isPlainPathComponent(location[i]))
            return Resolved{};
        // A root at "/" already ends in a slash.
        if (path.empty() || path.back() != '/')
            path.push_back('/');
        if (!appendUtf8(path, location[i]))
            return Resolved{};
    }
    result.root = w.node;
    result.path = std::move(path);
    return result;
}

// Names come in directory order, unsorted. A folder that cannot be opened gives an empty listing,
// and an error midway keeps what was found so far.
FolderListing DefaultBrowserOperations::scanFolder(const RootFolder& root, const std::string& path)
{
    FolderListing listing;
    boost::system::error_code error;
    fs::directory_iterator it(path, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        const std::wstring name = fromUtf8(entry.filename().string());
        if (!isPlainPathComponent(name))
            continue; // not valid UTF-8: it could not be addressed again
        boost::system::error_code statusError;
        // Follows symbolic links, so a link to a folder is listed as a folder and a dangling link
        // is skipped.
        const fs::file_status status = fs::status(entry, statusError);
        if (statusError)
            continue;
        if (fs::is_regular_file(status)) {
            if (acceptFile(root, entry.string()))
                listing.files.push_back(name);
        } else if (fs::is_directory(status)) {
            if (acceptFolder(root, entry.string()))
                listing.folders.push_back(name);
        }
    }
    return listing;
}

int64_t DefaultBrowserOperations::getStamp(const Location& location)
{
    const Resolved r = resolve(location);
    return r ? fileStampOf(r.path) : 0;
}

// One stamp per name, in the same order. Only the last component of `child` changes from one round
// to the next.
void BrowserOperations::getStamps(const Location& folder, std::span<const std::wstring> names,
                                  std::vector<int64_t>& stamps)
{
    stamps.clear();
    Location child = folder;
    child.emplace_back();
    for (const auto& name : names) {
        child.back() = name;
        stamps.push_back(getStamp(child));
    }
}

// Same result as the base version, but resolves and opens the folder once and looks the entries up
// relative to it.
void DefaultBrowserOperations::getStamps(const Location& folder, std::span<const std::wstring> names,
                                         std::vector<int64_t>& stamps)
{
    const Resolved r = resolve(folder);
    // Above the roots, or at a root with roots of its own below: an entry may be another
    // root's folder, so each one is resolved by itself.
    if (!r || (folder.size() == r.root->location.size() && !r.root->children.empty())) {
        BrowserOperations::getStamps(folder, names, stamps);
        return;
    }
    // Sized up front so that stamps[i] belongs to names[i]; refused names, and all names when the
    // folder cannot be opened, keep 0.
    stamps.assign(names.size(), 0);
    // O_PATH yields a descriptor that serves only as a starting point for lookups and needs no
    // read permission on the folder.
    const int folderFd = ::open(r.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    std::string name;
    for (size_t i = 0; i < names.size(); ++i) {
        // The same refusals as resolve: a plain component never leaves the folder.
        name.clear();
        if (isPlainPathComponent(names[i]) && appendUtf8(name, names[i]))
            stamps[i] = fileStampAt(folderFd, name.c_str());
    }
    ::close(folderFd);
}

// A file that cannot be opened still gets an entry, named after the file and marked unreadable;
// only an empty location gives none.
std::optional<PresetInfo> DefaultBrowserOperations::readPresetInfo(const Location& location)
{
    if (location.empty())
        return std::nullopt;
    PresetInfo info;
    // Only the last extension goes: "Lead.v2.x" becomes "Lead.v2".
    info.name = fromUtf8(fs::path(toUtf8(location.back())).stem().string());
    info.sortKey = naturalSortKey(info.name);
    auto stream = openInputStream(location);
    if (!stream || !stream->good())
        info.unreadable = true;
    else
        readPresetMetadata(info, stream);
    return info;
}

std::optional<FolderInfo> DefaultBrowserOperations::readFolderInfo(const Location& location)
{
    const RootTree tree = roots.load();
    const Walk w = walk(*tree, location);
    if (w.used == 0)
        return std::nullopt;
    const RootFolder& root = *w.node;
    // Below a root the info is built from the path and inherits the root's read-only flag; at the
    // root itself the stored info is returned further down.
    if (!root.nativePath.empty() && location.size() > root.location.size()) {
        const Resolved r = resolve(location);
        if (!r)
            return std::nullopt;
        FolderInfo info;
        info.name = fromUtf8(fs::path(r.path).filename().string());
        info.sortKey = naturalSortKey(info.name);
        info.iconName = getFolderIconName(root, r.path, false);
        info.openIconName = getFolderIconName(root, r.path, true);
        info.readOnly = root.info.readOnly;
        return info;
    }
    // Names left over under a root that has no folder lead nowhere.
    if (location.size() != root.location.size())
        return std::nullopt;
    return root.info;
}

// Roots registered below the location come first, then the folder's own entries. An unknown
// location gives an empty listing, not nullopt.
std::optional<FolderListing> DefaultBrowserOperations::listFolder(const Location& location)
{
    FolderListing listing;
    const RootTree tree = roots.load();
    const Walk w = walk(*tree, location);
    // Only a location that names a node lists that node's roots.
    if (w.used == location.size())
        for (const auto& child : w.node->children)
            listing.folders.push_back(child.location.back());
    if (const Resolved r = resolve(location)) {
        FolderListing scanned = scanFolder(*r.root, r.path);
        listing.folders.insert(listing.folders.end(), scanned.folders.begin(), scanned.folders.end());
        listing.files = std::move(scanned.files);
    }
    return listing;
}

std::unique_ptr<std::istream> DefaultBrowserOperations::openInputStream(const Location& location)
{
    const Resolved r = resolve(location);
    if (!r)
        return nullptr;
    return openFileStream(r.path);
}

std::unique_ptr<std::ostream> DefaultBrowserOperations::openOutputStream(const Location& location)
{
    const Resolved r = resolve(location);
    // Read-only roots (factory presets) are never written, nor is a root's own folder.
    if (!r || r.root->info.readOnly || location.size() <= r.root->location.size())
        return nullptr;
    // The temporary file is created beside the target, so that folder has to exist first. The
    // returned stream may still be in a failed state, which callers must check.
    createFolders(fs::path(r.path).parent_path().string());
    return std::make_unique<ReplacingFileStream>(r.path);
}

bool DefaultBrowserOperations::exists(const Location& location)
{
    const Resolved r = resolve(location);
    if (!r)
        return false;
    boost::system::error_code error;
    const fs::file_status status = fs::status(r.path, error);
    return !error && status.type() != fs::file_not_found && status.type() != fs::status_error;
}

WujFileNode DefaultBrowserOperations::makeNewFileNode(const WujFolderNode& folder, const std::wstring& name,
                                                      const std::wstring& extension)
{
    std::wstring fileName = name;
    // A given extension is appended as it stands, dot included. Having no file types also ends
    // here, which keeps front() below off an empty list.
    if (!extension.empty() || fileTypes.empty()) {
        fileName += extension;
    } else if (!fileTypes.front().extensions().empty()) {
        fileName += L"." + fileTypes.front().extensions().front();
    }
    WujFileNode node;
    node.location = folder.location;
    node.location.push_back(fileName);
    node.info.name = name;
    return node;
}

WujFileNode DefaultBrowserOperations::makeFileNode(const Location& location)
{
    WujFileNode node;
    node.location = location;
    if (!location.empty())
        node.info.name = fromUtf8(fs::path(toUtf8(location.back())).stem().string());
    return node;
}

FolderInfo DefaultBrowserOperations::createFolder(const Location& location)
{
    const Resolved r = resolve(location);
    if (!r || r.root->info.readOnly || location.size() <= r.root->location.size())
        return refusedFolder();
    boost::system::error_code error;
    // Returns false without an error when the folder already exists, so an existing folder is
    // refused like a failed one. Missing parents are created as well.
    const bool created = fs::create_directories(r.path, error);
    if (error || !created)
        return refusedFolder();
    FolderInfo info;
    info.name = location.back();
    info.sortKey = naturalSortKey(info.name);
    info.iconName = getFolderIconName(*r.root, r.path, false);
    info.openIconName = getFolderIconName(*r.root, r.path, true);
    info.readOnly = r.root->info.readOnly;
    return info;
}

std::optional<std::string> DefaultBrowserOperations::getNativePath(const Location& location)
{
    const Resolved r = resolve(location);
    if (!r)
        return std::nullopt;
    return r.path;
}

// The reverse of resolve(): with {"User"} at "/p/user", "/p/user/Bass/a.x" becomes {"User",
// "Bass", "a.x"}. The path need not exist.
std::optional<Location> DefaultBrowserOperations::findLocation(const std::string& path)
{
    const std::vector<std::string> parts = pathComponents(normalise(path));
    const RootTree tree = roots.load();

    // Visits a parent before its children and later siblings before earlier ones. The first
    // candidate that fits wins, so this order decides between overlapping roots.
    std::vector<const RootFolder*> stack{tree.get()};
    std::vector<const RootFolder*> candidates;
    while (!stack.empty()) {
        const RootFolder* node = stack.back();
        stack.pop_back();
        if (!node->nativePath.empty())
            candidates.push_back(node);
        for (const auto& child : node->children)
            stack.push_back(&child);
    }
    for (const RootFolder* candidate : candidates) {
        const std::vector<std::string> rootParts = pathComponents(candidate->nativePath);
        // Compares whole components, so "/p/bank" does not claim "/p/bank2". The size test keeps
        // std::equal within `parts`.
        if (rootParts.size() > parts.size() || !std::equal(rootParts.begin(), rootParts.end(), parts.begin()))
            continue;
        Location location = candidate->location;
        bool plain = true;
        for (size_t i = rootParts.size(); i < parts.size(); ++i) {
            location.push_back(fromUtf8(parts[i]));
            // resolve() would refuse a location with such a component, so the next candidate is
            // tried instead.
            plain = plain && isPlainPathComponent(location.back());
        }
        if (plain)
            return location;
    }
    return std::nullopt;
}

// The folder set is fixed by default, which is why the three editing calls below do nothing.
bool DefaultBrowserOperations::canEditFolders()
{
    return false;
}

void DefaultBrowserOperations::addFolder(const std::string&) {}

void DefaultBrowserOperations::removeFolder(const std::string&) {}

void DefaultBrowserOperations::setFolderAlias(const std::string&, const std::wstring&) {}

EventSlot<BrowserOperations&>& DefaultBrowserOperations::onChanged()
{
    return changed;
}

const std::vector<FileType>& DefaultBrowserOperations::getFileTypes()
{
    return fileTypes;
}

bool DefaultBrowserOperations::supportsGridLayout()
{
    return false;
}

std::shared_ptr<Thumbnail> DefaultBrowserOperations::loadThumbnail(const Location& location)
{
    auto stream = openInputStream(location);
    if (!stream || !stream->good())
        return nullptr;
    return readThumbnail(stream);
}

bool DefaultBrowserOperations::acceptFolder(const RootFolder&, const std::string&)
{
    return true;
}

bool DefaultBrowserOperations::acceptFile(const RootFolder&, const std::string& path)
{
    // With no file types registered every file is accepted; otherwise files without an extension
    // are left out.
    if (extensions.empty())
        return true;
    const std::string extension = fs::path(path).extension().string();
    if (extension.empty())
        return false;
    // Lower-cased like the stored set, so "Lead.X" matches ".x".
    return extensions.count(toLower(fromUtf8(extension))) != 0;
}

const wchar_t* DefaultBrowserOperations::getFolderIconName(const RootFolder&, const std::string&, bool)
{
    return nullptr;
}

bool DefaultBrowserOperations::hasPresetMetadata()
{
    return false;
}

void DefaultBrowserOperations::readPresetMetadata(PresetInfo&, std::unique_ptr<std::istream>&) {}

std::shared_ptr<Thumbnail> DefaultBrowserOperations::readThumbnail(std::unique_ptr<std::istream>&)
{
    return nullptr;
}

// Device and inode number identify the folder itself, so two paths that reach it, such as one
// through a symbolic link, give equal identities.
std::optional<FolderIdentity> DefaultBrowserOperations::getFolderIdentity(const Location& location)
{
    const Resolved r = resolve(location);
    struct stat st {};
    if (!r || ::stat(r.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

} // namespace corvid
