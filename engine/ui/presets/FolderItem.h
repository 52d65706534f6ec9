#pragma once

#include "engine/presets/BrowserTypes.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class BrowserViewState;
class Label;

// One sub-folder of the location the preset browser shows: a folder icon and the
// folder's name, as a grid cell or a list row. A left click opens the folder. Main thread.
class FolderItem : public UIComponent
{
public:
    explicit FolderItem(bool grid);
    ~FolderItem() override;

    // Nothing happens for a node of the same path, not even for its other fields.
    void setFolder(const WujFolderNode& folder);
    const WujFolderNode& folder() const { return folder_; }
    bool isGrid() const { return grid_; }
    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }

    void commitProperties(const DirtyFlags& flags) override;

    // Assigned by the file list right after construction.
    std::shared_ptr<BrowserViewState> state;

private:
    void onClicked(MouseEvent& event);

    WujFolderNode folder_;
    const bool grid_;
    ClickHandler clickHandler_;
    std::shared_ptr<Label> nameLabel_;
};

} // namespace corvid
