/*
 * Builds a clickable folder entry in one of two arrangements, chosen at construction and kept for
 * the item's life. setFolder stores the node and marks it dirty, commitProperties later copies the
 * name into the label, and a click hands the stored node to the state. The node is thus the one
 * source for both the label and the folder that opens.
 */
#include "engine/ui/presets/FolderItem.h"

#include "engine/platform/Resources.h"
#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"

#include <string_view>

namespace corvid {

namespace {

std::shared_ptr<VectorDrawing> folderIcon(uint32_t color, float scale)
{
    auto icon = std::make_shared<VectorDrawing>(std::string_view(Resource::get(L"icons/folder_filled.vec")->bytes));
    icon->setOverrideColor(true);
    icon->setColor(color);
    icon->setScale(scale);
    return icon;
}

} // namespace

FolderItem::FolderItem(bool grid) : grid_(grid), nameLabel_(std::make_shared<Label>())
{
    // Until setFolder supplies a node, the item counts as read-only.
    folder_.info.readOnly = true;
    setMouseEnabled(true);
    setHorizontalAlignment(Stretch);
    // The label and, in list form, the row take no mouse input, which leaves it to the item.
    nameLabel_->setMouseEnabled(false);
    nameLabel_->setMarkup(false); // a folder's name is outside text
    nameLabel_->setWrapMode(Label::Ellipsis);
    auto iconBox = std::make_shared<UIComponent>();
    if (grid_) {
        setFixedSize(127, 85);
        iconBox->setMargins(0, 3, 23, 4);
        auto icon = folderIcon(themePalette().foreground, 3);
        icon->setHorizontalAlignment(Center);
        icon->setVerticalAlignment(Center);
        iconBox->addChild(icon);
        addChild(iconBox);
        nameLabel_->setHorizontalAlignment(Center);
        nameLabel_->setVerticalAlignment(End);
        nameLabel_->setTextAlignment(Label::SizeToText);
        nameLabel_->setMaxWidth(100);
        addChild(nameLabel_);
    } else {
        auto row = std::make_shared<HListContainer>();
        row->setMargins(0, 0, 0, 0);
        row->setMouseEnabled(false);
        iconBox->setFixedWidth(20);
        iconBox->setVerticalAlignment(Stretch);
        auto icon = folderIcon(themePalette().text, 0.75f);
        icon->setHorizontalAlignment(End);
        icon->setVerticalAlignment(Center);
        iconBox->addChild(icon);
        row->addChild(iconBox);
        nameLabel_->setPaddingLeft(5);
        nameLabel_->setTextAlignment(Label::Left);
        nameLabel_->setVerticalAlignment(Center);
        nameLabel_->setHorizontalAlignment(Stretch);
        row->addChild(nameLabel_);
        addChild(row);
    }
    clickHandler_.acceptedButtons = {0};
    // Clicks that land on a child, such as the icon, count as clicks on the item too.
    clickHandler_.acceptChildTargets = true;
    clickHandler_.attach(tracker());
    clickHandler_.onClick.connect(tracker(), [this](UIComponent&, MouseEvent& event) { onClicked(event); });
}

FolderItem::~FolderItem() = default;

void FolderItem::setFolder(const WujFolderNode& folder)
{
    if (folder.location == folder_.location)
        return;
    // The label follows at the next commit, while a click from here on already opens the new
    // folder.
    folder_ = folder;
    invalidate(&folder_);
    redraw();
}

void FolderItem::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // An equal name skips setText, so moving to a like-named folder elsewhere leaves the label
    // alone.
    if (flags.contains(&folder_) && nameLabel_->text() != folder_.info.name)
        nameLabel_->setText(folder_.info.name);
}

void FolderItem::onClicked(MouseEvent& event)
{
    if (state)
        state->openFolder(folder_);
    // Stopped even without a state, so the click does not go on to the components around the item.
    event.stopPropagation();
}

} // namespace corvid
