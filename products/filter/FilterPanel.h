#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {

class BodePlot;
class TipletButtonBar;
class TipletKnob;
class TipletParameterDisplay;
class UI;
class VectorDrawing;
class VListContainer;

namespace filter {

class FilterEditorModel;

// The filter's panel: the live spectrum of the output under the response curve of the
// sections the processor runs, the seven type buttons, "Cutoff", "Q" and "Gain" and the
// slope read-out, made when a window first shows it. While a window shows the editor the
// processor feeds the analysis stream (the panel raises the instance's flag), and every tick
// drains it in chunks of 512 into a 2048-sample window that is analysed at most once.
// Main thread only.
class FilterPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 180;
    static constexpr int32_t chunkSamples = 512;
    static constexpr int32_t windowSamples = 2048;

    explicit FilterPanel(const std::shared_ptr<Controller>& controller);
    ~FilterPanel() override;

    // The icon of one type button; a type outside 0 to 6 loads nothing.
    std::shared_ptr<VectorDrawing> makeTypeIcon(int32_t type) const;

    void update() override;

    const std::shared_ptr<SpectrumView2<11>>& spectrumView() const { return spectrum_; }
    const std::shared_ptr<BodePlot>& bodePlot() const { return bodePlot_; }
    const std::shared_ptr<UIComponent>& graphArea() const { return graphArea_; }
    const std::shared_ptr<TipletButtonBar>& typeBar() const { return typeBar_; }
    const std::shared_ptr<TipletKnob>& cutoffKnob() const { return cutoffKnob_; }
    const std::shared_ptr<TipletKnob>& qKnob() const { return qKnob_; }
    const std::shared_ptr<TipletKnob>& gainKnob() const { return gainKnob_; }
    const std::shared_ptr<TipletParameterDisplay>& slopeDisplay() const { return slopeDisplay_; }
    double sampleRate() const { return sampleRate_; }
    int32_t windowPosition() const { return windowPosition_; }
    // How often the curve was designed and the spectrum analysed.
    int64_t curveDesigns() const { return curveDesigns_; }
    int64_t analyses() const { return analyses_; }
    // Whether this panel asks the processor for audio (a window shows it).
    bool listening() const { return listening_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    void onParameterChanged(bool typeChanged);
    void onSampleRateChanged(double rate);
    void updateBodePlot();
    void updateGainLook();
    void watchWindow(const std::shared_ptr<UI>& ui);
    void setListening(bool on);

    std::shared_ptr<FilterEditorModel> model_;
    double sampleRate_ = 1.0;
    std::shared_ptr<UIComponent> graphArea_;
    std::shared_ptr<SpectrumView2<11>> spectrum_;
    std::shared_ptr<BodePlot> bodePlot_;
    std::shared_ptr<TipletButtonBar> typeBar_;
    std::shared_ptr<TipletKnob> cutoffKnob_;
    std::shared_ptr<TipletKnob> qKnob_;
    std::shared_ptr<TipletKnob> gainKnob_;
    std::shared_ptr<TipletParameterDisplay> slopeDisplay_;
    int32_t windowPosition_ = 0;
    std::array<float, windowSamples> window_{};
    int64_t curveDesigns_ = 0;
    int64_t analyses_ = 0;
    bool listening_ = false;
};

} // namespace filter
} // namespace corvid
