#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class TipletKnob;
class TipletListPicker;
class TipletToggleButton;
class VListContainer;

namespace ladder {

class LadderEditorModel;

// The ladder filter's panel, made when a window first shows it: on the left "Cutoff",
// "Resonance" and the topology picker, on the right the "Saturate" switch over "Drive" and
// "Bias", which look active only while saturation is on (the only time they act); they
// still edit their parameters either way. Main thread only.
class LadderPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 160;

    explicit LadderPanel(const std::shared_ptr<Controller>& controller);
    ~LadderPanel() override;

    const std::shared_ptr<VListContainer>& leftColumn() const { return leftColumn_; }
    const std::shared_ptr<VListContainer>& rightColumn() const { return rightColumn_; }
    const std::shared_ptr<TipletKnob>& cutoffKnob() const { return cutoffKnob_; }
    const std::shared_ptr<TipletKnob>& resonanceKnob() const { return resonanceKnob_; }
    const std::shared_ptr<TipletListPicker>& topologyPicker() const { return topologyPicker_; }
    const std::shared_ptr<TipletToggleButton>& saturateButton() const { return saturateButton_; }
    const std::shared_ptr<TipletKnob>& driveKnob() const { return driveKnob_; }
    const std::shared_ptr<TipletKnob>& biasKnob() const { return biasKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    void onSaturateChanged();

    std::shared_ptr<LadderEditorModel> model_;
    std::shared_ptr<VListContainer> leftColumn_;
    std::shared_ptr<VListContainer> rightColumn_;
    std::shared_ptr<TipletKnob> cutoffKnob_;
    std::shared_ptr<TipletKnob> resonanceKnob_;
    std::shared_ptr<TipletListPicker> topologyPicker_;
    std::shared_ptr<TipletToggleButton> saturateButton_;
    std::shared_ptr<TipletKnob> driveKnob_;
    std::shared_ptr<TipletKnob> biasKnob_;
};

} // namespace ladder
} // namespace corvid
