#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;

namespace dualdelay {

class DualDelayEditorModel;

// The dual delay's panel, made when a window first shows it: a centred grid of three columns
// of medium knobs, Time, Ratio and Decay over Crosstalk, Spread and Tone, with Mix alone in
// the last row. Main thread only.
class DualDelayPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 182;

    explicit DualDelayPanel(const std::shared_ptr<Controller>& controller);
    ~DualDelayPanel() override;

    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& timeKnob() const { return timeKnob_; }
    const std::shared_ptr<TipletKnob>& ratioKnob() const { return ratioKnob_; }
    const std::shared_ptr<TipletKnob>& decayKnob() const { return decayKnob_; }
    const std::shared_ptr<TipletKnob>& crosstalkKnob() const { return crosstalkKnob_; }
    const std::shared_ptr<TipletKnob>& spreadKnob() const { return spreadKnob_; }
    const std::shared_ptr<TipletKnob>& toneKnob() const { return toneKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<DualDelayEditorModel> model_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> timeKnob_;
    std::shared_ptr<TipletKnob> ratioKnob_;
    std::shared_ptr<TipletKnob> decayKnob_;
    std::shared_ptr<TipletKnob> crosstalkKnob_;
    std::shared_ptr<TipletKnob> spreadKnob_;
    std::shared_ptr<TipletKnob> toneKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace dualdelay
} // namespace corvid
