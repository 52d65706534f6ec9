#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <cstdint>

namespace corvid::tapestop {

struct TapeStopConstants
{
    // "Start Time" and "Stop Time", seconds.
    static constexpr float timeMin = 0.0f;
    static constexpr float timeMax = 2.0f;
    static constexpr float timeOffset = 0.1f;
    static constexpr float defaultTime = 0.2f;
    // "Curve": the exponent of the motor's speed law.
    static constexpr float curveMin = 0.25f;
    static constexpr float curveMax = 4.0f;
    static constexpr float defaultCurve = 1.0f;
    static constexpr int32_t stateVersion = 1034;
};

// Positions in the complete parameter list (and the processing model's states).
namespace TapeStopIndex {
inline constexpr int32_t play = 0;
inline constexpr int32_t startTime = 1;
inline constexpr int32_t stopTime = 2;
inline constexpr int32_t currentSpeed = 3;
inline constexpr int32_t enabled = 309;
inline constexpr int32_t curve = 310;
inline constexpr int32_t leftReelPosition = 411;
inline constexpr int32_t count = 419;
} // namespace TapeStopIndex

// The tape stop's complete list, host list and save order.
const ProductParameterTable& tapeStopParameterTable();

// Editor side. Own parameters in order: Play, Start Time, Stop Time, Curve, the published
// Current Speed and Left Reel Position, then two empty places.
class TapeStopEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    TapeStopEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~TapeStopEditorModel() override;

    Parameter<bool, false> play;
    Parameter<float, false> startTime;
    Parameter<float, false> stopTime;
    Parameter<float, false> curve;
    Parameter<float, false> currentSpeed;
    // Kept in both models for the table's sake; nothing reads, writes or stores it.
    Parameter<float, false> leftReelPosition;
};

// Processing side: the shared sub-models and the own states.
class TapeStopDspModel : public ProductDspModel<DspModel>
{
public:
    explicit TapeStopDspModel(HostContext context = {});
    ~TapeStopDspModel() override;

    using C = TapeStopConstants;
    BoolMapper playMapper;
    ExponentialMapper<float> startTimeMapper{C::timeMin, C::timeMax, C::timeOffset};
    ExponentialMapper<float> stopTimeMapper{C::timeMin, C::timeMax, C::timeOffset};
    LinearMapper<float> curveMapper{C::curveMin, C::curveMax};
    LinearMapper<float> currentSpeedMapper{0.0f, 1.0f};
    LinearMapper<float> leftReelPositionMapper{0.0f, 1.0f};
    DspParameterState play;
    DspParameterState startTime;
    DspParameterState stopTime;
    DspParameterState curve;
    DspParameterState currentSpeed;
    DspParameterState leftReelPosition;
};

} // namespace corvid::tapestop
