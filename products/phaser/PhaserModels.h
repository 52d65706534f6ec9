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

namespace corvid::phaser {

struct PhaserConstants
{
    // "Order": the number of all-pass sections.
    static constexpr int32_t orderMin = 1;
    static constexpr int32_t orderMax = 7;
    static constexpr int32_t defaultOrder = 3;
    // "Cutoff", Hz.
    static constexpr float cutoffMin = 40.0f;
    static constexpr float cutoffMax = 10000.0f;
    static constexpr float defaultCutoff = 500.0f;
    // "Rate", Hz.
    static constexpr float rateMin = 0.05f;
    static constexpr float rateMax = 6.0f;
    static constexpr float defaultRate = 0.6f;
    static constexpr int32_t stateVersion = 1037;
};

// Positions in the complete parameter list (and the processing model's states).
namespace PhaserIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t order = 1;
inline constexpr int32_t cutoff = 2;
inline constexpr int32_t depth = 3;
inline constexpr int32_t rate = 4;
inline constexpr int32_t spread = 5;
inline constexpr int32_t mix = 6;
inline constexpr int32_t count = 417;
} // namespace PhaserIndex

// The phaser's complete list, host list and save order.
const ProductParameterTable& phaserParameterTable();

// Editor side. Own parameters in order: Order, Cutoff, Depth, Rate, Spread, Mix.
class PhaserEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    PhaserEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~PhaserEditorModel() override;

    Parameter<int32_t, false> order;
    Parameter<float, false> cutoff;
    Parameter<float, false> depth;
    Parameter<float, false> rate;
    Parameter<float, false> spread;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the six own states, each with a mapper of its own.
// The processor reads "Cutoff" as its modulated normalised position.
class PhaserDspModel : public ProductDspModel<DspModel>
{
public:
    explicit PhaserDspModel(HostContext context);
    ~PhaserDspModel() override;

    LinearMapper<int32_t> orderMapper{PhaserConstants::orderMin, PhaserConstants::orderMax};
    ExponentialMapper<float> cutoffMapper{PhaserConstants::cutoffMin, PhaserConstants::cutoffMax, 0.0f};
    LinearMapper<float> depthMapper{0.0f, 1.0f};
    ExponentialMapper<float> rateMapper{PhaserConstants::rateMin, PhaserConstants::rateMax, 0.0f};
    LinearMapper<float> spreadMapper{0.0f, 1.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState order;
    DspParameterState cutoff;
    DspParameterState depth;
    DspParameterState rate;
    DspParameterState spread;
    DspParameterState mix;
};

} // namespace corvid::phaser
