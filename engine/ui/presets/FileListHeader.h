#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {

class BrowserModel;
class BrowserViewState;
class Icon;
class Label;
class ScrollableEditBox;
class TextButton;
struct BrowserLocation;

// Above the file list: the location's icon and title, the preset count (or "Loading... ")
// and, for a writable folder, its path as a link that opens it in the file browser. The
// title of a location the user added can be edited: that is the folder's alias. Follows
// the state through its signals. Main thread only.
class FileListHeader : public UIComponent
{
public:
    FileListHeader();
    ~FileListHeader() override;

    // Follows the state's history and listing from now on; does not refresh by itself.
    void setState(std::shared_ptr<BrowserViewState> state);
    const std::shared_ptr<BrowserViewState>& state() const { return state_; }

    void commitProperties(const DirtyFlags& flags) override;

    // The pencil starts editing the title; Return stores it as the alias, Escape or
    // losing the focus puts the title back.
    void beginAliasEdit();
    void commitAliasEdit();
    void cancelAliasEdit();
    void openFolderPath();

    const std::shared_ptr<ScrollableEditBox>& aliasField() const { return aliasField_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& countLabel() const { return countLabel_; }
    const std::shared_ptr<TextButton>& pathButton() const { return pathButton_; }
    const std::shared_ptr<TextButton>& editButton() const { return editButton_; }
    const std::shared_ptr<Icon>& icon() const { return icon_; }

    // Set by the browser while a listing or a search runs; invalidate its key after.
    bool loading = false;
    std::shared_ptr<BrowserModel> model;

private:
    void endAliasEdit();
    void updateIcon(const BrowserLocation& location);
    // The folder's path on disk, when the current location is a folder that has one.
    std::wstring currentFolderPath() const;

    std::shared_ptr<BrowserViewState> state_;
    std::shared_ptr<ScrollableEditBox> aliasField_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> countLabel_;
    std::shared_ptr<TextButton> pathButton_;
    std::shared_ptr<TextButton> editButton_;
    std::shared_ptr<Icon> icon_;
};

} // namespace corvid
