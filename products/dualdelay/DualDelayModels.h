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

namespace corvid::dualdelay {

struct DualDelayConstants
{
    // "Time": the delay of line A, seconds.
    static constexpr float timeMin = 0.01f;
    static constexpr float timeMax = 2.56f;
    static constexpr float defaultTime = 0.2f;
    // "Ratio": the delay of line B as a multiple of Time.
    static constexpr float ratioMin = 0.2f;
    static constexpr float ratioMax = 2.0f;
    static constexpr float defaultRatio = 0.618034f;
    // "Decay": seconds until the echoes have fallen by 60 dB.
    static constexpr float decayMin = 0.5f;
    static constexpr float decayMax = 30.0f;
    static constexpr float defaultDecay = 3.0f;
    static constexpr float defaultCrosstalk = 0.5f;
    static constexpr float defaultSpread = 0.5f;
    static constexpr float defaultTone = 0.0f;
    static constexpr float defaultMix = 0.5f;
    static constexpr int32_t stateVersion = 1000;
};

// Positions in the complete parameter list (and the processing model's states).
namespace DualDelayIndex {
inline constexpr int32_t time = 0;
inline constexpr int32_t ratio = 1;
inline constexpr int32_t decay = 2;
inline constexpr int32_t crosstalk = 3;
inline constexpr int32_t spread = 4;
inline constexpr int32_t tone = 5;
inline constexpr int32_t mix = 6;
inline constexpr int32_t enabled = 413;
inline constexpr int32_t count = 418;
} // namespace DualDelayIndex

// The dual delay's complete list, host list and save order.
const ProductParameterTable& dualDelayParameterTable();

// Editor side. Own parameters in order: Time, Ratio, Decay, Crosstalk, Spread, Tone, Mix.
class DualDelayEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    DualDelayEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~DualDelayEditorModel() override;

    Parameter<float, false> time;
    Parameter<float, false> ratio;
    Parameter<float, false> decay;
    Parameter<float, false> crosstalk;
    Parameter<float, false> spread;
    Parameter<float, false> tone;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the seven own states, each with a mapper of its own.
class DualDelayDspModel : public ProductDspModel<DspModel>
{
public:
    explicit DualDelayDspModel(HostContext context);
    ~DualDelayDspModel() override;

    using C = DualDelayConstants;
    ExponentialMapper<float> timeMapper{C::timeMin, C::timeMax, 0.0f};
    ExponentialMapper<float> ratioMapper{C::ratioMin, C::ratioMax, 0.0f};
    ExponentialMapper<float> decayMapper{C::decayMin, C::decayMax, 0.0f};
    LinearMapper<float> crosstalkMapper{0.0f, 1.0f};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    LinearMapper<float> toneMapper{-1.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState time;
    DspParameterState ratio;
    DspParameterState decay;
    DspParameterState crosstalk;
    DspParameterState spread;
    DspParameterState tone;
    DspParameterState mix;
};

} // namespace corvid::dualdelay
