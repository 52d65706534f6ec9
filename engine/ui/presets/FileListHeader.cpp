/*
 * Builds the header above the listing once, in the constructor, and afterwards changes just the
 * texts, images, spacing, colours and visibility of its parts. Signals of the state mark the
 * address of state_ as dirty, and commitProperties then redoes title, icon, path and count from
 * the current location. Alias editing runs beside that path: the enabled flag of the edit box
 * marks an edit in progress, and begin, commit and cancel all work with it. Folder paths are asked
 * of the model when needed, so without a model there is neither link nor pencil.
 */
#include "engine/ui/presets/FileListHeader.h"

#include "engine/platform/Resources.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserFolderItem.h"
#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <string_view>

namespace corvid {

namespace {

std::wstring titleOf(const BrowserLocation& location)
{
    switch (location.type) {
    case BrowserLocation::SearchResults:
        return L"Search Results";
    case BrowserLocation::Favorites:
        return L"Favorites";
    case BrowserLocation::Folder:
        return location.folder.info.name;
    default:
        return {};
    }
}

} // namespace

FileListHeader::FileListHeader()
    : aliasField_(std::make_shared<ScrollableEditBox>(false)), titleLabel_(std::make_shared<Label>()),
      countLabel_(std::make_shared<Label>()), pathButton_(std::make_shared<TextButton>()),
      editButton_(std::make_shared<TextButton>()), icon_(std::make_shared<Icon>())
{
    auto self = tracker();
    setHorizontalAlignment(Stretch);
    auto row = std::make_shared<HListContainer>();
    row->setHorizontalAlignment(Stretch);
    row->setPadding(10);
    row->setSpacing(10);
    addChild(row);

    icon_->setFixedSize(30, 30);
    icon_->setHorizontalAlignment(Center);
    icon_->setVerticalAlignment(Center);
    icon_->drawing()->setScale(1.5f);
    row->addChild(icon_);

    auto column = std::make_shared<VListContainer>();
    column->setHorizontalAlignment(Stretch);
    column->setVerticalAlignment(Center);
    row->addChild(column);

    auto titleRow = std::make_shared<HListContainer>();
    titleRow->setSpacing(3);
    titleRow->setHorizontalAlignment(Stretch);
    column->addChild(titleRow);
    aliasField_->setStyles(textStyles::larger);
    aliasField_->editBox()->setMultiLine(false);
    // Disabled until beginAliasEdit. The flag doubles as the record that an edit is running, so a
    // stray focus loss before then ends at the guard in cancelAliasEdit.
    aliasField_->editBox()->setEnabled(false);
    aliasField_->setVisibility(Gone);
    aliasField_->setMaxWidth(290);
    aliasField_->setHorizontalAlignment(Stretch);
    aliasField_->editBox()->onEnterKey.connect(self, [this] { commitAliasEdit(); });
    aliasField_->editBox()->onEscapeKey.connect(self, [this] { cancelAliasEdit(); });
    aliasField_->editBox()->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this] {
        cancelAliasEdit();
    });
    titleRow->addChild(aliasField_);
    // Folder names and aliases are outside text.
    titleLabel_->setMarkup(false);
    titleLabel_->setStyles(textStyles::larger);
    titleLabel_->setWrapMode(Label::Ellipsis);
    titleLabel_->setTextAlignment(Label::SizeToText);
    titleLabel_->setMaxWidth(290);
    titleRow->addChild(titleLabel_);
    editButton_->setIcon(L"icons/tool_pencil.vec");
    editButton_->setStyles(textStyles::tiny);
    editButton_->setStyle<TextButton::IconScale>(1.3f);
    editButton_->setContentAlignment(Center);
    editButton_->setStyle<styles::DocTag>(L"Click to edit folder alias.");
    editButton_->setMarginBottom(2);
    editButton_->setVisibility(Gone);
    editButton_->clickHandler.onClick.connect(self, [this] { beginAliasEdit(); });
    titleRow->addChild(editButton_);

    auto secondRow = std::make_shared<HListContainer>();
    secondRow->setHorizontalAlignment(Stretch);
    column->addChild(secondRow);
    countLabel_->setMarkup(false);
    secondRow->addChild(countLabel_);
    pathButton_->setHorizontalAlignment(Stretch);
    pathButton_->setTextAlignment(Label::Left);
    pathButton_->label()->setWrapMode(Label::Ellipsis);
    pathButton_->label()->setMarkup(false);
    pathButton_->setStyle<styles::TextColor>(getStyle<styles::ForegroundColor>());
    pathButton_->setStyle<styles::TextUnderline>(true);
    pathButton_->clickHandler.onClick.connect(self, [this] { openFolderPath(); });
    secondRow->addChild(pathButton_);
}

FileListHeader::~FileListHeader() = default;

// Passing null detaches the header: the old connections go, and the next refresh works on the
// empty location. The dirty key is the address of the member, so it stays the same whichever state
// is held.
void FileListHeader::setState(std::shared_ptr<BrowserViewState> state)
{
    if (state_) {
        state_->historyChanged.disconnect(tracker());
        state_->listingChanged.disconnect(tracker());
    }
    state_ = std::move(state);
    if (state_) {
        state_->historyChanged.connect(tracker(), [this] { invalidate(&state_); });
        state_->listingChanged.connect(tracker(), [this] { invalidate(&state_); });
    }
}

// Gives an empty string when there is no state, no model, a location of another type or a folder
// without a native path; callers test for emptiness alone.
std::wstring FileListHeader::currentFolderPath() const
{
    const BrowserLocation& location = state_ ? state_->currentLocation() : BrowserLocation::empty();
    if (location.type != BrowserLocation::Folder || !model)
        return {};
    const auto path = model->getNativePath(location.folder.location);
    return path ? fromUtf8(*path) : std::wstring();
}

void FileListHeader::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&state_) && !flags.contains(&loading))
        return;
    const BrowserLocation location = state_ ? state_->currentLocation() : BrowserLocation::empty();
    const std::wstring title = titleOf(location);
    // Both get the title whichever of them is showing, so beginAliasEdit can simply swap them and
    // the field starts from the current name.
    aliasField_->setText(title);
    titleLabel_->setText(title);

    const bool banner = location.type == BrowserLocation::Folder && location.folder.info.background;
    // The zero has to be written back too: the same header serves the next folder, which may have
    // no background.
    setPaddingTop(banner ? 130 : 0);
    setStyle<styles::TextColor>(banner ? themePalette().handle : themePalette().text);

    updateIcon(location);

    std::wstring path;
    if (location.type == BrowserLocation::Folder && !location.folder.info.readOnly)
        path = currentFolderPath();
    const bool showPath = !path.empty();
    pathButton_->setVisibility(showPath ? Visible : Gone);
    pathButton_->setText(path);

    std::wstring count;
    if (loading)
        count = L"Loading... ";
    else if (state_)
        count = std::to_wstring(state_->files.size()) + (state_->files.size() == 1 ? L" item" : L" items");
    // The separator is added just when a path follows: 12 files and a path give "12 items - ", 12
    // files without a path "12 items", one file "1 item".
    if (showPath && !count.empty())
        count += L" - ";
    countLabel_->setText(count);

    const Location& folder = location.folder.location;
    // The size test comes first, so folder[0] exists when it is read. A location {"a"} with a path
    // gets the pencil; {"a", "b"} and {"user"} do not.
    const bool editable = showPath && folder.size() == 1 && folder[0] != L"user";
    editButton_->setVisibility(editable ? Visible : Gone);
}

// Image and drawing are alternatives within one icon, so each branch switches the other off;
// otherwise the previous location's picture would stay beside the new one.
void FileListHeader::updateIcon(const BrowserLocation& location)
{
    if (location.type == BrowserLocation::Folder && location.folder.info.icon) {
        icon_->setImage(location.folder.info.icon);
        icon_->drawing()->setVisibility(Gone);
        return;
    }
    icon_->setImage(nullptr);
    icon_->drawing()->load(Resource::get(BrowserFolderItem::iconPath(location, true))->bytes);
    icon_->drawing()->setVisibility(Visible);
}

void FileListHeader::beginAliasEdit()
{
    aliasField_->setVisibility(Visible);
    aliasField_->editBox()->setEnabled(true);
    aliasField_->editBox()->focus();
    titleLabel_->setVisibility(Gone);
    editButton_->setVisibility(Gone);
}

void FileListHeader::endAliasEdit()
{
    // Read before the box is disabled. Disabling comes before focus(), so the focus loss that
    // follows finds no edit running and cancelAliasEdit returns, instead of putting the old title
    // back over a committed one.
    const bool wasEditing = aliasField_->editBox()->isEnabled();
    aliasField_->editBox()->setEnabled(false);
    if (wasEditing)
        focus();
    editButton_->setVisibility(Visible);
    aliasField_->setVisibility(Gone);
    titleLabel_->setVisibility(Visible);
}

// The typed text is taken and shown at once, and the edit is closed before the model is called.
// The alias is stored under the native path in UTF-8; without a path or a model nothing is stored.
void FileListHeader::commitAliasEdit()
{
    const std::wstring alias = aliasField_->text();
    titleLabel_->setText(alias);
    endAliasEdit();
    const std::wstring path = currentFolderPath();
    if (!path.empty() && model)
        model->setFolderAlias(toUtf8(path), alias);
    aliasField_->editBox()->setEnabled(false);
}

// Escape and focus loss both lead here, so one edit may cause two calls; the second finds the box
// disabled and returns.
void FileListHeader::cancelAliasEdit()
{
    if (!aliasField_->editBox()->isEnabled())
        return;
    endAliasEdit();
    // The title is taken from the state again, which drops whatever was typed from the field and
    // makes the label match the location.
    const std::wstring title = titleOf(state_ ? state_->currentLocation() : BrowserLocation::empty());
    aliasField_->setText(title);
    titleLabel_->setText(title);
}

void FileListHeader::openFolderPath()
{
    const std::wstring path = currentFolderPath();
    if (!path.empty())
        revealFolder(boost::filesystem::path(toUtf8(path)));
}

} // namespace corvid
