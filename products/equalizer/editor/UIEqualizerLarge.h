#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {
class ConfigurationControls;
class StatusBarDropDown;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerController;
class EqualizerEditorModel;
class ParametricEqWorkspace;

// The parametric EQ's full editor: the top bar with the logo, the preset area and the A/B
// controls (picker and undoable copy), the workspace with its status bar (legacy-mode warning,
// Spectrum, Falloff and Oversample, UI scale), the modulation overlay and a popup layer that
// leaves the status bar's 26 pixels free. The product's own window when a host loads it; a
// window of its own opened from the compact panel inside the modular host. Main thread only.
class UIEqualizerLarge : public UIComponent
{
public:
    static constexpr float width = 950;
    static constexpr float height = 600;
    static constexpr float statusBarClearance = 26;

    UIEqualizerLarge(std::shared_ptr<EqualizerController> controller, std::shared_ptr<WindowSizeHandler> sizeHandler);
    ~UIEqualizerLarge() override;

    void copyConfiguration();

    const std::shared_ptr<ParametricEqWorkspace>& workspace() const { return workspace_; }
    const std::shared_ptr<ConfigurationControls>& configurationControls() const { return configurationControls_; }
    const std::shared_ptr<UIComponent>& popupLayer() const { return popupLayer_; }
    const std::shared_ptr<StatusBarDropDown>& spectrumDropDown() const { return dropDowns_[0]; }
    const std::shared_ptr<StatusBarDropDown>& falloffDropDown() const { return dropDowns_[1]; }
    const std::shared_ptr<StatusBarDropDown>& oversampleDropDown() const { return dropDowns_[2]; }

private:
    void createContent(UIComponent& column, const std::shared_ptr<WindowSizeHandler>& sizeHandler);
    void onSampleRateChanged(double sampleRate);

    std::shared_ptr<EqualizerController> controller_;
    std::shared_ptr<EqualizerEditorModel> model_;
    std::shared_ptr<ParametricEqWorkspace> workspace_;
    std::shared_ptr<UIComponent> popupLayer_;
    std::shared_ptr<ConfigurationControls> configurationControls_;
    std::shared_ptr<StatusBarDropDown> dropDowns_[3];
};

} // namespace corvid::equalizer
