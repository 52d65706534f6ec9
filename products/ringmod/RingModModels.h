#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/KeyInputModel.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <cstdint>

namespace corvid::ringmod {

struct RingModConstants
{
    // "Frequency", Hz.
    static constexpr float frequencyMin = 10.0f;
    static constexpr float frequencyMax = 10240.0f;
    static constexpr float defaultFrequency = 440.0f;
    static constexpr int32_t stateVersion = 1032;
};

// The "Modulator" choices' buses: the processor's internal sources below 0, a side-chain pair
// from 0 on.
namespace RingModSource {
inline constexpr int32_t sine = -4;
inline constexpr int32_t lowPassNoise = -3;
inline constexpr int32_t bandPassNoise = -2;
inline constexpr int32_t self = -1;
inline constexpr int32_t keyInput = 0;
// A stored choice nobody offers here (a key input inside the modular host, a corrupt id): a
// side-chain pair no host feeds, so it modulates with silence as an unconnected key does.
inline constexpr int32_t unoffered = 0x7fffffff;
} // namespace RingModSource

// Positions in the complete parameter list (and the processing model's states). Position 411
// is empty: the version table's entry there belongs to no parameter of this product.
namespace RingModIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t frequency = 1;
inline constexpr int32_t spread = 2;
inline constexpr int32_t mix = 3;
inline constexpr int32_t bias = 4;
inline constexpr int32_t rectify = 5;
inline constexpr int32_t unused = 411;
inline constexpr int32_t count = 417;
} // namespace RingModIndex

// The ring modulator's complete list, host list and save order.
const ProductParameterTable& ringModParameterTable();

// Editor side. Own parameters in order: Frequency, Spread, Mix, Bias, Rectify; the
// "Modulator" selector picks the internal sine or noise, the input itself or the key input.
class RingModEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    RingModEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~RingModEditorModel() override;

    Parameter<float, false> frequency;
    Parameter<float, false> spread;
    Parameter<float, false> mix;
    Parameter<float, false> bias;
    Parameter<float, false> rectify;
};

// Processing side: the shared sub-models, the five own states and the modulator selection.
class RingModDspModel : public ProductDspModel<KeyInputDspModel>
{
public:
    explicit RingModDspModel(HostContext context);
    ~RingModDspModel() override;

    using C = RingModConstants;
    ExponentialMapper<float> frequencyMapper{C::frequencyMin, C::frequencyMax, 0.0f};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> biasMapper{0.0f, 1.0f};
    LinearMapper<float> rectifyMapper{-1.0f, 1.0f};
    DspParameterState frequency;
    DspParameterState spread;
    DspParameterState mix;
    DspParameterState bias;
    DspParameterState rectify;
};

} // namespace corvid::ringmod
