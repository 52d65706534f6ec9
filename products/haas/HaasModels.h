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

namespace corvid::haas {

struct HaasConstants
{
    // "Channel": which side is delayed.
    static constexpr int32_t left = 0;
    static constexpr int32_t right = 1;
    // "Delay", seconds.
    static constexpr float delayMin = 0.0001f;
    static constexpr float delayMax = 0.1f;
    static constexpr float defaultDelay = 0.005f;
};

// Positions in the complete parameter list (and the processing model's states).
namespace HaasIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t channel = 1;
inline constexpr int32_t delay = 2;
inline constexpr int32_t count = 413;
} // namespace HaasIndex

// The Haas product's complete list, host list and save order.
const ProductParameterTable& haasParameterTable();

// Editor side. Own parameters in order: Channel, Delay.
class HaasEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    HaasEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~HaasEditorModel() override;

    Parameter<bool, false> channel;
    Parameter<float, false> delay;
};

// Processing side: the shared sub-models and the two own states.
class HaasDspModel : public ProductDspModel<DspModel>
{
public:
    explicit HaasDspModel(HostContext context);
    ~HaasDspModel() override;

    BoolMapper channelMapper;
    ExponentialMapper<float> delayMapper{HaasConstants::delayMin, HaasConstants::delayMax, 0.0f};
    DspParameterState channel;
    DspParameterState delay;
};

} // namespace corvid::haas
