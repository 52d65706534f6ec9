#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "products/ringmod/RingModGenerator.h"

#include <array>
#include <memory>

namespace corvid {
class Controller;
class GridContainer;
class TipletInputSelector;
class TipletKnob;
class TipletWaveDisplay;
} // namespace corvid

namespace corvid::ringmod {

class RingModEditorModel;

// The ring modulator's panel, made when a window first shows it: along the top the gain the
// current settings apply (drawn from a generator of the panel's own at 44100 Hz: a few cycles
// of the sine, a stretch of the filtered noise, or for the input and the key input a sine
// gliding down), below it a grid of Bias, Rectify and Mix over Freq. and Spread, and the
// "Modulator" chooser. Freq. and Spread are enabled only for the internal sources, the only
// ones they act on. Main thread only.
class RingModPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 228;
    static constexpr float selectorTop = 187;
    static constexpr int displayFrames = 256;

    explicit RingModPanel(const std::shared_ptr<Controller>& controller);
    ~RingModPanel() override;

    const std::shared_ptr<TipletWaveDisplay>& waveDisplay() const { return waveDisplay_; }
    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& frequencyKnob() const { return frequencyKnob_; }
    const std::shared_ptr<TipletKnob>& spreadKnob() const { return spreadKnob_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }
    // What the display draws: the left gain of each frame.
    const std::array<float, displayFrames>& displayValues() const { return values_; }

    // Fills the display values for the current settings, as each repaint does first.
    void regenerate();

protected:
    void populateContent(UITiplet& frame) override;

private:
    void updateEnabled();

    std::shared_ptr<RingModEditorModel> model_;
    alignas(16) std::array<RingModFrame, displayFrames> frames_{};
    std::array<float, displayFrames> values_{};
    RingModGenerator generator_;
    std::shared_ptr<TipletWaveDisplay> waveDisplay_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> frequencyKnob_;
    std::shared_ptr<TipletKnob> spreadKnob_;
    std::shared_ptr<TipletInputSelector> inputSelector_;
};

} // namespace corvid::ringmod
