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

namespace corvid::unison {

struct UnisonConstants
{
    // The pattern the voices' delays and all-pass centres follow.
    enum Motion : int32_t
    {
        Random = 0,
        Symmetric = 1,
        Sine = 2,
    };
    static constexpr int32_t motionCount = 3;
    static constexpr int32_t voicesMin = 2;
    static constexpr int32_t voicesMax = 16;
    static constexpr int32_t defaultVoices = 8;
    static constexpr int32_t stateVersion = 1003;
};

// Positions in the complete parameter list (and the processing model's states).
namespace UnisonIndex {
inline constexpr int32_t voices = 0;
inline constexpr int32_t detune = 1;
inline constexpr int32_t spread = 2;
inline constexpr int32_t mix = 3;
inline constexpr int32_t enabled = 409;
inline constexpr int32_t motion = 412;
inline constexpr int32_t count = 416;
} // namespace UnisonIndex

// "Random", "Symmetric" or "Sine"; typed text picks the first name it begins, in that order,
// in any letter case, and "Random" when it begins none.
class MotionFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// The ensemble's complete list, host list and save order.
const ProductParameterTable& unisonParameterTable();

// Editor side. Own parameters in order: Voices, Motion, Detune, Spread, Mix.
class UnisonEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    UnisonEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~UnisonEditorModel() override;

    Parameter<int32_t, false> voices;
    Parameter<UnisonConstants::Motion, true> motion;
    Parameter<float, false> detune;
    Parameter<float, false> spread;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the five own states with their own mappers.
class UnisonDspModel : public ProductDspModel<DspModel>
{
public:
    explicit UnisonDspModel(HostContext context);
    ~UnisonDspModel() override;

    LinearMapper<int32_t> voicesMapper{UnisonConstants::voicesMin, UnisonConstants::voicesMax};
    EnumMapper<UnisonConstants::Motion> motionMapper{UnisonConstants::motionCount};
    LinearMapper<float> detuneMapper{0.0f, 1.0f};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState voices;
    DspParameterState motion;
    DspParameterState detune;
    DspParameterState spread;
    DspParameterState mix;
};

} // namespace corvid::unison
