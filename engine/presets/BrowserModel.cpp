/*
 * Serves the browser views of a product from one shared model. Favourites and the default preset
 * are held in memory, loaded from the bound settings and written back on change, while listings,
 * thumbnails and searches become tasks on the background queue that work on a shared cache.
 * Because the cache takes no lock, the model changes it through queued tasks too, never directly.
 * A change reported by the operations queues a flush, and the views are told to refresh when it
 * has finished. getBrowserModel builds and wires a model, and startPresetBrowser registers it as
 * the provider.
 */
#include "engine/presets/BrowserModel.h"

#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/presets/BrowserTasks.h"
#include "engine/presets/PresetBrowserOperations.h"
#include "engine/registry/ProductInfo.h"

#include <map>
#include <mutex>

namespace corvid {

namespace pt = boost::property_tree;

namespace {

// How older favourites were read: "/" separates, runs of "/" count as one.
Location splitFavorite(const std::wstring& text)
{
    Location location;
    std::wstring piece;
    bool afterSeparator = false;
    for (wchar_t ch : text) {
        if (ch == L'/') {
            // Only the first "/" of a run ends a component: "a//b" gives {"a", "b"}. Separators at
            // the ends still count, so "/a" gives {"", "a"} and "a/" gives {"a", ""}. Text without
            // any separator gives one component, even when it is empty.
            if (!afterSeparator)
                location.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next component.
            piece.clear();
            afterSeparator = true;
        } else {
            piece.push_back(ch);
            afterSeparator = false;
        }
    }
    location.push_back(std::move(piece));
    return location;
}

// The joined text when `read` gives the location back from it, else an array of components.
pt::ptree storeLocation(const Location& location, Location (*read)(const std::wstring&))
{
    pt::ptree value;
    const std::wstring joined = locationToString(location);
    const std::string bytes = toUtf8(joined);
    // The round trip includes the UTF-8 conversion, so text that it would alter is caught as well.
    // With splitFavorite as the reader, {"a", "", "b"} can never come back from text, because runs
    // of "/" count as one, and is therefore stored as an array.
    if (read(fromUtf8(bytes)) == location) {
        value.put_value(bytes);
        return value;
    }
    for (const auto& component : location) {
        pt::ptree item;
        item.put_value(toUtf8(component));
        // Children with empty keys are how a property tree represents array elements.
        value.push_back({"", item});
    }
    return value;
}

Location loadLocation(const pt::ptree& value, Location (*read)(const std::wstring&))
{
    // empty() on a property tree means that it has no children, not that its text is empty. That
    // is what tells the joined text from the array form.
    if (value.empty())
        return read(fromUtf8(value.data()));
    Location location;
    for (const auto& [key, item] : value)
        location.push_back(fromUtf8(item.data()));
    return location;
}

// The NUL separator replaces the default ".", so the key is taken as a single step and not split.
const pt::ptree::path_type fileKey("file", '\0');
const wchar_t* const defaultPresetSettingsKey = L"preset_defaults";

// Finds the live model of a product. The weak pointers do not keep a model alive: it goes when its
// last user lets go, and its entry stays behind, expired.
struct ModelRegistry
{
    // Recursive, so that code running under the lock while a model is being built may enter the
    // registry again on the same thread.
    std::recursive_mutex mutex;
    std::map<int32_t, std::weak_ptr<BrowserModel>> models;
};

ModelRegistry& registry()
{
    static ModelRegistry instance;
    return instance;
}

} // namespace

size_t LocationHash::operator()(const Location& location) const
{
    // Multiplying before each addition makes the order of the components count. The empty location
    // hashes to 23481, and a component with hash h gives 23481 * 31 + h = 727911 + h. Overflow
    // simply wraps, as the type is unsigned.
    uint64_t hash = 23481;
    for (const auto& component : location)
        hash = hash * 31 + std::hash<std::wstring>()(component);
    return static_cast<size_t>(hash);
}

// Members are initialised in the order of their declaration, so cache has to be declared before
// operations: it copies ops, which is moved from afterwards.
BrowserModel::BrowserModel(std::shared_ptr<BrowserOperations> ops)
    : cache(std::make_shared<BrowserCache>(ops)), operations(std::move(ops))
{
    favorites.max_load_factor(1.0f);
    // Untracked, so the destructor must disconnect; otherwise the operations, which others may
    // share, would call into a destroyed model.
    operations->onChanged().connectUntracked(this, &BrowserModel::onOperationsChanged);
}

BrowserModel::~BrowserModel()
{
    // The flush may still be queued or running when the model goes. Disconnecting keeps it from
    // calling back; the cache it works on is shared and does not depend on the model.
    if (pendingFlush) {
        pendingFlush->finished.disconnect(this, &BrowserModel::onFlushFinished);
        pendingFlush.reset();
    }
    operations->onChanged().disconnect(this, &BrowserModel::onOperationsChanged);
    // Binding null disconnects from the settings without reloading or saving.
    bindFavorites(nullptr, L"");
    bindDefaultPreset(nullptr, L"");
}

void BrowserModel::queue(std::shared_ptr<Task> task)
{
    // Without a background queue the task is dropped and never runs.
    if (TaskQueue* q = getBackgroundTaskQueue())
        q->add(std::move(task));
}

// Favourites

pt::ptree BrowserModel::favoriteToTree(const Location& location)
{
    // Must use the same reader as favoriteFromTree, because storeLocation picks the text form by
    // testing that this reader restores it.
    return storeLocation(location, &splitFavorite);
}

Location BrowserModel::favoriteFromTree(const pt::ptree& value)
{
    return loadLocation(value, &splitFavorite);
}

pt::ptree BrowserModel::defaultToTree(const Location& location)
{
    pt::ptree value;
    // Unlike a favourite, the default is wrapped in a "file" child and read with
    // locationFromString, so the two stored forms are not interchangeable.
    value.put_child(fileKey, storeLocation(location, &locationFromString));
    return value;
}

Location BrowserModel::defaultFromTree(const pt::ptree& value)
{
    const auto file = value.get_child_optional(fileKey);
    // A tree without the "file" child means that no default is set, which is expressed as the
    // empty location.
    return file ? loadLocation(*file, &locationFromString) : Location{};
}

void BrowserModel::bindSettings(std::shared_ptr<SettingsFile>& bound, std::wstring& boundKey,
                                std::shared_ptr<SettingsFile> settings, const std::wstring& key,
                                void (BrowserModel::*reload)())
{
    // The key is set first because reload reads it. The old settings are disconnected before they
    // are replaced, so a change in them no longer reaches this model. With null settings nothing
    // is reloaded and the values in memory stay as they are.
    boundKey = key;
    if (bound)
        bound->onChanged.disconnect(this, reload);
    bound = std::move(settings);
    if (bound) {
        bound->onChanged.connectUntracked(this, reload);
        (this->*reload)();
    }
}

void BrowserModel::bindFavorites(std::shared_ptr<SettingsFile> settings, const std::wstring& key)
{
    bindSettings(favoritesSettings, favoritesKey, std::move(settings), key, &BrowserModel::reloadFavorites);
}

void BrowserModel::reloadFavorites()
{
    if (!favoritesSettings)
        return;
    // The settings win over memory: the set is rebuilt from them, and a missing key reads as an
    // empty list, which clears the favourites.
    const pt::ptree list = favoritesSettings->getChild(favoritesKey, pt::ptree());
    favorites.clear();
    for (const auto& [key, value] : list)
        favorites.insert(favoriteFromTree(value));
    onFavoritesChanged.emit(*this, -1);
}

void BrowserModel::saveFavorites()
{
    if (!favoritesSettings)
        return;
    pt::ptree list;
    for (const auto& location : favorites)
        list.push_back({"", favoriteToTree(location)});
    runGuarded([&] { favoritesSettings->putChild(favoritesKey, list); });
}

void BrowserModel::setFavorite(const Location& location, bool favorite)
{
    // The top level is no preset.
    if (location.empty())
        return;
    // insert and erase both tell whether the set really changed, so marking a favourite twice
    // neither saves nor signals the second time.
    const bool changed = favorite ? favorites.insert(location).second : favorites.erase(location) != 0;
    if (!changed)
        return;
    // Saved before the signal, so that a listener reading the settings finds the new list.
    saveFavorites();
    onFavoritesChanged.emit(*this, -1);
}

bool BrowserModel::isFavorite(const Location& location) const
{
    return favorites.count(location) != 0;
}

std::shared_ptr<Future<std::vector<WujFileNode>>> BrowserModel::getFavoriteFiles()
{
    // The task gets its own copy, so later changes to the favourites do not touch it while it runs
    // in the background. The set is hashed, so the copy has no meaningful order.
    std::vector<Location> locations(favorites.begin(), favorites.end());
    return makeFutureTask<FileListTask>(getBackgroundTaskQueue(), cache, std::move(locations));
}

// Default preset

void BrowserModel::bindDefaultPreset(std::shared_ptr<SettingsFile> settings, const std::wstring& key)
{
    bindSettings(defaultSettings, defaultKey, std::move(settings), key, &BrowserModel::reloadDefaultPreset);
}

void BrowserModel::reloadDefaultPreset()
{
    if (!defaultSettings)
        return;
    // Replaces the default even when the key is missing; it is then the empty location.
    defaultPreset = defaultFromTree(defaultSettings->getChild(defaultKey, pt::ptree()));
    onDefaultPresetChanged.emit(*this, -1);
}

void BrowserModel::saveDefaultPreset()
{
    if (!defaultSettings)
        return;
    runGuarded([&] { defaultSettings->putChild(defaultKey, defaultToTree(defaultPreset)); });
}

void BrowserModel::setDefaultPreset(const Location& location)
{
    // Setting the same location again neither writes the settings nor signals.
    if (location == defaultPreset)
        return;
    defaultPreset = location;
    saveDefaultPreset();
    onDefaultPresetChanged.emit(*this, -1);
}

// Folders and tasks

WujFolderNode BrowserModel::createFolder(const WujFolderNode& parent, const std::wstring& name)
{
    // A default-constructed node is the answer both to a refused request and to a failed creation,
    // which the operations report by an info without a name.
    if (parent.info.readOnly || name.empty())
        return WujFolderNode{};
    Location location = parent.location;
    location.push_back(name);
    FolderInfo info = operations->createFolder(location);
    if (info.name.empty())
        return WujFolderNode{};
    // Drops the parent, whose listing lacks the new folder, together with everything cached below
    // it. The drop is queued before the signal, so that requests made by listeners in response are
    // added after it.
    queue(std::make_shared<CacheDropTask>(cache, parent.location));
    folderChanged.emit(*this, parent.location, -1);
    return WujFolderNode{std::move(location), std::move(info), true};
}

void BrowserModel::notifyFolderChanged(const Location& location)
{
    // Needed even though the cache compares stamps, as a change need not alter the folder's stamp.
    // It is queued ahead of the signal for the same reason as in createFolder.
    queue(std::make_shared<CacheDropTask>(cache, location));
    folderChanged.emit(*this, location, -1);
}

std::shared_ptr<Future<std::vector<WujFolderNode>>> BrowserModel::getRootFolders()
{
    // The empty location is the top level, so its subfolders are the roots.
    return makeFutureTask<SubFolderTask>(getBackgroundTaskQueue(), cache, Location{});
}

std::shared_ptr<Future<std::vector<WujFolderNode>>> BrowserModel::getSubFolders(const Location& location)
{
    return makeFutureTask<SubFolderTask>(getBackgroundTaskQueue(), cache, location);
}

std::shared_ptr<Future<std::vector<WujFileNode>>> BrowserModel::getFolderFiles(const Location& location)
{
    return makeFutureTask<FolderFilesTask>(getBackgroundTaskQueue(), cache, location);
}

std::shared_ptr<Future<std::shared_ptr<Thumbnail>>> BrowserModel::getThumbnail(const Location& location)
{
    return makeFutureTask<ThumbnailTask>(getBackgroundTaskQueue(), cache, location);
}

std::shared_ptr<Future<std::vector<WujFileNode>>> BrowserModel::search(const std::vector<SearchTerm>& terms)
{
    // The terms are handed over with the task, and the search itself runs on the queue, where the
    // cache may be read.
    return makeFutureTask<SearchTask>(getBackgroundTaskQueue(), cache, terms);
}

void BrowserModel::onOperationsChanged()
{
    if (pendingFlush) {
        // The earlier flush still runs, unobserved: only the latest one refreshes views.
        pendingFlush->finished.disconnect(this, &BrowserModel::onFlushFinished);
        pendingFlush.reset();
    }
    pendingFlush = std::make_shared<CacheFlushTask>(cache);
    queue(pendingFlush);
    pendingFlush->finished.connectUntracked(this, &BrowserModel::onFlushFinished);
}

void BrowserModel::onFlushFinished()
{
    if (pendingFlush) {
        pendingFlush->finished.disconnect(this, &BrowserModel::onFlushFinished);
        pendingFlush.reset();
    }
    // pendingFlush is already empty at this point, so a listener that causes another change starts
    // a fresh flush.
    refreshed.emit(*this, -1);
}

// Forwarding

std::unique_ptr<std::istream> BrowserModel::openInputStream(const Location& location)
{
    return operations->openInputStream(location);
}

std::unique_ptr<std::ostream> BrowserModel::openOutputStream(const Location& location)
{
    return operations->openOutputStream(location);
}

bool BrowserModel::exists(const Location& location)
{
    return operations->exists(location);
}

WujFileNode BrowserModel::makeNewFileNode(const WujFolderNode& folder, const std::wstring& name,
                                          const std::wstring& extension)
{
    return operations->makeNewFileNode(folder, name, extension);
}

WujFileNode BrowserModel::makeFileNode(const Location& location)
{
    return operations->makeFileNode(location);
}

std::optional<std::string> BrowserModel::getNativePath(const Location& location)
{
    return operations->getNativePath(location);
}

bool BrowserModel::canEditFolders()
{
    return operations->canEditFolders();
}

void BrowserModel::addFolder(const std::string& path)
{
    operations->addFolder(path);
}

void BrowserModel::removeFolder(const std::string& path)
{
    operations->removeFolder(path);
}

void BrowserModel::setFolderAlias(const std::string& path, const std::wstring& alias)
{
    operations->setFolderAlias(path, alias);
}

bool BrowserModel::supportsGridLayout()
{
    return operations->supportsGridLayout();
}

std::vector<std::wstring> BrowserModel::findLocation(const std::string& path)
{
    // A path that the operations cannot place is returned as the empty location.
    return operations->findLocation(path).value_or(Location{});
}

PresetFile BrowserModel::getDefaultPresetNode()
{
    // The name comes from the operations on every call; the model stores just the location.
    // Without a default, the empty location is passed on.
    const WujFileNode node = operations->makeFileNode(defaultPreset);
    return PresetFile{node.location, node.info.name};
}

std::unique_ptr<std::istream> BrowserModel::openInputStream(const PresetFile& node)
{
    return operations->openInputStream(node.location);
}

std::unique_ptr<std::ostream> BrowserModel::openOutputStream(const PresetFile& node)
{
    return operations->openOutputStream(node.location);
}

// Registry

std::shared_ptr<BrowserModel> getBrowserModel(const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product,
                                              int32_t browserMode)
{
    ModelRegistry& r = registry();
    // Held until the new model is stored, so two threads asking for the same product cannot build
    // two models.
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    const int32_t key = stringToFourCC(product.getId());
    // The product id alone is the key. A live model is returned as it is, and the settings and
    // browserMode of this call then have no effect. The index operator adds an empty entry for a
    // new product, whose lock() gives null.
    if (auto model = r.models[key].lock())
        return model;

    // The operations get their file type and folders before the model exists and connects to them,
    // so a change reported during this setup does not queue a flush.
    auto operations = std::make_shared<PresetBrowserOperations>(browserMode, product.getPresetExtension());
    operations->addFileType(product.getPresetFileType());
    const PresetFolders folders = getPresetFolders(getPaths(), product.getId(), product.getName(), product.presetFolders);
    operations->setFactoryFolder(folders.factory);
    operations->setUserFolder(folders.user);
    // Products with the flagship scheme do not get the "preset_folders" settings attached and keep
    // to the folders set above.
    if (settings && product.presetFolders != PresetFolderScheme::flagship)
        operations->setSettings(settings, L"preset_folders");

    auto model = std::make_shared<BrowserModel>(operations);
    if (settings) {
        // Binding loads the stored values at once, so the model is complete before it is published
        // in the registry. Without settings it works from memory alone.
        model->bindFavorites(settings, L"preset_favorites");
        model->bindDefaultPreset(settings, defaultPresetSettingsKey);
    }
    r.models[key] = model;
    return model;
}

// Answers without building a model. True means "may": a live model gives true whether or not it
// has a default preset.
bool mayHaveDefaultPresetOf(const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product)
{
    {
        // A live model follows the settings itself: it answers.
        ModelRegistry& r = registry();
        // The inner block releases the lock before the settings are read.
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        // find() is used so that a mere question adds no entry. An expired entry is treated like a
        // missing one.
        const auto found = r.models.find(stringToFourCC(product.getId()));
        if (found != r.models.end() && !found->second.expired())
            return true;
    }
    // A model built now would bind these settings and read its default from them.
    return settings && !BrowserModel::defaultFromTree(settings->getChild(defaultPresetSettingsKey, pt::ptree())).empty();
}

void startPresetBrowser()
{
    setPresetBrowserProvider(
        [](const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product,
           int32_t browserMode) -> std::shared_ptr<PresetBrowserHooks> {
            // The model is handed out as a PresetBrowserHooks pointer that shares ownership, so
            // the caller keeps it alive.
            return getBrowserModel(settings, product, browserMode);
        },
        &mayHaveDefaultPresetOf);
}

void stopPresetBrowser()
{
    // Takes back the provider only. Models already handed out live on with their owners.
    setPresetBrowserProvider(nullptr);
}

} // namespace corvid
