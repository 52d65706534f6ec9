/*
 * Shows the folder hierarchy as a flat list of rows, filled piece by piece as the model answers.
 * refresh asks for the roots; a folder expanded or revealed in the state leads to loadChildren,
 * and onFoldersListed places the answer directly below the parent's row. requestedFolders records
 * what was asked, pending keeps running futures alive, and rows finds a row by path, even one no
 * longer in the tree, so code that uses a row's position first checks that it is still a child.
 * The inline row for naming a new folder is handled here too.
 */
#include "engine/ui/presets/FolderTree.h"

#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/ui/presets/BrowserFolderItem.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace corvid {

FolderTree::FolderTree()
{
    favoritesRow_ = std::make_shared<BrowserFolderItem>();
    favoritesRow_->setLocation(BrowserLocation::favorites());
    favoritesRow_->setState(state);
    refresh();
}

void FolderTree::setModel(std::shared_ptr<BrowserModel> newModel)
{
    model = std::move(newModel);
    for (auto& [path, row] : rows)
        row->setModel(model);
    favoritesRow_->setModel(model);
    refresh();
}

// Unlike setModel this keeps the rows and just points them at the new state. The map is walked
// rather than the children, so rows outside the tree follow as well.
void FolderTree::setState(std::shared_ptr<BrowserViewState> newState)
{
    if (state) {
        state->folderExpanded.disconnect(tracker());
        state->folderRevealed.disconnect(tracker());
    }
    state = std::move(newState);
    if (state) {
        state->folderExpanded.connect(tracker(), [this](BrowserViewState& s, const Location& path) {
            loadChildren(s, path);
        });
        state->folderRevealed.connect(tracker(), [this](BrowserViewState& s, const Location& path) {
            loadChildren(s, path);
        });
    }
    for (auto& [path, row] : rows)
        row->setState(state);
    favoritesRow_->setState(state);
}

void FolderTree::setScroller(const std::shared_ptr<Scroller>& newScroller)
{
    scroller = newScroller;
    invalidate(&scroller);
}

std::shared_ptr<BrowserFolderItem> FolderTree::rowFor(const Location& path) const
{
    auto it = rows.find(path);
    return it == rows.end() ? nullptr : it->second;
}

// The tree holds the future until it completes; the handler then recognises it by address and
// takes it out of pending.
void FolderTree::request(const std::shared_ptr<FolderListFuture>& future)
{
    if (!future)
        return;
    pending.push_back(future);
    future->onComplete().connect(tracker(), [this](FolderListFuture& done) {
        // Held until the handler returns: dropping it here would end the emitting slot.
        std::shared_ptr<FolderListFuture> keep;
        auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& f) { return f.get() == &done; });
        if (it != pending.end()) {
            keep = std::move(*it);
            pending.erase(it);
        }
        onFoldersListed(done);
    });
}

// Clearing requestedFolders lets each folder be asked for again. rows keeps its entries, which
// insertRows overwrites path by path as new answers come in.
void FolderTree::refresh()
{
    requestedFolders.clear();
    removeAllChildren();
    if (model)
        request(model->getRootFolders());
}

void FolderTree::loadChildren(BrowserViewState& emitter, const Location& path)
{
    // insert reports whether the path is new: the first call for a path sends the request, later
    // ones pass on to the code below until refresh clears the set.
    if (requestedFolders.insert(path).second) {
        if (model)
            request(model->getSubFolders(path));
        return;
    }
    if (auto row = rowFor(path))
        emitter.refreshFolder(row->location().folder);
}

// The parent is worked out from the first node's path, which relies on all nodes of one answer
// being siblings. An unfinished or empty answer changes nothing in the tree.
void FolderTree::onFoldersListed(FolderListFuture& future)
{
    if (future.getState() != FutureState::Done || future.getValue().empty())
        return;
    // Copied: the handlers below may drop the future.
    const std::vector<WujFolderNode> nodes = future.getValue();
    if (state)
        for (const auto& node : nodes)
            state->refreshFolder(node);

    // A first node at {"a", "b"} gives the parent {"a"} and the list goes below that row; {"a"}
    // gives an empty parent, which means a list of roots.
    Location parent = nodes.front().location;
    if (!parent.empty())
        parent.pop_back();
    if (parent.empty()) {
        removeAllChildren();
        if (showAllLocations)
            addChild(favoritesRow_);
        insertRows(showAllLocations ? 1 : 0, nodes);
        if (model && model->canEditFolders()) {
            if (!addLocationButton_) {
                addLocationButton_ = std::make_shared<TextButton>();
                addLocationButton_->setText(L"Add location");
                addLocationButton_->setIcon(L"icons/add_location.vec");
                addLocationButton_->setStyle<TextButton::IconScale>(1.53f);
                addLocationButton_->setIconWidth(26);
                addLocationButton_->setMarginLeft(0);
                addLocationButton_->setMarginTop(1);
                addLocationButton_->clickHandler.onClick.connect(tracker(), [this] { addLocation(); });
            }
            const uint32_t active = getStyle<styles::ActiveColor>();
            // Keeps the low 24 bits and replaces the top byte: 0xFF3366CC becomes 0xB03366CC.
            addLocationButton_->setStyle<styles::TextColor>((active & 0x00FFFFFFu) | 0xB0000000u);
            addChild(addLocationButton_);
        }
    } else {
        auto row = rowFor(parent);
        // The parent may be left from before a refresh and not be shown any more.
        const int index = row ? indexOfChild(row) : -1;
        if (index < 0)
            return;
        insertRows(index + 1, nodes);
    }
    invalidate(&scroller);
}

void FolderTree::insertRows(int index, const std::vector<WujFolderNode>& nodes)
{
    for (const auto& node : nodes) {
        if (node.info.readOnly && !showAllLocations)
            continue;
        auto row = std::make_shared<BrowserFolderItem>();
        row->setLocation(BrowserLocation::forFolder(node));
        row->setState(state);
        row->setModel(model);
        rows[node.location] = row;
        insertChild(index++, row);
        // The row is in the map and in the tree before its children are requested, because their
        // answer finds its place through both. Expanded branches thus come back level by level
        // after a refresh.
        if (state && state->expandedFolders.count(node.location))
            loadChildren(*state, node.location);
    }
}

void FolderTree::commitProperties(const DirtyFlags& flags)
{
    VListContainer::commitProperties(flags);
    if (flags.contains(&scroller) || flags.contains(DirtyFlags::layout))
        scrollToCurrent();
}

void FolderTree::scrollToCurrent()
{
    if (!state)
        return;
    const BrowserLocation& current = state->currentLocation();
    if (current.type != BrowserLocation::Folder)
        return;
    auto row = rowFor(current.folder.location);
    auto view = scroller.lock();
    // The map may still hold a row that a refresh took out, and such a row has no place in the
    // view to scroll to.
    if (row && view && row->parent().get() == this)
        view->ensureComponentVisible(row, false);
}

void FolderTree::addLocation()
{
    if (!model || !model->canEditFolders())
        return;
    // A popup that closes on focus loss or outside clicks would close under the chooser.
    auto host = getStyle<styles::OwningPopupHost>().lock();
    // Saved and put back whole: flags other than the two cleared ones stay set during the chooser,
    // and the popup ends with the flags it had.
    const unsigned savedFlags = host ? host->flags() : 0;
    if (host)
        host->setFlags(savedFlags & ~unsigned(PopupHost::CloseOnClickOutside | PopupHost::CloseOnFocusLoss));
    DesktopRequest chooser;
    chooser.kind = DesktopRequest::Kind::ChooseFolder;
    chooser.title = L"Select folder to add";
    const boost::filesystem::path chosen = runDesktopRequest(chooser);
    if (host) {
        host->setFlags(savedFlags);
        // The chooser took the focus: the popup's own window comes back to the front.
        if (auto window = host->window())
            window->bringToFront();
    }
    // An empty path means nothing was chosen. With an error code passed in, a path that cannot be
    // examined counts as no directory instead of throwing.
    boost::system::error_code error;
    if (chosen.empty() || !boost::filesystem::is_directory(chosen, error))
        return;
    model->addFolder(chosen.string());
}

void FolderTree::beginNewFolder()
{
    // A row left open (a refresh took it out of the tree) gives way to the new one.
    endNewFolder();
    if (!state)
        return;
    const BrowserLocation current = state->currentLocation();
    if (current.type != BrowserLocation::Folder)
        return;
    auto folderRow = rowFor(current.folder.location);
    const int folderIndex = folderRow ? indexOfChild(folderRow) : -1;
    if (folderIndex < 0)
        return;

    auto row = std::make_shared<HListContainer>();
    // The new row sits 16 further in than its folder's content: a left padding of 32 gives a
    // margin of 48.
    row->setMarginLeft(folderRow->padding().left + 16);
    row->setMarginRight(0);
    row->setSpacing(1);
    auto icon = std::make_shared<VectorDrawing>();
    icon->load(Resource::get(L"icons/folder_filled.vec")->bytes);
    icon->setVerticalAlignment(Center);
    icon->setColor(themePalette().text);
    icon->setOverrideColor(true);
    icon->setScale(0.75f);
    row->addChild(icon);

    auto field = std::make_shared<ScrollableEditBox>(false);
    field->setFixedHeight(20);
    field->setHorizontalAlignment(Stretch);
    field->setText(L"New Folder");
    field->editBox()->selectAll();
    field->setPadding(2, 3, 1, 3);
    field->setBorderColor(field->getStyle<styles::PassiveColor>());
    // The handlers capture just this and read the members, so the field's own signals hold no
    // reference that would keep row and field alive in a cycle.
    field->editBox()->onEnterKey.connect(tracker(), [this] { commitNewFolder(); });
    field->editBox()->onEscapeKey.connect(tracker(), [this] { endNewFolder(); });
    field->editBox()->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(tracker(), [this] {
        // Taken out by a refresh rather than left by the user: a half-typed name is not
        // created behind the user's back.
        if (newFolderRow_ && newFolderRow_->parent().get() != this) {
            endNewFolder();
            return;
        }
        commitNewFolder();
    });
    row->addChild(field);

    // Set before the row is inserted and focused, because the focus handler and commitNewFolder go
    // by these members.
    newFolderRow_ = row;
    newFolderField_ = field;
    insertChild(folderIndex + 1, row);
    if (auto window = ui())
        window->validate();
    field->editBox()->focus();
    if (auto view = scroller.lock()) {
        view->ensureComponentVisible(folderRow, false);
        view->ensureComponentVisible(field, false);
    }
}

// Enter and focus loss both lead here. The members mark the row as open, so once they are empty a
// further call returns at once.
void FolderTree::commitNewFolder()
{
    if (!newFolderRow_ || !newFolderField_)
        return;
    const std::wstring typed = newFolderField_->text();
    // A blank name counts as giving up and closes the row, unlike a refused name below, which
    // keeps it open for another try.
    if (trim(typed).empty()) {
        endNewFolder();
        return;
    }
    const auto name = plainEntryName(typed);
    if (!name) {
        // Refused ("a/b", "..", control characters, too long): the user corrects it.
        logWarning(L"New folder: the name is not a plain folder name");
        newFolderField_->editBox()->selectAll();
        return;
    }
    // Closed before the model runs: the refresh below takes the field's focus, which would
    // commit again.
    auto row = std::move(newFolderRow_);
    auto field = std::move(newFolderField_);
    newFolderRow_.reset();
    newFolderField_.reset();
    auto keep = tracker();
    if (model && state) {
        const BrowserLocation current = state->currentLocation();
        if (current.type == BrowserLocation::Folder) {
            WujFolderNode created = model->createFolder(current.folder, *name);
            // An empty location means that no folder was made; the row still closes, but nothing
            // is opened or reloaded.
            if (!created.location.empty()) {
                state->openFolder(created);
                refresh();
            }
        }
    }
    // refresh may already have emptied the tree, so the row is taken out just when it still has a
    // parent.
    if (row->parent())
        row->removeFromParent();
}

void FolderTree::endNewFolder()
{
    if (!newFolderRow_)
        return;
    // The members are cleared before the row leaves the tree, so a focus loss on removal finds no
    // open row and creates nothing. The local reference keeps the row alive until it is out.
    auto row = std::move(newFolderRow_);
    newFolderRow_.reset();
    newFolderField_.reset();
    if (row->parent())
        row->removeFromParent();
}

} // namespace corvid
