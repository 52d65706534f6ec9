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

namespace corvid::reverb {

struct ReverbConstants
{
    // "Size": the room-size factor scaling every line.
    static constexpr float sizeMin = 0.5f;
    static constexpr float sizeMax = 2.0f;
    static constexpr float defaultSize = 1.0f;
    // "Decay": the reverberation time, seconds.
    static constexpr float decayMin = 0.5f;
    static constexpr float decayMax = 30.0f;
    static constexpr float defaultDecay = 3.0f;
    // "Dampen": the high-frequency loss, dB per second.
    static constexpr float dampenMax = 100.0f;
    static constexpr float defaultDampen = 24.0f;
    static constexpr float widthMax = 2.0f;
    static constexpr float defaultWidth = 1.0f;
    static constexpr float defaultMix = 1.0f;
    static constexpr float defaultEarly = 0.0f;
    static constexpr int32_t stateVersion = 1032;
};

// Positions in the complete parameter list (and the processing model's states).
namespace ReverbIndex {
inline constexpr int32_t size = 0;
inline constexpr int32_t decay = 1;
inline constexpr int32_t dampen = 2;
inline constexpr int32_t width = 3;
inline constexpr int32_t mix = 4;
inline constexpr int32_t early = 5;
inline constexpr int32_t enabled = 311;
inline constexpr int32_t count = 417;
} // namespace ReverbIndex

// The reverb's complete list, host list and save order.
const ProductParameterTable& reverbParameterTable();

// Editor side. Own parameters in order: Size, Decay, Dampen, Width, Mix, Early.
class ReverbEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    ReverbEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~ReverbEditorModel() override;

    Parameter<float, false> size;
    Parameter<float, false> decay;
    Parameter<float, false> dampen;
    Parameter<float, false> width;
    Parameter<float, false> mix;
    Parameter<float, false> early;
};

// Processing side: the shared sub-models and the six own states, each with a mapper of its own.
class ReverbDspModel : public ProductDspModel<DspModel>
{
public:
    explicit ReverbDspModel(HostContext context);
    ~ReverbDspModel() override;

    ExponentialMapper<float> sizeMapper{ReverbConstants::sizeMin, ReverbConstants::sizeMax, 0.0f};
    ExponentialMapper<float> decayMapper{ReverbConstants::decayMin, ReverbConstants::decayMax, 0.0f};
    LinearMapper<float> dampenMapper{0.0f, ReverbConstants::dampenMax};
    LinearMapper<float> widthMapper{0.0f, ReverbConstants::widthMax};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> earlyMapper{0.0f, 1.0f};
    DspParameterState size;
    DspParameterState decay;
    DspParameterState dampen;
    DspParameterState width;
    DspParameterState mix;
    DspParameterState early;
};

} // namespace corvid::reverb
