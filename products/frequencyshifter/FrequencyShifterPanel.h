#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class ParameterValueStripe;
class TipletParameterDisplay;

namespace frequencyshifter {

class FrequencyShifterEditorModel;

// The frequency shifter's panel, made when a window first shows it: "Shift" on one large
// display with its value as a bar on the display's top edge. The display drags ten times
// finer than usual, 2.5 Hz a unit, so small shifts can be set by hand. Main thread only.
class FrequencyShifterPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 49;

    explicit FrequencyShifterPanel(const std::shared_ptr<Controller>& controller);
    ~FrequencyShifterPanel() override;

    const std::shared_ptr<TipletParameterDisplay>& shiftDisplay() const { return shiftDisplay_; }
    const std::shared_ptr<ParameterValueStripe>& shiftStripe() const { return shiftStripe_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<FrequencyShifterEditorModel> model_;
    std::shared_ptr<TipletParameterDisplay> shiftDisplay_;
    std::shared_ptr<ParameterValueStripe> shiftStripe_;
};

} // namespace frequencyshifter
} // namespace corvid
