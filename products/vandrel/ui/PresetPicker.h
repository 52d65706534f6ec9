#pragma once

#include "engine/control/StateBlob.h"
#include "engine/presets/BrowserTypes.h"
#include "engine/presets/Future.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class BrowserModel;
class Controller;
class EditBox;
class HListContainer;
class Label;
class StaticBitmap;
class VListContainer;

namespace vandrel {

class CorvidButton;

// The flagship's preset control: the current preset's name (a lock for presets that are not
// the user's, "*" while edited), previous and next arrows, Save and Save As, and a list of the
// factory and user presets grouped by folder that opens under the name. Listings run on the
// browser model's worker; everything else, preset files included, on the main thread.
class PresetPicker : public UIComponent
{
public:
    explicit PresetPicker(const std::shared_ptr<Controller>& controller);
    ~PresetPicker() override;

    struct FolderGroup
    {
        WujFolderNode folder;
        std::vector<WujFileNode> files;
    };

    const std::shared_ptr<CorvidButton>& getPrevButton() const { return prevButton; }
    const std::shared_ptr<CorvidButton>& getNextButton() const { return nextButton; }
    const std::shared_ptr<CorvidButton>& getSaveButton() const { return saveButton; }
    const std::shared_ptr<CorvidButton>& getSaveAsButton() const { return saveAsButton; }

    void reloadPresets();
    void processFolders(const std::vector<WujFolderNode>& folders);
    void populateList();
    void stepPreset(int direction);
    // Index 0, a negative index and one past the last file: the Default entry.
    WujFileNode entryAt(int index) const;

    // Saves under `name` into the user folder, or when `name` is the current user preset's
    // own, over that preset where it lies.
    void save(const std::wstring& name, bool askBeforeOverwrite);
    void onSaveAsClicked();
    void onSaveAsConfirmed();
    void onRemoveClicked(const std::shared_ptr<UIComponent>& anchor, const WujFileNode& entry);
    void removePreset(const WujFileNode& entry);
    void loadPreset(const WujFileNode& entry);
    void loadDefault();
    void showError(const std::wstring& message);
    void openList();

    // For the panel and for tests.
    const std::vector<FolderGroup>& getGroups() const { return groups; }
    bool isListing() const { return !folderListings.empty() || !fileListings.empty() || pendingRootListings > 0; }
    const std::shared_ptr<Label>& getNameLabel() const { return nameLabel; }
    const std::shared_ptr<Label>& getEditedMarker() const { return editedMarker; }
    const std::shared_ptr<StaticBitmap>& getLockIcon() const { return lockIcon; }
    const std::shared_ptr<HListContainer>& getNameRow() const { return nameRow; }
    // A dialog or the list while it is open (a closing popup may keep its root a moment).
    std::shared_ptr<UIComponent> getListPopup() const { return openRoot(listPopup); }
    std::shared_ptr<VListContainer> getListColumn() const;
    std::shared_ptr<UIComponent> getSaveAsPopup() const { return openRoot(saveAsPopup); }
    std::shared_ptr<UIComponent> getRemovePopup() const { return openRoot(removePopup); }
    std::shared_ptr<EditBox> getNameEditBox() const { return nameEditBox.lock(); }
    const std::shared_ptr<BrowserModel>& getBrowserModel() const { return browserModel; }

private:
    using FolderListing = std::shared_ptr<Future<std::vector<WujFolderNode>>>;
    using FileListing = std::shared_ptr<Future<std::vector<WujFileNode>>>;

    void updateCurrentPreset();
    void updateEditedMarker();
    void refreshFolders();
    void onRootFoldersListed(Future<std::vector<WujFolderNode>>& listing);
    void onSubFoldersListed(Future<std::vector<WujFolderNode>>& listing);
    void onFilesListed(Future<std::vector<WujFileNode>>& listing, const WujFolderNode& folder);
    void closePopup(const std::weak_ptr<UIComponent>& popup);
    static std::shared_ptr<UIComponent> openRoot(const std::weak_ptr<UIComponent>& popup);
    uint32_t ruleColor() const;
    // The dialog frame: root, background, content holder and its column.
    std::shared_ptr<UIComponent> makeDialog(float width, Point topLeft, std::shared_ptr<VListContainer>& column);
    std::shared_ptr<UIComponent> makeButtonRow(const std::wstring& rightPrefix, std::shared_ptr<CorvidButton>& cancel,
                                               std::shared_ptr<CorvidButton>& confirm);
    void askOverwrite(const std::wstring& name);

    std::shared_ptr<CorvidButton> prevButton;
    std::shared_ptr<CorvidButton> nextButton;
    std::shared_ptr<Label> nameLabel;
    std::shared_ptr<Label> editedMarker;
    std::shared_ptr<StaticBitmap> lockIcon;
    std::shared_ptr<HListContainer> nameRow;
    std::shared_ptr<CorvidButton> saveButton;
    std::shared_ptr<CorvidButton> saveAsButton;
    std::weak_ptr<UIComponent> listPopup;
    std::weak_ptr<VListContainer> listColumn;
    std::weak_ptr<UIComponent> saveAsPopup;
    std::weak_ptr<UIComponent> removePopup;
    std::weak_ptr<EditBox> nameEditBox;
    std::shared_ptr<Controller> controller;
    std::shared_ptr<BrowserModel> browserModel;
    std::vector<FolderGroup> groups;
    std::list<FolderListing> folderListings;
    std::list<FileListing> fileListings;
    std::wstring pendingName;
    bool overwriteConfirmed = false;
    // The name the confirmation was given for; it covers no other.
    std::wstring confirmedName;
    int pendingRootListings = 0;
};

} // namespace vandrel
} // namespace corvid
