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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvid::dynamics {

struct DynamicsConstants
{
    static constexpr float gainMin = -24.0f; // dB
    static constexpr float gainMax = 24.0f;
    static constexpr float thresholdMin = -50.0f; // dB
    static constexpr float thresholdMax = 0.0f;
    // Ratios are output slopes (1 / ratio): 30 is 1:30 expansion, 1/30 is 30:1 compression.
    static constexpr float lowRatioAtZero = 30.0f;
    static constexpr float highRatioAtZero = 1.0f;
    static constexpr float strongestRatio = 1.0f / 30.0f;
    static constexpr float timeScaleMin = 0.2f;
    static constexpr float timeScaleMax = 5.0f;
    static constexpr float kneeMax = 25.0f; // dB
    static constexpr float defaultLowThreshold = -30.0f;
    static constexpr float defaultHighThreshold = -20.0f;
    static constexpr float defaultKnee = 2.5f;
    static constexpr float inVuMin = -100.0f;
    static constexpr float inVuMax = 24.0f;
    static constexpr float gainMeterMin = -50.0f;
    static constexpr float gainMeterMax = 50.0f;
    static constexpr int32_t stateVersion = 1003;
};

// Positions in the complete parameter list (and the processing model's states).
namespace DynamicsIndex {
inline constexpr int32_t inGain = 0;
inline constexpr int32_t outGain = 1;
inline constexpr int32_t lowThreshold = 2;
inline constexpr int32_t lowRatio = 3;
inline constexpr int32_t highThreshold = 4;
inline constexpr int32_t highRatio = 5;
inline constexpr int32_t release = 6;
inline constexpr int32_t mix = 7;
inline constexpr int32_t inVu = 8;
inline constexpr int32_t gain = 9;
inline constexpr int32_t firstGlobal = 10;
inline constexpr int32_t enabled = 416;
inline constexpr int32_t attack = 421;
inline constexpr int32_t knee = 422;
inline constexpr int32_t count = 423;
} // namespace DynamicsIndex

// The dynamics product's complete list, host list and save order.
const ProductParameterTable& dynamicsParameterTable();

template <typename T>
class RatioFormatter;

// An output slope as a ratio: "4.0:1" compresses, "1:2.0" expands, "Inf:1" for 0. Typed
// text is "a:b" or "a/b" (b over a), "a:" (a), a lone number a (1/a) or "inf:…" (0); text
// without a number where one is needed is refused.
template <>
class RatioFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    // Refused text gives positive infinity, the top of either range.
    float parse(const std::wstring& text) const override;
    std::optional<float> tryParse(const std::wstring& text) const override;
};

// Editor side. Own parameters in order: In Gain, Out Gain, Low Threshold, Low Ratio, High
// Threshold, High Ratio, Attack, Release, Knee, Mix and the two meters In VU and Gain.
class DynamicsEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    DynamicsEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~DynamicsEditorModel() override;

    Parameter<float, false> inGain;
    Parameter<float, false> outGain;
    Parameter<float, false> lowThreshold;
    Parameter<float, false> lowRatio;
    Parameter<float, false> highThreshold;
    Parameter<float, false> highRatio;
    Parameter<float, false> attack;
    Parameter<float, false> release;
    Parameter<float, false> knee;
    Parameter<float, false> mix;
    Parameter<float, false> inVu;
    Parameter<float, false> gain;
};

// Processing side: the shared sub-models and the twelve own states.
class DynamicsDspModel : public ProductDspModel<DspModel>
{
public:
    explicit DynamicsDspModel(HostContext context);
    ~DynamicsDspModel() override;

    using C = DynamicsConstants;
    LinearMapper<float> inGainMapper{C::gainMin, C::gainMax};
    LinearMapper<float> outGainMapper{C::gainMin, C::gainMax};
    LinearMapper<float> lowThresholdMapper{C::thresholdMin, C::thresholdMax};
    ExponentialMapper<float> lowRatioMapper{C::lowRatioAtZero, C::strongestRatio, 0.0f};
    LinearMapper<float> highThresholdMapper{C::thresholdMin, C::thresholdMax};
    ExponentialMapper<float> highRatioMapper{C::highRatioAtZero, C::strongestRatio, 0.0f};
    ExponentialMapper<float> attackMapper{C::timeScaleMin, C::timeScaleMax, 0.0f};
    ExponentialMapper<float> releaseMapper{C::timeScaleMin, C::timeScaleMax, 0.0f};
    LinearMapper<float> kneeMapper{0.0f, C::kneeMax};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> inVuMapper{C::inVuMin, C::inVuMax};
    LinearMapper<float> gainMapper{C::gainMeterMin, C::gainMeterMax};
    DspParameterState inGain;
    DspParameterState outGain;
    DspParameterState lowThreshold;
    DspParameterState lowRatio;
    DspParameterState highThreshold;
    DspParameterState highRatio;
    DspParameterState attack;
    DspParameterState release;
    DspParameterState knee;
    DspParameterState mix;
    DspParameterState inVu;
    DspParameterState gain;
};

} // namespace corvid::dynamics
