/*
 * Shows one preset as a list row or grid cell and turns clicks on it into changes of the shared
 * browser state or the favourites model. Setters and event handlers mostly just store a value and
 * mark a key dirty, using a member's address as the key; commitProperties then recomputes what
 * depends on it. Selection and favourite status are cached copies, compared again with the state
 * and the model whenever either reports a change. Links and the context menu go through the
 * browser state, so their navigation enters the same history as the rest of the browser.
 */
#include "engine/ui/presets/FileItem.h"

#include "engine/gfx/Paint.h"
#include "engine/platform/Resources.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserViewState.h"
#include "engine/ui/presets/PresetMarkup.h"
#include "engine/ui/presets/ThumbnailView.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace corvid {

namespace {

MouseCursor pointingHand() { return MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand); }

} // namespace

std::shared_ptr<VectorDrawing> presetIcon(const wchar_t* name, float scale)
{
    auto drawing = std::make_shared<VectorDrawing>(std::string_view(Resource::get(name)->bytes));
    // Lets a later setColor decide the colour, which commitProperties relies on to recolour the
    // heart and the user icon.
    drawing->setOverrideColor(true);
    drawing->setScale(scale);
    return drawing;
}

FileItem::FileItem(bool grid) : grid_(grid)
{
    setMouseEnabled(true);
    setHorizontalAlignment(Stretch);
    // The pattern shows only while commitProperties gives the border a width, that is, during a
    // press on an unselected item.
    setBorderPathEffect(DashEffect::make({6, 4}, 0));
    // The heart, both labels and the author row must exist before buildGrid or buildList runs,
    // since those only arrange them. The builders in turn create the favourite toggle and the user
    // icon, which the handlers and commitProperties below use without a null check.
    heart_ = presetIcon(L"icons/heart.vec", grid_ ? 0.9f : 0.75f);
    nameLabel_ = std::make_shared<Label>();
    nameLabel_->setMouseEnabled(false);
    nameLabel_->setWrapMode(Label::Ellipsis);
    nameLabel_->setVerticalAlignment(Center);
    authorLabel_ = std::make_shared<Label>();
    authorLabel_->setWrapMode(Label::Ellipsis);
    authorLabel_->setVerticalAlignment(Center);
    authorLabel_->setMarkup(true);
    authorLabel_->setStyle<styles::TextLinkUnderline>(1);
    authorRow_ = std::make_shared<HListContainer>();
    if (grid_)
        buildGrid();
    else
        buildList();

    auto self = tracker();
    itemClick_.acceptedButtons = {0};
    // The labels and other children cover much of the item, so clicks that land on them have to
    // count as clicks on the item.
    itemClick_.acceptChildTargets = true;
    itemClick_.attach(self);
    itemClick_.onClick.connect(self, [this](UIComponent&, MouseEvent& event) {
        if (state_)
            state_->setSelectedFile(file_);
        event.stopPropagation();
    });
    itemClick_.onDoubleClick.connect(self, [this](UIComponent&, MouseEvent& event) {
        if (state_)
            state_->openRequested.emit(*state_, -1);
        event.stopPropagation();
    });
    menuClick_.acceptedButtons = {1};
    menuClick_.acceptChildTargets = true;
    menuClick_.attach(self);
    menuClick_.onClick.connect(self, [this](UIComponent&, MouseEvent& event) { openContextMenu(event); });
    // Both buttons share one key because the pressed border is derived from the two handlers
    // together.
    for (ClickHandler* handler : {&itemClick_, &menuClick_}) {
        handler->onPressedChanged.connect(self, [this] { invalidate(&itemClick_); });
        handler->onHoverChanged.connect(self, [this] { invalidate(&itemClick_); });
    }
    favoriteClick_.acceptedButtons = {0};
    favoriteClick_.attach(favoriteToggle_);
    favoriteClick_.onClick.connect(self, [this] {
        // The cached flag is not flipped here. It is read back from the model in commitProperties
        // after onFavoritesChanged, so the heart shows what the model holds.
        if (model_)
            model_->setFavorite(file_.location, !favorite_);
    });
    favoriteClick_.onPressedChanged.connect(self, [this] { invalidate(&favorite_); });
    favoriteClick_.onHoverChanged.connect(self, [this] { invalidate(&favorite_); });
    authorLabel_->onLinkClicked.connect(self, [this] { onAuthorLink(); });
}

FileItem::~FileItem() = default;

std::shared_ptr<UIComponent> FileItem::makeFavoriteToggle()
{
    auto toggle = std::make_shared<UIComponent>();
    toggle->setMouseEnabled(true);
    // The toggle itself has to be the mouse target: its click handler, unlike the item's, is not
    // told to accept child targets.
    toggle->setMouseChildren(false);
    toggle->setStyle<styles::MouseCursor>(pointingHand());
    toggle->addChild(heart_);
    return toggle;
}

void FileItem::buildList()
{
    auto row = std::make_shared<HListContainer>();
    row->setMargins(0, 0, 0, 0);
    row->setMouseEnabled(false);
    row->setSpacing(0);

    favoriteToggle_ = makeFavoriteToggle();
    favoriteToggle_->setFixedWidth(20);
    favoriteToggle_->setVerticalAlignment(Stretch);
    heart_->setVerticalAlignment(Center);
    heart_->setHorizontalAlignment(End);
    row->addChild(favoriteToggle_);

    nameLabel_->setPaddingLeft(5);
    nameLabel_->setTextAlignment(Label::Left);
    row->addChild(nameLabel_);

    descriptionLabel_ = std::make_shared<Label>();
    descriptionLabel_->setMouseEnabled(false);
    descriptionLabel_->setWrapMode(Label::Ellipsis);
    descriptionLabel_->setTextAlignment(Label::Left);
    descriptionLabel_->setVerticalAlignment(Center);
    descriptionLabel_->setHorizontalAlignment(Stretch);
    descriptionLabel_->setStyle<styles::TextLinkUnderline>(1);
    descriptionLabel_->setStyle<styles::TextColorLink>(themePalette().foreground);
    // The handler receives the link's tag, which becomes the search query unchanged.
    descriptionLabel_->onLinkClicked.connect(tracker(), [this](Label&, const std::wstring& tag) { onTagLink(tag); });
    row->addChild(descriptionLabel_);

    authorRow_->setVerticalAlignment(Stretch);
    userIcon_ = presetIcon(L"icons/user.vec", 5.0f / 9.0f);
    userIcon_->setVerticalAlignment(Center);
    authorRow_->addChild(userIcon_);
    authorLabel_->setMarginLeft(4);
    authorLabel_->setTextAlignment(Label::Left);
    authorLabel_->setHorizontalAlignment(Stretch);
    authorRow_->addChild(authorLabel_);
    row->addChild(authorRow_);
    addChild(row);
}

void FileItem::buildGrid()
{
    setFixedSize(127, 85);
    thumbnail_ = std::make_shared<ThumbnailView>();
    // The margins run top, right, bottom, left. Of the 127 by 85 cell they leave 120 by 62 for the
    // thumbnail, with the bottom 23 free for the caption.
    thumbnail_->setMargins(0, 3, 23, 4);
    addChild(thumbnail_);

    auto caption = std::make_shared<HListContainer>();
    caption->setHorizontalAlignment(Center);
    caption->setVerticalAlignment(End);
    caption->setSpacing(5);
    favoriteToggle_ = makeFavoriteToggle();
    favoriteToggle_->setStyle<styles::DocTag>(L"Click to add or remove from favorites");
    favoriteToggle_->setVerticalAlignment(Center);
    heart_->setHorizontalAlignment(Center);
    heart_->setVerticalAlignment(Center);
    caption->addChild(favoriteToggle_);

    auto texts = std::make_shared<VListContainer>();
    texts->setMouseEnabled(false);
    texts->setVerticalAlignment(Center);
    nameLabel_->setTextAlignment(Label::SizeToText);
    nameLabel_->setMaxWidth(100);
    texts->addChild(nameLabel_);

    authorRow_->setMouseEnabled(false);
    authorRow_->setStyles(textStyles::normal);
    Paint dimmed;
    // 144 of 255 draws the whole author row, icon and text alike, at about 56 percent opacity.
    dimmed.setAlpha(144);
    authorRow_->setLayerPaint(dimmed);
    userIcon_ = presetIcon(L"icons/user.vec", 13.0f / 27.0f);
    userIcon_->setVerticalAlignment(Center);
    authorRow_->addChild(userIcon_);
    authorLabel_->setMarginLeft(2);
    authorLabel_->setMaxWidth(70);
    authorLabel_->setTextAlignment(Label::SizeToText);
    authorRow_->addChild(authorLabel_);
    texts->addChild(authorRow_);
    caption->addChild(texts);
    addChild(caption);
}

void FileItem::setBrowserModel(std::shared_ptr<BrowserModel> model)
{
    // The old model has to be left before the pointer is replaced, or its changes would go on
    // marking this item dirty.
    if (model_)
        model_->onFavoritesChanged.disconnect(tracker());
    model_ = std::move(model);
    if (model_)
        model_->onFavoritesChanged.connect(tracker(), [this] { invalidate(&model_); });
    invalidate(&model_);
    // The thumbnail's model is a plain field, so assigning it triggers nothing by itself; the
    // invalidation and redraw have to be asked for here.
    if (thumbnail_ && thumbnail_->model != model_) {
        thumbnail_->model = model_;
        thumbnail_->invalidate(&thumbnail_->model);
        thumbnail_->redraw();
    }
}

void FileItem::setFile(const WujFileNode& file)
{
    if (file.location == file_.location)
        return;
    file_ = file;
    // This one key makes commitProperties renew the texts and the thumbnail and also check again
    // whether the new file is a favourite or the selected one.
    invalidate(&file_);
    redraw();
}

void FileItem::setBrowserState(std::shared_ptr<BrowserViewState> state)
{
    if (state_)
        state_->selectedFileChanged.disconnect(tracker());
    state_ = std::move(state);
    // Each item hears of every selection change and does its own comparison later, so the item
    // losing the highlight and the one gaining it both update.
    if (state_)
        state_->selectedFileChanged.connect(tracker(), [this] { invalidate(currentFileKey); });
    invalidate(currentFileKey);
}

void FileItem::setShowDetails(bool on)
{
    // showDetails_ starts out false, so without the extra flag a first call with false would look
    // like no change and the compact layout would never be applied.
    if (showDetailsSet_ && on == showDetails_)
        return;
    showDetailsSet_ = true;
    showDetails_ = on;
    invalidate(&showDetails_);
    redraw();
}

void FileItem::commitProperties(const DirtyFlags& flags)
{
    // The blocks below run from cause to effect: favourite and current status are settled first,
    // because the colours further down are computed from them.
    UIComponent::commitProperties(flags);
    const bool fileDirty = flags.contains(&file_);

    // Only list rows take the author column's width from the inherited style; a grid cell passes
    // -1 instead.
    if (stylesDirty(flags))
        authorRow_->setFixedWidth(grid_ ? -1 : getStyle<AuthorFieldWidth>());

    if (flags.contains(&model_) || fileDirty) {
        // Without a model nothing is a favourite. The check also runs for a new file, since the
        // cached flag belonged to the previous one.
        const bool favorite = model_ && model_->isFavorite(file_.location);
        if (favorite != favorite_) {
            favorite_ = favorite;
            invalidate(&favorite_);
            redraw();
        }
    }

    bool becameCurrent = false;
    if (flags.contains(currentFileKey) || fileDirty) {
        const bool current = state_ && state_->selectedFile.location == file_.location;
        // Has to be worked out before current_ is overwritten. It is true only on the change from
        // unselected to selected, which is one of the two occasions for scrolling the item into
        // view.
        becameCurrent = current && !current_;
        if (current != current_) {
            current_ = current;
            invalidate(&current_);
            redraw();
        }
    }
    // Also when a relayout moved the selected item.
    if (current_ && (becameCurrent || flags.contains(DirtyFlags::bounds)))
        if (auto view = scroller.lock())
            view->ensureComponentVisible(tracker(), true);

    if (fileDirty) {
        nameLabel_->setText(Label::escapeMarkup(file_.info.name));
        // Grid cells have no description label, so the pointer is null there; in list rows it is
        // the thumbnail that is null.
        if (descriptionLabel_)
            descriptionLabel_->setText(presetDescriptionMarkup(file_.info));
        authorLabel_->setText(presetAuthorMarkup(file_.info.author));
        userIcon_->setVisibility(file_.info.author.empty() ? Hidden : Visible);
        if (thumbnail_)
            thumbnail_->setFile(file_);
    }

    if (flags.contains(&current_) || flags.contains(&itemClick_)) {
        const ThemePalette& palette = themePalette();
        uint32_t border = 0;
        float borderWidth = 0;
        // Needs both pressed and hovered, so dragging the pointer off the item removes the border
        // and dragging it back restores it. A selected item never gets one, as its background
        // already marks it.
        if (!current_ && ((itemClick_.isPressed() && itemClick_.isHovered())
                          || (menuClick_.isPressed() && menuClick_.isHovered()))) {
            border = palette.selection_background;
            borderWidth = 2;
        }
        // Border and background are compared first so that a pass which changes nothing does not
        // set them again.
        if (borderColor() != border)
            setBorderColor(border);
        if (this->borderWidth() != borderWidth)
            setBorderWidth(borderWidth);
        const uint32_t background = current_ ? palette.selection_background : 0;
        if (backgroundColor() != background)
            setBackgroundColor(background);
        const uint32_t text = current_ ? palette.selection_foreground : palette.text;
        setStyle<styles::TextColor>(text);
        // The icon is given the colour directly because it is drawn in an override colour of its
        // own.
        userIcon_->setColor(text);
    }

    if (flags.contains(&showDetails_)) {
        if (descriptionLabel_)
            descriptionLabel_->setVisibility(showDetails_ ? Visible : Gone);
        if (!grid_) {
            // With details on, the name gets a fixed column and the stretched description takes
            // the remaining width. With details off the description is gone, so the name is
            // released from its width and stretches instead.
            if (showDetails_) {
                nameLabel_->setFixedWidth(getStyle<NameFieldWidth>());
                nameLabel_->setHorizontalAlignment(Start);
            } else {
                nameLabel_->clearFixedWidth();
                nameLabel_->setHorizontalAlignment(Stretch);
            }
        }
    }
    if (flags.contains(&showDetails_) || fileDirty) {
        // A grid cell drops the author row when there is no author. A list row keeps it whenever
        // details are on, so that its columns stay in line with the other rows.
        const bool shown = grid_ ? showDetails_ && !file_.info.author.empty() : showDetails_;
        authorRow_->setVisibility(shown ? Visible : Gone);
    }

    if (flags.contains(&favorite_) || flags.contains(&current_)) {
        const ThemePalette& palette = themePalette();
        const uint32_t base = current_ ? palette.selection_foreground : palette.text;
        // Keeps the low 24 bits and replaces the top byte with 0x44, so 0xFFE0E0E0 becomes
        // 0x44E0E0E0: the faint heart of a preset that is not a favourite. A press under the
        // pointer takes precedence over the favourite colour, which takes precedence over this
        // one.
        uint32_t color = (base & 0x00FFFFFFu) | 0x44000000u;
        if (favoriteClick_.isPressed() && favoriteClick_.isHovered())
            color = base;
        else if (favorite_)
            color = palette.active;
        heart_->setColor(color);
    }
}

void FileItem::onAuthorLink()
{
    if (!state_)
        return;
    BrowserLocation search;
    search.type = BrowserLocation::SearchResults;
    // The quotes keep a name with spaces together: the author Ann Lee gives by:"Ann Lee".
    search.query = L"by:\"" + file_.info.author + L"\"";
    // Pushed as an entry of its own, so going back returns to the listing where the link was
    // clicked.
    state_->navigate(search, true);
}

void FileItem::onTagLink(const std::wstring& tag)
{
    if (!state_)
        return;
    BrowserLocation search;
    search.type = BrowserLocation::SearchResults;
    search.query = tag;
    state_->navigate(search, true);
}

void FileItem::openContextMenu(MouseEvent& event)
{
    if (!state_)
        return;
    auto menu = std::make_shared<PopupMenu>();
    const Point at = event.position();
    // The menu is placed by its top and left margins, in whole units. A click at x 40.7, y 12.3
    // gives top 12 and left 39.
    menu->setMargins(std::trunc(at.y), 0, 0, std::trunc(at.x) - 1);
    menu->setMinWidth(150);
    const BrowserLocation& current = state_->currentLocation();
    std::vector<PopupMenuItem> items(3);
    items[0].setLabel(L"Set as default");
    items[0].setId(SetDefault);
    // Compared by path, like the selection, so differing names or pictures do not matter.
    items[0].setDisabled(state_->defaultFile.location == file_.location);
    items[1].setLabel(L"Clear default");
    items[1].setId(ClearDefault);
    items[1].setDisabled(state_->defaultFile.location.empty());
    items[2].setLabel(L"Go to Folder");
    items[2].setId(GoToFolder);
    // While a folder is listed the command is disabled; it stays available from favourites and
    // search results, where presets of different folders can appear together.
    items[2].setDisabled(current.type == BrowserLocation::Folder);
    menu->setItems(items);
    menu->onItemChosen.connect(tracker(), [this](PopupMenu& chosenIn, const PopupMenuItem& item) {
        onMenuItemChosen(chosenIn, item);
    });
    // Held only weakly, so this member does not keep a closed menu alive and contextMenu() returns
    // null once it is gone.
    contextMenu_ = menu;
    showPopup(tracker(), menu, 1, 0);
}

void FileItem::onMenuItemChosen(PopupMenu&, const PopupMenuItem& item)
{
    // The state is checked again because it may have been replaced or removed between opening the
    // menu and choosing from it.
    if (!state_)
        return;
    switch (item.id()) {
    case SetDefault:
        state_->setDefaultFile(file_);
        break;
    case ClearDefault:
        // An empty node stands for no default; its empty path is also what disables this command
        // the next time the menu opens.
        state_->setDefaultFile(WujFileNode{});
        break;
    case GoToFolder: {
        // The last part of the path is the preset itself, so removing it leaves the folder: {a, b,
        // c} becomes {a, b}. An empty path is left alone because pop_back requires an element.
        Location folder = file_.location;
        if (!folder.empty())
            folder.pop_back();
        // The path already names a folder, hence false; true would strip another level and open
        // the parent.
        state_->revealLocation(folder, false);
        break;
    }
    default:
        break;
    }
}

} // namespace corvid
