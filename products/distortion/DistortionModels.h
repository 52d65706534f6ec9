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

namespace corvid::distortion {

struct DistortionConstants
{
    enum Type : int32_t
    {
        Overdrive = 0,
        Saturate = 1,
        Foldback = 2,
        Sine = 3,
        HardClip = 4,
        Quantize = 5,
    };
    static constexpr int32_t typeCount = 6;

    // "Drive", linear gain: −6.02 dB to +20 dB.
    static constexpr float driveMin = 0.5f;
    static constexpr float driveMax = 10.0f;
    static constexpr int32_t stateVersion = 1038;
};

// Positions in the complete parameter list (and the processing model's states).
namespace DistortionIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t drive = 1;
inline constexpr int32_t bias = 2;
inline constexpr int32_t spread = 3;
inline constexpr int32_t type = 4;
inline constexpr int32_t dynamics = 5;
inline constexpr int32_t mix = 6;
inline constexpr int32_t count = 417;
} // namespace DistortionIndex

// The distortion's complete list, host list and save order: "Enabled", the six own
// parameters, then the shared entries.
const ProductParameterTable& distortionParameterTable();

// Editor side. Own parameters in order: Drive, Bias, Spread, Type, Dynamics, Mix.
class DistortionEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    DistortionEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~DistortionEditorModel() override;

    Parameter<float, false> drive;
    Parameter<float, false> bias;
    Parameter<float, false> spread;
    Parameter<DistortionConstants::Type, true> type;
    Parameter<float, false> dynamics;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the six own states with their own mappers.
class DistortionDspModel : public ProductDspModel<DspModel>
{
public:
    explicit DistortionDspModel(HostContext context);
    ~DistortionDspModel() override;

    ExponentialMapper<float> driveMapper{DistortionConstants::driveMin, DistortionConstants::driveMax, 0.0f};
    LinearMapper<float> biasMapper{-1.0f, 1.0f};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    EnumMapper<DistortionConstants::Type> typeMapper{DistortionConstants::typeCount};
    LinearMapper<float> dynamicsMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState drive;
    DspParameterState bias;
    DspParameterState spread;
    DspParameterState type;
    DspParameterState dynamics;
    DspParameterState mix;
};

} // namespace corvid::distortion
