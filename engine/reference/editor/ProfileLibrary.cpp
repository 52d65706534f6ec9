/*
 * Turns a folder tree of ".eqprofile" files into nested popup menu items, and converts between
 * profile paths, displayed names and proposed file names. A listing starts in listProfiles, which
 * marks the root folder as visited and hands over to the recursive listFolder. One Walk is shared
 * by the whole recursion, so menu ids and the caller's path list grow in step: the item with id n
 * stands for paths[n - 1].
 */
#include "engine/reference/editor/ProfileLibrary.h"

#include "engine/platform/Paths.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace corvid {

namespace {

// The root is depth 0, so a folder at depth 16 still lists its files but leaves out its
// subfolders.
constexpr int kMaxDepth = 16;
constexpr const char* kProfileExtension = ".eqprofile";

std::string joinPath(const std::string& first, const std::string& second)
{
    // An empty first part must not gain a slash, which would turn a relative path into an absolute
    // one.
    if (first.empty() || first.back() == '/')
        return first + second;
    return first + "/" + second;
}

std::string leafName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The scan fills only the path; name and key are computed once per entry before sorting, which
// spares the comparator repeated conversions.
struct Listed
{
    std::string path;
    std::wstring name;
    std::wstring key;
};

// Natural order of the names; equal names keep a fixed order by path.
void sortListed(std::vector<Listed>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.path < b.path;
    });
}

// The visited set covers the whole tree, not just the current branch, so a folder reachable by
// several links is listed once, where the walk first meets it.
struct Walk
{
    std::vector<std::string>& paths;
    std::set<std::pair<dev_t, ino_t>> visited;
};

PopupMenuItem emptyEntry()
{
    PopupMenuItem item;
    item.setLabel(L"Empty");
    item.setDisabled(true);
    return item;
}

std::vector<PopupMenuItem> listFolder(const std::string& folder, Walk& walk, int depth)
{
    std::vector<Listed> folders;
    std::vector<Listed> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string leaf = entry->d_name;
            if (leaf == "." || leaf == "..")
                continue;
            const std::string path = joinPath(folder, leaf);
            struct stat info{};
            // stat follows links, so a linked folder or file is listed as what it points to.
            if (::stat(path.c_str(), &info) != 0)
                continue; // a dangling link, a loop of links, a name too long: nothing to list
            if (S_ISDIR(info.st_mode)) {
                folders.push_back({path, {}, {}});
            } else if (S_ISREG(info.st_mode)) {
                const size_t dot = leaf.find_last_of('.');
                // The match is case-sensitive: "a.eqprofile" is listed, "a.EQPROFILE" is not.
                if (dot != std::string::npos && leaf.compare(dot, std::string::npos, kProfileExtension) == 0)
                    files.push_back({path, {}, {}});
            }
        }
        ::closedir(dir);
    }
    for (auto* list : {&folders, &files})
        for (Listed& entry : *list) {
            entry.name = profileDisplayName(entry.path);
            entry.key = naturalSortKey(toLower(entry.name));
        }
    sortListed(folders);
    sortListed(files);

    std::vector<PopupMenuItem> items;
    items.reserve(folders.size() + files.size());
    if (depth < kMaxDepth) {
        for (const Listed& sub : folders) {
            struct stat info{};
            // Inserting before the recursion cuts a link that leads back to an ancestor, which
            // would otherwise repeat down to the depth limit.
            if (::stat(sub.path.c_str(), &info) != 0 || !walk.visited.insert({info.st_dev, info.st_ino}).second)
                continue;
            PopupMenuItem item;
            item.setLabel(sub.name);
            item.setChildren(listFolder(sub.path, walk, depth + 1));
            items.push_back(std::move(item));
        }
    }
    for (const Listed& file : files) {
        PopupMenuItem item;
        item.setLabel(file.name);
        // Take the id before the push: with an empty list the first file gets 1. Subfolders were
        // walked above, so their files have lower ids than this folder's own.
        item.setId(walk.paths.size() + 1);
        walk.paths.push_back(file.path);
        items.push_back(std::move(item));
    }
    // A folder that cannot be opened also ends up here, as both lists stay empty.
    if (items.empty())
        items.push_back(emptyEntry());
    return items;
}

} // namespace

std::string getUserProfileFolder() { return joinPath(getPaths().userPresetsFolder, "Spectrum Profiles"); }

std::string getFactoryProfileFolder()
{
    return joinPath(getPaths().supportFolder, "dependencies/factory_spectrum_profiles");
}

std::wstring profileDisplayName(const std::string& path)
{
    const std::string leaf = leafName(path);
    // Cutting these at the last dot would leave "" and ".".
    if (leaf == "." || leaf == "..")
        return fromUtf8(leaf);
    const size_t dot = leaf.find_last_of('.');
    return fromUtf8(dot == std::string::npos ? leaf : leaf.substr(0, dot));
}

bool compareProfileNames(const std::string& a, const std::string& b)
{
    return naturalSortKey(toLower(profileDisplayName(a))) < naturalSortKey(toLower(profileDisplayName(b)));
}

std::wstring profileFileProposal(const std::wstring& name)
{
    constexpr size_t maxNameBytes = 255;
    const std::wstring extension = L".eqprofile";
    std::wstring stem;
    // The budget counts UTF-8 bytes and starts with the extension's 10, leaving 245 for the stem:
    // 245 ASCII characters, or 122 of two bytes each.
    size_t bytes = toUtf8(extension).size();
    for (wchar_t c : trim(name)) {
        if (c == L'/' || c < 0x20 || (c >= 0x7f && c < 0xa0))
            c = L'_';
        const size_t size = toUtf8(std::wstring(1, c)).size();
        if (size == 0)
            continue; // not a Unicode character
        if (bytes + size > maxNameBytes)
            break;
        bytes += size;
        stem.push_back(c);
    }
    // An empty result means no usable name; it is also returned when plainEntryName yields no
    // value.
    if (stem.empty())
        return {};
    return plainEntryName(stem + extension).value_or(std::wstring());
}

std::vector<PopupMenuItem> listProfiles(const std::string& folder, std::vector<std::string>& paths)
{
    // New paths are appended to the caller's list without clearing it, and ids continue from its
    // current size.
    Walk walk{paths, {}};
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0)
        walk.visited.insert({info.st_dev, info.st_ino});
    return listFolder(folder, walk, 0);
}

} // namespace corvid
