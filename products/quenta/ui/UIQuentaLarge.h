#pragma once

#include "engine/ui/modulation/ParameterContextPopupHandler.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/modular/ui/LaneViews.h"
#include "products/quenta/QuentaConstants.h"

#include <array>
#include <memory>
#include <string>

namespace corvid {
class BankDropTarget;
class FileDropTarget;
class FileDragDropMetaModePayload;
class ModulationMetaModeOverlay;
class StatusBar;
class TipletScroller;
class TipletToggleButton;
class UILane;
class UILaneBackground;
class WindowSizeHandler;
namespace modular {
class ModulationArea;
}
} // namespace corvid

namespace corvid::quenta {

class QuentaController;
class QuentaEditorModel;

// Where the four lanes stand for the three routing switches (on: parallel): each parallel
// switch draws the two lanes it joins 7 units closer. `switches` are the routing switches'
// left edges (a switch keeps its place when its own routing changes); the lanes scroller
// reaches to the fourth lane's right edge.
struct LaneLayout
{
    std::array<float, kLaneCount> lanes;
    std::array<float, kSwitchCount> switches;
    float scrollerWidth;
};
LaneLayout laneLayout(const std::array<bool, kSwitchCount>& parallel);

// The lanes' header titles: consecutive lanes joined by parallel switches form one lettered
// parallel bus ("Parallel Bus 1a", "Parallel Bus 1b"), every other lane a serial bus of its
// own; buses count from 1, left to right. A disabled lane reads "Disabled" and still takes
// its number and letter.
std::array<std::wstring, kLaneCount> busLabels(const std::array<bool, kSwitchCount>& parallel,
                                               const std::array<bool, kLaneCount>& enabled);

// The small modular host's full view: the top bar, the modulation area (its first tab the
// eight macros), four lanes of hosted module panels that the three routing switches join in
// sequence or in parallel (modules move between any of them), a footer per lane, the status
// bar, and over all of it the popup layer, the modulation-drag overlay and the preset and
// bank drop targets. Laid out for 695 units across; the lanes stretch with the height.
// Routing and lane switches move pieces and retitle headers; nothing is rebuilt. A pure
// client of the models and the controller. Main thread only.
class UIQuentaLarge : public UIComponent
{
public:
    static constexpr int32_t laneGroup = 29867;
    static constexpr float width = 695;
    static constexpr float lanesTop = 150;
    static constexpr float footerBottom = 29;

    UIQuentaLarge(std::shared_ptr<QuentaController> controller, std::shared_ptr<WindowSizeHandler> sizeHandler);
    ~UIQuentaLarge() override;

    struct LaneParts
    {
        std::shared_ptr<modular::UILaneHeader> header;
        std::shared_ptr<modular::UILaneFooter> footer;
        std::shared_ptr<UILaneBackground> backdrop;
        std::shared_ptr<UILane> lane;
    };
    const LaneParts& lane(int i) const { return lanes_[size_t(i)]; }
    const std::shared_ptr<TipletToggleButton>& routingSwitch(int k) const { return switches_[size_t(k)]; }
    const std::shared_ptr<TipletScroller>& scroller() const { return scroller_; }
    const std::shared_ptr<modular::ModulationArea>& modulationArea() const { return modulation_; }
    const std::shared_ptr<UIComponent>& lanesArea() const { return lanesArea_; }
    const std::shared_ptr<StatusBar>& statusBar() const { return statusBar_; }
    const std::shared_ptr<FileDropTarget>& presetDropTarget() const { return presetDrop_; }
    const std::shared_ptr<BankDropTarget>& bankDropTarget() const { return bankDrop_; }
    const std::shared_ptr<UIComponent>& popupLayer() const { return popupLayer_; }

    void onPresetDropped(FileDragDropMetaModePayload& payload);

private:
    void buildLanes(UIComponent& content);
    void updateLaneLayout();
    void updateBusLabels();
    std::array<bool, kSwitchCount> routing() const;

    std::shared_ptr<QuentaEditorModel> model_;
    std::shared_ptr<QuentaController> controller_;
    std::shared_ptr<StatusBar> statusBar_;
    std::shared_ptr<ModulationMetaModeOverlay> overlay_;
    std::array<LaneParts, kLaneCount> lanes_;
    std::array<std::shared_ptr<TipletToggleButton>, kSwitchCount> switches_;
    std::shared_ptr<TipletScroller> scroller_;
    std::shared_ptr<modular::ModulationArea> modulation_;
    std::shared_ptr<UIComponent> lanesArea_;
    std::shared_ptr<UIComponent> popupLayer_;
    std::shared_ptr<FileDropTarget> presetDrop_;
    std::shared_ptr<BankDropTarget> bankDrop_;
    ParameterContextPopupHandler contextPopupHandler_;
};

} // namespace corvid::quenta
