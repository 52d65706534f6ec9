#include "engine/ui/presets/FileList.h"

#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/presets/FolderItem.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/widgets/GridContainer.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// Rows made before any is measured, and the height assumed for a kind not measured yet.
constexpr size_t firstRows = 64;
constexpr float assumedRowHeight = 18;

} // namespace

FileList::FileList() { setFocusable(true); }

FileList::~FileList() = default;

void FileList::setState(std::shared_ptr<BrowserViewState> state)
{
    if (state_) {
        state_->listingChanged.disconnect(tracker());
        state_->selectedFileChanged.disconnect(tracker());
    }
    state_ = std::move(state);
    if (state_) {
        state_->listingChanged.connect(tracker(), [this] { rebuild(); });
        state_->selectedFileChanged.connect(tracker(), [this] { invalidate(&selectionKey_); });
    }
}

void FileList::rebuild()
{
    if (container_) {
        auto old = std::move(container_);
        removeChild(old);
    }
    made_.clear();
    first_ = last_ = 0;
    topSpacer_.reset();
    bottomSpacer_.reset();
    auto view = scroller.lock();
    windowed_ = !grid && view;
    if (view)
        watch(view);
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
    if (windowed_) {
        topSpacer_ = std::make_shared<UIComponent>();
        bottomSpacer_ = std::make_shared<UIComponent>();
        for (const auto& spacer : {topSpacer_, bottomSpacer_}) {
            spacer->setMouseEnabled(false);
            spacer->setFixedHeight(0);
        }
        container_->addChild(topSpacer_);
        container_->addChild(bottomSpacer_);
        updateWindow();
    } else if (state_) {
        fill();
    }
    addChild(container_);
}

std::shared_ptr<UIComponent> FileList::makeRow(size_t row)
{
    const size_t folders = state_->folders.size();
    if (row < folders) {
        auto item = std::make_shared<FolderItem>(grid);
        item->setFolder(state_->folders[row]);
        item->state = state_;
        return item;
    }
    auto item = std::make_shared<FileItem>(grid);
    item->setBrowserModel(model);
    item->setFile(state_->files[row - folders]);
    item->setBrowserState(state_);
    item->setShowDetails(showDetails);
    item->scroller = scroller;
    return item;
}

void FileList::fill()
{
    const size_t count = rowCount();
    for (size_t row = 0; row < count; ++row)
        container_->addChild(makeRow(row));
}

size_t FileList::rowCount() const { return state_ ? state_->folders.size() + state_->files.size() : 0; }

float FileList::heightOf(size_t from, size_t to) const
{
    if (to <= from)
        return 0;
    const size_t folders = state_ ? state_->folders.size() : 0;
    const size_t folderRows = from < folders ? std::min(to, folders) - from : 0;
    const size_t fileRows = (to - from) - folderRows;
    return float(folderRows) * folderRowHeight_ + float(fileRows) * fileRowHeight_;
}

size_t FileList::rowAt(float y) const
{
    const size_t folders = state_ ? state_->folders.size() : 0;
    if (!(y > 0))
        return 0;
    const float folderSpan = float(folders) * folderRowHeight_;
    if (y < folderSpan)
        return std::min(folders, size_t(y / folderRowHeight_));
    return std::min(rowCount(), folders + size_t((y - folderSpan) / fileRowHeight_));
}

void FileList::measureRows()
{
    // Each kind's height from a row of it whose validation has settled: a row made in
    // this pass is not laid out yet, and its first layout may precede its styles.
    const size_t folders = state_ ? state_->folders.size() : 0;
    for (size_t i = 0; i < made_.size(); ++i) {
        const float h = made_[i]->size().height;
        if (h <= 0 || made_[i]->needsValidation())
            continue;
        (first_ + i < folders ? folderRowHeight_ : fileRowHeight_) = h;
    }
    if (folderRowHeight_ <= 0)
        folderRowHeight_ = fileRowHeight_ > 0 ? fileRowHeight_ : assumedRowHeight;
    if (fileRowHeight_ <= 0)
        fileRowHeight_ = folderRowHeight_ > 0 ? folderRowHeight_ : assumedRowHeight;
}

void FileList::updateWindow()
{
    if (!windowed_ || !state_ || !container_)
        return;
    measureRows();
    const size_t count = rowCount();
    size_t first = 0, last = std::min(count, firstRows);
    auto view = scroller.lock();
    if (view && view->size().height > 0 && isShowing()) {
        // The view's span in the list's coordinates, a view's height more on each side, so
        // a wheel step or a key finds its rows made.
        const Rect list = boundsInWindow(), shown = view->boundsInWindow();
        const float margin = shown.height();
        first = rowAt(shown.top - list.top - margin);
        last = std::min(count, rowAt(shown.bottom - list.top + margin) + 1);
    }
    if (first >= last)
        first = last = std::min(first, count);

    // Keep the rows made that stay; drop the others and make the new ones at either end.
    while (!made_.empty() && (first_ < first || first_ >= last)) {
        container_->removeChild(made_.front());
        made_.pop_front();
        ++first_;
    }
    while (!made_.empty() && last_ > last) {
        container_->removeChild(made_.back());
        made_.pop_back();
        --last_;
    }
    if (made_.empty())
        first_ = last_ = first;
    // A new row is as tall as its kind from the start: laid out before its own texts, it
    // would shorten the list for a frame, and a scroller gliding to its end would stop.
    const size_t folders = state_->folders.size();
    auto make = [&](size_t row) {
        auto item = makeRow(row);
        item->setMinHeight(row < folders ? folderRowHeight_ : fileRowHeight_);
        return item;
    };
    while (first_ > first) {
        auto row = make(--first_);
        container_->insertChild(1, row);
        made_.push_front(row);
    }
    while (last_ < last) {
        auto row = make(last_++);
        container_->insertChild(int(made_.size()) + 1, row);
        made_.push_back(row);
    }
    topSpacer_->setFixedHeight(heightOf(0, first_));
    bottomSpacer_->setFixedHeight(heightOf(last_, count));
}

void FileList::revealSelection()
{
    auto view = scroller.lock();
    if (!windowed_ || !state_ || !view)
        return;
    const auto& files = state_->files;
    const auto found = std::find_if(files.begin(), files.end(), [this](const WujFileNode& file) {
        return file.location == state_->selectedFile.location;
    });
    if (found == files.end())
        return;
    const size_t row = state_->folders.size() + size_t(found - files.begin());
    // A row already made scrolls itself into view when it becomes the selected one.
    if (row >= first_ && row < last_)
        return;
    const float offset = boundsInWindow().top - view->content()->boundsInWindow().top;
    view->ensureVisible(true, offset + heightOf(0, row + 1));
    view->ensureVisible(true, offset + heightOf(0, row));
}

void FileList::watch(const std::shared_ptr<Scroller>& view)
{
    if (watched_.lock() == view)
        return;
    if (auto old = watched_.lock()) {
        old->content()->onMoved().disconnect(tracker());
        old->onResized().disconnect(tracker());
    }
    watched_ = view;
    view->content()->onMoved().connect(tracker(), [this] { invalidate(&viewKey_); });
    view->onResized().connect(tracker(), [this] { invalidate(&viewKey_); });
}

void FileList::layout()
{
    UIComponent::layout();
    // Laid out rows give their heights, and the list may have moved in the view.
    if (windowed_)
        invalidate(&viewKey_);
}

void FileList::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&showDetails) || flags.contains(&grid))
        rebuild();
    else if (flags.contains(&viewKey_))
        updateWindow();
    if (flags.contains(&selectionKey_))
        revealSelection();
}

} // namespace corvid
