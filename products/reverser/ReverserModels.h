#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/SyncFormatters.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <cstdint>

namespace corvid::reverser {

struct ReverserConstants : SyncTimeValues
{
    // "Delay Time (ms)": the free section length, seconds.
    static constexpr float timeMin = 0.01f;
    static constexpr float timeMax = 5.0f;
    static constexpr float defaultTime = 0.2f;
    // "Delay Time (steps)".
    static constexpr int32_t stepsMin = 1;
    static constexpr int32_t stepsMax = 64;
    static constexpr int32_t defaultSteps = 4;
    static constexpr float defaultMix = 0.5f;
    static constexpr float defaultCrossfade = 0.1f;
    static constexpr int32_t stateVersion = 1033;
};

// Positions in the complete parameter list (and the processing model's states).
namespace ReverserIndex {
inline constexpr int32_t time = 0;
inline constexpr int32_t steps = 1;
inline constexpr int32_t denominator = 2;
inline constexpr int32_t syncMode = 3;
inline constexpr int32_t mix = 4;
inline constexpr int32_t crossfade = 5;
inline constexpr int32_t enabled = 311;
// No parameter stands here; the version table still lists it.
inline constexpr int32_t unused = 412;
inline constexpr int32_t count = 418;
} // namespace ReverserIndex

// The reverser's complete list, host list and save order.
const ProductParameterTable& reverserParameterTable();

// Editor side. Own parameters in order: Delay Time (ms), Delay Time (steps), Delay
// Denominator, Sync Mode, Mix, Crossfade.
class ReverserEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    ReverserEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~ReverserEditorModel() override;

    Parameter<float, false> time;
    Parameter<int32_t, false> steps;
    Parameter<ReverserConstants::SyncDenominator, true> denominator;
    Parameter<ReverserConstants::SyncMode, true> syncMode;
    Parameter<float, false> mix;
    Parameter<float, false> crossfade;
};

// Processing side: the shared sub-models and the six own states, each with a mapper of its own.
class ReverserDspModel : public ProductDspModel<DspModel>
{
public:
    explicit ReverserDspModel(HostContext context);
    ~ReverserDspModel() override;

    using C = ReverserConstants;
    ExponentialMapper<float> timeMapper{C::timeMin, C::timeMax, 0.0f};
    LinearMapper<int32_t> stepsMapper{C::stepsMin, C::stepsMax};
    EnumMapper<C::SyncDenominator> denominatorMapper{C::denominatorCount};
    EnumMapper<C::SyncMode> syncModeMapper{2};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> crossfadeMapper{0.0f, 1.0f};
    DspParameterState time;
    DspParameterState steps;
    DspParameterState denominator;
    DspParameterState syncMode;
    DspParameterState mix;
    DspParameterState crossfade;
};

} // namespace corvid::reverser
