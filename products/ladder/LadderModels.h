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

namespace corvid::ladder {

struct LadderConstants
{
    enum Topology : int32_t
    {
        Transistor = 0,
        Diode = 1,
    };

    // "Cutoff", Hz.
    static constexpr float cutoffMin = 20.0f;
    static constexpr float cutoffMax = 20480.0f;
    static constexpr float defaultCutoff = 440.0f;
    // "Drive", linear gain: 0 dB to +45 dB.
    static constexpr float driveMin = 1.0f;
    static constexpr float driveMax = 177.82794f;
    static constexpr int32_t stateVersion = 1029;
};

// Positions in the complete parameter list (and the processing model's states).
namespace LadderIndex {
inline constexpr int32_t cutoff = 0;
inline constexpr int32_t resonance = 1;
inline constexpr int32_t drive = 2;
inline constexpr int32_t bias = 3;
inline constexpr int32_t topology = 4;
inline constexpr int32_t saturate = 5;
inline constexpr int32_t enabled = 411;
inline constexpr int32_t count = 417;
} // namespace LadderIndex

// The ladder filter's complete list, host list and save order.
const ProductParameterTable& ladderParameterTable();

// Editor side. Own parameters in order: Cutoff, Resonance, Drive, Bias, Topology, Saturate.
class LadderEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    LadderEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~LadderEditorModel() override;

    Parameter<float, false> cutoff;
    Parameter<float, false> resonance;
    Parameter<float, false> drive;
    Parameter<float, false> bias;
    Parameter<LadderConstants::Topology, true> topology;
    Parameter<bool, false> saturate;
};

// Processing side: the shared sub-models and the six own states with their own mappers.
class LadderDspModel : public ProductDspModel<DspModel>
{
public:
    explicit LadderDspModel(HostContext context);
    ~LadderDspModel() override;

    ExponentialMapper<float> cutoffMapper{LadderConstants::cutoffMin, LadderConstants::cutoffMax, 0.0f};
    LinearMapper<float> resonanceMapper{0.0f, 1.0f};
    ExponentialMapper<float> driveMapper{LadderConstants::driveMin, LadderConstants::driveMax, 0.0f};
    LinearMapper<float> biasMapper{-1.0f, 1.0f};
    EnumMapper<LadderConstants::Topology> topologyMapper{2};
    BoolMapper saturateMapper;
    DspParameterState cutoff;
    DspParameterState resonance;
    DspParameterState drive;
    DspParameterState bias;
    DspParameterState topology;
    DspParameterState saturate;
};

} // namespace corvid::ladder
