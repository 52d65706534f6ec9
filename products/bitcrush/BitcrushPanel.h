#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class ParameterValueStripe;
class TipletKnob;
class TipletParameterDisplay;

namespace bitcrush {

class BitcrushEditorModel;

// The bitcrush's panel, made when a window first shows it: the reduced rate on a large
// display along the top, its value as a bar on the display's top edge, and below it two
// rows of knobs: Quantize, Bits, Dither; the two converter qualities and Mix. The display
// drags five times finer than usual, as the rate spans eight octaves. Main thread only.
class BitcrushPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 172;

    explicit BitcrushPanel(const std::shared_ptr<Controller>& controller);
    ~BitcrushPanel() override;

    const std::shared_ptr<TipletParameterDisplay>& rateDisplay() const { return rateDisplay_; }
    const std::shared_ptr<ParameterValueStripe>& rateStripe() const { return rateStripe_; }
    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    // In grid order: Quantize, Bits, Dither, ADC Quality, DAC Quality, Mix.
    const std::shared_ptr<TipletKnob>& knob(int i) const { return knobs_[i]; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<BitcrushEditorModel> model_;
    std::shared_ptr<TipletParameterDisplay> rateDisplay_;
    std::shared_ptr<ParameterValueStripe> rateStripe_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> knobs_[6];
};

} // namespace bitcrush
} // namespace corvid
