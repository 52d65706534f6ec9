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
#include <string>

namespace corvid::pitchshift {

struct PitchShiftConstants
{
    enum Algorithm : int32_t
    {
        grains = 0,
        correlated = 1,
    };
    enum LatencyMode : int32_t
    {
        off = 0,
        low = 1,
        high = 2,
    };
    static constexpr float pitchMin = -24.0f;
    static constexpr float pitchMax = 24.0f;
    static constexpr float grainSizeMin = 0.02f;
    static constexpr float grainSizeMax = 0.2f;
    static constexpr float defaultGrainSize = 0.08f;
    static constexpr int32_t stateVersion = 1039;
};

// Positions in the complete parameter list (and the processing model's states). Algorithm
// and Latency Compensation came later than the rest, so they sit after the shared entries.
namespace PitchShiftIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t pitch = 1;
inline constexpr int32_t jitter = 2;
inline constexpr int32_t grainSize = 3;
inline constexpr int32_t mix = 4;
inline constexpr int32_t algorithm = 310;
inline constexpr int32_t latency = 416;
inline constexpr int32_t count = 417;
} // namespace PitchShiftIndex

// Semitones with two decimals and a '+' on rises, ASCII minus; typed text is any number.
template <typename T> class PitchFormatter;

template <> class PitchFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

// "Grains" / "Correlated"; typed text picks the first name it begins, else Grains.
class AlgorithmFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// "Off" / "Low" / "High"; typed text picks the first name it begins, else Off.
class LatencyModeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// The pitch shifter's complete list, host list and save order.
const ProductParameterTable& pitchShiftParameterTable();

// Editor side. Own parameters in order: Pitch, Jitter, Grain Size, Mix, Algorithm,
// Latency Compensation.
class PitchShiftEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    PitchShiftEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~PitchShiftEditorModel() override;

    Parameter<float, false> pitch;
    Parameter<float, false> jitter;
    Parameter<float, false> grainSize;
    Parameter<float, false> mix;
    Parameter<PitchShiftConstants::Algorithm, true> algorithm;
    Parameter<PitchShiftConstants::LatencyMode, true> latency;
};

// Processing side: the shared sub-models and the six own states with their own mappers.
class PitchShiftDspModel : public ProductDspModel<DspModel>
{
public:
    explicit PitchShiftDspModel(HostContext context);
    ~PitchShiftDspModel() override;

    using C = PitchShiftConstants;
    LinearMapper<float> pitchMapper{C::pitchMin, C::pitchMax};
    LinearMapper<float> unitMapper{0.0f, 1.0f};
    ExponentialMapper<float> grainSizeMapper{C::grainSizeMin, C::grainSizeMax, 0.0f};
    EnumMapper<C::Algorithm> algorithmMapper{2};
    EnumMapper<C::LatencyMode> latencyMapper{3};
    DspParameterState pitch;
    DspParameterState jitter;
    DspParameterState grainSize;
    DspParameterState mix;
    DspParameterState algorithm;
    DspParameterState latency;
};

} // namespace corvid::pitchshift
