#pragma once

#include "engine/ui/modulation/ParameterContextPopupHandler.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/gondra/ui/LaneViews.h"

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
class UILane;
class UILaneBackground;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::gondra {

class GondraController;
class GondraEditorModel;
class GondraSpectrumFeeder;
class Spectrum;

// The multiband host's full view: the top bar, the macro and modulation areas, the lanes
// area (the band-split spectrum over the five band lanes between "Pre FX" and "Post FX",
// each a scrolling column of hosted module panels that modules move between), the status
// bar, and over all of it the popup layer, the modulation-drag overlay and the preset and
// bank drop targets. Horizontally laid out for 1200 units; the lanes stretch with the
// height. A pure client of the models and the controller. Main thread only.
class UIGondraLarge : public UIComponent
{
public:
    static constexpr int32_t laneGroup = 29867;
    static constexpr float statusRowHeight = 26;
    static constexpr float lanesTop = 142;
    static constexpr float footerBottom = 29;
    static constexpr int bandCount = 5;

    // `ownWindow`: shown in a window of its own (from the compact view), where the output mode
    // has no button.
    UIGondraLarge(std::shared_ptr<GondraController> controller, std::shared_ptr<WindowSizeHandler> sizeHandler,
                  std::shared_ptr<GondraSpectrumFeeder> feeder, bool ownWindow);
    ~UIGondraLarge() override;

    // Pulls the feeder once per tick and asks for the next tick.
    void update() override;

    // The parts, for tests and benchmarks.
    struct LaneParts
    {
        std::shared_ptr<UILaneHeader> header;
        std::shared_ptr<UILaneFooter> footer;
        std::shared_ptr<UILaneBackground> backdrop;
        std::shared_ptr<UILane> lane;
    };
    // Lanes 0..4 are the bands, 5 "Pre FX", 6 "Post FX", as in the model.
    const LaneParts& lane(int i) const { return lanes_[size_t(i)]; }
    const std::shared_ptr<UILaneHeader>& bandHeader(int band) const { return lanes_[size_t(band)].header; }
    // Pre FX, the bands, Post FX.
    const std::array<std::shared_ptr<TipletScroller>, 3>& scrollers() const { return scrollers_; }
    const std::shared_ptr<UIComponent>& lanesArea() const { return lanesArea_; }
    const std::shared_ptr<Spectrum>& spectrum() const { return spectrum_; }
    const std::shared_ptr<StatusBar>& statusBar() const { return statusBar_; }
    const std::shared_ptr<FileDropTarget>& presetDropTarget() const { return presetDrop_; }
    const std::shared_ptr<BankDropTarget>& bankDropTarget() const { return bankDrop_; }
    const std::shared_ptr<UIComponent>& popupLayer() const { return popupLayer_; }

    // A dropped preset file: loaded through the controller's checked reader; one that is not
    // accepted leaves the instance as it was and is logged.
    void onPresetDropped(FileDragDropMetaModePayload& payload);
    void onSpectrumData(const float* samples);
    void onSampleRateChanged(double rate);

private:
    void buildLanes(UIComponent& area);
    void updateBandLabels();

    std::shared_ptr<GondraEditorModel> model_;
    std::shared_ptr<GondraController> controller_;
    std::array<LaneParts, 7> lanes_;
    std::array<std::shared_ptr<TipletScroller>, 3> scrollers_;
    std::shared_ptr<UIComponent> lanesArea_;
    std::shared_ptr<Spectrum> spectrum_;
    std::shared_ptr<StatusBar> statusBar_;
    std::shared_ptr<UIComponent> popupLayer_;
    std::shared_ptr<ModulationMetaModeOverlay> overlay_;
    std::shared_ptr<FileDropTarget> presetDrop_;
    std::shared_ptr<BankDropTarget> bankDrop_;
    std::shared_ptr<GondraSpectrumFeeder> feeder_;
    ParameterContextPopupHandler contextPopupHandler_;
};

// The header text of each band lane for the given on/off switches and split texts.
std::array<std::wstring, 5> bandLabels(const std::array<bool, 5>& enabled, const std::array<std::wstring, 4>& splits);

} // namespace corvid::gondra
