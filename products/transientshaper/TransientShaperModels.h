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

namespace corvid::transientshaper {

struct TransientShaperConstants
{
    static constexpr float speedMin = 0.2f;
    static constexpr float speedMax = 5.0f;
    static constexpr int32_t stateVersion = 1027;
    // Bodies before this version hold no key-input choice.
    static constexpr int32_t firstVersionWithKeyInput = 1002;
};

// Positions in the complete parameter list (and the processing model's states). "Pump" and
// "Sustain" name a control and an output each; the position tells them apart.
namespace TransientShaperIndex {
inline constexpr int32_t attack = 0;
inline constexpr int32_t pump = 1;
inline constexpr int32_t sustain = 2;
inline constexpr int32_t speed = 3;
inline constexpr int32_t clip = 4;
inline constexpr int32_t transientOutput = 5;
inline constexpr int32_t pumpOutput = 6;
inline constexpr int32_t sustainOutput = 7;
inline constexpr int32_t enabled = 413;
inline constexpr int32_t count = 419;
} // namespace TransientShaperIndex

// The transient shaper's complete list, host list and save order.
const ProductParameterTable& transientShaperParameterTable();

// Editor side. Own parameters in order: Attack, Pump, Sustain, Speed, Clip and the three
// outputs Transient, Pump and Sustain; the "Sidechain" selector chooses the detector's input.
class TransientShaperEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    TransientShaperEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~TransientShaperEditorModel() override;

    Parameter<float, false> attack;
    Parameter<float, false> pump;
    Parameter<float, false> sustain;
    Parameter<float, false> speed;
    Parameter<bool, false> clip;
    Parameter<float, false> transientOutput;
    Parameter<float, false> pumpOutput;
    Parameter<float, false> sustainOutput;
};

// Processing side: the shared sub-models, the eight own states and the key-input selection.
class TransientShaperDspModel : public ProductDspModel<KeyInputDspModel>
{
public:
    explicit TransientShaperDspModel(HostContext context);
    ~TransientShaperDspModel() override;

    LinearMapper<float> attackMapper{-1.0f, 1.0f};
    LinearMapper<float> pumpMapper{0.0f, 1.0f};
    LinearMapper<float> sustainMapper{-1.0f, 1.0f};
    ExponentialMapper<float> speedMapper{TransientShaperConstants::speedMin, TransientShaperConstants::speedMax, 0.0f};
    BoolMapper clipMapper;
    LinearMapper<float> transientOutputMapper{0.0f, 1.0f};
    LinearMapper<float> pumpOutputMapper{0.0f, 1.0f};
    LinearMapper<float> sustainOutputMapper{0.0f, 1.0f};
    DspParameterState attack;
    DspParameterState pump;
    DspParameterState sustain;
    DspParameterState speed;
    DspParameterState clip;
    DspParameterState transientOutput;
    DspParameterState pumpOutput;
    DspParameterState sustainOutput;
};

} // namespace corvid::transientshaper
