#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;
class TipletListPicker;

namespace distortion {

class DistortionEditorModel;

// The distortion's panel, made when a window first shows it: the type list on the left,
// "Drive" over "Dynamics" on the right, and "Bias", "Spread" and "Mix" in a row below.
// Main thread only.
class DistortionPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 182;

    explicit DistortionPanel(const std::shared_ptr<Controller>& controller);
    ~DistortionPanel() override;

    const std::shared_ptr<TipletListPicker>& typePicker() const { return typePicker_; }
    const std::shared_ptr<TipletKnob>& driveKnob() const { return driveKnob_; }
    const std::shared_ptr<TipletKnob>& dynamicsKnob() const { return dynamicsKnob_; }
    const std::shared_ptr<GridContainer>& grid() const { return grid_; }
    const std::shared_ptr<TipletKnob>& biasKnob() const { return biasKnob_; }
    const std::shared_ptr<TipletKnob>& spreadKnob() const { return spreadKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<DistortionEditorModel> model_;
    std::shared_ptr<TipletListPicker> typePicker_;
    std::shared_ptr<TipletKnob> driveKnob_;
    std::shared_ptr<TipletKnob> dynamicsKnob_;
    std::shared_ptr<GridContainer> grid_;
    std::shared_ptr<TipletKnob> biasKnob_;
    std::shared_ptr<TipletKnob> spreadKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace distortion
} // namespace corvid
