#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/FileType.h"
#include "engine/presets/BrowserTypes.h"
#include "engine/ui/widgets/Dialog.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

class ActionButton;
class BrowserModel;
class BrowserView;
class Label;
class PopupHost;
class ScrollableEditBox;
class SettingsFile;
class TipletDropDown;
class VListContainer;

// Names a preset and picks the writable folder it goes to: a folder picker over the
// product's presets, then Name, Author (when asked for) and, with two or more file types,
// a file type. It never writes: "Save" builds the file node, asks before overwriting and
// hands the node to the onSave listeners, which write it or fill in the error it then
// shows. A name that is not a plain file name keeps "Save" disabled and shows a hint.
// Always owned through a shared pointer. Main thread only.
class SaveDialog : public Dialog
{
public:
    struct Defaults
    {
        std::wstring name;
        std::wstring author;
        WujFolderNode folder; // only its location is used
    };
    struct SaveRequest
    {
        WujFileNode file;
        std::wstring error; // a listener that fails fills it in
    };

    // File types without an extension are left out.
    SaveDialog(const Defaults& defaults, std::shared_ptr<BrowserModel> model, std::vector<FileType> fileTypes);
    ~SaveDialog() override;

    // Whether the "Author:" row is shown; invalidate it when changed.
    bool showAuthor = false;
    // Where the chosen file type is remembered; none of the openers gives one.
    std::shared_ptr<SettingsFile> settings;
    std::wstring settingsPrefix;

    // "Save", Return in a field, or a file opened in the browser.
    void confirm();
    // Hands the file to the listeners; closes on success, shows the error otherwise.
    void save(const WujFileNode& file);

    EventSlot<SaveRequest&> onSave;

    const std::shared_ptr<BrowserView>& browser() const { return browser_; }
    const std::shared_ptr<ScrollableEditBox>& nameField() const { return nameField_; }
    const std::shared_ptr<ScrollableEditBox>& authorField() const { return authorField_; }
    const std::shared_ptr<Label>& authorLabel() const { return authorLabel_; }
    const std::shared_ptr<Label>& nameHint() const { return nameHint_; }
    const std::shared_ptr<ActionButton>& saveButton() const { return saveButton_; }
    const std::shared_ptr<TipletDropDown>& fileTypeDropDown() const { return fileTypeDropDown_; }
    const std::vector<FileType>& fileTypes() const { return fileTypes_; }

    void commitProperties(const DirtyFlags& flags) override;

    // The hint under a name that cannot be a file name.
    static const wchar_t* const badNameHint;
    static const wchar_t* const unknownErrorText;
    // What a failed save tells the user: the cause the preset stream kept from its failing
    // open, write or rename, else the unknown-error text (errno is stale by then).
    static std::wstring failureText(const std::ostream& stream);

private:
    void buildContent();
    // The extension of the chosen file type ("." included); empty without a choice.
    std::wstring currentExtension() const;
    // The typed name, trimmed, when it and its file name are plain names.
    std::optional<std::wstring> usableName(const std::wstring& extension) const;
    // The file to write into the current folder; an empty location when "Save" may not run.
    WujFileNode makeFile(const std::wstring& extension) const;
    void rememberFileType();
    void updateSaveButton();
    void onAuthorChanged();
    void onNameFieldAttached();
    void onFileSelected();
    void showOwnWindow(const std::shared_ptr<Dialog>& dialog, const wchar_t* title);

    std::shared_ptr<BrowserModel> model_;
    std::shared_ptr<BrowserView> browser_;
    std::shared_ptr<VListContainer> body_;
    std::shared_ptr<ScrollableEditBox> nameField_;
    std::shared_ptr<Label> nameHint_;
    std::shared_ptr<ScrollableEditBox> authorField_;
    std::shared_ptr<Label> authorLabel_;
    std::shared_ptr<ActionButton> saveButton_;
    std::shared_ptr<TipletDropDown> fileTypeDropDown_;
    Defaults defaults_;
    std::vector<FileType> fileTypes_;
    bool authorEdited_ = false;
};

} // namespace corvid
