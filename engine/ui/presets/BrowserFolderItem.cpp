/*
 * Draws and operates one row of a location list. setLocation and the shared view state's signals
 * mark fields dirty, and commitProperties later derives visibility, highlight, text and icon from
 * location and state in one pass. Clicks go the other way: activate changes the shared state,
 * whose signals then bring this row and others bound to the same state up to date. A click on the
 * remove button goes through a confirmation popup before the model and the history are touched.
 */
#include "engine/ui/presets/BrowserFolderItem.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Resources.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>

namespace corvid {

Icon::Icon() : drawing_(std::make_shared<VectorDrawing>())
{
    drawing_->setHorizontalAlignment(Center);
    drawing_->setVerticalAlignment(Center);
    addChild(drawing_);
}

// Pictures are compared by pointer, not by pixels, so setting the same one again costs no redraw.
// Null takes the bitmap away.
void Icon::setImage(std::shared_ptr<const Image> image)
{
    if (image == image_)
        return;
    image_ = std::move(image);
    redraw();
}

void Icon::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    // An image without pixels would turn the scale below into a division by zero.
    if (!image_ || image_->width() <= 0 || image_->height() <= 0)
        return;
    const float w = size().width;
    const float h = size().height;
    const float iw = static_cast<float>(image_->width());
    const float ih = static_cast<float>(image_->height());
    // The smaller ratio keeps the whole image inside: 40 x 10 pixels in a 20 x 20 icon give
    // min(0.5, 2) = 0.5, thus a 20 x 5 picture drawn at (0, 7.5).
    const float scale = std::min(w / iw, h / ih);
    const float dw = iw * scale;
    const float dh = ih * scale;
    Paint paint;
    paint.setAntiAlias(true);
    canvas.drawImageRect(*image_, Rect::makeXYWH((w - dw) / 2, (h - dh) / 2, dw, dh), Sampling::Linear, &paint);
}

namespace {

bool isFolderRow(const BrowserLocation& location)
{
    return location.type == BrowserLocation::Folder;
}

// Every proper prefix of the path is expanded (a root row is always shown).
bool ancestorsExpanded(const BrowserViewState& state, const Location& path)
{
    // The path itself is left out: a path of a, b, c needs a and a/b expanded, while a path of one
    // component runs no round and yields true.
    for (size_t n = 1; n < path.size(); ++n)
        if (!state.expandedFolders.count(Location(path.begin(), path.begin() + static_cast<ptrdiff_t>(n))))
            return false;
    return true;
}

} // namespace

BrowserFolderItem::BrowserFolderItem()
{
    setMouseEnabled(true);
    setHorizontalAlignment(Stretch);

    spacer_ = std::make_shared<VectorDrawing>();
    spacer_->setFixedSize(10, 10);
    spacer_->setVerticalAlignment(Center);
    addChild(spacer_);

    // The 28 wide box around the 20 wide icon reserves 8 units of spacing, whatever the icon
    // shows.
    auto iconBox = std::make_shared<UIComponent>();
    iconBox->setFixedSize(28, 20);
    iconBox->setVerticalAlignment(Center);
    icon_ = std::make_shared<Icon>();
    icon_->setFixedSize(20, 20);
    iconBox->addChild(icon_);
    addChild(iconBox);

    label_ = std::make_shared<Label>();
    label_->setTextAlignment(Label::Left);
    label_->setWrapMode(Label::Ellipsis);
    label_->setVerticalAlignment(Center);
    label_->setHorizontalAlignment(Stretch);
    addChild(label_);

    removeButtonFade_ = std::make_shared<FadeContainer>();
    removeButtonFade_->setMarginRight(5);
    removeButtonFade_->setVerticalAlignment(Center);
    removeButton_ = std::make_shared<TextButton>();
    removeButton_->setIcon(L"icons/cancel.vec");
    removeButton_->setStyle<TextButton::IconScale>(1.0f);
    removeButton_->clickHandler.onClick.connect(tracker(), [this](UIComponent& button, MouseEvent& event) {
        onRemoveClicked(button, event);
    });
    removeButtonFade_->addChild(removeButton_);
    // Starts faded out; the hover handler below fades it in. On rows that cannot be removed
    // commitProperties hides it altogether.
    removeButtonFade_->fadeTo(0, true);
    addChild(removeButtonFade_);

    // The pointer is usually over the icon or the label, and a click there still has to count for
    // the row.
    clickHandler.acceptChildTargets = true;
    clickHandler.attach(tracker());
    clickHandler.onClick.connect(tracker(), [this] { activate(); });
    clickHandler.onHoverChanged.connect(tracker(), [this] {
        removeButtonFade_->fadeTo(clickHandler.isHovered() ? 1.0f : 0.0f, false);
    });
}

void BrowserFolderItem::setLocation(const BrowserLocation& location)
{
    if (location == location_)
        return;
    location_ = location;
    invalidate(&location_);
    redraw();
}

void BrowserFolderItem::setState(std::shared_ptr<BrowserViewState> state)
{
    // The old state may be shared with other rows and live on, so this row leaves its signals
    // before it takes the new one. Null detaches the row, and commitProperties then hides it.
    if (state_) {
        state_->historyChanged.disconnect(tracker());
        state_->expandedChanged.disconnect(tracker());
    }
    state_ = std::move(state);
    if (state_) {
        state_->historyChanged.connect(tracker(), [this] { onStateChanged(); });
        state_->expandedChanged.connect(tracker(), [this] { onStateChanged(); });
    }
    onStateChanged();
}

void BrowserFolderItem::setModel(std::shared_ptr<BrowserModel> model)
{
    model_ = std::move(model);
}

void BrowserFolderItem::onStateChanged()
{
    // The address of state_ is the dirty key for the state's contents too, so both signals end in
    // the same branch of commitProperties.
    invalidate(&state_);
}

bool BrowserFolderItem::isRemovable() const
{
    // The size test has to come before location[0], which an empty path does not have.
    return isFolderRow(location_) && location_.folder.location.size() == 1 && !location_.folder.info.readOnly
           && location_.folder.location[0] != L"user";
}

// The order of the tests decides: the factory root keeps its own icon even if its info names one,
// then a non-empty name from the folder's info wins, and the rest, search results included, get
// the plain folder.
std::wstring BrowserFolderItem::iconPath(const BrowserLocation& location, bool open)
{
    if (location.type == BrowserLocation::Favorites)
        return L"icons/heart.vec";
    if (isFolderRow(location)) {
        const Location& path = location.folder.location;
        if (path.size() == 1 && path[0] == L"factory")
            return L"icons/factory.vec";
        const wchar_t* own = open ? location.folder.info.openIconName : location.folder.info.iconName;
        if (own && *own)
            return own;
    }
    return open ? L"icons/folder_open_filled.vec" : L"icons/folder_filled.vec";
}

void BrowserFolderItem::commitProperties(const DirtyFlags& flags)
{
    HListContainer::commitProperties(flags);
    const bool locationDirty = flags.contains(&location_);
    if (!flags.contains(&state_) && !locationDirty)
        return;

    bool current = false;
    bool expanded = false;
    bool shown = false;
    if (state_) {
        const bool folder = isFolderRow(location_);
        expanded = folder && state_->expandedFolders.count(location_.folder.location);
        shown = !folder || ancestorsExpanded(*state_, location_.folder.location);
        current = state_->currentLocation() == location_;
    }
    // A row without a state stays hidden, because shown starts out false.
    setVisibility(shown ? Visible : Gone);

    // The landed folder node has no open-while-current flag: a row is open while expanded.
    const bool open = expanded;
    bool iconDirty = locationDirty;
    if (open != open_) {
        open_ = open;
        iconDirty = true;
    }
    // The colours are written when the selection changes, and the icon is marked as well because
    // its colour follows the selection.
    if (current != selected_) {
        selected_ = current;
        iconDirty = true;
        const ThemePalette& palette = themePalette();
        setBackgroundColor(selected_ ? palette.selection_background : 0u);
        setStyle<styles::TextColor>(selected_ ? palette.selection_foreground : palette.text);
    }
    removeButtonFade_->setVisibility(isRemovable() ? Visible : Gone);

    if (locationDirty || iconDirty) {
        std::wstring text;
        switch (location_.type) {
        case BrowserLocation::SearchResults: text = L"Search Results"; break;
        case BrowserLocation::Favorites: text = L"Favorites"; break;
        case BrowserLocation::Folder: text = location_.folder.info.name; break;
        default: break;
        }
        if (label_->text() != text)
            label_->setText(text);
        updateIcon();
    }
}

void BrowserFolderItem::updateIcon()
{
    const std::shared_ptr<VectorDrawing>& drawing = icon_->drawing();
    // A bitmap from the folder's info replaces the vector drawing. In the other branch the null
    // image makes Icon::paint add nothing of its own, so the two do not overlap.
    if (isFolderRow(location_) && location_.folder.info.icon) {
        icon_->setImage(location_.folder.info.icon);
        drawing->setVisibility(Gone);
    } else {
        drawing->load(Resource::get(iconPath(location_, open_))->bytes);
        icon_->setImage(nullptr);
        drawing->setVisibility(Visible);
    }
    const ThemePalette& palette = themePalette();
    // The depth counts the components after the first: three components give depth 2 and an indent
    // of 2 * 10 + 3 = 23. Favourites and searches count as depth 0 and get the larger look of a
    // root.
    const size_t components = isFolderRow(location_) ? location_.folder.location.size() : 0;
    const size_t depth = components > 0 ? components - 1 : 0;
    drawing->setOverrideColor(true);
    if (depth > 0) {
        setPadding(0, 0, 0, static_cast<float>(depth) * 10 + 3);
        drawing->setScale(0.75f);
        drawing->setColor(selected_ ? palette.selection_foreground : palette.text);
    } else {
        setPadding(2, 0, 2, 3);
        drawing->setScale(0.85f);
        drawing->setColor(selected_ ? palette.selection_foreground : getStyle<styles::ActiveColor>());
    }
}

void BrowserFolderItem::activate()
{
    if (!state_)
        return;
    // The signals sent below can run handlers that replace this row or its state, so both are held
    // until the method returns.
    auto keep = tracker();
    auto state = state_;
    if (isFolderRow(location_)) {
        const Location& path = location_.folder.location;
        // Collapsing needs both conditions: a folder that is expanded but not current goes through
        // expandFolder and stays open.
        if (state->currentLocation() == location_ && state->expandedFolders.count(path)) {
            state->expandedFolders.erase(path);
            state->expandedChanged.emit(*state);
        } else {
            state->expandFolder(path);
        }
    }
    state->navigate(location_, true);
}

void BrowserFolderItem::onRemoveClicked(UIComponent&, MouseEvent& event)
{
    if (!isRemovable())
        return;
    // An earlier question may still be open, and confirmation_ can track just one popup.
    closeConfirmation();
    auto panel = std::make_shared<HListContainer>();
    panel->setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    panel->setBorderColor(getStyle<styles::ForegroundColor>());
    panel->setPadding(5);
    panel->setSpacing(5);
    panel->setShadowSize(3);
    // The margins place the question where the click happened.
    panel->setMarginsLeftTop(event.position().x, event.position().y);

    auto question = std::make_shared<Label>();
    question->setText(L"Remove location from list?");
    question->setVerticalAlignment(Center);
    panel->addChild(question);
    auto yes = std::make_shared<ActionButton>(true);
    yes->setText(L"Yes");
    yes->setIcon(L"icons/done.vec");
    yes->setStyle<TextButton::IconScale>(1.0f);
    panel->addChild(yes);
    auto no = std::make_shared<ActionButton>(true);
    no->setText(L"No");
    no->setIcon(L"icons/cancel.vec");
    no->setStyle<TextButton::IconScale>(1.0f);
    panel->addChild(no);

    yes->clickHandler.onClick.connect(tracker(), [this] {
        closeConfirmation();
        removeLocation();
    });
    no->clickHandler.onClick.connect(tracker(), [this] { closeConfirmation(); });
    confirmation_ = showPopup(tracker(), panel, PopupHost::CloseOnClickOutside, 0u);
}

void BrowserFolderItem::closeConfirmation()
{
    // The popup may be gone already (closed by a click outside).
    if (auto host = confirmation_.lock())
        host->removeFromParent();
    confirmation_.reset();
}

void BrowserFolderItem::removeLocation()
{
    if (!model_ || !isFolderRow(location_))
        return;
    // Removing the folder can rebuild the list that holds this row; the reference keeps the row
    // alive to the end of the method.
    auto keep = tracker();
    const auto path = model_->getNativePath(location_.folder.location);
    // Without a native path the model cannot be told what to remove, and the history stays as it
    // is.
    if (!path)
        return;
    model_->removeFolder(*path);
    // Entries may name the removed location: back and forward start over.
    if (auto state = state_) {
        state->history.clear();
        state->historyIndex = -1;
        // Sent after both fields are reset, so that listeners meet an empty history together with
        // its index of -1.
        state->historyChanged.emit(*state);
    }
}

} // namespace corvid
