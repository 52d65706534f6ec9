#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/FileType.h"
#include "engine/presets/BrowserTypes.h"

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace corvid {

// One node of the operations' tree of roots.
struct RootFolder
{
    Location location;
    FolderInfo info;
    std::string nativePath; // lexically normalised; empty when the root has no folder
    std::vector<RootFolder> children;
};

// The preset browser's file-system interface over locations. Every question the browser
// asks goes through one of these. Roots change on the main thread; every other
// operation may also be called from the browser worker.
class BrowserOperations
{
public:
    virtual ~BrowserOperations() = default;

    // Changes whenever the location's contents or record may have changed; 0 when unknown.
    virtual int64_t getStamp(const Location& location) = 0;
    // getStamp of each named entry of one folder, in order (a listing checks all its files).
    virtual void getStamps(const Location& folder, std::span<const std::wstring> names, std::vector<int64_t>& stamps);
    virtual std::optional<PresetInfo> readPresetInfo(const Location& location) = 0;
    virtual std::optional<FolderInfo> readFolderInfo(const Location& location) = 0;
    virtual std::optional<FolderListing> listFolder(const Location& location) = 0;
    // Null when the location does not resolve; a failed stream when the file cannot be read.
    virtual std::unique_ptr<std::istream> openInputStream(const Location& location) = 0;
    // Null when the location does not resolve or lies in a read-only root. The file is
    // replaced only when the stream is destroyed in a good state.
    virtual std::unique_ptr<std::ostream> openOutputStream(const Location& location) = 0;
    virtual bool exists(const Location& location) = 0;
    virtual WujFileNode makeNewFileNode(const WujFolderNode& folder, const std::wstring& name,
                                        const std::wstring& extension) = 0;
    virtual WujFileNode makeFileNode(const Location& location) = 0;
    virtual FolderInfo createFolder(const Location& location) = 0;
    virtual std::optional<std::string> getNativePath(const Location& location) = 0;
    virtual std::optional<Location> findLocation(const std::string& path) = 0;
    virtual bool canEditFolders() = 0;
    virtual void addFolder(const std::string& path) = 0;
    virtual void removeFolder(const std::string& path) = 0;
    virtual void setFolderAlias(const std::string& path, const std::wstring& alias) = 0;
    virtual EventSlot<BrowserOperations&>& onChanged() = 0;
    virtual const std::vector<FileType>& getFileTypes() = 0;
    virtual bool supportsGridLayout() = 0;
    virtual std::shared_ptr<Thumbnail> loadThumbnail(const Location& location) = 0;
    virtual bool acceptFolder(const RootFolder& root, const std::string& path) = 0;
    virtual bool acceptFile(const RootFolder& root, const std::string& path) = 0;
    virtual const wchar_t* getFolderIconName(const RootFolder& root, const std::string& path, bool open) = 0;
    virtual bool hasPresetMetadata() = 0;
    virtual void readPresetMetadata(PresetInfo& info, std::unique_ptr<std::istream>& stream) = 0;
    virtual std::shared_ptr<Thumbnail> readThumbnail(std::unique_ptr<std::istream>& stream) = 0;
    // The folder on disk a location lists, so walks can tell a folder reached twice.
    virtual std::optional<FolderIdentity> getFolderIdentity(const Location& location) = 0;
};

// The error number an output stream of DefaultBrowserOperations keeps from the first
// open, write or rename of its file that failed; 0 when none failed or the stream is of
// another kind. errno itself is long overwritten by the time a caller looks.
int outputStreamError(const std::ostream& stream);
// Puts the written file in place now instead of when the stream is destroyed, so the
// caller learns whether it arrived. False, with the stream bad and outputStreamError
// telling why, when that failed; other streams are only flushed.
bool finishOutputStream(std::ostream& stream);

// Maps locations onto a tree of root folders, each bound to a folder of the file system.
// The tree is immutable once published: a rebuild swaps in a new one, and readers on
// the worker keep the snapshot they took.
class DefaultBrowserOperations : public BrowserOperations
{
public:
    using RootTree = std::shared_ptr<const RootFolder>;

    // Where a location lands: the root that holds it and its file-system path.
    struct Resolved
    {
        RootTree tree; // keeps `root` alive
        const RootFolder* root = nullptr;
        std::string path;
        explicit operator bool() const { return root != nullptr; }
    };

    DefaultBrowserOperations();
    ~DefaultBrowserOperations() override;

    // Before the operations are shared.
    void addFileType(const FileType& type);
    // Adds a root below the deepest root whose location is a prefix, when the location is
    // exactly one component longer; otherwise nothing. Main thread.
    void addRoot(const Location& location, const FolderInfo& info, const std::string& path);
    // Refuses components that are empty, ".", "..", or hold "/" or NUL: the path always
    // stays below the root's folder.
    Resolved resolve(const Location& location) const;
    FolderListing scanFolder(const RootFolder& root, const std::string& path);
    RootTree getRoots() const { return roots.load(); }

    int64_t getStamp(const Location& location) override;
    // Looks at the entries relative to the folder, opened once, instead of walking each
    // entry's whole path.
    void getStamps(const Location& folder, std::span<const std::wstring> names, std::vector<int64_t>& stamps) override;
    std::optional<PresetInfo> readPresetInfo(const Location& location) override;
    std::optional<FolderInfo> readFolderInfo(const Location& location) override;
    std::optional<FolderListing> listFolder(const Location& location) override;
    std::unique_ptr<std::istream> openInputStream(const Location& location) override;
    std::unique_ptr<std::ostream> openOutputStream(const Location& location) override;
    bool exists(const Location& location) override;
    WujFileNode makeNewFileNode(const WujFolderNode& folder, const std::wstring& name,
                                const std::wstring& extension) override;
    WujFileNode makeFileNode(const Location& location) override;
    FolderInfo createFolder(const Location& location) override;
    std::optional<std::string> getNativePath(const Location& location) override;
    std::optional<Location> findLocation(const std::string& path) override;
    bool canEditFolders() override;
    void addFolder(const std::string& path) override;
    void removeFolder(const std::string& path) override;
    void setFolderAlias(const std::string& path, const std::wstring& alias) override;
    EventSlot<BrowserOperations&>& onChanged() override;
    const std::vector<FileType>& getFileTypes() override;
    bool supportsGridLayout() override;
    std::shared_ptr<Thumbnail> loadThumbnail(const Location& location) override;
    bool acceptFolder(const RootFolder& root, const std::string& path) override;
    bool acceptFile(const RootFolder& root, const std::string& path) override;
    const wchar_t* getFolderIconName(const RootFolder& root, const std::string& path, bool open) override;
    bool hasPresetMetadata() override;
    void readPresetMetadata(PresetInfo& info, std::unique_ptr<std::istream>& stream) override;
    std::shared_ptr<Thumbnail> readThumbnail(std::unique_ptr<std::istream>& stream) override;
    std::optional<FolderIdentity> getFolderIdentity(const Location& location) override;

protected:
    // Replaces the whole tree of roots (main thread).
    void publishRoots(RootFolder top);
    static RootFolder makeTopNode();
    static void appendRoot(RootFolder& top, const Location& location, const FolderInfo& info, const std::string& path);

    EventSlot<BrowserOperations&> changed;
    std::vector<FileType> fileTypes;
    std::set<std::wstring> extensions; // "." + extension, lower-cased

private:
    std::atomic<RootTree> roots;
};

// A single path component that may be joined onto a folder: not empty, ".", "..", and
// without "/" or NUL.
bool isPlainPathComponent(const std::wstring& component);

// A name the user typed for a new folder or file, trimmed; nothing when it is not a plain
// path component, holds control characters, is not Unicode or takes over 255 UTF-8 bytes
// (most file systems' limit for one name).
std::optional<std::wstring> plainEntryName(const std::wstring& typed);

// A typed preset name that may become a file name as it stands (spaces kept): a plain path
// component that does not start with "." (no hidden files), has no backslash (a separator on
// other systems), no control characters and at most 200 UTF-8 bytes, so that the name with
// its extension and a temporary suffix still fits the file systems' limit for one name.
bool isValidPresetName(const std::wstring& name);

} // namespace corvid
