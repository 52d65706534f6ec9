#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {

class BodePlot;
class HListContainer;
class TipletKnob;

namespace quickeq {

class EqSplit;
class QuickEqEditorModel;

// The equaliser's panel: a strip with the live spectrum of the output, the two split handles
// and the response curve of the shelves the processor runs, over the three gain knobs. Every
// tick drains the spectrum stream in chunks of 512 into a 2048-sample window, analysed at
// most once, leaving 1 to 512 samples for the next tick. Main thread only.
class QuickEqPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 144;
    static constexpr int32_t chunkSamples = 512;
    static constexpr int32_t windowSamples = 2048;

    explicit QuickEqPanel(const std::shared_ptr<Controller>& controller);
    ~QuickEqPanel() override;

    void update() override;
    // The response at the current (modulated) values.
    void updateCurve();
    void onSampleRateChanged(double rate);

    const std::shared_ptr<UIComponent>& strip() const { return strip_; }
    const std::shared_ptr<SpectrumView2<11>>& spectrumView() const { return spectrum_; }
    const std::shared_ptr<EqSplit>& split() const { return split_; }
    const std::shared_ptr<BodePlot>& bodePlot() const { return bodePlot_; }
    const std::shared_ptr<HListContainer>& knobRow() const { return knobRow_; }
    const std::shared_ptr<TipletKnob>& lowKnob() const { return lowKnob_; }
    const std::shared_ptr<TipletKnob>& midKnob() const { return midKnob_; }
    const std::shared_ptr<TipletKnob>& highKnob() const { return highKnob_; }
    double sampleRate() const { return sampleRate_; }
    int32_t windowPosition() const { return windowPosition_; }
    // How often the curve was designed and the spectrum analysed.
    int64_t curveDesigns() const { return curveDesigns_; }
    int64_t analyses() const { return analyses_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<QuickEqEditorModel> model_;
    double sampleRate_ = 1.0;
    std::shared_ptr<UIComponent> strip_;
    std::shared_ptr<SpectrumView2<11>> spectrum_;
    std::shared_ptr<EqSplit> split_;
    std::shared_ptr<BodePlot> bodePlot_;
    std::shared_ptr<HListContainer> knobRow_;
    std::shared_ptr<TipletKnob> lowKnob_;
    std::shared_ptr<TipletKnob> midKnob_;
    std::shared_ptr<TipletKnob> highKnob_;
    int32_t windowPosition_ = 0;
    std::array<float, windowSamples> window_{};
    int64_t curveDesigns_ = 0;
    int64_t analyses_ = 0;
};

} // namespace quickeq
} // namespace corvid
