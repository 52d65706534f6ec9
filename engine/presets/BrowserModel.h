#pragma once

#include "engine/control/PresetBrowserHooks.h"
#include "engine/platform/EventSlot.h"
#include "engine/presets/BrowserCache.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/presets/Future.h"
#include "engine/presets/PresetSearch.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvid {

class CacheFlushTask;
class SettingsFile;
class Task;
struct ProductInfo;

struct LocationHash
{
    size_t operator()(const Location& location) const;
};

// A product's presets as the browser window, the preset bar, the save dialog and the
// controller see them: the operations, a cache shared with the background tasks, the
// user's favourites and default preset. Main thread, apart from the forwarding
// operations, which may be called from any thread.
class BrowserModel : public PresetBrowserHooks, public std::enable_shared_from_this<BrowserModel>
{
public:
    explicit BrowserModel(std::shared_ptr<BrowserOperations> operations);
    ~BrowserModel() override;

    BrowserModel(const BrowserModel&) = delete;
    BrowserModel& operator=(const BrowserModel&) = delete;

    // Favourites: settings value "preset_favorites", an array with one entry per favourite:
    // the location joined with "/", or an array of components when a joined text could not
    // carry it.
    void bindFavorites(std::shared_ptr<SettingsFile> settings, const std::wstring& key);
    void setFavorite(const Location& location, bool favorite);
    bool isFavorite(const Location& location) const;
    std::shared_ptr<Future<std::vector<WujFileNode>>> getFavoriteFiles();

    // Default preset: settings value "preset_defaults", {"file": location joined with "/"
    // (or an array of components)}.
    void bindDefaultPreset(std::shared_ptr<SettingsFile> settings, const std::wstring& key);
    void setDefaultPreset(const Location& location);
    const Location& getDefaultPreset() const { return defaultPreset; }

    // An empty node when the parent is read-only, the name empty, or the folder could not
    // be created.
    WujFolderNode createFolder(const WujFolderNode& parent, const std::wstring& name);
    // After something was written at `location` through the model's streams.
    void notifyFolderChanged(const Location& location);

    std::shared_ptr<Future<std::vector<WujFolderNode>>> getRootFolders();
    std::shared_ptr<Future<std::vector<WujFolderNode>>> getSubFolders(const Location& location);
    std::shared_ptr<Future<std::vector<WujFileNode>>> getFolderFiles(const Location& location);
    std::shared_ptr<Future<std::shared_ptr<Thumbnail>>> getThumbnail(const Location& location);
    std::shared_ptr<Future<std::vector<WujFileNode>>> search(const std::vector<SearchTerm>& terms);

    // Forwarded to the operations.
    std::unique_ptr<std::istream> openInputStream(const Location& location);
    std::unique_ptr<std::ostream> openOutputStream(const Location& location);
    bool exists(const Location& location);
    WujFileNode makeNewFileNode(const WujFolderNode& folder, const std::wstring& name, const std::wstring& extension);
    WujFileNode makeFileNode(const Location& location);
    std::optional<std::string> getNativePath(const Location& location);
    bool canEditFolders();
    void addFolder(const std::string& path);
    void removeFolder(const std::string& path);
    void setFolderAlias(const std::string& path, const std::wstring& alias);
    bool supportsGridLayout();

    // What the controller asks (the location is empty when no folder holds the path).
    std::vector<std::wstring> findLocation(const std::string& path) override;
    PresetFile getDefaultPresetNode() override;
    std::unique_ptr<std::istream> openInputStream(const PresetFile& node) override;
    std::unique_ptr<std::ostream> openOutputStream(const PresetFile& node) override;

    EventSlot<BrowserModel&>& onRefreshed() { return refreshed; }
    EventSlot<BrowserModel&, const Location&>& onFolderChanged() { return folderChanged; }
    EventSlot<BrowserModel&> onFavoritesChanged;
    EventSlot<BrowserModel&> onDefaultPresetChanged;

    BrowserOperations& getOperations() { return *operations; }

    // The favourite's stored form, and back (both forms read).
    static boost::property_tree::ptree favoriteToTree(const Location& location);
    static Location favoriteFromTree(const boost::property_tree::ptree& value);
    static boost::property_tree::ptree defaultToTree(const Location& location);
    static Location defaultFromTree(const boost::property_tree::ptree& value);

private:
    void bindSettings(std::shared_ptr<SettingsFile>& bound, std::wstring& boundKey, std::shared_ptr<SettingsFile> settings,
                      const std::wstring& key, void (BrowserModel::*reload)());
    void reloadFavorites();
    void saveFavorites();
    void reloadDefaultPreset();
    void saveDefaultPreset();
    void onOperationsChanged();
    void onFlushFinished();
    void queue(std::shared_ptr<Task> task);

    std::shared_ptr<BrowserCache> cache;
    std::shared_ptr<BrowserOperations> operations;
    std::shared_ptr<CacheFlushTask> pendingFlush;
    std::unordered_set<Location, LocationHash> favorites;
    std::shared_ptr<SettingsFile> favoritesSettings;
    std::wstring favoritesKey;
    Location defaultPreset;
    std::shared_ptr<SettingsFile> defaultSettings;
    std::wstring defaultKey;
    EventSlot<BrowserModel&> refreshed;
    EventSlot<BrowserModel&, const Location&> folderChanged;
};

// The product's shared model: built on first demand from the product's folders and
// settings, handed to every later caller while anybody holds it. Any thread.
std::shared_ptr<BrowserModel> getBrowserModel(const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product,
                                              int32_t browserMode);

// Library start-up and teardown: connects the controller's browser hooks to the models.
void startPresetBrowser();
void stopPresetBrowser();

} // namespace corvid
