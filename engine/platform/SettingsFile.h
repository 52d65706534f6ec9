#pragma once

#include "engine/platform/EventSlot.h"

#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace corvid {

// Keeps a settings file's change notifications alive; destroying it stops them.
class SettingsWatch {
public:
    virtual ~SettingsWatch() = default;
};

// The file watcher lives in a higher layer than the settings, so it plugs itself in
// here. The factory is called on the constructing thread with the file's path and a
// callback to run (on the polling thread) whenever that file changes. Without a
// factory, settings files work but report no changes.
using SettingsWatchFactory =
    std::function<std::unique_ptr<SettingsWatch>(const std::string& path, std::function<void()> changed)>;
void setSettingsWatchFactory(SettingsWatchFactory factory);

// Documents are small; anything bigger or deeper than this is treated as unreadable
// rather than risking memory or stack. A settings document holds a few keys, the added
// preset folders and the favourites: some kilobytes, and ten thousand favourites still fit
// in 1 MiB. Every read parses the whole file into a tree many times its size.
inline constexpr std::size_t maxSettingsFileBytes = std::size_t(1) << 20;
inline constexpr int maxSettingsNesting = 256;

// Deeply nested JSON would exhaust the recursive parser's stack: false when the text
// opens more than maxSettingsNesting arrays or objects at once (strings are skipped).
bool jsonNestingWithinLimit(const std::string& bytes);

// The one parser every settings read goes through. False (and an untouched tree) for
// anything that is not an acceptable document; never throws.
bool parseSettingsDocument(const std::string& bytes, boost::property_tree::ptree& tree) noexcept;

// TooLarge is content we refuse, like an invalid document; Unreadable is a file we
// could not look at and so must leave alone.
enum class FileRead { Missing, Unreadable, TooLarge, Read };
using SettingsRead = FileRead;

// Reads a whole small file of the user's: only a regular file (a FIFO or device would
// block us or never end), and only one of at most `maxBytes`: a larger one is refused by
// its size before anything is read (and one that grows past it while read, when it does).
// `bytes` holds the file when Read and nothing otherwise; `error` receives the errno of a
// failure.
FileRead readBoundedFile(const std::string& path, std::size_t maxBytes, std::string& bytes, int& error);

// readBoundedFile up to maxSettingsFileBytes.
SettingsRead readSettingsBytes(const std::string& path, std::string& bytes, int& error);

// One JSON document of small persistent preferences in the support folder. Nothing is
// cached: every read parses the file and every write rewrites it, so the file is the
// only state and every object on the same file sees every other object's writes.
// Keys are "."-separated paths. Writes replace the file through a temporary file and a
// rename, so readers never see a partial document.
class SettingsFile {
public:
    // name + ".conf" in the support folder.
    explicit SettingsFile(const std::wstring& name);
    // name + ".conf" in the given folder.
    SettingsFile(const std::wstring& name, const std::string& folder);
    ~SettingsFile();

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    std::wstring get(const std::wstring& key, const std::wstring& defaultValue) const;
    // Keeps a literal default from decaying to the bool overload.
    std::wstring get(const std::wstring& key, const wchar_t* defaultValue) const;
    int get(const std::wstring& key, int defaultValue) const;
    float get(const std::wstring& key, float defaultValue) const;
    bool get(const std::wstring& key, bool defaultValue) const;
    boost::property_tree::ptree getChild(const std::wstring& key,
                                         const boost::property_tree::ptree& defaultValue) const;

    // A write that cannot read the existing file leaves it alone. An existing file that
    // is not a valid document is kept aside as "<file>.bad" before the new one is written.
    // Throws boost::property_tree::json_parser_error when the resulting document cannot
    // be represented in JSON or cannot be written out, and
    // boost::filesystem::filesystem_error when the file's status cannot be read.
    void put(const std::wstring& key, const std::wstring& value);
    void put(const std::wstring& key, const wchar_t* value);
    void put(const std::wstring& key, int value);
    void put(const std::wstring& key, float value);
    void put(const std::wstring& key, bool value);
    // Replaces the whole subtree at the key.
    void putChild(const std::wstring& key, const boost::property_tree::ptree& value);

    const std::string& getPath() const { return path; }

private:
    template <typename Read>
    auto read(const std::wstring& key, Read&& readNode) const;
    template <typename Store>
    void write(const std::wstring& key, Store&& storeValue);
    bool readDocument(boost::property_tree::ptree& tree) const;

    std::string path;
    std::unique_ptr<SettingsWatch> watcher;
    mutable std::atomic<bool> reportedUnreadable{false};

public:
    // Emitted with this file and mask -1 whenever the file changed on disk, our own
    // writes included.
    EventSlot<SettingsFile&> onChanged;
};

// The settings shared by every product ("global"); a new object on every call.
std::shared_ptr<SettingsFile> getGlobalSettings();

} // namespace corvid
