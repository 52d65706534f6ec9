/*
 * Lets the user pick a folder, a name, an author and, given several types, a file type, then hands
 * the resulting file node to the onSave listeners. Button, Return and open requests all meet in
 * confirm(), which checks the input, asks before overwriting and calls save(). Folder and name
 * changes pass through updateSaveButton, which applies the same name check as confirm(). A
 * listener reports failure through the request's error text; the dialog then stays open, and it
 * removes itself only after success.
 */
#include "engine/ui/presets/SaveDialog.h"

#include "engine/platform/AuthorSetting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/GridContainer.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace corvid {

namespace {

std::shared_ptr<Label> makeMessageLabel(const std::wstring& text)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setPadding(10);
    label->setHorizontalAlignment(UIComponent::Stretch);
    label->setTextAlignment(Label::Left);
    label->setWrapMode(Label::Words);
    label->setStyle<styles::TextLeading>(5);
    return label;
}

std::shared_ptr<Label> makeFormLabel(const std::wstring& text, const StyleCollection& style)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setStyles(style);
    return label;
}

// The overwrite question: "Ok" or Return confirms, "Cancel" or Escape closes.
class ConfirmDialog : public Dialog
{
public:
    // Takes the focus as soon as it is attached, so Return and Escape work without a click. An
    // empty message leaves out the label.
    explicit ConfirmDialog(const std::wstring& message)
    {
        setFixedWidth(300);
        if (!message.empty())
            content()->addChild(makeMessageLabel(message));
        auto self = tracker();
        addButton(L"Ok", L"icons/done.vec")->clickHandler.onClick.connect(self, [this] { onOk(); });
        addButton(L"Cancel", L"icons/cancel.vec")->clickHandler.onClick.connect(self, [this] { close(); });
        setFocusable(true);
        // The handler can also be called with a null UI, so that is checked before asking for the
        // focus.
        onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) {
            if (ui)
                ui->setFocus(tracker());
        });
        keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(self, [this](KeyEvent& e) { onKeyDown(e); });
    }

    EventSlot<> confirmed;

private:
    // Shared by the button and Return. Listeners run before the question is removed.
    void onOk()
    {
        auto keep = tracker();
        confirmed.emit();
        removeFromParent();
    }
    void onKeyDown(KeyEvent& event)
    {
        // Stops each key press, handled or not, from bubbling on to the components above this
        // dialog.
        event.stopPropagation();
        if (event.keyCode() == KeyCodes::Return)
            onOk();
        else if (event.keyCode() == KeyCodes::Escape)
            close();
    }
};

// A failed save's reason; any of "Ok", Return or Escape closes it.
class ErrorDialog : public Dialog
{
public:
    explicit ErrorDialog(const std::wstring& text)
    {
        setFixedWidth(300);
        if (!text.empty())
            content()->addChild(makeMessageLabel(text));
        auto self = tracker();
        addButton(L"Ok", L"icons/done.vec")->clickHandler.onClick.connect(self, [this] { close(); });
        setFocusable(true);
        onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) {
            if (ui)
                ui->setFocus(tracker());
        });
        keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(self, [this](KeyEvent& e) {
            e.stopPropagation();
            if (e.keyCode() == KeyCodes::Return || e.keyCode() == KeyCodes::Escape)
                close();
        });
    }
};

} // namespace

const wchar_t* const SaveDialog::badNameHint =
    L"Not a file name: no \"/\" or control characters, not \".\" or \"..\", at most 255 bytes.";
// Serves two cases: a stream error without an error number, and an onSave listener that throws.
const wchar_t* const SaveDialog::unknownErrorText = L"Could not save the preset because of an unknown error.";

// Builds the message from the stream's error number; 0 means no cause is known.
std::wstring SaveDialog::failureText(const std::ostream& stream)
{
    const int number = outputStreamError(stream);
    if (number == 0)
        return unknownErrorText;
    // strerror may reuse its buffer on a later call, so the text is copied straight away.
    const std::string text = std::strerror(number);
    return L"Could not save the preset: " + std::wstring(text.begin(), text.end());
}

SaveDialog::SaveDialog(const Defaults& defaults, std::shared_ptr<BrowserModel> model, std::vector<FileType> fileTypes)
    : model_(std::move(model)), defaults_(defaults)
{
    // A type without an extension has nothing to append or match.
    fileTypes_.reserve(fileTypes.size());
    // Kept types stay in their given order. The drop-down is filled from this filtered list, so
    // item i is always type i.
    for (auto& type : fileTypes)
        if (!type.extensions().empty())
            fileTypes_.push_back(std::move(type));

    setFixedWidth(650);
    setShadowSize(5);
    setTabGroup(true);

    body_ = std::make_shared<VListContainer>();
    // Runs before the Save button exists, so nothing in it may lead to updateSaveButton yet.
    buildContent();
    content()->addChild(body_);

    auto self = tracker();
    saveButton_ = addButton(L"Save", L"icons/save.vec");
    saveButton_->clickHandler.onClick.connect(self, [this] { confirm(); });
    addButton(L"Cancel", L"icons/cancel.vec")->clickHandler.onClick.connect(self, [this] { close(); });

    // Marks showAuthor as changed so that the first commit applies it, including a value the
    // caller sets after construction.
    invalidate(&showAuthor);
    // Sets the button and the hint for the default name, since no signal has reported it.
    updateSaveButton();
}

SaveDialog::~SaveDialog() = default;

void SaveDialog::buildContent()
{
    auto self = tracker();
    body_->setMargins(Insets{0, 0, 10, 0});
    body_->setSpacing(15);
    body_->setHorizontalAlignment(Stretch);

    browser_ = std::make_shared<BrowserView>(model_);
    browser_->setMargins(Insets{0, 0, 0, 0});
    browser_->setMinHeight(300);
    browser_->setHorizontalAlignment(Stretch);
    browser_->showAllLocations = false;
    browser_->showSearch = false;
    browser_->showHistoryButtons = false;
    browser_->showDetails = false;
    browser_->showCloseButton = false;
    browser_->showCreateFolderButton = true;
    browser_->showHeaderSeparator = false;
    browser_->showTreeSeparator = false;
    // Set before the location signal is connected, because its handler uses the Save button, which
    // the constructor creates later.
    browser_->setInitialLocation(defaults_.folder.location);
    browser_->locationChanged.connect(self, [this] { updateSaveButton(); });
    browser_->selectionChanged.connect(self, [this] { onFileSelected(); });
    // An open request takes the same path as the Save button, so an existing file still brings up
    // the overwrite question.
    browser_->openRequested.connect(self, [this] { confirm(); });
    body_->addChild(browser_);

    auto form = std::make_shared<GridContainer>(1);
    form->setColumnCount(2);
    form->setStretchColumn(1);
    form->setSpacing(15, 5);
    form->setMarginsHorizontal(8, 8);
    form->setHorizontalAlignment(Stretch);

    auto nameLabel = makeFormLabel(L"Name:", textStyles::larger);
    nameLabel->setMarginTop(5);
    form->addChild(nameLabel);

    nameField_ = std::make_shared<ScrollableEditBox>(false);
    nameField_->setStyles(textStyles::larger);
    nameField_->setMarginsHorizontal(0, 100);
    nameField_->setPadding(5, 6, 5, 6);
    nameField_->setHorizontalAlignment(Stretch);
    // Tab moves on to the author field.
    nameField_->editBox()->setPassKeys(EditBox::PassTab);
    // The default text goes in before the change signal is connected, for the same reason as the
    // initial location.
    nameField_->setText(defaults_.name);
    nameField_->onTextChanged().connect(self, [this] { updateSaveButton(); });
    nameField_->editBox()->onAttached().connect(self, [this] { onNameFieldAttached(); });
    nameField_->onEnter().connect(self, [this] { confirm(); });
    nameField_->onEscape().connect(self, [this] { close(); });
    form->addChild(nameField_);

    authorLabel_ = makeFormLabel(L"Author:", textStyles::large);
    authorLabel_->setMarginTop(5);
    authorLabel_->setMarginBottom(5);
    form->addChild(authorLabel_);

    authorField_ = std::make_shared<ScrollableEditBox>(false);
    authorField_->setMarginTop(3);
    authorField_->setStyles(textStyles::large);
    authorField_->setPadding(2, 6, 2, 6);
    authorField_->setFixedWidth(200);
    // Set before connecting as well: otherwise filling in the default could count as an edit by
    // the user and set authorEdited_.
    authorField_->setText(defaults_.author);
    authorField_->onTextChanged().connect(self, [this] { onAuthorChanged(); });
    authorField_->onEnter().connect(self, [this] { confirm(); });
    authorField_->onEscape().connect(self, [this] { close(); });
    form->addChild(authorField_);

    // With fewer than two types there is nothing to choose and fileTypeDropDown_ stays null, which
    // the other methods test for.
    if (fileTypes_.size() >= 2) {
        auto typeLabel = makeFormLabel(L"File type:", textStyles::large);
        typeLabel->setMarginTop(5);
        typeLabel->setMarginBottom(5);
        form->addChild(typeLabel);

        fileTypeDropDown_ = std::make_shared<TipletDropDown>();
        fileTypeDropDown_->setMarginTop(3);
        fileTypeDropDown_->setShowTitle(false);
        fileTypeDropDown_->setShowIcon(false);
        fileTypeDropDown_->row()->setStyles(textStyles::large);
        fileTypeDropDown_->setFixedSize(200, 24);
        std::vector<PopupMenuItem> items;
        // One item per type in the same order; currentExtension, rememberFileType and
        // onFileSelected rely on equal indexes.
        for (const auto& type : fileTypes_) {
            PopupMenuItem item;
            item.setLabel(type.description());
            items.push_back(item);
        }
        fileTypeDropDown_->setItems(items);
        // Takes the item from the drop-down's own list, since its index is read back later.
        fileTypeDropDown_->setSelectedItem(fileTypeDropDown_->items().front());
        form->addChild(fileTypeDropDown_);
    }
    body_->addChild(form);

    nameHint_ = std::make_shared<Label>();
    nameHint_->setText(badNameHint);
    nameHint_->setMarginsHorizontal(8, 8);
    nameHint_->setVisibility(Gone);
    body_->addChild(nameHint_);
}

void SaveDialog::commitProperties(const DirtyFlags& flags)
{
    Dialog::commitProperties(flags);
    if (flags.contains(&showAuthor)) {
        authorField_->setVisibility(showAuthor ? Visible : Gone);
        authorLabel_->setVisibility(showAuthor ? Visible : Gone);
    }
}

// The chosen type's first extension with a dot in front, so "abc" gives ".abc"; empty without a
// drop-down. front() is valid because the constructor drops types without extensions.
std::wstring SaveDialog::currentExtension() const
{
    if (!fileTypeDropDown_)
        return {};
    return L"." + fileTypes_.at(size_t(fileTypeDropDown_->selectedItem().index())).extensions().front();
}

// Returns the name from the field if it can be a file name together with the extension, otherwise
// nothing. The folder plays no part, so the hint can judge the name alone.
std::optional<std::wstring> SaveDialog::usableName(const std::wstring& extension) const
{
    const auto name = plainEntryName(nameField_->text());
    if (!name || !model_)
        return std::nullopt;
    // The extension counts toward the file system's limit on one name.
    const WujFileNode file = model_->makeNewFileNode(WujFolderNode{}, *name, extension);
    // Checks the finished name again: going by the hint's limit of 255 bytes, a name of 253 passes
    // alone but not with ".abc" added. A refused name yields an empty optional, which also
    // compares as different.
    if (file.location.empty() || plainEntryName(file.location.back()) != file.location.back())
        return std::nullopt;
    return name;
}

// An empty node means that no folder is chosen or the name is unusable; confirm() tests its
// location.
WujFileNode SaveDialog::makeFile(const std::wstring& extension) const
{
    const WujFolderNode folder = browser_->getCurrentFolder();
    const auto name = usableName(extension);
    if (folder.location.empty() || !name)
        return {};
    return model_->makeNewFileNode(folder, *name, extension);
}

void SaveDialog::updateSaveButton()
{
    // The hint depends on the name only, while the button also needs a folder. A good name without
    // a folder therefore disables Save and shows no hint.
    const bool usable = usableName(currentExtension()).has_value();
    saveButton_->setEnabled(usable && !browser_->getCurrentFolder().location.empty());
    // An empty field speaks for itself; a refused name says why.
    nameHint_->setVisibility(!usable && !nameField_->text().empty() ? Visible : Gone);
}

void SaveDialog::onAuthorChanged()
{
    // Remembers that the author was changed here; save() stores a new default author only then.
    authorEdited_ = true;
    updateSaveButton();
}

// Focuses the name and selects it, so that typing replaces the proposed name.
void SaveDialog::onNameFieldAttached()
{
    const auto& box = nameField_->editBox();
    box->focus();
    box->selectAll();
}

// Selecting an existing file proposes its name and type, which makes saving over it a matter of
// confirming.
void SaveDialog::onFileSelected()
{
    const WujFileNode& file = browser_->getSelectedFile();
    if (!file.info.name.empty())
        nameField_->setText(file.info.name);
    // A selection without a file leaves the type as it is.
    if (!fileTypeDropDown_ || file.location.empty())
        return;
    // The path's extension comes with its dot, while the types list theirs without: "Lead.abc"
    // gives ".abc" and then "abc".
    std::wstring extension = fromUtf8(boost::filesystem::path(toUtf8(file.location.back())).extension().string());
    if (!extension.empty())
        extension.erase(0, 1);
    // The first type that lists the extension wins, compared with regard to case. Without a match
    // the selected type stays.
    for (size_t i = 0; i < fileTypes_.size(); ++i) {
        const auto& extensions = fileTypes_[i].extensions();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            fileTypeDropDown_->setSelectedItem(fileTypeDropDown_->items().at(i));
            return;
        }
    }
}

// Stores the description and not the index. A prefix of "drums" gives the key
// "drums_lastFileType".
void SaveDialog::rememberFileType()
{
    if (!fileTypeDropDown_ || !settings)
        return;
    const FileType& type = fileTypes_.at(size_t(fileTypeDropDown_->selectedItem().index()));
    settings->put(settingsPrefix.empty() ? L"lastFileType" : settingsPrefix + L"_lastFileType",
                        type.description());
}

void SaveDialog::confirm()
{
    const std::wstring extension = currentExtension();
    // Return and open requests arrive here even while the Save button is disabled, so the input is
    // checked again and a bad one is silently ignored.
    if (makeFile(extension).location.empty())
        return;
    // Remembered before the question, so also when the user then declines.
    rememberFileType();
    WujFileNode file = makeFile(extension);
    file.info.author = authorField_->text();
    if (!model_->exists(file.location)) {
        save(file);
        return;
    }
    auto question = std::make_shared<ConfirmDialog>(L"'" + file.info.name + L"' already exists. Overwrite?");
    // The answer comes after this method has returned, so the lambda holds copies of the location
    // and the info rather than references to the local file.
    question->confirmed.connect(tracker(), [this, location = file.location, info = file.info] {
        save(WujFileNode{location, info});
    });
    showOwnWindow(question, L"Confirm");
}

// Emits the request, then either shows the error and leaves the dialog open for another try, or
// finishes up and removes it.
void SaveDialog::save(const WujFileNode& file)
{
    auto keep = tracker();
    SaveRequest request{file, {}};
    // A throwing listener is treated like a reported error: details go to the log, and the user
    // sees the general text.
    try {
        onSave.emit(request);
    } catch (...) {
        logWarning(L"Saving a preset failed: " + widenBytes(boost::current_exception_diagnostic_information(true)));
        request.error = unknownErrorText;
    }
    if (!request.error.empty()) {
        showOwnWindow(std::make_shared<ErrorDialog>(request.error), L"Error");
        return;
    }
    // The default author follows only after a successful save, and only if the user edited a
    // visible field. It is read from the request, so a listener's change to it counts.
    if (authorEdited_ && showAuthor) {
        try {
            AuthorSetting().set(request.file.info.author);
        } catch (...) {
            // The preset is written; only the default for the next ones is lost.
            logWarning(L"Unable to store the default author: "
                       + widenBytes(boost::current_exception_diagnostic_information(true)));
        }
    }
    // The folder is reported only now, when the listeners have finished without an error.
    if (model_)
        model_->notifyFolderChanged(file.location);
    removeFromParent();
}

// Opens a question or an error in a titled, centred window of its own. Without a UI there is
// nowhere to show it, and nothing happens.
void SaveDialog::showOwnWindow(const std::shared_ptr<Dialog>& dialog, const wchar_t* title)
{
    auto owner = ui();
    if (!owner)
        return;
    auto popup = showPopupWindow(owner, dialog, PopupHost::TitledWindow, 0, 0, 0, 0);
    // Title and position need a real window; a popup that has none is left as it was created.
    if (popup && popup->window()) {
        popup->window()->setTitle(title);
        popup->window()->center();
        return;
    }
    // Shown in no window (an off-screen editor): over this dialog instead, so that the
    // question or the reason is still seen.
    if (!popup)
        showPopupAt(owner->root(), dialog, 0, 0);
}

} // namespace corvid
