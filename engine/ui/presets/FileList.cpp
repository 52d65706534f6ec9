#include "engine/ui/presets/FileList.h"

#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/presets/FolderItem.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/widgets/GridContainer.h"

namespace corvid {

FileList::FileList() { setFocusable(true); }

FileList::~FileList() = default;

void FileList::setState(std::shared_ptr<BrowserViewState> state)
{
    if (state_)
        state_->listingChanged.disconnect(tracker());
    state_ = std::move(state);
    if (state_)
        state_->listingChanged.connect(tracker(), [this] { rebuild(); });
}

void FileList::rebuild()
{
    if (container_) {
        auto old = std::move(container_);
        removeChild(old);
    }
    if (grid) {
        auto cells = std::make_shared<GridContainer>(1);
        cells->setMargins(0, 0, 0, 0);
        cells->setColumnCount(3);
        cells->setUniformColumnWidths(true);
        cells->setUniformRowHeights(true);
        container_ = cells;
    } else {
        auto rows = std::make_shared<VListContainer>();
        rows->setMargins(0, 0, 0, 0);
        container_ = rows;
    }
    // Filled before it is attached: an item added to a shown container invalidates its
    // own rectangle, which for thousands of items costs more than the items.
    if (state_)
        fill();
    addChild(container_);
}

void FileList::fill()
{
    for (const WujFolderNode& folder : state_->folders) {
        auto item = std::make_shared<FolderItem>(grid);
        item->setFolder(folder);
        item->state = state_;
        container_->addChild(item);
    }
    for (const WujFileNode& file : state_->files) {
        auto item = std::make_shared<FileItem>(grid);
        item->setBrowserModel(model);
        item->setFile(file);
        item->setBrowserState(state_);
        item->setShowDetails(showDetails);
        item->scroller = scroller;
        container_->addChild(item);
    }
}

void FileList::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&showDetails) || flags.contains(&grid))
        rebuild();
}

} // namespace corvid
