#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class ParameterValueStripe;
class TipletKnob;
class TipletListPicker;
class TipletParameterDisplay;

namespace combfilter {

class CombFilterEditorModel;

// The comb filter's panel, made when a window first shows it: "Cutoff" on a wide display with
// its value as a bar along the display's top edge; below it the Polarity and Stereo pickers at
// the left and the Mix knob at the right. The display drags an octave per 200 units, the
// whole ten octaves in 2000. Main thread only.
class CombFilterPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 112;

    explicit CombFilterPanel(const std::shared_ptr<Controller>& controller);
    ~CombFilterPanel() override;

    const std::shared_ptr<TipletParameterDisplay>& cutoffDisplay() const { return cutoffDisplay_; }
    const std::shared_ptr<ParameterValueStripe>& cutoffStripe() const { return cutoffStripe_; }
    const std::shared_ptr<TipletListPicker>& polarityPicker() const { return polarityPicker_; }
    const std::shared_ptr<TipletListPicker>& stereoPicker() const { return stereoPicker_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<CombFilterEditorModel> model_;
    std::shared_ptr<TipletParameterDisplay> cutoffDisplay_;
    std::shared_ptr<ParameterValueStripe> cutoffStripe_;
    std::shared_ptr<TipletListPicker> polarityPicker_;
    std::shared_ptr<TipletListPicker> stereoPicker_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace combfilter
} // namespace corvid
