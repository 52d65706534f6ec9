#pragma once

#include "engine/ui/modules/TipletSettingsPanel.h"

#include <memory>

namespace corvid {

class BrowserModel;
class BrowserView;
class Controller;

// The browser view as the module settings panel's popup: it follows the current preset,
// reports each selection as the chosen file (the panel loads it), accepts on an open
// request (Return, double click, the close button with the selection) and cancels on a
// close request. The panel sizes and frames the popup.
class ModulePresetBrowser : public TipletPresetBrowserView
{
public:
    explicit ModulePresetBrowser(std::shared_ptr<BrowserModel> model);
    ~ModulePresetBrowser() override;

    void setCurrentFile(const std::vector<std::wstring>& location) override;
    void setStartLocation(const std::vector<std::wstring>& location) override;
    PresetFile chosenFile() const override;
    void stepFile(int direction) override;
    std::shared_ptr<BrowserView> presetBrowserView() const override { return view; }

private:
    std::shared_ptr<BrowserModel> model;
    std::shared_ptr<BrowserView> view;
    // Set while the panel moves the selection to the current preset: not a choice.
    bool followingCurrent = false;
};

// The popup for a controller whose preset model is a browser model; null otherwise.
std::shared_ptr<TipletPresetBrowserView> makeModulePresetBrowser(const std::shared_ptr<Controller>& controller);

// Installs the popup as the settings panels' browser at library start-up, and removes it.
void startModulePresetBrowser();
void stopModulePresetBrowser();

} // namespace corvid
