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
#include "products/KeyInputModel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvid::gate {

struct GateConstants
{
    static constexpr float attackMax = 0.25f;
    static constexpr float releaseMax = 1.5f;
    static constexpr float timeOffset = 0.001f; // lets Attack and Release reach exactly 0
    static constexpr float holdMin = 0.001f;
    static constexpr float holdMax = 1.5f;
    // −60 dB to about +6 dB.
    static constexpr float thresholdMin = 0.001f;
    static constexpr float thresholdMax = 1.99526f;
    // 0 dB to 20 dB of hysteresis.
    static constexpr float toleranceMin = 1.0f;
    static constexpr float toleranceMax = 10.0f;
    static constexpr float defaultAttack = 0.005f;
    static constexpr float defaultHold = 0.025f;
    static constexpr float defaultRelease = 0.025f;
    static constexpr float defaultTolerance = 2.0f;
    static constexpr int32_t stateVersion = 1029;
};

// Positions in the complete parameter list (and the processing model's states).
namespace GateIndex {
inline constexpr int32_t attack = 0;
inline constexpr int32_t hold = 1;
inline constexpr int32_t release = 2;
inline constexpr int32_t threshold = 3;
inline constexpr int32_t tolerance = 4;
inline constexpr int32_t range = 5;
inline constexpr int32_t lookAhead = 6;
inline constexpr int32_t flip = 7;
inline constexpr int32_t currentGain = 8;
inline constexpr int32_t currentPeak = 9;
inline constexpr int32_t currentGate = 10;
inline constexpr int32_t enabled = 416;
inline constexpr int32_t count = 422;
} // namespace GateIndex

// The gate's complete list, host list and save order.
const ProductParameterTable& gateParameterTable();

template <typename T>
class RangeFormatter;

// The share Range removes while the gate is closed, told as decibels of attenuation:
// "0 dB" for nothing, "Inf dB" for everything.
template <>
class RangeFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
};

// Editor side. Own parameters in order: the eight controls and the three meters; the
// "Sidechain" selector chooses the key input.
class GateEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    GateEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~GateEditorModel() override;

    Parameter<float, false> attack;
    Parameter<float, false> hold;
    Parameter<float, false> release;
    Parameter<float, false> threshold;
    Parameter<float, false> tolerance;
    Parameter<float, false> range;
    Parameter<bool, false> lookAhead;
    Parameter<bool, false> flip;
    Parameter<float, false> currentGain;
    Parameter<float, false> currentPeak;
    Parameter<float, false> currentGate;
};

// Processing side: the shared sub-models, the eleven own states and the key-input selection.
class GateDspModel : public ProductDspModel<KeyInputDspModel>
{
public:
    explicit GateDspModel(HostContext context);
    ~GateDspModel() override;

    ExponentialMapper<float> attackMapper{0.0f, GateConstants::attackMax, GateConstants::timeOffset};
    ExponentialMapper<float> holdMapper{GateConstants::holdMin, GateConstants::holdMax, 0.0f};
    ExponentialMapper<float> releaseMapper{0.0f, GateConstants::releaseMax, GateConstants::timeOffset};
    ExponentialMapper<float> thresholdMapper{GateConstants::thresholdMin, GateConstants::thresholdMax, 0.0f};
    ExponentialMapper<float> toleranceMapper{GateConstants::toleranceMin, GateConstants::toleranceMax, 0.0f};
    PowMapper<float> rangeMapper{0.0f, 1.0f, 2.0f};
    BoolMapper lookAheadMapper;
    BoolMapper flipMapper;
    LinearMapper<float> currentGainMapper{0.0f, 2.0f};
    LinearMapper<float> currentPeakMapper{0.0f, 2.0f};
    LinearMapper<float> currentGateMapper{0.0f, 1.0f};
    DspParameterState attack;
    DspParameterState hold;
    DspParameterState release;
    DspParameterState threshold;
    DspParameterState tolerance;
    DspParameterState range;
    DspParameterState lookAhead;
    DspParameterState flip;
    DspParameterState currentGain;
    DspParameterState currentPeak;
    DspParameterState currentGate;
};

} // namespace corvid::gate
