#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "products/graphiceq/GraphicEqDesign.h"

#include <array>
#include <memory>

namespace corvid {
class BodePlot;
class Editor;
class PopupHost;
class SmallPresetArea;
class TipletKnob;
template <int N>
class SpectrumView2;
} // namespace corvid

namespace corvid::graphiceq {

class GraphicEqController;
class GraphicEqEditorModel;
class UIGraphicEqLarge;

// The graphic equaliser's module frame inside the modular hosts: logo, the small preset row
// whose pencil opens the large window in a window of its own, a 75-pixel strip with the
// output spectrum behind the responses of both band sets, and the "Gain" and "Mix" knobs.
// Both curves share one gain range so they can be read against each other. Removing the
// frame closes the large window it opened. Main thread only.
class UIGraphicEq : public UITiplet
{
public:
    static constexpr float contentHeight = 146;
    static constexpr float curveHeight = 75;
    static constexpr int analysisLength = 2048;
    static constexpr int analysisBlock = 512;
    // The large window opened from the pencil.
    static constexpr float largeWidth = 950;
    static constexpr float largeHeight = 600;
    static constexpr float largeMinimumHeight = 450;

    UIGraphicEq(std::shared_ptr<GraphicEqController> controller, HostContext context);
    ~UIGraphicEq() override;

    // The editor that shows the frame: the large window registers with it.
    void setOwner(std::weak_ptr<Editor> owner) { owner_ = std::move(owner); }

    void openLargeEditor();
    void redesignCurves();
    void onSampleRateChanged();

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // The half-range of both plots for two band sets: at least 8.5 dB and 1.1 × the largest
    // gain of either.
    static float sharedRange(const float* gainsA, const float* gainsB, int count);

    const std::shared_ptr<BodePlot>& plot(int row) const { return plots_[row == 0 ? 0 : 1]; }
    const std::shared_ptr<SpectrumView2<11>>& spectrumView() const { return spectrumView_; }
    const std::shared_ptr<SmallPresetArea>& presetArea() const { return presetArea_; }
    const std::shared_ptr<UIComponent>& curveBox() const { return curveBox_; }
    const std::shared_ptr<TipletKnob>& knob(int index) const { return knobs_[index == 0 ? 0 : 1]; }
    std::shared_ptr<PopupHost> largeWindowPopup() const { return largeWindowPopup_.lock(); }
    // How many analyses the spectrum has had.
    int analysisCount() const { return analyses_; }
    int redesignCount() const { return redesigns_; }

private:
    void addParameterKnob(UIComponent& row, Parameter<float, false>& parameter, int slot);

    GraphicEqFilterDesign filterDesign_;
    std::shared_ptr<GraphicEqController> controller_;
    std::weak_ptr<Editor> owner_;
    std::shared_ptr<GraphicEqEditorModel> editorModel_;
    std::array<std::shared_ptr<BodePlot>, 2> plots_;
    std::shared_ptr<SpectrumView2<11>> spectrumView_;
    std::weak_ptr<PopupHost> largeWindowPopup_;
    int analysisPosition_ = 0;
    std::array<float, analysisLength> analysisBuffer_{};
    std::shared_ptr<SmallPresetArea> presetArea_;
    std::shared_ptr<UIComponent> curveBox_;
    std::array<std::shared_ptr<TipletKnob>, 2> knobs_;
    int analyses_ = 0;
    int redesigns_ = 0;
};

// The compact panel as the editor holds it: an empty panel of the frame's size until a
// window first shows it, then the frame above.
class GraphicEqPanel : public LazyTipletPanel
{
public:
    explicit GraphicEqPanel(const std::shared_ptr<Controller>& controller);
    ~GraphicEqPanel() override;

    void setOwner(std::weak_ptr<Editor> owner);
    std::shared_ptr<UIGraphicEq> graphicEqFrame() const { return std::dynamic_pointer_cast<UIGraphicEq>(frame()); }

protected:
    void populateContent(UITiplet& frame) override;
    std::shared_ptr<UITiplet> makeFrame(HostContext context) override;

private:
    std::weak_ptr<Editor> owner_;
};

} // namespace corvid::graphiceq
