#pragma once

#include "engine/control/StateBlob.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class BrowserView;
class Controller;
class EditableField;
class HListContainer;
class Label;
class SmallBrowserButtons;
class TextButton;

// The preset browser as the settings panel uses it: a popup component over the product's
// presets that marks the current preset, steps through the files and reports a choice.
class TipletPresetBrowserView : public UIComponent
{
public:
    ~TipletPresetBrowserView() override = default;

    // The preset at this location is the current one.
    virtual void setCurrentFile(const std::vector<std::wstring>& location) = 0;
    virtual void setStartLocation(const std::vector<std::wstring>& location) = 0;
    // The file chosen last (location and name).
    virtual PresetFile chosenFile() const = 0;
    // Chooses the previous (-1) or next (+1) file.
    virtual void stepFile(int direction) = 0;
    // The browser view inside, when it is one: the panel's arrows then follow its listing.
    virtual std::shared_ptr<BrowserView> presetBrowserView() const { return nullptr; }

    EventSlot<> onFileChosen;
    EventSlot<> onAccept;
    EventSlot<> onCancel;
};

// What the save dialog starts from.
struct TipletSaveRequest
{
    std::wstring name;
    std::wstring author;
    std::vector<std::wstring> folder;
};

// The save dialog as the settings panel uses it: it asks where to save and reports the target.
class TipletPresetSaveDialog : public UIComponent
{
public:
    ~TipletPresetSaveDialog() override = default;

    // The target (its whole location and its name) and the error text the dialog shows
    // when a handler fills it.
    EventSlot<const PresetFile&, std::wstring&> onSave;
};

// Makers of the two preset views; installed once by whoever provides them. Without them
// the panel has no browser (its step buttons stay hidden) and the save button opens nothing.
struct TipletPresetViews
{
    std::function<std::shared_ptr<TipletPresetBrowserView>(const std::shared_ptr<Controller>&)> makeBrowser;
    std::function<std::shared_ptr<TipletPresetSaveDialog>(const TipletSaveRequest&, const std::shared_ptr<Controller>&)>
        makeSaveDialog;
};
void setTipletPresetViews(TipletPresetViews views);
const TipletPresetViews& tipletPresetViews();

// The module's own preset row under its panel's header: browse, previous and next, the
// preset name (editable) with a "*" while edited, save and randomize. Works on the module's
// controller only, so it behaves alike in a host and inside a modular host. Main thread.
class TipletSettingsPanel : public UIComponent
{
public:
    explicit TipletSettingsPanel(std::shared_ptr<Controller> controller);
    ~TipletSettingsPanel() override;

    // Shows the browser at (x, y) of the window unless it is open already.
    void openBrowser(float x, float y);
    const std::shared_ptr<TipletPresetBrowserView>& browserView() const { return browserView_; }

    // The save dialog's proposal from the current preset.
    TipletSaveRequest makeSaveRequest() const;
    // Writes the preset to the target and makes it current; fills `error` on failure.
    void saveTo(const PresetFile& target, std::wstring& error);
    // Loads a file the browser reported unless it is the current preset already.
    void loadChosen(const PresetFile& file);
    void randomize();
    // The save button: a new save dialog in its own window at (x, y) of the window.
    void openSaveDialog(float x, float y);

    const std::shared_ptr<HListContainer>& row() const { return row_; }
    const std::shared_ptr<SmallBrowserButtons>& browserButtons() const { return browserButtons_; }
    const std::shared_ptr<TextButton>& browseButton() const { return browseButton_; }
    const std::shared_ptr<TextButton>& saveButton() const { return saveButton_; }
    const std::shared_ptr<TextButton>& randomizeButton() const { return randomizeButton_; }
    const std::shared_ptr<EditableField>& nameField() const { return nameField_; }
    const std::shared_ptr<Label>& editedMarker() const { return editedMarker_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void refresh();
    void updateMarker();
    void rename(const std::wstring& name);

    std::shared_ptr<SmallBrowserButtons> browserButtons_;
    std::shared_ptr<TextButton> browseButton_;
    std::shared_ptr<TextButton> saveButton_;
    std::shared_ptr<TextButton> randomizeButton_;
    std::shared_ptr<EditableField> nameField_;
    std::shared_ptr<Label> editedMarker_;
    std::shared_ptr<Controller> controller_;
    std::shared_ptr<TipletPresetBrowserView> browserView_;
    std::shared_ptr<HListContainer> row_;
};

} // namespace corvid
