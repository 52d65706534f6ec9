#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <deque>
#include <memory>

namespace corvid {

class BrowserModel;
class BrowserViewState;
class Scroller;

// The listing of the browser's current location: one FolderItem per sub-folder, then one
// FileItem per preset, in the state's order, as rows or as a grid of three cells to a
// row. Rebuilt from the state on every listing change and on every change of its options;
// it never changes the listing itself. Main thread only.
//
// Rows shown in a scroller are made only near its view: the container then holds a spacer,
// the rows made and a spacer, the spacers as tall as the rows they stand for (rows of one
// kind are equally tall), so the list is as tall and each row where it would be with every
// row made. A long folder then costs what its visible part costs.
class FileList : public UIComponent
{
public:
    FileList();
    ~FileList() override;

    // Follows the state's listing from now on; does not rebuild by itself.
    void setState(std::shared_ptr<BrowserViewState> state);
    const std::shared_ptr<BrowserViewState>& state() const { return state_; }
    // Replaces the container and every item.
    void rebuild();
    const std::shared_ptr<UIComponent>& container() const { return container_; }
    // The rows made, as indexes into folders then files: [first, last).
    size_t firstRowMade() const { return first_; }
    size_t lastRowMade() const { return last_; }

    void commitProperties(const DirtyFlags& flags) override;
    void layout() override;

    // Options the browser writes and then invalidates (their addresses are the keys).
    bool showDetails = true;
    // List first: a listing that arrives before the browser chose would build grid cells
    // only to throw them away.
    bool grid = false;
    // Handed to every preset item.
    std::shared_ptr<BrowserModel> model;
    std::weak_ptr<Scroller> scroller;

private:
    void fill();
    bool windowed() const { return windowed_; }
    std::shared_ptr<UIComponent> makeRow(size_t row);
    size_t rowCount() const;
    // Height of rows [from, to) and the row at a height, by the measured row heights.
    float heightOf(size_t from, size_t to) const;
    size_t rowAt(float y) const;
    void measureRows();
    void updateWindow();
    void revealSelection();
    void watch(const std::shared_ptr<Scroller>& view);

    std::shared_ptr<UIComponent> container_;
    std::shared_ptr<BrowserViewState> state_;
    bool windowed_ = false;
    std::shared_ptr<UIComponent> topSpacer_;
    std::shared_ptr<UIComponent> bottomSpacer_;
    std::deque<std::shared_ptr<UIComponent>> made_;
    size_t first_ = 0, last_ = 0;
    float folderRowHeight_ = 0, fileRowHeight_ = 0;
    std::weak_ptr<Scroller> watched_;
    // Keys: the view moved or resized; the selection changed.
    int viewKey_ = 0;
    int selectionKey_ = 0;
};

} // namespace corvid
