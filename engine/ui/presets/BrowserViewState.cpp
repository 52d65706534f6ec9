/*
 * Keeps the preset browser's navigation history, its expanded folders and its selected and default
 * presets, and emits an event after changing them so that listeners can catch up. Opening a folder
 * builds a location and passes through the same navigation step as a search, which decides whether
 * the history grows or its last entry is replaced. Back and forward move only the index. Locations
 * and files are matched by path, so fresher names under an unchanged path do not count as a move
 * or a new selection.
 */
#include "engine/ui/presets/BrowserViewState.h"

namespace corvid {

BrowserLocation BrowserLocation::forFolder(const WujFolderNode& node)
{
    BrowserLocation location;
    location.type = Folder;
    location.folder = node;
    return location;
}

BrowserLocation BrowserLocation::forSearch(const std::wstring& query)
{
    BrowserLocation location;
    location.type = SearchResults;
    location.query = query;
    return location;
}

bool BrowserLocation::operator==(const BrowserLocation& other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case Folder:
        return folder.location == other.folder.location;
    case SearchResults:
        return query == other.query;
    default:
        return true;
    }
}

const BrowserLocation& BrowserLocation::empty()
{
    static const BrowserLocation none;
    return none;
}

const BrowserLocation& BrowserLocation::favorites()
{
    static const BrowserLocation favs = [] {
        BrowserLocation location;
        location.type = Favorites;
        return location;
    }();
    return favs;
}

BrowserViewState::BrowserViewState()
{
    expandedFolders.max_load_factor(1.0f);
    // The factory presets start expanded.
    expandFolder(Location{L"factory"});
}

const BrowserLocation& BrowserViewState::currentLocation() const
{
    if (historyIndex < 0 || historyIndex >= static_cast<int32_t>(history.size()))
        return BrowserLocation::empty();
    return history[static_cast<size_t>(historyIndex)];
}

bool BrowserViewState::navigate(const BrowserLocation& location, bool push)
{
    if (location == currentLocation())
        return false;
    const auto size = static_cast<int32_t>(history.size());
    // Replacement needs the index on the last entry; from further back, even a call without push
    // drops the forward entries and appends. With four entries and index 1, two are kept, the new
    // one is added and the index becomes 2.
    if (!push && size > 0 && historyIndex >= size - 1) {
        history.back() = location;
        historyIndex = size - 1;
    } else {
        // Copy first: the location may be one of the entries about to be dropped.
        BrowserLocation entry = location;
        history.resize(static_cast<size_t>(historyIndex + 1));
        history.push_back(std::move(entry));
        historyIndex = static_cast<int32_t>(history.size()) - 1;
    }
    historyChanged.emit(*this);
    return true;
}

bool BrowserViewState::openFolder(const WujFolderNode& node)
{
    return navigate(BrowserLocation::forFolder(node), true);
}

void BrowserViewState::goBack()
{
    if (!canGoBack())
        return;
    --historyIndex;
    historyChanged.emit(*this);
}

void BrowserViewState::goForward()
{
    if (!canGoForward())
        return;
    ++historyIndex;
    historyChanged.emit(*this);
}

bool BrowserViewState::expandFolder(const Location& path)
{
    const bool added = expandedFolders.insert(path).second;
    // Only a newly added path is announced by folderExpanded, while expandedChanged follows every
    // call, repeats included.
    if (added)
        folderExpanded.emit(*this, path);
    expandedChanged.emit(*this);
    return added;
}

void BrowserViewState::revealLocation(const Location& location, bool isFile)
{
    size_t count = location.size();
    if (isFile && count > 0)
        --count;
    const Location folderPath(location.begin(), location.begin() + static_cast<ptrdiff_t>(count));
    // Parents are expanded before children. For the file {a, b, c} the count is 2, so {a} and then
    // {a, b} are expanded. An empty path expands nothing.
    for (size_t k = 1; k <= count; ++k)
        expandFolder(Location(folderPath.begin(), folderPath.begin() + static_cast<ptrdiff_t>(k)));
    // The node carries only its path, which is all that navigation compares. If that folder is
    // already current, its entry stays as it is, yet folderRevealed is still emitted.
    WujFolderNode node;
    node.location = folderPath;
    openFolder(node);
    folderRevealed.emit(*this, folderPath);
}

void BrowserViewState::refreshFolder(const WujFolderNode& node)
{
    for (auto& entry : history) {
        if (entry.type != BrowserLocation::Folder || entry.folder.location != node.location)
            continue;
        // Copies only the descriptive fields, leaving the path and the order of the history alone,
        // so the index stays valid.
        entry.folder.info = node.info;
        entry.folder.isLeaf = node.isLeaf;
    }
    historyChanged.emit(*this);
}

void BrowserViewState::setSelectedFile(const WujFileNode& file)
{
    if (file.location == selectedFile.location)
        return;
    selectedFile = file;
    selectedFileChanged.emit(*this, selectedFile);
}

void BrowserViewState::setDefaultFile(const WujFileNode& file)
{
    // Has no same-path check, so setting the same file again still notifies. A default-constructed
    // node clears the default.
    defaultFile = file;
    defaultFileChanged.emit(*this, defaultFile);
}

} // namespace corvid
