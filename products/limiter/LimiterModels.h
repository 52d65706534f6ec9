/*
 * Defines the limiter's value ranges, its list positions and the two models that carry its
 * parameters, one for the editor and one for processing. Both models take their control ranges
 * from the same constants and bind to the same table, so a value means the same on either side.
 * The position constants restate by hand the order in which that table is built, so a change to
 * one needs a change to the other.
 */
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

namespace corvid::limiter {

struct LimiterConstants
{
    // −20 dB to +20 dB.
    static constexpr float gainMin = 0.1f;
    // On a logarithmic scale the middle of 0.1 to 10 is 1.0, a factor of 10 from either end; the
    // panel's gain knobs rely on this for their origin.
    static constexpr float gainMax = 10.0f;
    // −20 dB to about +6 dB.
    static constexpr float thresholdMin = 0.1f;
    // This is 10^(6/20). The panel's meter writes its −20 and 6 dB limits as literals, which have
    // to follow any change here.
    static constexpr float thresholdMax = 1.99526f;
    static constexpr float releaseMin = 0.001f;
    static constexpr float releaseMax = 0.5f;
    static constexpr float defaultRelease = 0.023f;
};

// Positions in the complete parameter list (and the processing model's states).
namespace LimiterIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t inputGain = 1;
inline constexpr int32_t outputGain = 2;
inline constexpr int32_t threshold = 3;
inline constexpr int32_t release = 4;
inline constexpr int32_t currentGain = 5;
// Jumps from 5 because the table puts four globals (6 to 9), the slot triples (10 to 309) and the
// modulation configuration version (310) in between.
inline constexpr int32_t currentPeak = 311;
inline constexpr int32_t currentAttenuation = 312;
// One past the last position: the slot multipliers fill 313 to 412 and five single entries 413 to
// 417.
inline constexpr int32_t count = 418;
} // namespace LimiterIndex

// The limiter's complete list, host list and save order.
const ProductParameterTable& limiterParameterTable();

// Editor side. Own parameters in order: Input gain, Output gain, Threshold, Release and the
// three meters.
class LimiterEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    LimiterEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~LimiterEditorModel() override;

    Parameter<float, false> inputGain;
    Parameter<float, false> outputGain;
    Parameter<float, false> threshold;
    Parameter<float, false> release;
    Parameter<float, false> currentGain;
    Parameter<float, false> currentPeak;
    Parameter<float, false> currentAttenuation;
};

// Processing side: the shared sub-models and the seven own states.
class LimiterDspModel : public ProductDspModel<DspModel>
{
public:
    explicit LimiterDspModel(HostContext context);
    ~LimiterDspModel() override;

    // The mappers live in the model because each state below holds only a pointer to its own.
    ExponentialMapper<float> inputGainMapper{LimiterConstants::gainMin, LimiterConstants::gainMax, 0.0f};
    ExponentialMapper<float> outputGainMapper{LimiterConstants::gainMin, LimiterConstants::gainMax, 0.0f};
    ExponentialMapper<float> thresholdMapper{LimiterConstants::thresholdMin, LimiterConstants::thresholdMax, 0.0f};
    ExponentialMapper<float> releaseMapper{LimiterConstants::releaseMin, LimiterConstants::releaseMax, 0.0f};
    LinearMapper<float> currentGainMapper{0.0f, 2.0f};
    LinearMapper<float> currentPeakMapper{0.0f, 2.0f};
    LinearMapper<float> currentAttenuationMapper{0.0f, 1.0f};
    DspParameterState inputGain;
    DspParameterState outputGain;
    DspParameterState threshold;
    DspParameterState release;
    DspParameterState currentGain;
    DspParameterState currentPeak;
    DspParameterState currentAttenuation;
};

} // namespace corvid::limiter
