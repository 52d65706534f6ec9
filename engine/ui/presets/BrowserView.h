#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/presets/BrowserTypes.h"
#include "engine/presets/Future.h"
#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid {

class BrowserModel;
class FileList;
class FileListHeader;
class FolderTree;
class HListContainer;
class ScrollableEditBox;
class SettingsFile;
class TextButton;
class TipletScroller;

// The preset browser of one product: a header bar (history, search, layout, close), the
// folder tree on the left and the current location's listing on the right. It never
// loads a preset: it keeps a selected file and tells its owner through its signals, and
// the owner loads and shows or hides it. Listings and searches run on the model's
// background queue; their results are applied here on the main thread. Main thread only.
class BrowserView : public UIComponent
{
public:
    using FilesFuture = Future<std::vector<WujFileNode>>;
    using FoldersFuture = Future<std::vector<WujFolderNode>>;

    CORVID_STYLE_KEY(FolderTreeWidth, float, 200.0f);
    // The file rows read these; an owner sets them on the view or an ancestor.
    using NameFieldWidth = FileItem::NameFieldWidth;
    using AuthorFieldWidth = FileItem::AuthorFieldWidth;

    explicit BrowserView(std::shared_ptr<BrowserModel> model);
    ~BrowserView() override;

    // Options the owner writes right after construction, invalidating each changed one
    // (their addresses are the keys).
    bool openOnClose = false;           // the close button opens the selection
    bool showAllLocations = true;       // Favorites and read-only roots in the tree
    bool showSearch = true;
    bool showHistoryButtons = true;
    bool showDetails = true;
    bool showCloseButton = true;
    bool showCreateFolderButton = false;
    bool showHeaderSeparator = true;
    bool showTreeSeparator = true;
    bool focusSearchOnAttach = false;
    bool searchFieldShortcuts = true;   // Return in the field opens, Escape in an empty one closes

    // Where the list or grid choice is kept; none of the owners gives one.
    std::shared_ptr<SettingsFile> settings;
    std::wstring settingsPrefix;

    // The folder to open first when nothing else decides.
    void setInitialLocation(const std::vector<std::wstring>& location);
    const std::vector<std::wstring>& getInitialLocation() const { return initialLocation; }

    const std::shared_ptr<BrowserModel>& getBrowserModel() const { return model; }
    const std::shared_ptr<BrowserViewState>& getState() const { return state; }
    // Its location is empty when nothing is selected.
    const WujFileNode& getSelectedFile() const;
    void setSelectedFile(const WujFileNode& file);
    // The current history location's folder; an empty read-only node when there is none.
    WujFolderNode getCurrentFolder() const;

    void selectNext() { moveSelection(1, true); }
    void selectPrevious() { moveSelection(-1, true); }
    // Finds the selection among the listed files and steps from it (the first file when
    // it is not listed); nothing while the listing is empty.
    void moveSelection(int delta, bool wrap);
    void openSelected();
    void cancelAndClose();

    // Header bar operations.
    void goBack();
    void goForward();
    void createFolder();
    void onCloseClicked();
    void showGrid();
    void showList();

    // Listing and search.
    void reload();
    void listFolder(const std::vector<std::wstring>& location);
    void showFavorites();
    void search(const std::wstring& query);
    // Waits for a request's futures (either may be empty) and applies them once all ended.
    void watch(std::shared_ptr<FilesFuture> files, std::shared_ptr<FoldersFuture> folders);
    void onSearchTextChanged();
    void onSearchEntered();
    void onSearchEscape();
    void clearSearch();
    void endSearchTyping();
    void onModelChanged(const std::vector<std::wstring>& location);

    void commitProperties(const DirtyFlags& flags) override;

    // Signals for the owner, each emitted with the view.
    EventSlot<BrowserView&> fileListChanged;
    EventSlot<BrowserView&> openRequested;
    EventSlot<BrowserView&> closeRequested;
    EventSlot<BrowserView&> selectionChanged;
    EventSlot<BrowserView&> locationChanged;

    // Parts, for the owners' layout and for tests.
    const std::shared_ptr<FolderTree>& folderTree() const { return folderTree_; }
    const std::shared_ptr<FileList>& fileList() const { return fileList_; }
    const std::shared_ptr<FileListHeader>& fileListHeader() const { return fileListHeader_; }
    const std::shared_ptr<TipletScroller>& fileScroller() const { return fileScroller_; }
    const std::shared_ptr<TipletScroller>& folderScroller() const { return folderScroller_; }
    const std::shared_ptr<ScrollableEditBox>& searchField() const { return searchField_; }
    const std::shared_ptr<TextButton>& clearSearchButton() const { return clearSearchButton_; }
    const std::shared_ptr<TextButton>& backButton() const { return backButton_; }
    const std::shared_ptr<TextButton>& forwardButton() const { return forwardButton_; }
    const std::shared_ptr<TextButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<TextButton>& createFolderButton() const { return createFolderButton_; }
    const std::shared_ptr<TextButton>& gridButton() const { return gridButton_; }
    const std::shared_ptr<TextButton>& listButton() const { return listButton_; }
    const std::shared_ptr<HListContainer>& searchRow() const { return searchRow_; }
    const std::shared_ptr<HListContainer>& headerLeftGroup() const { return headerLeftGroup_; }
    const std::shared_ptr<UIComponent>& headerSeparator() const { return headerSeparator_; }
    const std::shared_ptr<UIComponent>& treeSeparator() const { return treeSeparator_; }
    bool isInitialised() const { return initialised; }
    bool isSearchMode() const { return searchMode; }
    bool isOpenFirstResultPending() const { return openFirstResult; }
    // A listing or search is being waited for.
    bool isListing() const { return filesFuture || foldersFuture; }

    // The band of a bank folder's picture at the top of the listing.
    static constexpr float bannerHeight = 130;

private:
    void buildHeader(const std::shared_ptr<HListContainer>& row);
    void onKeyDown(KeyEvent& event);
    void onSideButtonClicked(UIComponent& target, MouseEvent& event);
    void onSelectedFileChanged();
    void onDefaultFileChanged();
    void onFavoritesListed();
    void onRootsListed();
    void onFactoryListed();
    void openFirstLocation();
    void focusOnAttach();
    void applyLayoutSetting();
    void updateLayoutButtons();
    std::wstring prefixedKey(const std::wstring& name) const;
    void paintFolderBanner(Canvas& canvas);
    void clearListing();
    void onFilesDone();
    void onFoldersDone();
    void applyResults();
    void dropListing();
    void dropSearch();
    void setLoading(bool on);
    void updateHistoryButtons();

    std::vector<std::wstring> initialLocation;
    ClickHandler clickHandler;

    std::shared_ptr<TipletScroller> folderScroller_;
    std::shared_ptr<TipletScroller> fileScroller_;
    std::shared_ptr<TextButton> clearSearchButton_;
    std::shared_ptr<TextButton> backButton_;
    std::shared_ptr<TextButton> forwardButton_;
    std::shared_ptr<TextButton> closeButton_;
    std::shared_ptr<TextButton> createFolderButton_;
    std::shared_ptr<TextButton> gridButton_;
    std::shared_ptr<TextButton> listButton_;
    std::shared_ptr<HListContainer> searchRow_;
    std::shared_ptr<HListContainer> headerLeftGroup_;
    std::shared_ptr<UIComponent> headerSeparator_;
    std::shared_ptr<UIComponent> treeSeparator_;
    std::shared_ptr<ScrollableEditBox> searchField_;

    std::shared_ptr<BrowserViewState> state;
    std::shared_ptr<FolderTree> folderTree_;
    std::shared_ptr<FileList> fileList_;
    std::shared_ptr<FileListHeader> fileListHeader_;
    std::shared_ptr<BrowserModel> model;

    std::shared_ptr<FilesFuture> filesFuture;
    std::shared_ptr<FoldersFuture> foldersFuture;
    std::shared_ptr<FilesFuture> searchFuture;
    // The first opening's requests.
    std::shared_ptr<FilesFuture> favoritesFuture;
    std::shared_ptr<FoldersFuture> rootsFuture;
    std::shared_ptr<FilesFuture> factoryFuture;

    // What the listing shows or is being listed for (at first: nothing): a history event
    // for the same place (a folder's names or picture refreshed) does not list it again.
    BrowserLocation listedLocation;

    bool searchMode = false;
    bool searchTyping = false;
    bool openFirstResult = false;
    bool initialised = false;
};

} // namespace corvid
