#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserTypes.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvid {

// One entry of the browser's history, and the location a folder-tree row stands for.
struct BrowserLocation
{
    enum Type : int32_t
    {
        None = 0,
        Folder = 1,
        Favorites = 2,
        SearchResults = 3,
    };

    int32_t type = None;
    WujFolderNode folder; // Folder only
    std::wstring query;   // SearchResults only

    static BrowserLocation forFolder(const WujFolderNode& node);
    static BrowserLocation forSearch(const std::wstring& query);

    // Folders compare by path, searches by query; two None or two Favorites are equal.
    bool operator==(const BrowserLocation& other) const;

    // Shared constants: no current location, and the favourites row.
    static const BrowserLocation& empty();
    static const BrowserLocation& favorites();
};

// What the preset browser shows, shared by its view, folder tree, rows and file list.
// Main thread only.
class BrowserViewState
{
public:
    BrowserViewState();
    BrowserViewState(const BrowserViewState&) = delete;
    BrowserViewState& operator=(const BrowserViewState&) = delete;

    std::vector<BrowserLocation> history; // oldest first
    int32_t historyIndex = -1;            // -1 while the history is empty
    std::unordered_set<Location, LocationHash> expandedFolders;
    std::vector<WujFileNode> files;      // the current location's presets
    std::vector<WujFolderNode> folders;  // the current location's sub-folders

    EventSlot<BrowserViewState&> expandedChanged;
    EventSlot<BrowserViewState&> historyChanged;
    EventSlot<BrowserViewState&> listingChanged;
    EventSlot<BrowserViewState&> openRequested;
    EventSlot<BrowserViewState&, const Location&> folderExpanded;
    EventSlot<BrowserViewState&, const Location&> folderRevealed;
    EventSlot<BrowserViewState&, const WujFileNode&> selectedFileChanged;
    EventSlot<BrowserViewState&, const WujFileNode&> defaultFileChanged;

    WujFileNode selectedFile;
    WujFileNode defaultFile;

    const BrowserLocation& currentLocation() const;
    bool canGoBack() const { return historyIndex > 0; }
    bool canGoForward() const { return historyIndex + 1 < static_cast<int32_t>(history.size()); }

    // False when the location is already current. Without push, the last entry is replaced
    // (a refined search query replaces its own entry).
    bool navigate(const BrowserLocation& location, bool push);
    bool openFolder(const WujFolderNode& node);
    void goBack();
    void goForward();

    // Expands every folder on the way to the location (a file's folder when isFile) and
    // opens that folder.
    void revealLocation(const Location& location, bool isFile);

    // A folder's names and pictures changed: every history entry for its path takes them.
    void refreshFolder(const WujFolderNode& node);

    void setSelectedFile(const WujFileNode& file);
    void setDefaultFile(const WujFileNode& file);

    // True when the path was not expanded before.
    bool expandFolder(const Location& path);
};

} // namespace corvid
