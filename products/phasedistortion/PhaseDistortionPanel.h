#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <array>
#include <memory>

namespace corvid {
class Controller;
class GridContainer;
class TipletInputSelector;
class TipletKnob;
} // namespace corvid

namespace corvid::phasedistortion {

class PhaseDistortionEditorModel;

// The phase distortion's panel: a grid of six knobs (Drive, Normalize, Tone above; Bias,
// Spread, Mix below) and the key-input chooser under it, made when a window first shows the
// panel. Main thread only.
class PhaseDistortionPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 160;
    static constexpr float selectorTop = 120;

    explicit PhaseDistortionPanel(const std::shared_ptr<Controller>& controller);
    ~PhaseDistortionPanel() override;

    const std::shared_ptr<GridContainer>& grid() const { return grid_; }
    // Drive, Normalize, Tone, Bias, Spread, Mix.
    const std::array<std::shared_ptr<TipletKnob>, 6>& knobs() const { return knobs_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<PhaseDistortionEditorModel> model_;
    std::shared_ptr<GridContainer> grid_;
    std::array<std::shared_ptr<TipletKnob>, 6> knobs_;
    std::shared_ptr<TipletInputSelector> inputSelector_;
};

} // namespace corvid::phasedistortion
