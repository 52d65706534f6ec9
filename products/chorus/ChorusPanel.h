#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;
class TipletListPicker;

namespace chorus {

class ChorusEditorModel;

// The chorus' panel, made when a window first shows it: a grid of three columns, Delay,
// Depth and Rate over Spread and Mix, with the "Taps" picker in the free first cell of the
// second row. Main thread only.
class ChorusPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 122;

    explicit ChorusPanel(const std::shared_ptr<Controller>& controller);
    ~ChorusPanel() override;

    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& delayKnob() const { return delayKnob_; }
    const std::shared_ptr<TipletKnob>& depthKnob() const { return depthKnob_; }
    const std::shared_ptr<TipletKnob>& rateKnob() const { return rateKnob_; }
    const std::shared_ptr<TipletKnob>& spreadKnob() const { return spreadKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }
    const std::shared_ptr<TipletListPicker>& tapsPicker() const { return tapsPicker_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<ChorusEditorModel> model_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> delayKnob_;
    std::shared_ptr<TipletKnob> depthKnob_;
    std::shared_ptr<TipletKnob> rateKnob_;
    std::shared_ptr<TipletKnob> spreadKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
    std::shared_ptr<TipletListPicker> tapsPicker_;
};

} // namespace chorus
} // namespace corvid
