/*
 * Couples the folder tree, the file list and the header controls through one shared view state.
 * Navigation changes the state's history, historyChanged leads to reload, reload asks the model
 * for futures, and applyResults puts their values into the state once both have finished. One
 * listing is watched at a time, so a newer request detaches the older one. Opening, closing and
 * selecting are passed on to the owner as signals. The first location comes from a chain of model
 * requests, which stops as soon as a file is selected or a location revealed.
 */
#include "engine/ui/presets/BrowserView.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/PresetSearch.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/presets/FileList.h"
#include "engine/ui/presets/FileListHeader.h"
#include "engine/ui/presets/FolderTree.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <algorithm>

namespace corvid {

namespace {

// The grid shows three cells to a row: up and down step by a row there.
constexpr int gridColumns = 3;

// Accepts a null future, and leaves one that has already finished as it is.
template <typename T>
void cancelIfPending(const std::shared_ptr<Future<T>>& future)
{
    if (future && future->getState() == FutureState::Pending)
        future->cancel();
}

// The model names its default preset by location alone, while the state stores file nodes: the
// remaining fields keep their defaults.
WujFileNode fileAt(const Location& location)
{
    WujFileNode node;
    node.location = location;
    return node;
}

std::shared_ptr<TextButton> iconButton(const wchar_t* icon)
{
    auto button = std::make_shared<TextButton>();
    button->setIcon(icon);
    button->setVerticalAlignment(UIComponent::Center);
    button->setContentAlignment(UIComponent::Center);
    return button;
}

} // namespace

BrowserView::BrowserView(std::shared_ptr<BrowserModel> browserModel) : model(std::move(browserModel))
{
    setMouseEnabled(true);

    state = std::make_shared<BrowserViewState>();
    // Set before defaultFileChanged is connected below, so that the model is not handed back the
    // default it has just supplied.
    if (model)
        state->setDefaultFile(fileAt(model->getDefaultPreset()));
    state->selectedFileChanged.connect(tracker(), [this] { onSelectedFileChanged(); });
    state->openRequested.connect(tracker(), [this] { openSelected(); });
    state->defaultFileChanged.connect(tracker(), [this] { onDefaultFileChanged(); });

    const uint32_t separatorColor =
        styles().find<styles::PassiveColor>() ? getStyle<styles::PassiveColor>() : themePalette().passive;

    auto root = std::make_shared<VListContainer>();
    root->setMargins(1);

    auto header = std::make_shared<HListContainer>();
    buildHeader(header);
    root->addChild(header);

    headerSeparator_ = std::make_shared<UIComponent>();
    headerSeparator_->setBackgroundColor(separatorColor);
    headerSeparator_->setFixedHeight(1);
    headerSeparator_->setHorizontalAlignment(Stretch);
    headerSeparator_->setMarginTop(1);
    root->addChild(headerSeparator_);

    auto body = std::make_shared<HListContainer>();
    body->setMargins(0);
    body->setSpacing(0);
    body->setVerticalAlignment(Stretch);
    body->setHorizontalAlignment(Stretch);

    folderScroller_ = std::make_shared<TipletScroller>(1, TipletScroller::HiddenThumb);
    folderScroller_->setVerticalAlignment(Stretch);
    folderScroller_->setFixedWidth(getStyle<FolderTreeWidth>());
    folderScroller_->setBackgroundColor(themePalette().control_background);
    folderScroller_->content()->setMarginLeft(0);
    folderScroller_->content()->setMarginRight(11);
    folderTree_ = std::make_shared<FolderTree>();
    folderTree_->setModel(model);
    folderTree_->setState(state);
    folderTree_->setHorizontalAlignment(Stretch);
    folderTree_->setScroller(folderScroller_);
    folderScroller_->content()->addChild(folderTree_);
    body->addChild(folderScroller_);

    treeSeparator_ = std::make_shared<UIComponent>();
    treeSeparator_->setMargins(0, 0, 0, 2);
    treeSeparator_->setHorizontalAlignment(Start);
    treeSeparator_->setVerticalAlignment(Stretch);
    treeSeparator_->setBackgroundColor(separatorColor);
    treeSeparator_->setFixedWidth(1);
    body->addChild(treeSeparator_);

    fileScroller_ = std::make_shared<TipletScroller>(1, TipletScroller::HiddenThumb);
    fileScroller_->setMargins(0);
    fileScroller_->setHorizontalAlignment(Stretch);
    fileScroller_->setVerticalAlignment(Stretch);
    fileScroller_->setBackgroundColor(themePalette().control_background);
    // A plain field does not report its own changes: whoever writes one has to invalidate its
    // address for the component to notice. The same pair of steps recurs below for grid,
    // showDetails and loading.
    fileScroller_->redrawOnLayout = true;
    fileScroller_->invalidate(&fileScroller_->redrawOnLayout);
    fileScroller_->setCacheRendering(true);
    fileScroller_->onPaint().connect(tracker(), [this](UIComponent&, Canvas& canvas) { paintFolderBanner(canvas); });
    // The banner is painted by the scroller itself, whose cached picture scrolling alone
    // would keep.
    fileScroller_->content()->onMoved().connect(tracker(), [this] {
        const BrowserLocation& current = state->currentLocation();
        if (current.type == BrowserLocation::Folder && current.folder.info.background)
            fileScroller_->redraw();
    });
    fileScroller_->content()->setMarginLeft(7);
    fileScroller_->content()->setMarginRight(11);
    auto listing = std::make_shared<VListContainer>();
    listing->setHorizontalAlignment(Stretch);
    fileListHeader_ = std::make_shared<FileListHeader>();
    fileListHeader_->model = model;
    fileListHeader_->setState(state);
    fileListHeader_->setHorizontalAlignment(Stretch);
    listing->addChild(fileListHeader_);
    fileList_ = std::make_shared<FileList>();
    fileList_->model = model;
    fileList_->setState(state);
    fileList_->setHorizontalAlignment(Stretch);
    fileList_->scroller = fileScroller_;
    listing->addChild(fileList_);
    fileScroller_->content()->addChild(listing);
    body->addChild(fileScroller_);

    root->addChild(body);
    addChild(root);

    clickHandler.attach(tracker());
    // These are the buttons onSideButtonClicked tells apart. Child targets are accepted so that
    // they also work with the pointer over a row or the header.
    clickHandler.acceptedButtons = {3, 4};
    clickHandler.acceptChildTargets = true;
    clickHandler.onClick.connect(tracker(),
                                 [this](UIComponent& target, MouseEvent& event) { onSideButtonClicked(target, event); });
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(tracker(), [this](KeyEvent& event) {
        onKeyDown(event);
    });
    setFocusable(true);

    state->historyChanged.connect(tracker(), [this] { reload(); });
    // Passes the state's signal on to listeners outside, such as BrowserButtons, which enables its
    // arrows by it.
    state->listingChanged.connect(tracker(), [this] { fileListChanged.emit(*this, -1); });

    if (model) {
        model->onRefreshed().connect(tracker(), [this] { folderTree_->refresh(); });
        model->onFolderChanged().connect(tracker(),
                                         [this](BrowserModel&, const Location& location) { onModelChanged(location); });
        model->onDefaultPresetChanged.connect(tracker(),
                                              [this] { state->setDefaultFile(fileAt(model->getDefaultPreset())); });
    }

    // The edit box's own attachment is awaited, not the view's, because focusOnAttach may hand the
    // focus to that box.
    searchField_->editBox()->onAttached().connect(tracker(), [this] { focusOnAttach(); });
    onAttached().connect(tracker(), [this] { applyLayoutSetting(); });

    if (model) {
        // Starts the chain that picks the first location; onFavoritesListed continues it. The
        // member keeps the future within reach of the destructor, which cancels it if it is still
        // pending.
        favoritesFuture = model->getFavoriteFiles();
        favoritesFuture->onComplete().connect(tracker(), [this] { onFavoritesListed(); });
    }

    // The options' defaults are applied by the first validation like any later change.
    for (const bool* option : {&openOnClose, &showAllLocations, &showSearch, &showHistoryButtons, &showDetails,
                               &showCloseButton, &showCreateFolderButton, &showHeaderSeparator, &showTreeSeparator,
                               &focusSearchOnAttach, &searchFieldShortcuts})
        invalidate(option);
    // No history signal has arrived yet, so the buttons get their first state by hand.
    updateHistoryButtons();
    updateLayoutButtons();
}

BrowserView::~BrowserView()
{
    // Nobody waits for these any more: the worker is freed sooner.
    cancelIfPending(filesFuture);
    cancelIfPending(foldersFuture);
    cancelIfPending(searchFuture);
    cancelIfPending(favoritesFuture);
    cancelIfPending(rootsFuture);
    cancelIfPending(factoryFuture);
}

// Runs before the constructor has created the folder tree and the file list. The handlers
// connected here use both, which works because they run on later events; nothing in this method
// may trigger them early.
void BrowserView::buildHeader(const std::shared_ptr<HListContainer>& row)
{
    const ThemePalette& theme = themePalette();
    row->setHorizontalAlignment(Stretch);
    row->setPadding(2, 0, 1, 0);

    headerLeftGroup_ = std::make_shared<HListContainer>();
    headerLeftGroup_->setFixedHeight(28);

    createFolderButton_ = iconButton(L"icons/folder_add.vec");
    createFolderButton_->setText(L"Create Subfolder");
    createFolderButton_->setMarginLeft(7);
    createFolderButton_->setStyle<TextButton::IconScale>(1.5f);
    createFolderButton_->setCornerRadius(4);
    createFolderButton_->clickHandler.onClick.connect(tracker(), [this] { createFolder(); });
    headerLeftGroup_->addChild(createFolderButton_);

    backButton_ = iconButton(L"icons/arrow_back.vec");
    backButton_->setFixedSize(28, 28);
    backButton_->setIconOffset(0, 1);
    backButton_->clickHandler.onClick.connect(tracker(), [this] { goBack(); });
    headerLeftGroup_->addChild(backButton_);

    forwardButton_ = iconButton(L"icons/arrow_forward.vec");
    forwardButton_->setFixedSize(28, 28);
    forwardButton_->setIconOffset(0, 1);
    forwardButton_->clickHandler.onClick.connect(tracker(), [this] { goForward(); });
    headerLeftGroup_->addChild(forwardButton_);

    searchRow_ = std::make_shared<HListContainer>();
    searchRow_->setMarginLeft(4);
    searchRow_->setMarginTop(2);
    searchRow_->setMarginBottom(2);
    searchRow_->setVerticalAlignment(Center);
    searchRow_->setFixedWidth(200);
    searchRow_->setCornerRadius(13);
    searchRow_->setSpacing(2);
    searchRow_->setBackgroundColor(theme.panel_background);

    auto zoom = std::make_shared<VectorDrawing>();
    // A missing icon leaves the drawing empty, and the search row works without it.
    if (const Resource* icon = Resource::get(L"icons/zoom.vec"))
        zoom->load(icon->bytes);
    zoom->setScale(0.8f);
    zoom->setColor(theme.text);
    zoom->setOverrideColor(true);
    zoom->setVerticalAlignment(Center);
    zoom->setMarginLeft(6);
    zoom->setMarginTop(2);
    searchRow_->addChild(zoom);

    searchField_ = std::make_shared<ScrollableEditBox>(false);
    searchField_->setBackgroundColor(0);
    searchField_->setMarginLeft(6);
    searchField_->setMarginRight(6);
    searchField_->setHorizontalAlignment(Stretch);
    searchField_->setVerticalAlignment(Center);
    searchField_->setStyle<styles::TextColor>(theme.handle);
    const auto edit = searchField_->editBox();
    edit->setSelectAllOnFocus(true);
    // Up and down reach the browser's own keys; left and right too where the caret cannot move.
    edit->setPassKeys(EditBox::PassUpDown);
    edit->setConsumeArrowKeys(false);
    edit->onTextChanged.connect(tracker(), [this] { onSearchTextChanged(); });
    edit->onEnterKey.connect(tracker(), [this] { onSearchEntered(); });
    edit->onEscapeKey.connect(tracker(), [this] { onSearchEscape(); });
    // Gaining or losing the focus ends a run of typing, so the next search text gets a history
    // entry of its own instead of replacing the last one.
    edit->focusEventSlot(FocusEvent::Gained, EventPhase::Bubble).connect(tracker(), [this] { endSearchTyping(); });
    edit->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(tracker(), [this] { endSearchTyping(); });
    searchRow_->addChild(searchField_);

    clearSearchButton_ = std::make_shared<TextButton>();
    clearSearchButton_->setIcon(L"icons/cancel.vec");
    clearSearchButton_->setFixedWidth(20);
    clearSearchButton_->setVerticalAlignment(Stretch);
    clearSearchButton_->setStyle<TextButton::IconScale>(1.0f);
    clearSearchButton_->setIconOffset(1, 1);
    clearSearchButton_->setStyle<styles::TextColorHover>(theme.selection_foreground);
    clearSearchButton_->setVisibility(Gone);
    clearSearchButton_->clickHandler.onClick.connect(tracker(), [this] { clearSearch(); });
    searchRow_->addChild(clearSearchButton_);
    headerLeftGroup_->addChild(searchRow_);
    row->addChild(headerLeftGroup_);

    auto spacer = std::make_shared<UIComponent>();
    // The stretching spacer takes up the free width and pushes the layout and close buttons to the
    // far end.
    spacer->setHorizontalAlignment(Stretch);
    row->addChild(spacer);

    listButton_ = iconButton(L"icons/list_view.vec");
    listButton_->setMarginRight(5);
    listButton_->clickHandler.onClick.connect(tracker(), [this] { showList(); });
    row->addChild(listButton_);

    gridButton_ = iconButton(L"icons/grid_view.vec");
    gridButton_->setMarginRight(15);
    gridButton_->clickHandler.onClick.connect(tracker(), [this] { showGrid(); });
    row->addChild(gridButton_);

    closeButton_ = iconButton(L"icons/cancel_thin.vec");
    closeButton_->setMarginRight(5);
    closeButton_->clickHandler.onClick.connect(tracker(), [this] { onCloseClicked(); });
    row->addChild(closeButton_);
}

// Stores the location for onFavoritesListed, which reads it once the favourites have been listed.
// The call does not navigate, so it has to come before that moment to decide where the browser
// opens.
void BrowserView::setInitialLocation(const std::vector<std::wstring>& location)
{
    if (location == initialLocation)
        return;
    initialLocation = location;
    invalidate(&initialLocation);
    redraw();
}

const WujFileNode& BrowserView::getSelectedFile() const { return state->selectedFile; }

void BrowserView::setSelectedFile(const WujFileNode& file) { state->setSelectedFile(file); }

WujFolderNode BrowserView::getCurrentFolder() const
{
    const BrowserLocation& current = state->currentLocation();
    // An index below 0 stands for an empty history, so there is no folder to hand out.
    if (state->historyIndex < 0)
        return WujFolderNode{};
    return current.folder;
}

void BrowserView::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The constructor has read this style once; a later style change has to be carried over to the
    // tree here.
    if (stylesDirty(flags))
        folderScroller_->setFixedWidth(getStyle<FolderTreeWidth>());
    const auto visible = [](bool on) { return on ? Visible : Gone; };
    // The tree listed its roots when it got the model: only a changed flag lists again.
    if (flags.contains(&showAllLocations) && folderTree_->showAllLocations != showAllLocations) {
        folderTree_->showAllLocations = showAllLocations;
        folderTree_->invalidate(&folderTree_->showAllLocations);
        folderTree_->refresh();
    }
    if (flags.contains(&showSearch))
        searchRow_->setVisibility(visible(showSearch));
    if (flags.contains(&showHistoryButtons)) {
        backButton_->setVisibility(visible(showHistoryButtons));
        forwardButton_->setVisibility(visible(showHistoryButtons));
    }
    if (flags.contains(&showCloseButton))
        closeButton_->setVisibility(visible(showCloseButton));
    if (flags.contains(&showCreateFolderButton))
        createFolderButton_->setVisibility(visible(showCreateFolderButton));
    if (flags.contains(&showDetails) && fileList_->showDetails != showDetails) {
        fileList_->showDetails = showDetails;
        fileList_->invalidate(&fileList_->showDetails);
        fileList_->redraw();
    }
    if (flags.contains(&showHeaderSeparator))
        headerSeparator_->setVisibility(visible(showHeaderSeparator));
    if (flags.contains(&showTreeSeparator))
        treeSeparator_->setVisibility(showTreeSeparator ? Visible : Hidden);
}

// ---- selection and keys ----

void BrowserView::moveSelection(int delta, bool wrap)
{
    const auto& files = state->files;
    if (files.empty())
        return;
    const int count = static_cast<int>(files.size());
    const Location& selected = state->selectedFile.location;
    auto it = std::find_if(files.begin(), files.end(), [&](const WujFileNode& f) { return f.location == selected; });
    // A selection that is not in the listing leaves the index at 0, so the step then picks the
    // first file whatever the delta. With a delta of 0 a listed selection stays where it is.
    int index = 0;
    if (it != files.end()) {
        // A remainder keeps the sign in C++, hence the added count: with 5 files, index 0 and
        // delta -1 the result is (-1 % 5 + 5) % 5 = 4. Without wrapping, 7 files, index 5 and
        // delta 3 give 8, which is clamped to 6.
        index = static_cast<int>(it - files.begin()) + delta;
        if (wrap)
            index = ((index % count) + count) % count;
        else
            index = std::clamp(index, 0, count - 1);
    }
    // Copied: the handlers of the selection may replace the listing.
    const WujFileNode chosen = files[static_cast<size_t>(index)];
    state->setSelectedFile(chosen);
}

// The search is dropped before the signal goes out, because a handler may close the browser in
// response.
void BrowserView::openSelected()
{
    dropSearch();
    openRequested.emit(*this, -1);
}

// The view does not close itself: it gives up a running search and leaves the rest to whoever
// handles closeRequested. The selection is not touched.
void BrowserView::cancelAndClose()
{
    dropSearch();
    closeRequested.emit(*this, -1);
}

void BrowserView::onKeyDown(KeyEvent& event)
{
    // In the grid an up or down step covers a row and stops at either end; in the list it is one
    // file and wraps round, as left and right do in both layouts.
    const bool grid = fileList_->grid;
    switch (event.keyCode()) {
    case KeyCodes::Return:
        openSelected();
        break;
    case KeyCodes::Escape:
        closeRequested.emit(*this, -1);
        break;
    case KeyCodes::Left:
        moveSelection(-1, true);
        break;
    case KeyCodes::Right:
        moveSelection(1, true);
        break;
    case KeyCodes::Up:
        grid ? moveSelection(-gridColumns, false) : moveSelection(-1, true);
        break;
    case KeyCodes::Down:
        grid ? moveSelection(gridColumns, false) : moveSelection(1, true);
        break;
    // Other keys return before stopPropagation and so travel on to handlers further up.
    default:
        return;
    }
    const int code = event.keyCode();
    // After a movement key the view takes the focus from the search field, so that a following
    // Return opens the selection and does not go to the query. Return and Escape leave the focus
    // alone, as their handlers may be closing the view.
    if (code != KeyCodes::Return && code != KeyCodes::Escape)
        if (auto window = ui())
            window->setFocus(tracker());
    event.stopPropagation();
}

void BrowserView::onSideButtonClicked(UIComponent&, MouseEvent& event)
{
    if (event.button() == 4)
        goForward();
    else if (event.button() == 3)
        goBack();
}

void BrowserView::onSelectedFileChanged()
{
    selectionChanged.emit(*this, -1);
    // Read after the signal, so that a selection changed again by a listener is the one dealt
    // with, and copied, because revealing it sends further signals.
    const Location location = state->selectedFile.location;
    if (location.empty())
        return;
    // A file picked from the listing needs no navigation. One set from outside may lie elsewhere,
    // and then its location is revealed.
    const bool listed = std::any_of(state->files.begin(), state->files.end(),
                                    [&](const WujFileNode& f) { return f.location == location; });
    if (!listed) {
        state->revealLocation(location, true);
        locationChanged.emit(*this, -1);
    }
    // A file selected before the favourites arrive ends the search for a first location, which
    // would otherwise navigate away from it.
    initialised = true;
}

void BrowserView::onDefaultFileChanged()
{
    // The counterpart of the constructor's onDefaultPresetChanged handler: a default chosen in the
    // browser goes to the model, one changed in the model goes to the state.
    if (model)
        model->setDefaultPreset(state->defaultFile.location);
}

// ---- header operations ----

void BrowserView::goBack() { state->goBack(); }

void BrowserView::goForward() { state->goForward(); }

void BrowserView::createFolder() { folderTree_->beginNewFolder(); }

void BrowserView::onCloseClicked()
{
    // With openOnClose set, closing counts as opening the selected preset; without a selection
    // there is nothing to open and the plain close applies.
    if (openOnClose && !state->selectedFile.location.empty())
        openSelected();
    else
        cancelAndClose();
}

// ---- first opening ----

void BrowserView::onFavoritesListed()
{
    // The move leaves the member null, so the destructor finds nothing to cancel, while the local
    // reference holds the future for as long as its value is read.
    auto done = std::move(favoritesFuture);
    if (initialised)
        return;
    // A future that ended in any state but Done counts as having no favourites.
    const bool any = done && done->getState() == FutureState::Done && !done->getValue().empty();
    // The first opening has an order of preference: favourites if there are any and all locations
    // are shown, then the initial location given by the owner, then the factory folder, which
    // takes two more requests to check.
    if (showAllLocations && any) {
        state->navigate(BrowserLocation::favorites(), true);
        initialised = true;
        return;
    }
    if (!initialLocation.empty()) {
        openFirstLocation();
        return;
    }
    if (!model)
        return;
    rootsFuture = model->getRootFolders();
    rootsFuture->onComplete().connect(tracker(), [this] { onRootsListed(); });
}

void BrowserView::onRootsListed()
{
    auto done = std::move(rootsFuture);
    // Each step tests initialised again, because a file may have been selected while the request
    // was running.
    if (initialised || !done || done->getState() != FutureState::Done)
        return;
    const auto& roots = done->getValue();
    const bool hasFactory = std::any_of(roots.begin(), roots.end(), [](const WujFolderNode& node) {
        return node.location == Location{L"factory"};
    });
    // Without a factory root the chain ends here, and the view waits for someone to navigate.
    if (!hasFactory)
        return;
    factoryFuture = model->getFolderFiles(Location{L"factory"});
    factoryFuture->onComplete().connect(tracker(), [this] { onFactoryListed(); });
}

void BrowserView::onFactoryListed()
{
    auto done = std::move(factoryFuture);
    if (initialised)
        return;
    // A failed factory listing is treated like an empty one and falls back to the user folder. The
    // choice is written to initialLocation, from which openFirstLocation takes it.
    const bool empty = !done || done->getState() != FutureState::Done || done->getValue().empty();
    initialLocation = empty ? Location{L"user"} : Location{L"factory"};
    openFirstLocation();
}

void BrowserView::openFirstLocation()
{
    // Set first: revealing selects nothing, but it navigates, and what listens may ask again.
    initialised = true;
    state->revealLocation(initialLocation, false);
    locationChanged.emit(*this, -1);
}

// ---- attach, layout ----

void BrowserView::focusOnAttach()
{
    auto window = ui();
    if (!window)
        return;
    // focusSearchOnAttach counts while the field is shown. Otherwise the view itself takes the
    // focus, so that the arrow keys work at once.
    if (focusSearchOnAttach && showSearch)
        searchField_->editBox()->focus();
    else
        window->setFocus(tracker());
}

void BrowserView::applyLayoutSetting()
{
    // Runs at attachment, not in the constructor, because settings and settingsPrefix are members
    // the owner fills in after construction. Models that support the grid start in it when there
    // are no settings; a stored value other than "grid" gives the list.
    bool grid = false;
    if (model && model->supportsGridLayout())
        grid = settings ? settings->get(prefixedKey(L"layout"), L"grid") == L"grid" : true;
    if (fileList_->grid != grid) {
        fileList_->grid = grid;
        fileList_->invalidate(&fileList_->grid);
        fileList_->redraw();
    }
    updateLayoutButtons();
}

void BrowserView::showList()
{
    // Stored even if the list is already showing, so that the next attachment finds the user's
    // choice.
    if (settings)
        settings->put(prefixedKey(L"layout"), L"list");
    if (fileList_->grid) {
        fileList_->grid = false;
        fileList_->invalidate(&fileList_->grid);
        fileList_->redraw();
    }
    updateLayoutButtons();
}

void BrowserView::showGrid()
{
    if (settings)
        settings->put(prefixedKey(L"layout"), L"grid");
    if (!fileList_->grid) {
        fileList_->grid = true;
        fileList_->invalidate(&fileList_->grid);
        fileList_->redraw();
    }
    updateLayoutButtons();
}

std::wstring BrowserView::prefixedKey(const std::wstring& name) const
{
    // With the prefix "left" the name "layout" becomes "left_layout", which lets several browsers
    // keep their layouts apart in one settings file.
    return settingsPrefix.empty() ? name : settingsPrefix + L"_" + name;
}

void BrowserView::updateLayoutButtons()
{
    // Without grid support there is no choice to offer, so both buttons go.
    if (!model || !model->supportsGridLayout()) {
        gridButton_->setVisibility(Gone);
        listButton_->setVisibility(Gone);
        return;
    }
    gridButton_->setVisibility(Visible);
    listButton_->setVisibility(Visible);
    const uint32_t active = themePalette().active, passive = themePalette().passive;
    gridButton_->setStyle<styles::TextColor>(fileList_->grid ? active : passive);
    listButton_->setStyle<styles::TextColor>(fileList_->grid ? passive : active);
}

void BrowserView::paintFolderBanner(Canvas& canvas)
{
    const BrowserLocation& current = state->currentLocation();
    if (current.type != BrowserLocation::Folder || !current.folder.info.background)
        return;
    const Image& image = *current.folder.info.background;
    const float width = fileScroller_->size().width;
    // A picture without pixels has no scale to crop it by.
    if (image.width() <= 0 || image.height() <= 0 || width <= 0)
        return;
    // The content's top margin carries the scroll position: it turns negative as the list scrolls
    // up, and the banner moves along with it.
    const float top = fileScroller_->content()->margins().top;
    // The banner's lower edge is above the visible area, so there is nothing to draw.
    if (top + bannerHeight <= 0)
        return;
    // The larger ratio fills the strip and lets the excess be cropped evenly on both sides. For a
    // strip of 600 x 100, say, an image of 1200 x 400 gives max(0.5, 0.25) = 0.5, so a source of
    // 1200 x 200 is taken from y = 100 on.
    const float scale = std::max(width / float(image.width()), bannerHeight / float(image.height()));
    const float sourceWidth = width / scale, sourceHeight = bannerHeight / scale;
    const float left = (float(image.width()) - sourceWidth) / 2, upper = (float(image.height()) - sourceHeight) / 2;
    Paint paint;
    paint.setAntiAlias(true);
    canvas.drawImageRect(image, Rect{left, upper, left + sourceWidth, upper + sourceHeight},
                         Rect{0, top, width, top + bannerHeight}, Sampling::Linear, &paint, SrcRectConstraint::Fast);
}

// ---- listing ----

void BrowserView::reload()
{
    // Copied, because the signals sent further down may change the history behind a reference.
    const BrowserLocation current = state->currentLocation();
    updateHistoryButtons();
    // A refreshed folder node (names, picture) of the place already listed: no new listing.
    if (current == listedLocation) {
        listedLocation = current;
        if (current.type == BrowserLocation::Folder && current.folder.info.background)
            fileScroller_->redraw();
        return;
    }
    // Return pressed during a search belongs to that search only.
    openFirstResult = false;
    dropSearch();
    // Recorded before any request starts, so that another historyChanged for the same place takes
    // the short way out above.
    listedLocation = current;

    switch (current.type) {
    case BrowserLocation::Folder:
        listFolder(current.folder.location);
        break;
    case BrowserLocation::Favorites:
        showFavorites();
        break;
    case BrowserLocation::SearchResults:
        // Going back or forward can lead to an older search, whose query then has to reappear in
        // the field.
        searchField_->setText(current.query);
        search(current.query);
        break;
    default:
        // Pending requests are dropped before the lists are emptied, or their results would fill
        // them again.
        dropListing();
        clearListing();
        break;
    }
    // Set after the switch because search reads the old value: going from one query to the next
    // keeps the previous results on screen until new ones arrive, while coming from a folder
    // clears them at once.
    searchMode = current.type == BrowserLocation::SearchResults;
    // An empty text is below the three characters onSearchTextChanged asks for, so this cannot
    // start another navigation.
    if (!searchMode)
        searchField_->setText(L"");
    fileScroller_->redraw();
    locationChanged.emit(*this, -1);
}

void BrowserView::updateHistoryButtons()
{
    const BrowserLocation& current = state->currentLocation();
    backButton_->setEnabled(state->canGoBack());
    forwardButton_->setEnabled(state->canGoForward());
    // Favourites and searches are no place to create a folder in, and neither is a folder marked
    // read-only.
    createFolderButton_->setEnabled(current.type == BrowserLocation::Folder && !current.folder.info.readOnly);
}

void BrowserView::clearListing()
{
    // With nothing listed the signal is spared, as listeners would have nothing to update.
    if (state->folders.empty() && state->files.empty())
        return;
    state->folders.clear();
    state->files.clear();
    state->listingChanged.emit(*state);
}

void BrowserView::listFolder(const std::vector<std::wstring>& location)
{
    // Emptied before the request, so that the rows of the folder just left do not stand in for the
    // new one while it loads.
    clearListing();
    if (!model)
        return;
    auto files = model->getFolderFiles(location);
    auto folders = model->getSubFolders(location);
    watch(std::move(files), std::move(folders));
}

void BrowserView::showFavorites()
{
    clearListing();
    // Favourites come as files alone, so there is no second future to wait for.
    if (model)
        watch(model->getFavoriteFiles(), nullptr);
}

void BrowserView::search(const std::wstring& query)
{
    if (!searchMode)
        clearListing();
    if (!model)
        return;
    cancelIfPending(searchFuture);
    // The same future ends up in two members: searchFuture lets dropSearch cancel it, and
    // filesFuture is the one whose completion leads to applyResults.
    searchFuture = model->search(parseSearchQuery(query));
    watch(searchFuture, nullptr);
}

void BrowserView::watch(std::shared_ptr<FilesFuture> files, std::shared_ptr<FoldersFuture> folders)
{
    // The previous pair is disconnected first: onFilesDone and onFoldersDone are not told which
    // future called them and would take a late completion for the new one.
    dropListing();
    filesFuture = std::move(files);
    foldersFuture = std::move(folders);
    if (filesFuture)
        filesFuture->onComplete().connect(tracker(), [this] { onFilesDone(); });
    if (foldersFuture)
        foldersFuture->onComplete().connect(tracker(), [this] { onFoldersDone(); });
    setLoading(filesFuture || foldersFuture);
    // Without a future no completion would ever arrive, so the empty result is applied right away.
    if (!filesFuture && !foldersFuture)
        applyResults();
}

void BrowserView::dropListing()
{
    // A superseded request: its results are never applied, and its work may stop.
    if (filesFuture) {
        filesFuture->onComplete().disconnect(tracker());
        // Cancelling a search is left to search and dropSearch, which look after searchFuture.
        if (filesFuture != searchFuture)
            cancelIfPending(filesFuture);
    }
    if (foldersFuture) {
        foldersFuture->onComplete().disconnect(tracker());
        cancelIfPending(foldersFuture);
    }
    filesFuture.reset();
    foldersFuture.reset();
}

void BrowserView::dropSearch()
{
    if (!searchFuture)
        return;
    setLoading(false);
    // The member is emptied before the cancel, so a handler that reacts to it finds no search
    // running.
    auto running = std::move(searchFuture);
    searchFuture.reset();
    cancelIfPending(running);
}

void BrowserView::onFilesDone()
{
    // Files and folders are shown together: the first future to finish returns here while the
    // other is still pending, and the last one applies both. A future that failed is no longer
    // pending and does not hold the other back.
    if (!foldersFuture || foldersFuture->getState() != FutureState::Pending)
        applyResults();
}

void BrowserView::onFoldersDone()
{
    if (!filesFuture || filesFuture->getState() != FutureState::Pending)
        applyResults();
}

void BrowserView::applyResults()
{
    // Held until the end: dropping a future inside its own completion ends the emitting slot.
    auto files = filesFuture;
    auto folders = foldersFuture;
    std::vector<WujFileNode> newFiles;
    std::vector<WujFolderNode> newFolders;
    // A future that failed or was cancelled contributes an empty list, and the result of the other
    // is still shown.
    if (files && files->getState() == FutureState::Done)
        newFiles = files->getValue();
    if (folders && folders->getState() == FutureState::Done)
        newFolders = folders->getValue();
    if (files)
        files->onComplete().disconnect(tracker());
    if (folders)
        folders->onComplete().disconnect(tracker());
    // Reset before listingChanged is sent, so that a handler which starts another listing does not
    // have its new futures wiped here.
    filesFuture.reset();
    foldersFuture.reset();

    // Going from an empty listing to an empty listing is no change, so no signal is sent.
    if (!state->files.empty() || !state->folders.empty() || !newFiles.empty() || !newFolders.empty()) {
        state->folders = std::move(newFolders);
        state->files = std::move(newFiles);
        state->listingChanged.emit(*state);
    }
    setLoading(false);
    // The flag is taken down before opening, so one Return opens one preset. The step of 0 keeps a
    // selection that is among the results and otherwise takes the first of them.
    if (openFirstResult) {
        openFirstResult = false;
        if (!state->files.empty()) {
            moveSelection(0, true);
            openSelected();
        }
    }
}

void BrowserView::setLoading(bool on)
{
    if (fileListHeader_->loading == on)
        return;
    fileListHeader_->loading = on;
    fileListHeader_->invalidate(&fileListHeader_->loading);
    fileListHeader_->redraw();
}

// ---- search field ----

void BrowserView::onSearchTextChanged()
{
    const std::wstring text = searchField_->text();
    // One or two characters start no search. What is listed stays, and the next text that is long
    // enough begins a new history entry.
    if (text.size() < 3) {
        searchTyping = false;
    } else {
        // Typing "bas" adds a history entry and going on to "bass" replaces it, so a single step
        // back leaves the search instead of retracing it letter by letter.
        const bool replace = searchTyping && state->currentLocation().type == BrowserLocation::SearchResults;
        state->navigate(BrowserLocation::forSearch(text), !replace);
        searchTyping = true;
    }
    clearSearchButton_->setVisibility(text.empty() ? Gone : Visible);
}

void BrowserView::onSearchEntered()
{
    searchTyping = false;
    const std::wstring text = searchField_->text();
    // An empty query would list every preset of every location.
    if (text.empty())
        return;
    // If navigate takes the query as a new location, Return has done its work by starting the
    // search. If the query is already the current location, Return goes on to open a result,
    // provided the shortcuts are on.
    if (state->navigate(BrowserLocation::forSearch(text), true) || !searchFieldShortcuts)
        return;
    // Set after navigate, because reload clears the flag whenever it starts a listing.
    openFirstResult = true;
    if (filesFuture)
        return; // applyResults opens
    // No listing is in flight that could make use of the flag, so it is withdrawn and the files
    // already shown are used directly.
    openFirstResult = false;
    if (!state->files.empty()) {
        moveSelection(0, true);
        openSelected();
    }
}

void BrowserView::onSearchEscape()
{
    // Escape works in two stages: the first press empties the field and stops a running search,
    // and a second one, on the empty field, asks to close.
    if (!searchField_->text().empty()) {
        searchField_->setText(L"");
        searchTyping = false;
        dropSearch();
        return;
    }
    if (searchFieldShortcuts)
        closeRequested.emit(*this, -1);
}

void BrowserView::clearSearch()
{
    // The history is left alone, so results already listed stay until the next navigation. The
    // focus goes back to the field, ready for a new query.
    searchField_->setText(L"");
    searchField_->editBox()->focus();
    searchTyping = false;
    dropSearch();
}

void BrowserView::endSearchTyping() { searchTyping = false; }

void BrowserView::onModelChanged(const std::vector<std::wstring>& location)
{
    // The tree is refreshed for a change anywhere, whereas the file list is renewed below just for
    // the folder it shows.
    folderTree_->refresh();
    const BrowserLocation& current = state->currentLocation();
    if (current.type != BrowserLocation::Folder)
        return;
    const Location& shown = current.folder.location;
    // A saved preset reports its own location: its folder is the one to list again.
    const bool ownFolder = location == shown;
    // With user/Bass shown, a report for user/Bass/Deep has 3 = 2 + 1 components and the same
    // beginning, so it matches; user/Bass/Old/Deep has four and does not.
    const bool fileInside = !location.empty() && location.size() == shown.size() + 1 &&
                            std::equal(shown.begin(), shown.end(), location.begin());
    // Calls listFolder directly, because reload takes an equal location for one already listed and
    // would not ask the model again.
    if (ownFolder || fileInside)
        listFolder(shown);
}

} // namespace corvid
