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

namespace corvid::chorus {

struct ChorusConstants
{
    // "Delay" and "Depth", seconds.
    static constexpr float timeMin = 0.0005f;
    static constexpr float timeMax = 0.1f;
    static constexpr float defaultTime = 0.004f;
    // "Rate", Hz.
    static constexpr float rateMin = 0.05f;
    static constexpr float rateMax = 10.0f;
    static constexpr float defaultRate = 0.6f;
    static constexpr int32_t stateVersion = 1037;
};

// Positions in the complete parameter list (and the processing model's states).
namespace ChorusIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t delay = 1;
inline constexpr int32_t rate = 2;
inline constexpr int32_t depth = 3;
inline constexpr int32_t spread = 4;
inline constexpr int32_t mix = 5;
inline constexpr int32_t taps = 6;
inline constexpr int32_t count = 417;
} // namespace ChorusIndex

// The chorus' complete list, host list and save order.
const ProductParameterTable& chorusParameterTable();

// Editor side. Own parameters in order: Delay, Rate, Depth, Spread, Mix, Taps.
class ChorusEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    ChorusEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~ChorusEditorModel() override;

    Parameter<float, false> delay;
    Parameter<float, false> rate;
    Parameter<float, false> depth;
    Parameter<float, false> spread;
    Parameter<float, false> mix;
    Parameter<bool, false> taps;
};

// Processing side: the shared sub-models and the six own states, each with a mapper of its own.
class ChorusDspModel : public ProductDspModel<DspModel>
{
public:
    explicit ChorusDspModel(HostContext context);
    ~ChorusDspModel() override;

    ExponentialMapper<float> delayMapper{ChorusConstants::timeMin, ChorusConstants::timeMax, 0.0f};
    ExponentialMapper<float> rateMapper{ChorusConstants::rateMin, ChorusConstants::rateMax, 0.0f};
    ExponentialMapper<float> depthMapper{ChorusConstants::timeMin, ChorusConstants::timeMax, 0.0f};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    BoolMapper tapsMapper;
    DspParameterState delay;
    DspParameterState rate;
    DspParameterState depth;
    DspParameterState spread;
    DspParameterState mix;
    DspParameterState taps;
};

} // namespace corvid::chorus
