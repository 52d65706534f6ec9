#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/SyncFormatters.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <cstdint>

namespace corvid::delay {

struct DelayConstants : SyncTimeValues
{
    // "Delay Time (ms)", seconds.
    static constexpr float timeMin = 0.01f;
    static constexpr float timeMax = 5.0f;
    static constexpr float defaultTime = 0.2f;
    // "Delay Time (steps)".
    static constexpr int32_t stepsMin = 1;
    static constexpr int32_t stepsMax = 64;
    static constexpr int32_t defaultSteps = 3;
    static constexpr float defaultMix = 0.5f;
    static constexpr int32_t stateVersion = 1037;
};

// Positions in the complete parameter list (and the processing model's states).
namespace DelayIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t time = 1;
inline constexpr int32_t steps = 2;
inline constexpr int32_t denominator = 3;
inline constexpr int32_t syncMode = 4;
inline constexpr int32_t feedback = 5;
inline constexpr int32_t pan = 6;
inline constexpr int32_t pingPong = 7;
inline constexpr int32_t duck = 8;
inline constexpr int32_t mix = 9;
// No parameter stands here; the version table still lists it.
inline constexpr int32_t unused = 415;
inline constexpr int32_t count = 421;
} // namespace DelayIndex

// The delay's complete list, host list and save order.
const ProductParameterTable& delayParameterTable();

// Editor side. Own parameters in order: Delay Time (ms), Delay Time (steps), Delay
// Denominator, Sync Mode, Feedback, Pan, Ping-Pong, Duck, Mix.
class DelayEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    DelayEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~DelayEditorModel() override;

    Parameter<float, false> time;
    Parameter<int32_t, false> steps;
    Parameter<DelayConstants::SyncDenominator, true> denominator;
    Parameter<DelayConstants::SyncMode, true> syncMode;
    Parameter<float, false> feedback;
    Parameter<float, false> pan;
    Parameter<bool, false> pingPong;
    Parameter<float, false> duck;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the nine own states, each with a mapper of its own.
class DelayDspModel : public ProductDspModel<DspModel>
{
public:
    explicit DelayDspModel(HostContext context);
    ~DelayDspModel() override;

    using C = DelayConstants;
    ExponentialMapper<float> timeMapper{C::timeMin, C::timeMax, 0.0f};
    LinearMapper<int32_t> stepsMapper{C::stepsMin, C::stepsMax};
    EnumMapper<C::SyncDenominator> denominatorMapper{C::denominatorCount};
    EnumMapper<C::SyncMode> syncModeMapper{2};
    LinearMapper<float> feedbackMapper{0.0f, 1.0f};
    LinearMapper<float> panMapper{-1.0f, 1.0f};
    BoolMapper pingPongMapper;
    LinearMapper<float> duckMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState time;
    DspParameterState steps;
    DspParameterState denominator;
    DspParameterState syncMode;
    DspParameterState feedback;
    DspParameterState pan;
    DspParameterState pingPong;
    DspParameterState duck;
    DspParameterState mix;
};

} // namespace corvid::delay
