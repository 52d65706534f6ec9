#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class SyncTimeBlock;
class TipletKnob;
class TipletListPicker;

namespace delay {

class DelayEditorModel;

// The delay's panel, made when a window first shows it: the time on top (a free time or a
// note-value fraction, swapped by the MS/SYNC buttons), the feedback knob and the ping-pong
// picker side by side below it, then Duck, Pan and Mix centred in one row. Main thread only.
class DelayPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 194;

    explicit DelayPanel(const std::shared_ptr<Controller>& controller);
    ~DelayPanel() override;

    const std::shared_ptr<SyncTimeBlock>& timeBlock() const { return timeBlock_; }
    const std::shared_ptr<TipletKnob>& feedbackKnob() const { return feedbackKnob_; }
    const std::shared_ptr<TipletListPicker>& pingPongPicker() const { return pingPongPicker_; }
    const std::shared_ptr<GridContainer>& knobRow() const { return knobRow_; }
    const std::shared_ptr<TipletKnob>& duckKnob() const { return duckKnob_; }
    const std::shared_ptr<TipletKnob>& panKnob() const { return panKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<DelayEditorModel> model_;
    std::shared_ptr<SyncTimeBlock> timeBlock_;
    std::shared_ptr<TipletKnob> feedbackKnob_;
    std::shared_ptr<TipletListPicker> pingPongPicker_;
    std::shared_ptr<GridContainer> knobRow_;
    std::shared_ptr<TipletKnob> duckKnob_;
    std::shared_ptr<TipletKnob> panKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace delay
} // namespace corvid
