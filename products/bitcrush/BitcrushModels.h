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

namespace corvid::bitcrush {

struct BitcrushConstants
{
    // "Rate", Hz: down to 1/256 of 44.1 kHz; at the top the hold is off.
    static constexpr float rateMin = 172.265625f;
    static constexpr float rateMax = 44100.0f;
    // "Bits": continuous; at the top the quantiser is off.
    static constexpr float bitsMin = 1.0f;
    static constexpr float bitsMax = 16.0f;
};

// Positions in the complete parameter list (and the processing model's states). "Mix" came
// later than the rest, so it sits after the modulation slots' triples.
namespace BitcrushIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t rate = 1;
inline constexpr int32_t bits = 2;
inline constexpr int32_t adcQuality = 3;
inline constexpr int32_t dacQuality = 4;
inline constexpr int32_t dither = 5;
inline constexpr int32_t quantize = 6;
inline constexpr int32_t mix = 312;
inline constexpr int32_t count = 418;
} // namespace BitcrushIndex

// The bitcrush's complete list, host list and save order.
const ProductParameterTable& bitcrushParameterTable();

// Editor side. Own parameters in order: Rate, Bits, ADC Quality, DAC Quality, Dither,
// Quantize, Mix.
class BitcrushEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    BitcrushEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~BitcrushEditorModel() override;

    Parameter<float, false> rate;
    Parameter<float, false> bits;
    Parameter<float, false> adcQuality;
    Parameter<float, false> dacQuality;
    Parameter<float, false> dither;
    Parameter<float, false> quantize;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the seven own states with their own mappers.
class BitcrushDspModel : public ProductDspModel<DspModel>
{
public:
    explicit BitcrushDspModel(HostContext context);
    ~BitcrushDspModel() override;

    ExponentialMapper<float> rateMapper{BitcrushConstants::rateMin, BitcrushConstants::rateMax, 0.0f};
    LinearMapper<float> bitsMapper{BitcrushConstants::bitsMin, BitcrushConstants::bitsMax};
    LinearMapper<float> unitMapper{0.0f, 1.0f};
    DspParameterState rate;
    DspParameterState bits;
    DspParameterState adcQuality;
    DspParameterState dacQuality;
    DspParameterState dither;
    DspParameterState quantize;
    DspParameterState mix;
};

} // namespace corvid::bitcrush
