#pragma once

#include "engine/control/Controller.h"
#include "products/dynamics/DynamicsModels.h"

#include <memory>

namespace corvid::dynamics {

// Keeps Low Threshold at or below High Threshold on the editor side: a single edit stops at
// the other threshold; a crossing left by a joint drag, a state load or randomising ends
// with both at their midpoint. A host value held back reaches the processor and the host as
// the instance's own change (ParameterSource::overruled).
class DynamicsController : public Controller
{
public:
    DynamicsController(std::shared_ptr<EditorModel> model, HostContext context);
    ~DynamicsController() override;

    void randomizeParameters() override;

    // Moves a crossed pair to its midpoint, unless the controller is already changing them
    // or a state is being read.
    void enforceThresholdOrder();

    // Set while the controller itself moves the thresholds or randomises.
    bool thresholdGuard = false;
    std::shared_ptr<DynamicsEditorModel> dynamicsModel;

private:
    void connectThresholdRules();
    void moveCrossedPairToMidpoint();

    // The threshold handlers lapse with this, before the rest of the controller goes.
    std::shared_ptr<int> listenerToken = std::make_shared<int>(0);
};

} // namespace corvid::dynamics
