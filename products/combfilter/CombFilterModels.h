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

namespace corvid::combfilter {

struct CombFilterConstants
{
    // "Cutoff": the spacing of the comb's peaks, Hz.
    static constexpr float cutoffMin = 20.0f;
    static constexpr float cutoffMax = 20480.0f;
    static constexpr float defaultCutoff = 440.0f;
    static constexpr int32_t stateVersion = 1038;
};

// Positions in the complete parameter list (and the processing model's states).
namespace CombFilterIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t cutoff = 1;
inline constexpr int32_t mix = 2;
inline constexpr int32_t polarity = 3;
inline constexpr int32_t stereo = 4;
inline constexpr int32_t count = 415;
} // namespace CombFilterIndex

// The comb filter's complete list, host list and save order.
const ProductParameterTable& combFilterParameterTable();

// Editor side. Own parameters in order: Cutoff, Mix, Polarity, Stereo.
class CombFilterEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    CombFilterEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~CombFilterEditorModel() override;

    Parameter<float, false> cutoff;
    Parameter<float, false> mix;
    Parameter<bool, false> polarity;
    Parameter<bool, false> stereo;
};

// Processing side: the shared sub-models and the four own states, each with a mapper of its own.
class CombFilterDspModel : public ProductDspModel<DspModel>
{
public:
    explicit CombFilterDspModel(HostContext context);
    ~CombFilterDspModel() override;

    ExponentialMapper<float> cutoffMapper{CombFilterConstants::cutoffMin, CombFilterConstants::cutoffMax, 0.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    BoolMapper polarityMapper;
    BoolMapper stereoMapper;
    DspParameterState cutoff;
    DspParameterState mix;
    DspParameterState polarity;
    DspParameterState stereo;
};

} // namespace corvid::combfilter
