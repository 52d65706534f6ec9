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

namespace corvid::flanger {

struct FlangerConstants
{
    // "Delay" and "Depth", seconds.
    static constexpr float delayMin = 0.0001f;
    static constexpr float timeMax = 0.01f;
    static constexpr float defaultDelay = 0.001f;
    // Lets "Depth" start at exactly 0 on an exponential knob.
    static constexpr float depthOffset = 0.0001f;
    // "Rate", Hz.
    static constexpr float rateMin = 0.1f;
    static constexpr float rateMax = 10.0f;
    // "Motion", Hz either way.
    static constexpr float motionMax = 10.0f;
    static constexpr float feedbackMax = 0.98f;
    static constexpr int32_t stateVersion = 1002;
};

// Positions in the complete parameter list (and the processing model's states).
namespace FlangerIndex {
inline constexpr int32_t delay = 0;
inline constexpr int32_t depth = 1;
inline constexpr int32_t rate = 2;
inline constexpr int32_t offset = 3;
inline constexpr int32_t motion = 4;
inline constexpr int32_t feedback = 5;
inline constexpr int32_t spread = 6;
inline constexpr int32_t mix = 7;
inline constexpr int32_t scroll = 8;
inline constexpr int32_t currentDelay = 9;
inline constexpr int32_t currentPhase = 10;
inline constexpr int32_t enabled = 416;
inline constexpr int32_t count = 422;
} // namespace FlangerIndex

// "Motion": half of the knob covers 0 to 10 Hz each way, with fine steps near 0
// (n = 0.5 ± 0.5·|v/10|^0.4). The curve's constants are fixed; the range only clamps.
template <typename T>
class ScrollMapper;

template <>
class ScrollMapper<float> : public ParameterMapper<float>
{
public:
    ScrollMapper(float min, float max) : ParameterMapper<float>(min, max) {}
    float toNormalised(float value) const override;
    float fromNormalised(float normalised) const override;
};

// "Feedback": a square-law curve each way from the middle (n = 0.5 ± 0.5·(v/0.98)²), so
// the strong settings near ±98 % get most of the knob's travel.
template <typename T>
class FeedbackMapper;

template <>
class FeedbackMapper<float> : public ParameterMapper<float>
{
public:
    FeedbackMapper(float min, float max) : ParameterMapper<float>(min, max) {}
    float toNormalised(float value) const override;
    float fromNormalised(float normalised) const override;
};

// The flanger's complete list, host list and save order.
const ProductParameterTable& flangerParameterTable();

// Editor side. Own parameters in order: the nine controls, then the two values the
// processor publishes after every block ("Current Delay", "Current Phase").
class FlangerEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    FlangerEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~FlangerEditorModel() override;

    Parameter<float, false> delay;
    Parameter<float, false> depth;
    Parameter<float, false> rate;
    Parameter<float, false> offset;
    Parameter<float, false> motion;
    Parameter<float, false> feedback;
    Parameter<float, false> spread;
    Parameter<float, false> mix;
    Parameter<bool, false> scroll;
    Parameter<float, false> currentDelay;
    Parameter<float, false> currentPhase;
};

// Processing side: the shared sub-models and the eleven own states, each with a mapper of its own.
class FlangerDspModel : public ProductDspModel<DspModel>
{
public:
    explicit FlangerDspModel(HostContext context);
    ~FlangerDspModel() override;

    using C = FlangerConstants;
    ExponentialMapper<float> delayMapper{C::delayMin, C::timeMax, 0.0f};
    ExponentialMapper<float> depthMapper{0.0f, C::timeMax, C::depthOffset};
    ExponentialMapper<float> rateMapper{C::rateMin, C::rateMax, 0.0f};
    LinearMapper<float> offsetMapper{-1.0f, 1.0f};
    ScrollMapper<float> motionMapper{-C::motionMax, C::motionMax};
    FeedbackMapper<float> feedbackMapper{-C::feedbackMax, C::feedbackMax};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    BoolMapper scrollMapper;
    LinearMapper<float> currentDelayMapper{0.0f, 1.0f};
    LinearMapper<float> currentPhaseMapper{0.0f, 1.0f};
    DspParameterState delay;
    DspParameterState depth;
    DspParameterState rate;
    DspParameterState offset;
    DspParameterState motion;
    DspParameterState feedback;
    DspParameterState spread;
    DspParameterState mix;
    DspParameterState scroll;
    DspParameterState currentDelay;
    DspParameterState currentPhase;
};

} // namespace corvid::flanger
