#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/modules/LazyTipletPanel.h"

#include <array>
#include <memory>

namespace corvid {
class Controller;
class GridContainer;
class TipletKnob;
} // namespace corvid

namespace corvid::dynamics {

class DynamicsEditorModel;
class Visualizer;

// The dynamics product's panel: the module frame holding the transfer-curve graph over a
// grid of six knobs (Attack, Release, Knee; In Gain, Out Gain, Mix). The controls are made
// when a window first shows the panel. Main thread only.
class DynamicsPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 246;
    static constexpr float graphHeight = 120;

    explicit DynamicsPanel(const std::shared_ptr<Controller>& controller);
    ~DynamicsPanel() override;

    const std::shared_ptr<DynamicsEditorModel>& model() const { return model_; }
    const std::shared_ptr<Visualizer>& visualizer() const { return visualizer_; }
    const std::shared_ptr<GridContainer>& grid() const { return grid_; }
    // Attack, Release, Knee, In Gain, Out Gain, Mix.
    const std::array<std::shared_ptr<TipletKnob>, 6>& knobs() const { return knobs_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<DynamicsEditorModel> model_;
    std::shared_ptr<Visualizer> visualizer_;
    std::shared_ptr<GridContainer> grid_;
    std::array<std::shared_ptr<TipletKnob>, 6> knobs_;
};

} // namespace corvid::dynamics
