#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class BrowserModel;
class BrowserViewState;
class Scroller;

// The listing of the browser's current location: one FolderItem per sub-folder, then one
// FileItem per preset, in the state's order, as rows or as a grid of three cells to a
// row. Rebuilt from the state on every listing change and on every change of its options;
// it never changes the listing itself. Main thread only.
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

    void commitProperties(const DirtyFlags& flags) override;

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

    std::shared_ptr<UIComponent> container_;
    std::shared_ptr<BrowserViewState> state_;
};

} // namespace corvid
