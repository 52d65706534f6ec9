#include "products/dynamics/DynamicsController.h"

#include "engine/platform/FlagScope.h"

#include <algorithm>
#include <stdexcept>

namespace corvid::dynamics {

DynamicsController::DynamicsController(std::shared_ptr<EditorModel> model, HostContext context)
    : Controller(model, context), dynamicsModel(std::dynamic_pointer_cast<DynamicsEditorModel>(model))
{
    if (!dynamicsModel)
        throw std::invalid_argument("dynamics controller needs the dynamics editor model");
    connectThresholdRules();
}

DynamicsController::~DynamicsController() = default;

void DynamicsController::connectThresholdRules()
{
    DynamicsEditorModel& m = *dynamicsModel;
    // Modulation offsets leave the raw value alone; every other change is clamped.
    const int32_t clampedSources = -1 & ~ParameterSource::modulation;
    // A clamp stands aside while the other threshold is being dragged, so the two can be
    // dragged together; the end of the gesture settles any crossing.
    m.lowThreshold.onValueChanging.connect(
        listenerToken,
        [this](ParameterBase&, ParameterRawData* proposed) {
            DynamicsEditorModel& d = *dynamicsModel;
            if (thresholdGuard || d.highThreshold.gestureActive || d.isReadingState())
                return;
            *proposed = toRawData(std::min(fromRawData<float>(*proposed), d.highThreshold.value));
        },
        clampedSources);
    m.highThreshold.onValueChanging.connect(
        listenerToken,
        [this](ParameterBase&, ParameterRawData* proposed) {
            DynamicsEditorModel& d = *dynamicsModel;
            if (thresholdGuard || d.lowThreshold.gestureActive || d.isReadingState())
                return;
            *proposed = toRawData(std::max(fromRawData<float>(*proposed), d.lowThreshold.value));
        },
        clampedSources);
    m.lowThreshold.onGestureEnd.connect(listenerToken, [this] { enforceThresholdOrder(); });
    m.highThreshold.onGestureEnd.connect(listenerToken, [this] { enforceThresholdOrder(); });
    // The model's own end-of-read handler fires this after it has left the reading state.
    m.afterStateRead.connect(listenerToken, [this] { enforceThresholdOrder(); });
}

void DynamicsController::enforceThresholdOrder()
{
    if (thresholdGuard || dynamicsModel->isReadingState())
        return;
    moveCrossedPairToMidpoint();
}

void DynamicsController::moveCrossedPairToMidpoint()
{
    DynamicsEditorModel& m = *dynamicsModel;
    FlagScope guard(thresholdGuard);
    const float low = m.lowThreshold.value;
    const float high = m.highThreshold.value;
    if (low > high) {
        const float middle = (high + low) * 0.5f;
        m.lowThreshold.setRawValue(middle, ParameterSource::user);
        m.highThreshold.setRawValue(middle, ParameterSource::user);
    }
}

void DynamicsController::randomizeParameters()
{
    {
        FlagScope guard(thresholdGuard);
        Controller::randomizeParameters();
    }
    if (!dynamicsModel->isReadingState())
        moveCrossedPairToMidpoint();
}

} // namespace corvid::dynamics
