#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <memory>

namespace corvid {
class ConfigurationControls;
class StatusBarDropDown;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::graphiceq {

class GraphicEqController;
class GraphicEqEditorModel;
class GraphicEqWorkspace;

// The graphic equaliser's large editor: the top bar with the presets, the logo and the A/B
// controls (picker and copy button), the workspace with its status bar ("Spectrum" and
// "Falloff" beside the scale controls), the overlay of the modulation drag mode and the layer
// popups open in, which keeps them off the status bar. Main thread only.
class UIGraphicEqLarge : public UIComponent
{
public:
    static constexpr float width = 950;
    static constexpr float height = 600;
    // Popups stay clear of the status bar's strip at the bottom.
    static constexpr float statusBarClearance = 26;
    static constexpr float presetAreaWidth = 350;

    UIGraphicEqLarge(std::shared_ptr<GraphicEqController> controller, std::shared_ptr<WindowSizeHandler> sizeHandler);
    ~UIGraphicEqLarge() override;

    // The copy button's click: the inactive configuration becomes the active one's copy.
    void copyConfiguration();

    const std::shared_ptr<GraphicEqWorkspace>& workspace() const { return workspace_; }
    const std::shared_ptr<ConfigurationControls>& configurationControls() const { return configurationControls_; }
    const std::shared_ptr<UIComponent>& popupRoot() const { return popupRoot_; }
    // "Spectrum", then "Falloff".
    const std::shared_ptr<StatusBarDropDown>& statusDropDown(int index) const { return dropDowns_[index == 0 ? 0 : 1]; }

private:
    void buildLayout(UIComponent& column, const std::shared_ptr<WindowSizeHandler>& sizeHandler);

    std::shared_ptr<GraphicEqController> controller_;
    std::shared_ptr<GraphicEqEditorModel> editorModel_;
    std::shared_ptr<GraphicEqWorkspace> workspace_;
    std::shared_ptr<UIComponent> popupRoot_;
    std::shared_ptr<ConfigurationControls> configurationControls_;
    std::array<std::shared_ptr<StatusBarDropDown>, 2> dropDowns_;
};

} // namespace corvid::graphiceq
