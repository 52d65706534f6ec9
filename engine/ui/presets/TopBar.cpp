/*
 * Assembles the editor's top row and the folding preset browser beneath it, and turns clicks, keys
 * and browser selections into controller calls. A selection in the browser loads that file, and a
 * change of the current file is in turn written back to the browser as its selection; comparing
 * locations keeps this from going round in a circle. Saving runs from the dialog through
 * writePreset, which makes the file current only once it is in place. Undo and redo reach the same
 * handler from the buttons and from the window's keys.
 */
#include "engine/ui/presets/TopBar.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/presets/Tags.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/PresetArea.h"
#include "engine/ui/presets/VersionInfo.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScrollableEditBox.h"


namespace corvid {

namespace {

constexpr float presetAreaWidth = 470;

// The shared look of the Browse and the Save/New groups.
void setUpButtonGroup(HListContainer& group)
{
    const ThemePalette& theme = themePalette();
    group.setVerticalAlignment(UIComponent::Stretch);
    group.setBackgroundColor(theme.control_background);
    group.setPadding(3, 10, 0, 10);
    group.setSpacing(2);
    group.setStyle<styles::TextColor>(theme.active);
    group.setStyles(textStyles::tiny);
    group.setStyle<styles::TextCase>(1);
    group.setStyle<TextButton::IconScale>(3.0f);
}

} // namespace

TopBar::TopBar(const std::shared_ptr<Controller>& controller_, const std::wstring& logoResource)
    : controller(controller_)
{
    const ThemePalette& theme = themePalette();
    setStyle<styles::TextColorHover>(theme.handle);
    // Null when the controller's presets are of another kind; writePreset and
    // onBrowserSelectionChanged test for that.
    browserModel = std::dynamic_pointer_cast<BrowserModel>(controller->getBrowserModel());

    row = std::make_shared<HListContainer>();
    // Has to come first: it creates the preset area and the undo and redo buttons that are used
    // further down.
    buildRow(logoResource);
    addChild(row);

    browserContainer = std::make_shared<ExpandContainer>(ExpandContainer::Vertical);
    // Starts the browser right below the row, which is rowHeight tall.
    browserContainer->setMarginTop(rowHeight);
    browserContainer->setMarginLeft(0);
    browserContainer->setMarginRight(0);
    browserContainer->setExpanded(false, true);
    browserContainer->setBackgroundColor(theme.control_background);

    auto self = tracker();
    browserView = std::make_shared<BrowserView>(browserModel);
    browserView->setMargins(0);
    browserView->setFixedHeight(browserHeight);
    browserView->selectionChanged.connect(self, [this](BrowserView& view) { onBrowserSelectionChanged(view); });
    browserView->showHeaderSeparator = false;
    // The flag is a plain field and cannot report its own change; invalidate marks it by its
    // address, the key that a commitProperties looks for.
    browserView->invalidate(&browserView->showHeaderSeparator);
    browserView->searchFieldShortcuts = false;
    browserView->invalidate(&browserView->searchFieldShortcuts);
    browserView->closeRequested.connect(self, [this] { toggleBrowser(); });
    browserView->openRequested.connect(self, [this] { toggleBrowser(); });
    browserView->setInitialLocation(controller->getDefaultPresetLocation());
    presetArea->setBrowserView(browserView);
    browserContainer->addChild(browserView);
    addChild(browserContainer);

    if (const auto handler = undoHandler())
        handler->changedEvent().connect(self, [this] { updateUndoButtons(); });
    updateUndoButtons();
    controller->onPresetFileChanged.connect(self, [this] { onPresetFileChanged(); });
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> window) { onAttachedTo(window); });
    onDetached().connect(self, [this] { onAttachedTo(nullptr); });
}

TopBar::~TopBar()
{
    // The key slot belongs to the window, which can outlive this bar, and its handler holds a bare
    // pointer to the bar.
    onAttachedTo(nullptr);
}

// Moves the key binding to the given window, or just removes it when given null. The old binding
// goes first, so the bar listens to one window at a time even when it is attached anew without a
// detach in between.
void TopBar::onAttachedTo(const std::shared_ptr<UI>& window)
{
    if (const auto old = keyUI.lock())
        old->keySlots[KeyEvent::KeyDown].disconnect(keyToken);
    keyToken.reset();
    keyUI.reset();
    if (!window || !bindsHistoryKeys)
        return;
    // A token of its own, not tracker(), lets this one connection be cut without touching the
    // others. Only its identity matters, not the 0 it holds.
    keyToken = std::make_shared<int>(0);
    keyUI = window;
    // The window's unhandled keys: a focused field that takes Ctrl+Z itself keeps it.
    window->keySlots[KeyEvent::KeyDown].connect(keyToken, [this](KeyEvent& event) { onKeyDown(event); });
}

void TopBar::onKeyDown(KeyEvent& event)
{
    if (event.isStopped())
        return;
    // While the window reports a capture, the history keys are left alone and the event travels
    // on.
    if (const auto window = keyUI.lock(); window && window->captured())
        return;
    if (event.keyCode() == KeyCodes::Undo)
        undo();
    else if (event.keyCode() == KeyCodes::Redo)
        redo();
    else
        return;
    // Reached for the undo and redo keys alone. They are stopped even when there is nothing to
    // undo or no handler.
    event.stopPropagation();
}

// Fills the row from left to right, in the order of the addChild calls: logo and version, Browse,
// the preset area, Save and New, then undo and redo.
void TopBar::buildRow(const std::wstring& logoResource)
{
    const ThemePalette& theme = themePalette();
    auto self = tracker();
    row->setFixedHeight(rowHeight);
    row->setHorizontalAlignment(Stretch);

    auto logoPanel = std::make_shared<UIComponent>();
    logoPanel->setVerticalAlignment(Stretch);
    logoPanel->setBackgroundColor(theme.main_background);
    logo = std::make_shared<VectorDrawing>();
    const Resource* logoBytes = Resource::get(logoResource);
    logo->load(logoBytes->bytes);
    // A product without its logo still gets its bar.
    if (logo->paths().empty())
        logWarning(L"Top bar: no logo in '" + logoResource + L"'");
    logo->setHorizontalAlignment(Center);
    logo->setColor(theme.handle);
    logo->setOverrideColor(true);
    logoPanel->addChild(logo);
    versionHolder = std::make_shared<UIComponent>();
    versionHolder->setMarginBottom(2);
    versionHolder->setHorizontalAlignment(Center);
    const auto& model = controller->getEditorModel();
    // Without an editor model the version text is empty, and the holder still takes its place.
    auto version = std::make_shared<VersionInfo>(model ? formatVersion(model->getDescriptor().version) : std::wstring());
    version->setVerticalAlignment(Center);
    versionHolder->addChild(version);
    logoPanel->addChild(versionHolder);
    row->addChild(logoPanel);

    auto browseGroup = std::make_shared<HListContainer>();
    setUpButtonGroup(*browseGroup);
    browseButton = makeGroupButton(L"icons/folder_open.vec", L"Browse", L"Browse presets.", 9, 11);
    browseButton->clickHandler.onClick.connect(self, [this] { toggleBrowser(); });
    browseGroup->addChild(browseButton);
    row->addChild(browseGroup);

    presetArea = std::make_shared<PresetArea>(controller);
    presetArea->setFixedSize(presetAreaWidth, rowHeight);
    row->addChild(presetArea);

    auto presetGroup = std::make_shared<HListContainer>();
    setUpButtonGroup(*presetGroup);
    saveButton = makeGroupButton(L"icons/save.vec", L"Save", L"Save the current preset.", 10, 10);
    saveButton->clickHandler.onClick.connect(self, [this] { save(); });
    presetGroup->addChild(saveButton);
    newButton = makeGroupButton(L"icons/new.vec", L"New", L"Reset the current patch to its default state.", 10, 10);
    newButton->clickHandler.onClick.connect(self, [this] { controller->resetToDefault(); });
    presetGroup->addChild(newButton);
    row->addChild(presetGroup);

    auto undoPanel = std::make_shared<UIComponent>();
    undoPanel->setVerticalAlignment(Stretch);
    undoPanel->setBackgroundColor(theme.main_background);
    auto undoGroup = std::make_shared<HListContainer>();
    undoGroup->setVerticalAlignment(Stretch);
    undoGroup->setPaddingLeft(5);
    undoGroup->setPaddingRight(5);
    undoGroup->setSpacing(2);
    undoGroup->setStyles(textStyles::tiny);
    undoGroup->setStyle<TextButton::IconScale>(3.5f);
    // Also adds the button to undoGroup, so the order of the calls below is the order on screen.
    const auto makeHistoryButton = [&](const wchar_t* icon, const wchar_t* help) {
        auto button = std::make_shared<TextButton>();
        button->setMarginTop(0);
        button->setMarginBottom(0);
        button->setFixedWidth(30);
        button->setContentAlignment(Center);
        button->setIcon(icon);
        button->setStyle<styles::DocTag>(help);
        undoGroup->addChild(button);
        return button;
    };
    undoButton = makeHistoryButton(L"icons/undo.vec", L"Undo (Ctrl+Z)");
    undoButton->clickHandler.onClick.connect(self, [this] { undo(); });
    redoButton = makeHistoryButton(L"icons/redo.vec", L"Redo (Ctrl+Y or Ctrl+Shift+Z)");
    redoButton->clickHandler.onClick.connect(self, [this] { redo(); });
    undoPanel->addChild(undoGroup);
    row->addChild(undoPanel);
}

// Makes one icon-above-text button for the groups. Padding and icon height are chosen together: 9
// + 11 for Browse and 10 + 10 for Save and New both come to 20, which keeps the labels level
// although the icons differ in height.
std::shared_ptr<TextButton> TopBar::makeGroupButton(const std::wstring& icon, const std::wstring& label,
                                                    const std::wstring& help, float topPadding, float iconHeight)
{
    auto button = std::make_shared<TextButton>();
    button->setVerticalAlignment(Stretch);
    button->setFixedWidth(35);
    button->setPaddingTop(topPadding);
    button->setIconWidth(30);
    button->setIconHeight(iconHeight);
    button->setContentAlignment(Center);
    button->setTextAlignment(Label::Center);
    button->setIconPosition(TextButton::Above);
    button->setIcon(icon);
    button->setText(label);
    button->setStyle<styles::DocTag>(help);
    return button;
}

// Looked up afresh on each call, because the model holds the handler only weakly. The result is
// null without a model, when the handler is gone or when it is of another type, so callers must
// test it.
std::shared_ptr<UndoHandler> TopBar::undoHandler() const
{
    const auto& model = controller->getEditorModel();
    return model ? std::dynamic_pointer_cast<UndoHandler>(model->undoHandler.lock()) : nullptr;
}

void TopBar::undo()
{
    if (const auto handler = undoHandler())
        handler->undo();
}

void TopBar::redo()
{
    if (const auto handler = undoHandler())
        handler->redo();
}

void TopBar::updateUndoButtons()
{
    const auto handler = undoHandler();
    undoButton->setEnabled(handler && handler->canUndo());
    redoButton->setEnabled(handler && handler->canRedo());
}

// Serves the Browse button as well as the browser's close and open requests, so what it does
// depends only on whether the container is expanded at that moment.
void TopBar::toggleBrowser()
{
    const bool open = !browserContainer->isExpanded();
    browserContainer->setExpanded(open, false);
    if (open) {
        const ThemePalette& theme = themePalette();
        // While the browser is open the button's colours are swapped: the active colour moves to
        // the background and the control background becomes the text colour.
        browseButton->setStyle<TextButton::BackgroundColor>(theme.active);
        browseButton->setStyle<TextButton::HoveredBackgroundColor>(theme.active);
        browseButton->setStyle<styles::TextColor>(theme.control_background);
        if (const auto window = ui()) {
            // The search field gets the focus only if it is both wanted and shown; otherwise the
            // browser view itself takes it.
            if (browserView->focusSearchOnAttach && browserView->showSearch)
                browserView->searchField()->editBox()->focus();
            else
                window->setFocus(browserView);
        }
    } else {
        // Clearing, rather than setting colours again, lets the text colour that setUpButtonGroup
        // gave the group apply once more.
        browseButton->clearStyle<TextButton::BackgroundColor>();
        browseButton->clearStyle<TextButton::HoveredBackgroundColor>();
        browseButton->clearStyle<styles::TextColor>();
        if (const auto window = ui())
            window->setFocus(window->root());
    }
}

// Proposes the folder for a copy of the given preset by cutting off the file name. {"user",
// "Bass", "Deep"} gives {"user", "Bass"}, while {"factory", "Pads", "Warm"}, {"Strings.bank",
// "Solo"}, a lone file name and an empty location all give {"user"}. Only the first element is
// checked, and case matters.
std::vector<std::wstring> TopBar::saveFolderFor(const std::vector<std::wstring>& presetLocation)
{
    std::vector<std::wstring> folder = presetLocation;
    // pop_back on an empty vector is undefined behaviour, and an unsaved preset can have an empty
    // location.
    if (!folder.empty())
        folder.pop_back();
    // Factory presets and banks are read-only: their copies go to the user's presets.
    const auto isBank = [](const std::wstring& name) {
        // The length test comes first because size() - 5 is unsigned: for a name of three
        // characters it would wrap to a huge position and compare would throw.
        return name.size() >= 5 && name.compare(name.size() - 5, 5, L".bank") == 0;
    };
    if (folder.empty() || folder.front() == L"factory" || isBank(folder.front()))
        return {L"user"};
    return folder;
}

// Opens the dialog with the current preset's name, author and folder as proposals. Nothing is
// written here; that happens in writePreset once the dialog emits onSave, so the user can still
// change all three.
void TopBar::save()
{
    SaveDialog::Defaults defaults;
    const PresetFile& current = controller->getCurrentPresetFile();
    defaults.name = current.name;
    defaults.folder.location = saveFolderFor(current.location);
    defaults.author = controller->getMetaData().getAuthor();
    auto dialog = std::make_shared<SaveDialog>(defaults, browserModel, std::vector<FileType>{});
    dialog->onSave.connect(tracker(), [this](SaveDialog::SaveRequest& request) { writePreset(request); });
    dialog->showAuthor = true;
    dialog->invalidate(&dialog->showAuthor);
    const auto window = ui();
    if (!window)
        return;
    auto host = showPopupWindow(window, dialog, PopupHost::TitledWindow, 0, 0, 0, 0);
    // The popup may come without a window of its own, and then there is nothing to centre or
    // title.
    if (host && host->window()) {
        host->window()->center();
        host->window()->setTitle(L"Save");
    }
}

// Writes the preset to the chosen file and reports through request.error: left empty, it means
// success and the dialog closes; with text, the dialog shows it. Each early return therefore sets
// an error first.
void TopBar::writePreset(SaveDialog::SaveRequest& request)
{
    const WujFileNode& file = request.file;
    auto stream = browserModel ? browserModel->openOutputStream(file.location) : nullptr;
    if (!stream) {
        // With no stream there is nothing to read a cause from, so the general text is used; the
        // later failures ask the stream.
        request.error = SaveDialog::unknownErrorText;
        return;
    }
    const auto failed = [&] { request.error = SaveDialog::failureText(*stream); };
    if (!stream->good()) {
        failed();
        return;
    }
    PresetMetaData& metaData = controller->getMetaData();
    // A copy, since setAuthor on the next line replaces the value and the failure branch needs the
    // old one.
    const std::wstring previousAuthor = metaData.getAuthor();
    // Set before savePreset, which writes from the controller's own state and is not given the
    // typed author.
    metaData.setAuthor(file.info.author);
    controller->savePreset(*stream);
    // The file is put in place before it becomes the current preset, so a write or rename
    // that fails is reported, no preset names a file that is not there, and the author
    // the instance had comes back.
    if (!finishOutputStream(*stream)) {
        failed();
        if (metaData.getAuthor() != previousAuthor)
            metaData.setAuthor(previousAuthor);
        return;
    }
    // Starts from the current file, so members other than name and location keep their values.
    PresetFile saved = controller->getCurrentPresetFile();
    saved.name = file.info.name;
    saved.location = file.location;
    controller->setCurrentPresetFile(saved);
}

void TopBar::onBrowserSelectionChanged(BrowserView& view)
{
    const WujFileNode& file = view.getSelectedFile();
    // Also ends the echo from onPresetFileChanged, which selects the file that is already current
    // and must not load it a second time.
    if (file.location == controller->getCurrentPresetFile().location || !browserModel)
        return;
    const PresetFile preset{file.location, file.info.name};
    auto stream = browserModel->openInputStream(file.location);
    if (!stream || stream->fail())
        return;
    // The load and the change of the current file are one step to undo.
    const auto handler = undoHandler();
    // The local pointer keeps one handler for the whole load, so the group is opened and closed on
    // the same object. Without a handler the preset loads all the same, just not as an undo step.
    if (handler)
        handler->beginGroup(L"Load preset");
    try {
        controller->loadPresetFile(*stream, preset, 0);
    } catch (...) {
        // An exception must not leave the group open, or later edits would join the "Load preset"
        // step. It is then passed on to the caller.
        if (handler)
            handler->endGroup();
        throw;
    }
    if (handler)
        handler->endGroup();
}

// Describes the current preset to the browser from the controller's state, without reading the
// file again. A preset that has no file gives a node with an empty location.
void TopBar::onPresetFileChanged()
{
    const PresetFile& current = controller->getCurrentPresetFile();
    WujFileNode node;
    node.location = current.location;
    node.info.name = current.name;
    node.info.description = controller->getMetaData().getDescription();
    node.info.author = controller->getMetaData().getAuthor();
    // The tags come out of the description text, so the description has to be filled in before
    // them.
    node.info.tags = extractHashTags(node.info.description);
    browserView->setSelectedFile(node);
}

} // namespace corvid
