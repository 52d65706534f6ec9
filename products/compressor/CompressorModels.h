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

namespace corvid::compressor {

struct CompressorConstants
{
    enum Mode : int32_t
    {
        rms = 0,
        peak = 1,
        fast = 2,
    };

    static constexpr float timeMin = 0.001f;
    static constexpr float timeMax = 0.5f;
    static constexpr float ratioMin = 1.0f;
    static constexpr float ratioMax = 30.0f;
    // −40 dB to about +6 dB.
    static constexpr float thresholdMin = 0.01f;
    static constexpr float thresholdMax = 1.99526f;
    static constexpr float defaultTime = 0.023f;
    static constexpr int32_t stateVersion = 1039;
};

// Positions in the complete parameter list (and the processing model's states).
namespace CompressorIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t attack = 1;
inline constexpr int32_t release = 2;
inline constexpr int32_t mode = 3;
inline constexpr int32_t ratio = 4;
inline constexpr int32_t threshold = 5;
inline constexpr int32_t makeup = 6;
inline constexpr int32_t currentGain = 7;
inline constexpr int32_t currentPeak = 313;
inline constexpr int32_t currentAttenuation = 314;
inline constexpr int32_t count = 420;
} // namespace CompressorIndex

// The compressor's complete list, host list and save order.
const ProductParameterTable& compressorParameterTable();

template <typename T>
class RatioFormatter;

// "2.0:1", and "Inf:1" at the top of the range, where the compressor limits.
template <>
class RatioFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
};

// Editor side. Own parameters in order: Attack, Release, Mode, Ratio, Threshold, Makeup and
// the three meters; the "Sidechain" selector chooses the detector's input.
class CompressorEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    CompressorEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~CompressorEditorModel() override;

    Parameter<float, false> attack;
    Parameter<float, false> release;
    Parameter<CompressorConstants::Mode, true> mode;
    Parameter<float, false> ratio;
    Parameter<float, false> threshold;
    Parameter<float, false> makeup;
    Parameter<float, false> currentGain;
    Parameter<float, false> currentPeak;
    Parameter<float, false> currentAttenuation;
};

// Processing side: the shared sub-models, the nine own states and the key-input selection.
class CompressorDspModel : public ProductDspModel<KeyInputDspModel>
{
public:
    explicit CompressorDspModel(HostContext context);
    ~CompressorDspModel() override;

    ExponentialMapper<float> attackMapper{CompressorConstants::timeMin, CompressorConstants::timeMax, 0.0f};
    ExponentialMapper<float> releaseMapper{CompressorConstants::timeMin, CompressorConstants::timeMax, 0.0f};
    EnumMapper<CompressorConstants::Mode> modeMapper{3};
    ExponentialMapper<float> ratioMapper{CompressorConstants::ratioMin, CompressorConstants::ratioMax, 0.0f};
    ExponentialMapper<float> thresholdMapper{CompressorConstants::thresholdMin, CompressorConstants::thresholdMax,
                                             0.0f};
    LinearMapper<float> makeupMapper{0.0f, 1.0f};
    LinearMapper<float> currentGainMapper{0.0f, 2.0f};
    LinearMapper<float> currentPeakMapper{0.0f, 2.0f};
    LinearMapper<float> currentAttenuationMapper{0.0f, 1.0f};
    DspParameterState attack;
    DspParameterState release;
    DspParameterState mode;
    DspParameterState ratio;
    DspParameterState threshold;
    DspParameterState makeup;
    DspParameterState currentGain;
    DspParameterState currentPeak;
    DspParameterState currentAttenuation;
};

} // namespace corvid::compressor
