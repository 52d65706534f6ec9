/*
 * Builds the preset bar with its drop-down list and dialogs, and loads, saves and deletes presets
 * through the controller and the browser model. The data arrives asynchronously: the root folders
 * are listed first, processFolders() walks down their sub-folders and fills groups, and then
 * reloadPresets() lists the files of each group. The bar's arrows and the list both read groups,
 * with the empty default entry in front. Saving and deleting do not touch groups; they tell the
 * model that a folder changed and wait for the reload. Popups are held by weak pointers, and one
 * counts as open while it still has a parent.
 */
#include "products/vandrel/ui/PresetPicker.h"

#include "engine/control/Controller.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/registry/ProductInfo.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScrollableEditBox.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "products/vandrel/ui/SkinImages.h"
#include "products/vandrel/ui/CorvidButtons.h"

#include <algorithm>

namespace corvid::vandrel {

namespace {

// The first part of a location decides whether a preset may be deleted, whether the bar's Save is
// enabled and whether the lock shows. The empty location of the default entry is not a user
// location, so it is treated as locked.
bool isUserLocation(const Location& location)
{
    return !location.empty() && location.front() == L"user";
}


// Preset names come from files and typing: shown as they are, never read as markup.
std::shared_ptr<Label> makeLabel(const std::wstring& text)
{
    auto label = std::make_shared<Label>();
    label->setMarkup(false);
    label->setText(text);
    return label;
}

std::shared_ptr<Label> makeMessage(const std::wstring& text)
{
    auto label = makeLabel(text);
    label->setHorizontalAlignment(UIComponent::Stretch);
    label->setTextAlignment(Label::Left);
    label->setWrapMode(Label::Words);
    return label;
}

std::shared_ptr<Label> makeTitle(const std::wstring& text)
{
    auto label = makeLabel(text);
    label->setStyle<styles::TextWeight>(2);
    return label;
}

// A node with an empty location stands for the default state throughout: entryAt() returns it for
// index 0, the list labels it "Default", and loadPreset() turns it into a reset.
WujFileNode defaultEntry()
{
    return {};
}

} // namespace

PresetPicker::PresetPicker(const std::shared_ptr<Controller>& owner) : controller(owner)
{
    // The cast gives null when the controller has another kind of browser model. The bar is still
    // built then, and the methods that need the model test for it before use.
    browserModel = std::dynamic_pointer_cast<BrowserModel>(controller->getBrowserModel());
    auto self = tracker();

    auto bar = std::make_shared<HListContainer>();
    bar->setVerticalAlignment(Center);
    bar->setHorizontalAlignment(Stretch);
    bar->setSpacing(13);
    addChild(bar);

    auto field = std::make_shared<UIComponent>();
    field->setHorizontalAlignment(Stretch);
    field->setVerticalAlignment(Center);
    bar->addChild(field);
    auto background = std::make_shared<PanelBackground>();
    background->setMargins(0);
    field->addChild(background);

    nameRow = std::make_shared<HListContainer>();
    nameRow->setFixedSize(200, 24);
    nameRow->setPadding(0, 5, 0, 5);
    nameRow->setCornerRadius(5);
    field->addChild(nameRow);

    auto nameButton = std::make_shared<TextButton>();
    nameButton->setMarginsHorizontal(0, 5);
    nameButton->setVerticalAlignment(Stretch);
    nameButton->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    nameButton->clickHandler.onClick.connect(self, [this] { openList(); });
    nameRow->addChild(nameButton);
    auto nameLine = std::make_shared<HListContainer>();
    nameLine->setVerticalAlignment(Stretch);
    nameLine->setSpacing(2);
    nameButton->addChild(nameLine);
    lockIcon = skinBitmap(L"VnDl/lock.png");
    lockIcon->setMarginTop(6);
    lockIcon->setMarginRight(2);
    nameLine->addChild(lockIcon);
    nameLabel = makeLabel(L"Default");
    nameLabel->setVerticalAlignment(Center);
    nameLabel->setMaxWidth(160);
    nameLabel->setWrapMode(Label::Ellipsis);
    nameLine->addChild(nameLabel);
    editedMarker = makeLabel(L"*");
    editedMarker->setMarginTop(4);
    nameLine->addChild(editedMarker);

    auto arrows = std::make_shared<VListContainer>();
    arrows->setPaddingRight(10);
    arrows->setVerticalAlignment(Center);
    nameRow->addChild(arrows);
    prevButton = makeSkinButton(L"VnDl/prev/");
    prevButton->setFixedHeight(8);
    prevButton->onClick.connect(self, [this] { stepPreset(-1); });
    arrows->addChild(prevButton);
    nextButton = makeSkinButton(L"VnDl/next/");
    nextButton->setFixedHeight(8);
    nextButton->onClick.connect(self, [this] { stepPreset(+1); });
    arrows->addChild(nextButton);

    saveButton = makeSkinButton(L"VnDl/save/");
    saveButton->setVerticalAlignment(Center);
    // Saves under the current name without asking, since the preset is meant to replace itself.
    // updateCurrentPreset() enables this button for user presets only.
    saveButton->onClick.connect(self, [this] { save(controller->getCurrentPresetFile().name, false); });
    bar->addChild(saveButton);
    saveAsButton = makeSkinButton(L"VnDl/saveas/");
    saveAsButton->setMarginLeft(8);
    saveAsButton->setVerticalAlignment(Center);
    saveAsButton->onClick.connect(self, [this] { onSaveAsClicked(); });
    bar->addChild(saveAsButton);

    // The signals report later changes, so both update methods are also called once by hand to
    // show the present state.
    controller->onPresetFileChanged.connect(self, [this] { updateCurrentPreset(); });
    updateCurrentPreset();
    controller->onPresetEditedChanged.connect(self, [this] { updateEditedMarker(); });
    updateEditedMarker();
    // A refresh may bring new folders, so it starts again from the roots. A change within a folder
    // or of the default preset just lists the files of the known groups again.
    if (browserModel) {
        browserModel->onRefreshed().connect(self, [this] { refreshFolders(); });
        browserModel->onFolderChanged().connect(self, [this] { reloadPresets(); });
        browserModel->onDefaultPresetChanged.connect(self, [this] { reloadPresets(); });
    }
    refreshFolders();
}

PresetPicker::~PresetPicker()
{
    // The callbacks of these listings capture this, so the work still pending is cancelled along
    // with the picker.
    for (auto& listing : folderListings)
        listing->cancel();
    for (auto& listing : fileListings)
        listing->cancel();
}

// ---- the bar ----

void PresetPicker::updateCurrentPreset()
{
    const PresetFile current = controller->getCurrentPresetFile();
    // The default state has no file name; the bar shows the same word for it as the list does.
    const std::wstring shown = current.name.empty() ? std::wstring(L"Default") : current.name;
    // Setting the text is skipped when it would not change, as after a save under the same name.
    if (nameLabel->text() != shown)
        nameLabel->setText(shown);
    const bool user = isUserLocation(current.location);
    saveButton->setEnabled(user);
    lockIcon->setVisibility(user ? Gone : Visible);
}

void PresetPicker::updateEditedMarker()
{
    editedMarker->setVisibility(controller->isPresetEdited() ? Visible : Gone);
}

// ---- gathering ----

void PresetPicker::refreshFolders()
{
    if (!browserModel)
        return;
    auto listing = browserModel->getRootFolders();
    ++pendingRootListings;
    listing->onComplete().connect(tracker(), [this](Future<std::vector<WujFolderNode>>& done) {
        onRootFoldersListed(done);
    });
}

void PresetPicker::onRootFoldersListed(Future<std::vector<WujFolderNode>>& listing)
{
    // Counted down before the state is looked at, so a failed or cancelled listing is taken off as
    // well.
    --pendingRootListings;
    // File listings under way belong to the groups being dropped, so they are cancelled with them.
    // If the root listing failed, groups stays empty and the default entry is all that is left to
    // step to.
    groups.clear();
    for (auto& pending : fileListings)
        pending->cancel();
    fileListings.clear();
    if (listing.getState() != FutureState::Done)
        return;
    // An earlier walk may still be running. Its results would add folders to groups a second time,
    // next to those of the walk started below.
    for (auto& pending : folderListings)
        pending->cancel();
    folderListings.clear();
    processFolders(listing.getValue());
}

// Takes one level of folders. Each node becomes a group and has its own sub-folders listed, and
// onSubFoldersListed() passes those back to this method, so the walk goes down level by level
// until the folders have no children.
void PresetPicker::processFolders(const std::vector<WujFolderNode>& folders)
{
    if (!browserModel)
        return;
    for (const WujFolderNode& node : folders) {
        auto listing = browserModel->getSubFolders(node.location);
        // Stored before the handler is connected, so that onSubFoldersListed() finds the entry to
        // remove however soon it runs.
        folderListings.push_back(listing);
        listing->onComplete().connect(tracker(), [this](Future<std::vector<WujFolderNode>>& done) {
            onSubFoldersListed(done);
        });
        // The factory root gets no group and so no heading of its own, but it is still walked, and
        // its sub-folders become groups.
        if (node.location != Location{L"factory"})
            groups.push_back({node, {}});
    }
}

void PresetPicker::onSubFoldersListed(Future<std::vector<WujFolderNode>>& listing)
{
    // The finished listing is recognised by its address, as the callback receives a reference and
    // the list holds shared pointers.
    folderListings.remove_if([&](const FolderListing& pending) { return pending.get() == &listing; });
    if (listing.getState() != FutureState::Done)
        return;
    // Must come before the test below, because it adds the listings of the next level. With "user"
    // holding one folder "Bass", the listing of "user" is removed and that of "Bass" added, so the
    // list is not empty yet; when "Bass" reports no sub-folders, it is, and the files are fetched.
    processFolders(listing.getValue());
    if (folderListings.empty())
        reloadPresets();
}

void PresetPicker::reloadPresets()
{
    if (!browserModel)
        return;
    // A group keeps its old files until its new listing arrives, so the arrows and an open list go
    // on working in the meantime.
    for (const FolderGroup& group : groups) {
        auto listing = browserModel->getFolderFiles(group.folder.location);
        fileListings.push_back(listing);
        // The folder is captured by value, not as a reference or an index into groups, since
        // groups may be cleared and filled again before the listing completes.
        listing->onComplete().connect(tracker(), [this, folder = group.folder](Future<std::vector<WujFileNode>>& done) {
            onFilesListed(done, folder);
        });
    }
}

void PresetPicker::onFilesListed(Future<std::vector<WujFileNode>>& listing, const WujFolderNode& folder)
{
    fileListings.remove_if([&](const FileListing& pending) { return pending.get() == &listing; });
    if (listing.getState() != FutureState::Done)
        return;
    // Looked up by location at arrival. If a refresh has removed the folder by then, the result is
    // dropped.
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const FolderGroup& g) { return g.folder.location == folder.location; });
    if (group != groups.end())
        group->files = listing.getValue();
    // Waits for the last outstanding listing, so an open list is rebuilt once rather than once for
    // each folder.
    if (fileListings.empty())
        populateList();
}

// ---- entries ----

WujFileNode PresetPicker::entryAt(int index) const
{
    if (index <= 0)
        return defaultEntry();
    // Index 0 is the default entry, so the files start at 1. With groups of 3 and 2 files, index 5
    // leaves 4, then 4 - 3 = 1, the second file of the second group. Index 6 runs past both groups
    // and ends at the default entry.
    size_t remaining = size_t(index - 1);
    for (const FolderGroup& group : groups) {
        if (remaining < group.files.size())
            return group.files[remaining];
        remaining -= group.files.size();
    }
    return defaultEntry();
}

void PresetPicker::stepPreset(int direction)
{
    // Starts at 1 for the default entry, so the count is at least 1 and the modulo below has no
    // zero divisor.
    int count = 1;
    for (const FolderGroup& group : groups)
        count += int(group.files.size());
    const Location current = controller->getCurrentPresetFile().location;
    for (int i = 0; i < count; ++i)
        if (entryAt(i).location == current) {
            // The remainder of a negative number is negative in C++, so count is added and the
            // modulo taken again. With 6 entries, one step back from 0 gives -1, then 5, the last
            // entry; one step on from 5 gives 0.
            loadPreset(entryAt(((i + direction) % count + count) % count));
            return;
        }
    // Reached when the current preset is not in groups, for instance after it was deleted or while
    // the folders are still being listed.
    loadPreset(defaultEntry());
}

// ---- the list ----

uint32_t PresetPicker::ruleColor() const
{
    return getStyle<styles::TextColor>();
}

void PresetPicker::openList()
{
    // The popup is placed in window coordinates and takes the width of the name row. That row is
    // 24 units high, so a top offset of 19 lets the popup overlap its lower 5 units.
    const Rect field = nameRow->boundsInWindow();
    auto root = std::make_shared<UIComponent>();
    root->setMarginsLeftTop(field.left, field.top + 19);
    root->setFixedWidth(field.width());

    auto clip = std::make_shared<UIComponent>();
    clip->setMargins(0);
    clip->setClipChildren(true);
    root->addChild(clip);
    auto background = std::make_shared<PanelBackground>();
    // The background reaches 17 units beyond the clip component, which cuts that part away, so the
    // panel's edge on that side does not show.
    background->setMargins(-17, 0, 0, 0);
    clip->addChild(background);

    auto scroller = std::make_shared<Scroller>(1);
    scroller->setHorizontalAlignment(Stretch);
    scroller->setMaxHeight(300);
    scroller->setMarginTop(10);
    scroller->content()->setHorizontalAlignment(Stretch);
    root->addChild(scroller);
    auto column = std::make_shared<VListContainer>();
    column->setMarginsHorizontal(0, 15);
    scroller->content()->addChild(column);

    auto scrollbar = std::make_shared<VScrollbar>(scroller);
    scrollbar->setStyle<styles::EncoderColor>(ruleColor());
    scrollbar->setStyle<styles::MainBackgroundColor>(ruleColor());
    scrollbar->setMarginTop(10);
    scrollbar->setMarginBottom(0);
    scrollbar->setMarginRight(0);
    scrollbar->setFixedWidth(11);
    scrollbar->setThumbCornerRadius(5);
    root->addChild(scrollbar);

    // populateList() finds the column through these two pointers and needs the root to have a
    // parent, so they are set and the popup is shown before the rows are built.
    listPopup = root;
    listColumn = column;
    showPopup(tracker(), root, 1, 0);
    // Rows are built only for an open list.
    populateList();
}

std::shared_ptr<VListContainer> PresetPicker::getListColumn() const
{
    // A live column is not enough: something else may still hold a popup that was closed, so the
    // root's parent is checked as well.
    return openRoot(listPopup) ? listColumn.lock() : nullptr;
}

void PresetPicker::populateList()
{
    // File listings also end while the list is closed. There is nothing to fill then, and the next
    // openList() builds the rows from groups.
    auto column = getListColumn();
    if (!column)
        return;
    const float width = nameRow->boundsInWindow().width();
    const Location current = controller->getCurrentPresetFile().location;
    // The rows are rebuilt from scratch, which also moves the current mark. The row handlers hold
    // copies of their entries, so they do not depend on groups staying unchanged.
    column->removeAllChildren();
    const auto folderIcon = imageFromResource(L"VnDl/folder.png");
    const auto bulletImage = imageFromResource(L"VnDl/bullet/default.png");
    // Looked up once for the list, not once for every user row.
    const ButtonImages trashImages = loadButtonImages(L"VnDl/trash/");
    const auto self = tracker();

    const auto addGroupHeading = [&](const std::wstring& text) {
        auto heading = std::make_shared<HListContainer>();
        heading->setMarginTop(10);
        heading->setMarginsHorizontal(11, 0);
        auto icon = std::make_shared<StaticBitmap>();
        icon->setScaleMode(StaticBitmap::Stretch);
        // The pictures are shown at half their pixel size. If the picture is missing, the size is
        // left alone and a null image is set.
        if (folderIcon)
            icon->setFixedSize(float(folderIcon->width()) / 2.0f, float(folderIcon->height()) / 2.0f);
        icon->setImage(folderIcon);
        icon->setVerticalAlignment(Center);
        heading->addChild(icon);
        auto label = makeLabel(text);
        label->setMaxWidth(width - 40);
        label->setPadding(2, 18, 2, 8);
        label->setWrapMode(Label::Ellipsis);
        label->setStyle<styles::TextWeight>(2);
        heading->addChild(label);
        auto rule = std::make_shared<UIComponent>();
        rule->setFixedHeight(1);
        rule->setVerticalAlignment(Center);
        rule->setHorizontalAlignment(Stretch);
        rule->setMarginsHorizontal(0, 0);
        rule->setBackgroundColor(ruleColor());
        heading->addChild(rule);
        column->addChild(heading);
    };

    const auto addPresetRow = [&](const WujFileNode& entry, bool isCurrent) {
        auto row = std::make_shared<UIComponent>();
        row->setHorizontalAlignment(Stretch);
        auto hover = std::make_shared<HoverFadeContainer>();
        hover->setMargins(0);
        hover->fadeDuration = 0;
        hover->setBackgroundColor(0x338AA0B4u);
        hover->setHoverSource(row);
        // Only the user's own presets can be deleted.
        if (isUserLocation(entry.location)) {
            auto trash = std::make_shared<CorvidButton>();
            trash->setImages(trashImages);
            trash->setMarginRight(5);
            trash->setVerticalAlignment(Center);
            // The handler is stored in the button's own signal. A shared pointer there would make
            // the button own itself and keep it from being freed.
            std::weak_ptr<CorvidButton> weakTrash = trash;
            trash->onClick.connect(self, [this, weakTrash, entry] {
                if (auto button = weakTrash.lock())
                    onRemoveClicked(button, entry);
            });
            hover->addChild(trash);
        }
        row->addChild(hover);

        auto button = std::make_shared<TextButton>();
        button->setMarginsHorizontal(0, 15);
        button->setPadding(3, 5, 3, 5);
        button->clickHandler.onClick.connect(self, [this, entry] { loadPreset(entry); });
        auto line = std::make_shared<HListContainer>();
        line->setVerticalAlignment(Center);
        line->setMarginsHorizontal(23, 0);
        line->setSpacing(8);
        auto bullet = std::make_shared<StaticBitmap>();
        bullet->setScaleMode(StaticBitmap::Stretch);
        if (bulletImage)
            bullet->setFixedSize(float(bulletImage->width()) / 2.0f, float(bulletImage->height()) / 2.0f);
        bullet->setImage(bulletImage);
        bullet->setVerticalAlignment(Center);
        bullet->setVisibility(isCurrent ? Visible : Hidden);
        line->addChild(bullet);
        // The default entry carries no name in its info, so its label is supplied here.
        auto label = makeLabel(entry.location.empty() ? std::wstring(L"Default") : entry.info.name);
        label->setVerticalAlignment(Center);
        label->setMaxWidth(135);
        label->setWrapMode(Label::Ellipsis);
        line->addChild(label);
        if (isCurrent) {
            line->setStyle<styles::TextColor>(0xFF5C7489u);
            line->setStyle<styles::TextWeight>(2);
        }
        button->addChild(line);
        row->addChild(button);
        column->addChild(row);
    };

    // The order is that of entryAt(): the default entry first, then the groups with their files.
    // The arrows therefore step through the presets as the list shows them.
    addPresetRow(defaultEntry(), current.empty());
    for (const FolderGroup& group : groups) {
        // A folder without presets gets no heading.
        if (group.files.empty())
            continue;
        // Only the user root is renamed; its sub-folders keep their own names, as do those of the
        // factory root.
        addGroupHeading(group.folder.location == Location{L"user"} ? std::wstring(L"User Presets")
                                                                    : group.folder.info.name);
        for (const WujFileNode& file : group.files)
            addPresetRow(file, file.location == current);
    }
}

// ---- files ----

std::shared_ptr<UIComponent> PresetPicker::openRoot(const std::weak_ptr<UIComponent>& popup)
{
    auto root = popup.lock();
    // Gives null both for a popup that is destroyed and for one that is alive but taken off the
    // screen.
    return root && root->parent() ? root : nullptr;
}

void PresetPicker::closePopup(const std::weak_ptr<UIComponent>& popup)
{
    if (auto root = popup.lock())
        root->removeFromParent();
}

void PresetPicker::loadPreset(const WujFileNode& entry)
{
    closePopup(listPopup);
    if (entry.location.empty()) {
        loadDefault();
        return;
    }
    // A missing model leads to a null stream and so to the same message as a file that cannot be
    // opened.
    auto stream = browserModel ? browserModel->openInputStream(entry.location) : nullptr;
    if (!stream || stream->fail()) {
        showError(L"Failed to open preset file for reading.");
        return;
    }
    // A refused preset leaves the instance, the current preset and the edited flag alone.
    if (!controller->loadPresetFile(*stream, PresetFile{entry.location, entry.info.name}, 0))
        showError(L"Failed to load preset.");
}

void PresetPicker::loadDefault()
{
    closePopup(listPopup);
    controller->resetToDefault();
    // Cleared after the reset, so an edited mark that the reset itself may set does not remain.
    controller->setPresetEdited(false);
}

// Writes the current state under the given name. With askBeforeOverwrite set and the file present,
// it only opens the question and returns; the answer comes back through onSaveAsConfirmed() as a
// second call. Do not pass confirmedName as the name: it is cleared before the name is read.
void PresetPicker::save(const std::wstring& name, bool askBeforeOverwrite)
{
    // Whatever happens below, a confirmation covers one attempt only.
    overwriteConfirmed = false;
    confirmedName.clear();
    if (!browserModel)
        return;
    // Checked before a path is built from the name, so a refused name touches no file. An open
    // Save As dialog stays up for another try.
    if (!isValidPresetName(name)) {
        showError(L"Invalid preset name.");
        return;
    }
    const std::wstring extension = controller->getEditorModel()->getDescriptor().product.getPresetExtension();
    const std::wstring fileName = name + L"." + extension;
    // The bar's Save of a user preset in a sub-folder writes it where it lies.
    Location location{L"user", fileName};
    const PresetFile& current = controller->getCurrentPresetFile();
    if (!askBeforeOverwrite && isUserLocation(current.location) && current.location.size() > 1 && current.name == name)
        location = current.location;
    const WujFileNode node = browserModel->makeFileNode(location);
    if (askBeforeOverwrite && browserModel->exists(location)) {
        askOverwrite(name);
        return;
    }
    auto stream = browserModel->openOutputStream(location);
    if (!stream || stream->fail()) {
        showError(L"Failed to open preset file for writing.");
        return;
    }
    controller->savePreset(*stream);
    // The old file is replaced only once the whole new one has arrived.
    if (stream->fail() || !finishOutputStream(*stream)) {
        // The stream is released before the dialog opens. The current preset and the edited flag
        // are left as they were, so the unsaved changes still show as such.
        stream.reset();
        showError(L"Failed to write preset file.");
        return;
    }
    // Releases the stream before the folder is announced as changed and listed again.
    stream.reset();
    // The name and the location from the model's node are preferred. Where the node leaves one
    // empty, the typed name or the location just written is used.
    const std::wstring shownName = node.info.name.empty() ? name : node.info.name;
    controller->setCurrentPresetFile(PresetFile{node.location.empty() ? location : node.location, shownName});
    controller->setPresetEdited(false);
    // Drops the model's cached listing of the folder; its change notice reloads the presets.
    browserModel->notifyFolderChanged(Location(location.begin(), location.end() - 1));
    // Reached on success only. After an error or an overwrite question the Save As dialog stays
    // open with its text.
    closePopup(saveAsPopup);
}

// ---- dialogs ----

std::shared_ptr<UIComponent> PresetPicker::makeDialog(float width, Point topLeft, std::shared_ptr<VListContainer>& column)
{
    auto root = std::make_shared<UIComponent>();
    root->setFixedWidth(width);
    root->setMarginsLeftTop(topLeft.x, topLeft.y);
    // focusRoot() gives the focus to the root itself in dialogs that have no text field.
    root->setFocusable(true);
    auto background = std::make_shared<PanelBackground>();
    background->setMargins(0);
    root->addChild(background);
    // holderOf() takes the root's last child for the holder, so nothing may be added to the root
    // after it.
    auto holder = std::make_shared<UIComponent>();
    holder->setHorizontalAlignment(Stretch);
    root->addChild(holder);
    // Handed back without a parent: the caller sets its margins and adds it to the holder, after
    // the arrow if there is one.
    column = std::make_shared<VListContainer>();
    column->setSpacing(5);
    return root;
}

// Creates the two buttons and hands them back through the references, without handlers; the caller
// connects both. The prefix selects the pictures of the confirming button.
std::shared_ptr<UIComponent> PresetPicker::makeButtonRow(const std::wstring& rightPrefix,
                                                         std::shared_ptr<CorvidButton>& cancel,
                                                         std::shared_ptr<CorvidButton>& confirm)
{
    auto row = std::make_shared<HListContainer>();
    row->setSpacing(5);
    cancel = makeSkinButton(L"VnDl/cancel/");
    confirm = makeSkinButton(rightPrefix);
    row->addChild(cancel);
    row->addChild(confirm);
    return row;
}

namespace {

// Takes a dialog away when called; the dialog may already be gone.
auto closing(const std::shared_ptr<UIComponent>& root)
{
    // The result is kept by a button inside the dialog, so a shared pointer would form a cycle
    // that keeps the dialog alive after it is closed.
    return [weak = std::weak_ptr<UIComponent>(root)] {
        if (auto r = weak.lock())
            r->removeFromParent();
    };
}

UIComponent& holderOf(const std::shared_ptr<UIComponent>& root)
{
    // Valid for roots from makeDialog(); calling back() on a root without children would be
    // undefined.
    return *root->children().back();
}

void addArrow(const std::shared_ptr<UIComponent>& root, const std::wstring& resource, float left, float top)
{
    auto arrow = skinBitmap(resource);
    arrow->setMarginsLeftTop(left, top);
    holderOf(root).addChild(arrow);
}

void focusRoot(const std::shared_ptr<UIComponent>& root)
{
    root->focus();
}

} // namespace

void PresetPicker::onSaveAsClicked()
{
    // A new dialog starts clean, so a confirmation left from an earlier one cannot let a save
    // overwrite without asking.
    pendingName.clear();
    overwriteConfirmed = false;
    confirmedName.clear();
    // The offset is relative to the button: with its corner at (500, 20) in an unscaled window,
    // the dialog goes to (479, 49), just below it.
    const Point at = saveAsButton->localToWindow(Point{-21, 29});
    std::shared_ptr<VListContainer> column;
    auto root = makeDialog(160, at, column);
    addArrow(root, L"VnDl/uparrow.png", 24, 11);
    column->setMarginTop(24);
    column->setMarginsHorizontal(24, 13);
    holderOf(root).addChild(column);
    column->addChild(makeTitle(L"SAVE PRESET AS..."));
    column->addChild(makeMessage(L"New preset name:"));
    auto box = std::make_shared<ScrollableEditBox>(false);
    box->setMarginTop(5);
    box->setBackgroundColor(0);
    box->setHorizontalAlignment(Stretch);
    box->setPlaceholder(L"Type Here");
    // Return in the field and the confirming button take the same path, so both go through the
    // overwrite check.
    box->onEnter().connect(tracker(), [this] { onSaveAsConfirmed(); });
    column->addChild(box);
    auto rule = std::make_shared<UIComponent>();
    rule->setHorizontalAlignment(Stretch);
    rule->setFixedHeight(1);
    rule->setBackgroundColor(ruleColor());
    column->addChild(rule);
    std::shared_ptr<CorvidButton> cancel, confirm;
    auto buttons = makeButtonRow(L"VnDl/saveok/", cancel, confirm);
    buttons->setPadding(6, 0, 20, 0);
    cancel->onClick.connect(tracker(), closing(root));
    confirm->onClick.connect(tracker(), [this] { onSaveAsConfirmed(); });
    column->addChild(buttons);

    // Kept so that onSaveAsConfirmed() can read the text and tell whether the dialog is still
    // open.
    nameEditBox = box->editBox();
    saveAsPopup = root;
    showPopup(tracker(), root, 1, 0);
    // The field is focused after the popup is shown, when it is part of the window.
    if (auto edit = nameEditBox.lock())
        edit->focus();
}

void PresetPicker::onSaveAsConfirmed()
{
    pendingName.clear();
    auto box = nameEditBox.lock();
    // The overwrite question can outlive the Save As dialog. If the field is gone or the dialog
    // closed, a late confirmation saves nothing.
    if (!box || !openRoot(saveAsPopup))
        return;
    // Read anew at every attempt, so a name edited while the question was open is the one that
    // counts.
    pendingName = box->text();
    if (pendingName.empty())
        return;
    // A confirmation holds for the name it was given for.
    const bool confirmed = overwriteConfirmed && confirmedName == pendingName;
    // Typing "Pad" when it exists calls save("Pad", true), which asks. Confirming sets
    // confirmedName to "Pad" and comes back here, now with false. If the field says "Pad 2" by
    // then, the confirmation does not match and the check is made again.
    save(pendingName, !confirmed);
}

void PresetPicker::askOverwrite(const std::wstring& name)
{
    std::shared_ptr<VListContainer> column;
    auto root = makeDialog(200, Point{300, 100}, column);
    column->setMarginTop(24);
    column->setMarginsHorizontal(24, 13);
    holderOf(root).addChild(column);
    column->addChild(makeMessage(L"Preset \"" + name + L"\" already exists\nDo you want to overwrite it?"));
    std::shared_ptr<CorvidButton> cancel, confirm;
    auto buttons = makeButtonRow(L"VnDl/saveok/", cancel, confirm);
    buttons->setPadding(6, 0, 20, 0);
    cancel->onClick.connect(tracker(), closing(root));
    // The name is copied into the handler because the argument refers to pendingName, which
    // onSaveAsConfirmed() clears as its first step.
    confirm->onClick.connect(tracker(), [this, close = closing(root), name] {
        close();
        // Set right before the call that uses them, as save() resets both at its start.
        overwriteConfirmed = true;
        confirmedName = name;
        onSaveAsConfirmed();
    });
    column->addChild(buttons);
    showPopup(tracker(), root, 1, 0);
    focusRoot(root);
}

void PresetPicker::onRemoveClicked(const std::shared_ptr<UIComponent>& anchor, const WujFileNode& entry)
{
    // The dialog opens next to the trash button of the row. The handler has locked its weak
    // pointer just before, so the button is alive while its position is read.
    const Point at = anchor ? anchor->localToWindow(Point{36, -15}) : Point{};
    std::shared_ptr<VListContainer> column;
    auto root = makeDialog(160, at, column);
    addArrow(root, L"VnDl/leftarrow.png", 13, 19);
    column->setMarginTop(16);
    column->setMarginsHorizontal(28, 8);
    holderOf(root).addChild(column);
    column->addChild(makeTitle(L"DELETE PRESET"));
    auto texts = std::make_shared<VListContainer>();
    texts->setHorizontalAlignment(Stretch);
    texts->setSpacing(1);
    texts->addChild(makeMessage(L"Are you sure you want to delete the preset"));
    // The name has a label of its own so that it can be set heavier than the sentence above it.
    auto quoted = makeMessage(L"\"" + entry.info.name + L"\"");
    quoted->setStyle<styles::TextWeight>(2);
    texts->addChild(quoted);
    column->addChild(texts);
    std::shared_ptr<CorvidButton> cancel, confirm;
    auto buttons = makeButtonRow(L"VnDl/delete/", cancel, confirm);
    buttons->setPadding(9, 0, 15, 0);
    cancel->onClick.connect(tracker(), closing(root));
    confirm->onClick.connect(tracker(), [this, entry] { removePreset(entry); });
    column->addChild(buttons);
    // Remembered for removePreset(), which closes the dialog itself; the Cancel button uses its
    // own weak pointer.
    removePopup = root;
    showPopup(tracker(), root, 1, 0);
}

void PresetPicker::removePreset(const WujFileNode& entry)
{
    closePopup(removePopup);
    // Only the user's own presets are deleted, whoever asks.
    if (!isUserLocation(entry.location) || !browserModel)
        return;
    // Without a native path no file is moved and no error is shown. The folder is announced as
    // changed in each case, after a failed move as well. The current preset is not reset if it was
    // the one deleted; the next arrow press then goes to the default entry.
    const auto path = browserModel->getNativePath(entry.location);
    if (path && !moveToTrash(boost::filesystem::path(*path)))
        showError(L"Failed to delete preset.");
    // Its change notice reloads the presets.
    browserModel->notifyFolderChanged(Location(entry.location.begin(), entry.location.end() - 1));
}

// Shared by loading, saving and deleting. It logs the message and shows it in a dialog, but
// changes no preset state.
void PresetPicker::showError(const std::wstring& message)
{
    logWarning(L"Preset picker: " + message);
    std::shared_ptr<VListContainer> column;
    auto root = makeDialog(200, Point{300, 100}, column);
    column->setMarginTop(16);
    column->setMarginsHorizontal(24, 13);
    column->setPaddingBottom(20);
    holderOf(root).addChild(column);
    column->addChild(makeTitle(L"ERROR"));
    column->addChild(makeMessage(message));
    showPopup(tracker(), root, 1, 0);
    focusRoot(root);
}

} // namespace corvid::vandrel
