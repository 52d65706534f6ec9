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

namespace corvid::vocalfilter {

struct VocalFilterConstants
{
    // "X" and "Y", Hz: the two formants; their ranges overlap, so either may be the lower.
    static constexpr float xMin = 200.0f;
    static constexpr float xMax = 900.0f;
    static constexpr float defaultX = 550.0f;
    static constexpr float yMin = 500.0f;
    static constexpr float yMax = 2500.0f;
    static constexpr float defaultY = 1500.0f;
    // "Q": sharpness of both sections and the linear height of a peak.
    static constexpr float qMin = 2.0f;
    static constexpr float qMax = 16.0f;
    static constexpr float defaultQ = 4.0f;
};

// Positions in the complete parameter list (and the processing model's states).
namespace VocalFilterIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t x = 1;
inline constexpr int32_t y = 2;
inline constexpr int32_t q = 3;
inline constexpr int32_t lows = 4;
inline constexpr int32_t highs = 5;
inline constexpr int32_t count = 418;
} // namespace VocalFilterIndex

// The formant filter's complete list, host list and save order.
const ProductParameterTable& vocalFilterParameterTable();

// Editor side. Own parameters in order: X, Y, Q, Lows, Highs; places 5 and 6 stay empty.
class VocalFilterEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    static constexpr int ownCount = 7;

    VocalFilterEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~VocalFilterEditorModel() override;

    Parameter<float, false> x;
    Parameter<float, false> y;
    Parameter<float, false> q;
    Parameter<bool, false> lows;
    Parameter<bool, false> highs;
};

// Processing side: the shared sub-models and the five own states with their own mappers.
class VocalFilterDspModel : public ProductDspModel<DspModel>
{
public:
    explicit VocalFilterDspModel(HostContext context);
    ~VocalFilterDspModel() override;

    LinearMapper<float> xMapper{VocalFilterConstants::xMin, VocalFilterConstants::xMax};
    LinearMapper<float> yMapper{VocalFilterConstants::yMin, VocalFilterConstants::yMax};
    LinearMapper<float> qMapper{VocalFilterConstants::qMin, VocalFilterConstants::qMax};
    BoolMapper lowsMapper;
    BoolMapper highsMapper;
    DspParameterState x;
    DspParameterState y;
    DspParameterState q;
    DspParameterState lows;
    DspParameterState highs;
};

} // namespace corvid::vocalfilter
