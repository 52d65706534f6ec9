/*
 * Builds one row of preset controls over a controller and keeps it in step with the current
 * preset. The constructor wires the buttons, the name field, the optional browser and the
 * controller's signals. After that, a change of preset file runs refresh, which ends in
 * updateMarker, while a change of the edited state goes straight to updateMarker. User actions
 * flow the other way, through loadChosen, rename, saveTo and randomize into the controller.
 * Controller and browser may each be null, and the methods that use them check for that.
 */
#include "engine/ui/modules/TipletSettingsPanel.h"

#include "engine/control/Controller.h"
#include "engine/control/PresetBrowserHooks.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/ui/presets/BrowserButtons.h"
#include "engine/ui/presets/SaveDialog.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditableField.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>

namespace corvid {

namespace {

// A function-local static is built on first use, so the makers can be installed even from another
// file's static initialiser.
TipletPresetViews& installedTipletPresetViews()
{
    static TipletPresetViews views;
    return views;
}

std::shared_ptr<TextButton> makeSettingsPanelIconButton(const wchar_t* icon, const wchar_t* help)
{
    auto button = std::make_shared<TextButton>();
    button->setMarginTop(2);
    button->setIcon(icon);
    button->setIconWidth(10);
    button->setStyle<styles::DocTag>(help);
    return button;
}

} // namespace

// Replaces both makers together. A panel asks for makeBrowser once, in its constructor, so a panel
// built earlier keeps what it got then; makeSaveDialog is looked up at each opening, so a new one
// takes effect at the next click.
void setTipletPresetViews(TipletPresetViews views) { installedTipletPresetViews() = std::move(views); }

const TipletPresetViews& tipletPresetViews() { return installedTipletPresetViews(); }

TipletSettingsPanel::TipletSettingsPanel(std::shared_ptr<Controller> controller)
    : controller_(std::move(controller))
{
    setHorizontalAlignment(Stretch);
    auto self = tracker();

    row_ = std::make_shared<HListContainer>();
    row_->setPadding(2, 5, 2, 7);
    row_->setSpacing(0);
    row_->setHorizontalAlignment(Stretch);
    row_->setStyle<TextButton::IconScale>(1.0f);
    addChild(row_);

    browseButton_ = makeSettingsPanelIconButton(L"icons/folder_open.vec", L"Browse presets.");
    browseButton_->clickHandler.onClick.connect(self, [this](UIComponent&, MouseEvent&) {
        // Outside a window the point falls back to Point{}, but openBrowser then returns without
        // using it.
        const Point at = ui() ? ui()->mousePosition() : Point{};
        openBrowser(at.x, at.y);
    });
    row_->addChild(browseButton_);

    browserButtons_ = std::make_shared<SmallBrowserButtons>();
    browserButtons_->setVerticalAlignment(Stretch);
    browserButtons_->setPaddingLeft(7);
    row_->addChild(browserButtons_);

    auto nameBox = std::make_shared<UIComponent>();
    nameBox->setVerticalAlignment(Stretch);
    nameBox->setPadding(0, 5, 0, 5);
    nameBox->setMarginLeft(0);
    nameBox->setMarginRight(2);
    nameBox->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    nameBox->setStyles(textStyles::normal);
    editedMarker_ = std::make_shared<Label>();
    editedMarker_->setText(L"*");
    editedMarker_->setVerticalAlignment(Center);
    nameField_ = std::make_shared<EditableField>(false, L"Untitled");
    nameField_->setVerticalAlignment(Center);
    nameField_->onTextCommitted.connect(self, [this](EditableField&, const std::wstring& text) { rename(text); });
    nameBox->addChild(editedMarker_);
    nameBox->addChild(nameField_);
    row_->addChild(nameBox);

    saveButton_ = makeSettingsPanelIconButton(L"icons/save.vec", L"Save the current preset.");
    saveButton_->setPaddingLeft(3);
    saveButton_->clickHandler.onClick.connect(self, [this](UIComponent&, MouseEvent&) {
        const Point at = ui() ? ui()->mousePosition() : Point{};
        openSaveDialog(at.x, at.y);
    });
    row_->addChild(saveButton_);

    randomizeButton_ = makeSettingsPanelIconButton(L"icons/dice.vec", L"Randomize the current patch.");
    randomizeButton_->setPaddingLeft(5);
    randomizeButton_->clickHandler.onClick.connect(self, [this] { randomize(); });
    row_->addChild(randomizeButton_);

    if (controller_)
        controller_->onPresetFileChanged.connect(self, [this] { refresh(); });

    // An empty std::function tests false, so without an installed maker browserView_ stays null
    // and the block below is skipped.
    if (const auto& make = tipletPresetViews().makeBrowser)
        browserView_ = make(controller_);
    if (browserView_) {
        browserView_->setFixedSize(800, 450);
        browserView_->setShadowSize(6);
        browserView_->setBackgroundColor(themePalette().control_background);
        browserView_->setBorderColor(themePalette().passive);
        browserView_->onFileChosen.connect(self, [this] {
            if (browserView_)
                loadChosen(browserView_->chosenFile());
        });
        // Closing detaches the view while browserView_ still owns it. The next openBrowser shows
        // the same view again, and the step buttons can go on using it while it is closed.
        auto close = [this] {
            if (browserView_)
                browserView_->removeFromParent();
        };
        browserView_->onAccept.connect(self, close);
        browserView_->onCancel.connect(self, close);
        if (controller_)
            browserView_->setStartLocation(controller_->getDefaultPresetLocation());
        // Just one of the two ways of stepping is wired. With both, a single click on an arrow
        // could move two files.
        if (auto view = browserView_->presetBrowserView()) {
            browserButtons_->setBrowserView(std::move(view));
        } else {
            // A browser of another kind steps itself.
            browserButtons_->upButton()->clickHandler.onClick.connect(self, [this] { browserView_->stepFile(-1); });
            browserButtons_->downButton()->clickHandler.onClick.connect(self, [this] { browserView_->stepFile(1); });
        }
    }
    // The step buttons have nothing to step through without a browser.
    browserButtons_->setVisibility(browserView_ ? Visible : Gone);

    // Fills the row for the preset that is already current, for which no change signal need come.
    // The name field is written without a null check, so it must exist by now.
    refresh();
    if (controller_)
        controller_->onPresetEditedChanged.connect(self, [this] { updateMarker(); });
}

TipletSettingsPanel::~TipletSettingsPanel() = default;

void TipletSettingsPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::ControlBackgroundColor)))
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    // The buttons draw in the active colour by taking it as their text colour, so it has to be
    // handed on again whenever that style changes. The name box is left out and keeps the styles
    // the constructor gave it.
    if (flags.contains(&typeid(styles::ActiveColor))) {
        const uint32_t active = getStyle<styles::ActiveColor>();
        browserButtons_->setStyle<styles::TextColor>(active);
        browseButton_->setStyle<styles::TextColor>(active);
        saveButton_->setStyle<styles::TextColor>(active);
        randomizeButton_->setStyle<styles::TextColor>(active);
    }
}

void TipletSettingsPanel::refresh()
{
    if (!controller_)
        return;
    const PresetFile& current = controller_->getCurrentPresetFile();
    nameField_->setText(current.name);
    if (browserView_)
        browserView_->setCurrentFile(current.location);
    updateMarker();
}

// Shows or hides the star and shifts the name to suit. Called by refresh and by the edited signal,
// so it works the state out afresh rather than toggling it.
void TipletSettingsPanel::updateMarker()
{
    const PresetFile* current = controller_ ? &controller_->getCurrentPresetFile() : nullptr;
    // A preset without a location or a name gets no star even when edited. The null test comes
    // first because the later terms go through the controller.
    const bool shown =
        current && !current->location.empty() && !current->name.empty() && controller_->isPresetEdited();
    // Margin and width add up to the same room in both states: 5 + 70 with the star, 0 + 75
    // without. Change one number and the other has to follow, or the row shifts when an edit
    // begins.
    const float width = shown ? 70 : 75;
    editedMarker_->setVisibility(shown ? Visible : Gone);
    nameField_->setMarginLeft(shown ? 5 : 0);
    nameField_->setFixedWidth(width);
    nameField_->label()->setMaxWidth(width);
    nameField_->editBox()->setMaxWidth(width);
}

// The view's parent tells whether it is open: the close handler removes it from its parent, which
// lets the next call through.
void TipletSettingsPanel::openBrowser(float x, float y)
{
    if (!browserView_ || browserView_->parent())
        return;
    auto window = ui();
    if (!window)
        return;
    auto host = showPopupAt(window->root(), browserView_, PopupHost::CloseOnClickOutside, 0);
    if (host) {
        browserView_->setMarginsLeftTop(x, y);
    }
}

// Files are compared by location alone, so a differing name does not cause a reload. A stream that
// is null or has failed ends the call before the controller is touched, and the current preset
// stays.
void TipletSettingsPanel::loadChosen(const PresetFile& file)
{
    if (!controller_)
        return;
    // The current preset is not reloaded: unsaved edits stay.
    if (file.location == controller_->getCurrentPresetFile().location)
        return;
    auto stream = controller_->getBrowserModel()->openInputStream(file);
    if (!stream || stream->fail())
        return;
    controller_->loadPresetFile(*stream, file, 0);
}

void TipletSettingsPanel::rename(const std::wstring& name)
{
    if (!controller_)
        return;
    // Works on a copy, so a refused name leaves the controller's preset as it was. The location is
    // carried over unchanged: this method gives the preset a new name but touches no file itself.
    PresetFile renamed = controller_->getCurrentPresetFile();
    // The name becomes a file name when the preset is saved: one that could leave its
    // folder or hide control characters is refused and the field shows the old name.
    const bool hasControl = std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || c == 0x7f; });
    if (hasControl || !isPlainPathComponent(name)) {
        nameField_->setText(renamed.name);
        return;
    }
    renamed.name = name;
    controller_->setCurrentPresetFile(renamed);
    nameField_->setText(name);
}

// Proposes the folder by dropping the last part of the current location: {user, Pads, Warm} gives
// {user, Pads}. {factory, Bass, Deep} first becomes {factory, Bass} and then {user}. Without a
// controller the request stays empty, folder included.
TipletSaveRequest TipletSettingsPanel::makeSaveRequest() const
{
    TipletSaveRequest request;
    if (!controller_)
        return request;
    const PresetFile& current = controller_->getCurrentPresetFile();
    request.name = current.name;
    request.author = controller_->getMetaData().getAuthor();
    request.folder = current.location;
    // pop_back on an empty vector is undefined, and a preset without a location has an empty one.
    // A location of one part becomes empty here, which is why emptiness is tested again below.
    if (!request.folder.empty())
        request.folder.pop_back();
    // Factory presets are read-only: their copies go to the user's folder.
    if (request.folder.empty() || request.folder.front() == L"factory")
        request.folder = {L"user"};
    return request;
}

// Each early return leaves the current preset file as it was. The error text is written on failure
// and otherwise left alone, so the caller should pass it in empty.
void TipletSettingsPanel::saveTo(const PresetFile& target, std::wstring& error)
{
    if (!controller_)
        return;
    auto stream = controller_->getBrowserModel()->openOutputStream(target);
    // A null stream has no state to derive a message from, hence the general text; a stream that
    // exists but is not good can give its own.
    if (!stream) {
        error = SaveDialog::unknownErrorText;
        return;
    }
    if (!stream->good()) {
        error = SaveDialog::failureText(*stream);
        return;
    }
    controller_->savePreset(*stream);
    // In place before it becomes current, so a failed write or rename is reported and no
    // preset names a file that is not there.
    if (!finishOutputStream(*stream)) {
        error = SaveDialog::failureText(*stream);
        return;
    }
    controller_->setCurrentPresetFile(target);
}

// Makes a new dialog for each opening, so the proposal reflects the preset at that moment. Nothing
// opens if no maker is installed or the maker returns null.
void TipletSettingsPanel::openSaveDialog(float x, float y)
{
    const auto& make = tipletPresetViews().makeSaveDialog;
    if (!make)
        return;
    auto dialog = make(makeSaveRequest(), controller_);
    if (!dialog)
        return;
    // The handler writes into the dialog's own error string by reference, which is how a failure
    // in saveTo gets back to the dialog.
    dialog->onSave.connect(tracker(),
                           [this](const PresetFile& target, std::wstring& error) { saveTo(target, error); });
    auto host = showPopupWindow(tracker(), dialog, PopupHost::TitledWindow, 0, 0, x, y);
    if (host && host->window())
        host->window()->setTitle(L"Save");
}

void TipletSettingsPanel::randomize()
{
    if (controller_)
        controller_->randomizeParameters();
}

} // namespace corvid
