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

namespace corvid::stereo {

struct StereoConstants
{
    static constexpr float widthMax = 6.0f;
    // log2 6 in single precision: the middle of the Width travel is 100 %.
    static constexpr float curve = 2.5849626f;
};

// Positions in the complete parameter list (and the processing model's states).
namespace StereoIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t width = 1;
inline constexpr int32_t pan = 2;
inline constexpr int32_t panPosition = 3;
inline constexpr int32_t correlation = 4;
inline constexpr int32_t mid = 310; // added after the globals had their places
inline constexpr int32_t count = 416;
} // namespace StereoIndex

// The stereo product's complete list, host list and save order.
const ProductParameterTable& stereoParameterTable();

// Editor side. Own parameters in order: Width, Mid, Pan and the two meter readings.
class StereoEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    StereoEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~StereoEditorModel() override;

    Parameter<float, false> width;
    Parameter<float, false> mid;
    Parameter<float, false> pan;
    Parameter<float, false> panPosition;
    Parameter<float, false> correlation;
};

// Processing side: the shared sub-models and the five own states.
class StereoDspModel : public ProductDspModel<DspModel>
{
public:
    explicit StereoDspModel(HostContext context);
    ~StereoDspModel() override;

    PowMapper<float> widthMapper{0.0f, StereoConstants::widthMax, StereoConstants::curve};
    PowMapper<float> midMapper{0.0f, 1.0f, StereoConstants::curve};
    LinearMapper<float> panMapper{-1.0f, 1.0f};
    LinearMapper<float> panPositionMapper{0.0f, 1.0f};
    LinearMapper<float> correlationMapper{-1.0f, 1.0f};
    DspParameterState width;
    DspParameterState mid;
    DspParameterState pan;
    DspParameterState panPosition;
    DspParameterState correlation;
};

} // namespace corvid::stereo
