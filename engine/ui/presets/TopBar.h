#pragma once

#include "engine/ui/presets/SaveDialog.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid {

class BrowserModel;
class BrowserView;
class Controller;
class ExpandContainer;
class HListContainer;
class KeyEvent;
class PresetArea;
class UI;
class TextButton;
class UndoHandler;
class VectorDrawing;

// The preset bar across the top of the large editors: logo and version, Browse, the
// preset area, Save and New, Undo and Redo in one row 45 high, with the product's preset
// browser under it in a container that opens downwards, 500 high. Selecting a preset in
// the browser loads it; the browser follows the instance's current preset file. Always
// owned through a shared pointer. Main thread only.
class TopBar : public UIComponent
{
public:
    static constexpr float rowHeight = 45;
    static constexpr float browserHeight = 500;

    // `logoResource`: the bundle resource of the product's ".vec" logo.
    TopBar(const std::shared_ptr<Controller>& controller, const std::wstring& logoResource);
    ~TopBar() override;

    // Whether the bar's window turns Ctrl+Z into Undo and Ctrl+Y and Ctrl+Shift+Z into Redo,
    // keeping them from the host. A view whose workspace binds them itself sets it to false
    // right after construction, or both would act on one key.
    bool bindsHistoryKeys = true;

    // Its fixed width is the bar's 470 unless the owning view sets another.
    const std::shared_ptr<PresetArea>& getPresetArea() const { return presetArea; }
    // The owning view appends its own components after the built-in ones.
    const std::shared_ptr<HListContainer>& getRow() const { return row; }

    void toggleBrowser();
    void save();
    // Called by the save dialog for the file the user confirmed; an error left empty
    // tells it the preset was written.
    void writePreset(SaveDialog::SaveRequest& request);
    void updateUndoButtons();
    void onBrowserSelectionChanged(BrowserView& view);
    void onPresetFileChanged();

    // Where "Save" opens the dialog for the current preset's location: its own folder,
    // except for no preset, a factory preset or one in a bank, which start in the user's.
    static std::vector<std::wstring> saveFolderFor(const std::vector<std::wstring>& presetLocation);

    // Parts, for the owning views and for tests.
    const std::shared_ptr<VectorDrawing>& getLogo() const { return logo; }
    const std::shared_ptr<TextButton>& getBrowseButton() const { return browseButton; }
    const std::shared_ptr<TextButton>& getSaveButton() const { return saveButton; }
    const std::shared_ptr<TextButton>& getNewButton() const { return newButton; }
    const std::shared_ptr<TextButton>& getUndoButton() const { return undoButton; }
    const std::shared_ptr<TextButton>& getRedoButton() const { return redoButton; }
    const std::shared_ptr<ExpandContainer>& getBrowserContainer() const { return browserContainer; }
    const std::shared_ptr<BrowserView>& getBrowserView() const { return browserView; }
    const std::shared_ptr<UIComponent>& getVersionHolder() const { return versionHolder; }

private:
    void buildRow(const std::wstring& logoResource);
    std::shared_ptr<TextButton> makeGroupButton(const std::wstring& icon, const std::wstring& label,
                                                const std::wstring& help, float topPadding, float iconHeight);
    // Null when the instance has no undo history (any more).
    std::shared_ptr<UndoHandler> undoHandler() const;
    void undo();
    void redo();
    void onKeyDown(KeyEvent& event);
    void onAttachedTo(const std::shared_ptr<UI>& ui);

    std::shared_ptr<Controller> controller;
    std::shared_ptr<VectorDrawing> logo;
    std::shared_ptr<TextButton> browseButton;
    std::shared_ptr<TextButton> newButton;
    std::shared_ptr<TextButton> saveButton;
    std::shared_ptr<TextButton> undoButton;
    std::shared_ptr<TextButton> redoButton;
    std::shared_ptr<PresetArea> presetArea;
    std::shared_ptr<UIComponent> versionHolder;
    std::shared_ptr<HListContainer> row;
    std::shared_ptr<ExpandContainer> browserContainer;
    std::shared_ptr<BrowserModel> browserModel;
    std::shared_ptr<BrowserView> browserView;
    // Ties the history keys to the window the bar is in; replaced on each attach.
    std::shared_ptr<int> keyToken;
    std::weak_ptr<UI> keyUI;
};

} // namespace corvid
