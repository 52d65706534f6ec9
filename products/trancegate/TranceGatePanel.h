#pragma once

#include "engine/core/model/ProxyParameter.h"
#include "engine/ui/modules/LazyTipletPanel.h"

#include <cstdint>
#include <memory>

namespace corvid {

class HListContainer;
class SpinnerField;
class TipletKnob;
class TipletListPicker;
class TipletParameterDropDown;

namespace trancegate {

class Sequencer;
class TranceGateEditorModel;

// The trance gate's panel, made when a window first shows it: the pattern picker on top,
// the step ring with the pattern's length field in its middle, the envelope knobs A, D, S
// and R in a row, then "Resolution" and "Mix". The ring and the length field follow the
// pattern "Pattern" selects, whoever changes it (the picker, the host, a preset or undo).
// Main thread only.
class TranceGatePanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 288;

    explicit TranceGatePanel(const std::shared_ptr<Controller>& controller);
    ~TranceGatePanel() override;

    const std::shared_ptr<TipletListPicker>& patternPicker() const { return patternPicker_; }
    const std::shared_ptr<Sequencer>& sequencer() const { return sequencer_; }
    const std::shared_ptr<SpinnerField>& lengthField() const { return lengthField_; }
    const std::shared_ptr<ParameterProxy<int32_t>>& lengthProxy() const { return lengthProxy_; }
    const std::shared_ptr<HListContainer>& envelopeRow() const { return envelopeRow_; }
    const std::shared_ptr<TipletKnob>& envelopeKnob(int32_t i) const { return envelopeKnobs_[i]; }
    const std::shared_ptr<TipletParameterDropDown>& resolutionDropDown() const { return resolutionDropDown_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    void onPatternChanged();

    std::shared_ptr<TranceGateEditorModel> model_;
    std::shared_ptr<ParameterProxy<int32_t>> lengthProxy_;
    std::shared_ptr<TipletListPicker> patternPicker_;
    std::shared_ptr<Sequencer> sequencer_;
    std::shared_ptr<SpinnerField> lengthField_;
    std::shared_ptr<HListContainer> envelopeRow_;
    std::shared_ptr<TipletKnob> envelopeKnobs_[4];
    std::shared_ptr<TipletParameterDropDown> resolutionDropDown_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace trancegate
} // namespace corvid
