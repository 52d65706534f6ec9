#pragma once

#include "engine/presets/Future.h"
#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/toolkit/ListContainer.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvid {

class BrowserFolderItem;
class BrowserModel;
class ScrollableEditBox;
class Scroller;
class TextButton;

// The preset browser's left column: Favorites, the model's root folders and, under every
// expanded folder, its sub-folders, then "Add location". Listings are asked for once per
// folder until the next refresh and inserted below their parent as they arrive.
class FolderTree : public VListContainer
{
public:
    using FolderListFuture = Future<std::vector<WujFolderNode>>;

    FolderTree();

    // When false, Favorites and read-only roots are left out (pickers of writable folders).
    bool showAllLocations = true;

    void setModel(std::shared_ptr<BrowserModel> model);
    void setState(std::shared_ptr<BrowserViewState> state);
    void setScroller(const std::shared_ptr<Scroller>& scroller);

    // Forgets what was requested and rebuilds from the root listing.
    void refresh();
    void loadChildren(BrowserViewState& state, const Location& path);
    void onFoldersListed(FolderListFuture& future);
    void insertRows(int index, const std::vector<WujFolderNode>& nodes);

    // The inline "New Folder" row under the current folder's row.
    void beginNewFolder();
    void commitNewFolder();
    void endNewFolder();

    const std::shared_ptr<BrowserFolderItem>& favoritesRow() const { return favoritesRow_; }
    std::shared_ptr<BrowserFolderItem> rowFor(const Location& path) const;
    const std::shared_ptr<TextButton>& addLocationButton() const { return addLocationButton_; }
    const std::shared_ptr<HListContainer>& newFolderRow() const { return newFolderRow_; }
    const std::shared_ptr<ScrollableEditBox>& newFolderField() const { return newFolderField_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void request(const std::shared_ptr<FolderListFuture>& future);
    void addLocation();
    void scrollToCurrent();

    std::unordered_set<Location, LocationHash> requestedFolders;
    std::unordered_map<Location, std::shared_ptr<BrowserFolderItem>, LocationHash> rows;
    std::shared_ptr<BrowserModel> model;
    std::shared_ptr<BrowserViewState> state;
    std::shared_ptr<BrowserFolderItem> favoritesRow_;
    std::weak_ptr<Scroller> scroller;
    std::shared_ptr<TextButton> addLocationButton_;
    std::shared_ptr<HListContainer> newFolderRow_;
    std::shared_ptr<ScrollableEditBox> newFolderField_;
    // Listings asked for and not yet answered; each keeps its completion connected.
    std::vector<std::shared_ptr<FolderListFuture>> pending;
};

} // namespace corvid
