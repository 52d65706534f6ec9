/*
 * Builds the browser's top level from the user folder, the factory folder and a list of added
 * folders kept in a settings file. The setters and the list edits all end in reloadRoots(), which
 * reads the list, assembles a new tree, publishes it and then fires `changed`. It also runs when
 * the settings file reports a change, so edits made elsewhere arrive by the same path.
 */
#include "engine/presets/FolderBrowserOperations.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/presets/ImageCache.h"

#include <boost/filesystem.hpp>

namespace corvid {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

const wchar_t* const userIcon = L"icons/user.vec";

// Compares spelling only, without touching the disk: "/a/b/../c" matches "/a/c", but a link and
// its target stay different.
bool samePath(const std::string& a, const std::string& b)
{
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

std::string elementPath(const pt::ptree& element)
{
    return element.get<std::string>(pt::ptree::path_type("path", '\0'), "");
}

} // namespace

FolderBrowserOperations::FolderBrowserOperations() = default;

FolderBrowserOperations::~FolderBrowserOperations()
{
    // The settings file is shared and may outlive this object, so its handler has to be removed
    // here.
    detachSettings();
}

void FolderBrowserOperations::detachSettings()
{
    if (settings)
        settings->onChanged.disconnect(this, &FolderBrowserOperations::reloadRoots);
}

std::wstring FolderBrowserOperations::addedFolderId(const std::wstring& storedId, const std::string& path)
{
    // An id naming a bank or holding a separator would address something else.
    if (isPlainPathComponent(storedId) && !endsWith(storedId, L".bank"))
        return storedId;
    // The hash depends only on the path as spelled, so an entry without a usable id keeps the same
    // location across reloads.
    return fromUtf8(sha1Hex(path));
}

void FolderBrowserOperations::setFactoryFolder(const std::string& path)
{
    factoryFolder = path;
    reloadRoots();
}

void FolderBrowserOperations::setUserFolder(const std::string& path)
{
    userFolder = path;
    reloadRoots();
}

void FolderBrowserOperations::setSettings(std::shared_ptr<SettingsFile> settingsFile, const std::wstring& key)
{
    // Has to come before `settings` is replaced, since it disconnects from the file held until
    // now.
    detachSettings();
    settings = std::move(settingsFile);
    settingsKey = key;
    if (settings)
        settings->onChanged.connectUntracked(this, &FolderBrowserOperations::reloadRoots);
    reloadRoots();
}

pt::ptree FolderBrowserOperations::readList() const
{
    if (!settings)
        return pt::ptree();
    return settings->getChild(settingsKey, pt::ptree());
}

// Needs `settings` to be set; each caller checks that first.
void FolderBrowserOperations::writeList(const pt::ptree& list)
{
    runGuarded([&] { settings->putChild(settingsKey, list); });
}

void FolderBrowserOperations::reloadRoots()
{
    const pt::ptree list = readList();
    const bool sameUser = builtUserFolder.empty() == userFolder.empty()
                          && (userFolder.empty() || samePath(builtUserFolder, userFolder));
    // An edit reloads at once and the settings file reports it again later; that second call finds
    // the same list and stops here, so `changed` does not fire twice.
    if (built && list == folderList && sameUser)
        return;
    // Recorded before `changed` fires, so a handler that calls reloadRoots() again returns early
    // instead of recursing.
    folderList = list;
    builtUserFolder = userFolder;
    built = true;

    RootFolder top = makeTopNode();
    if (!userFolder.empty()) {
        FolderInfo user;
        user.name = L"User";
        // The prefix character decides the order of the top level before any name is compared, so
        // an added folder sorts after the user and factory roots whatever its alias.
        user.sortKey = std::wstring(1, userRootKeyPrefix) + L"User";
        user.iconName = userIcon;
        user.openIconName = userIcon;
        user.readOnly = false;
        appendRoot(top, {L"user"}, user, userFolder);
    }
    FolderInfo factory;
    factory.name = L"Factory";
    factory.sortKey = std::wstring(1, factoryRootKeyPrefix) + naturalSortKey(L"Factory");
    factory.readOnly = true;
    // Unlike the user root, this one is appended even when its folder is empty.
    appendRoot(top, {L"factory"}, factory, factoryFolder);

    for (const auto& [key, element] : list) {
        const std::string path = elementPath(element);
        // A relative path would depend on the host's working folder.
        if (path.empty() || fromUtf8(path).empty() || !fs::path(path).is_absolute())
            continue;
        const std::wstring id = addedFolderId(fromUtf8(element.get<std::string>(pt::ptree::path_type("id", '\0'), "")), path);
        std::wstring alias = fromUtf8(element.get<std::string>(pt::ptree::path_type("alias", '\0'), ""));
        // Without an alias the last path component is shown: "/music/leads" appears as "leads".
        if (alias.empty())
            alias = fromUtf8(fs::path(path).lexically_normal().filename().string());
        FolderInfo info;
        info.name = alias;
        info.sortKey = std::wstring(1, addedFolderKeyPrefix) + naturalSortKey(alias);
        info.readOnly = false;
        appendRoot(top, {id}, info, path);
    }
    publishRoots(std::move(top));
    // Fired only after the new tree is published, so handlers that query the roots see the new
    // ones.
    changed.emit(*this, -1);
}

bool FolderBrowserOperations::canEditFolders()
{
    return settings != nullptr;
}

void FolderBrowserOperations::addFolder(const std::string& path)
{
    if (!settings || path.empty() || !fs::path(path).is_absolute() || fromUtf8(path).empty())
        return;
    pt::ptree list = readList();
    for (const auto& [key, element] : list)
        if (samePath(elementPath(element), path))
            return;
    // Only the path is stored; the next reload derives the id from its hash and the name from its
    // last component.
    pt::ptree element;
    element.put(pt::ptree::path_type("path", '\0'), path);
    // An empty key is how a property tree represents an array element.
    list.push_back({"", element});
    writeList(list);
    reloadRoots();
}

void FolderBrowserOperations::removeFolder(const std::string& path)
{
    if (!settings)
        return;
    // This is a copy, so nothing changes in the settings until the whole list is written back.
    pt::ptree list = readList();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (samePath(elementPath(it->second), path)) {
            list.erase(it);
            // The loop must end here, because erasing invalidates `it`; only the first match is
            // removed.
            break;
        }
    }
    writeList(list);
    // The settings file reports the change later too; the browser need not wait for it.
    reloadRoots();
}

void FolderBrowserOperations::setFolderAlias(const std::string& path, const std::wstring& alias)
{
    if (!settings)
        return;
    pt::ptree list = readList();
    for (auto& [key, element] : list) {
        if (samePath(elementPath(element), path)) {
            // Replaces an earlier alias or adds one; an empty alias brings the folder's own name
            // back. The id does not depend on it, so locations below the folder stay valid after
            // renaming.
            element.put(pt::ptree::path_type("alias", '\0'), toUtf8(alias));
            break;
        }
    }
    writeList(list);
    reloadRoots();
}

} // namespace corvid
