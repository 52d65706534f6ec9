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

namespace corvid::frequencyshifter {

struct FrequencyShifterConstants
{
    // "Shift", Hz: symmetric around 0, which sits at normalised 0.5.
    static constexpr float shiftMin = -5000.0f;
    static constexpr float shiftMax = 5000.0f;
    static constexpr float defaultShift = 0.0f;
    static constexpr int32_t stateVersion = 1037;
};

// Positions in the complete parameter list (and the processing model's states).
namespace FrequencyShifterIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t shift = 1;
inline constexpr int32_t count = 412;
} // namespace FrequencyShifterIndex

// The frequency shifter's complete list, host list and save order.
const ProductParameterTable& frequencyShifterParameterTable();

// Editor side. The one own parameter: Shift.
class FrequencyShifterEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    FrequencyShifterEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~FrequencyShifterEditorModel() override;

    Parameter<float, false> shift;
};

// Processing side: the shared sub-models and the modulated "Shift" state in Hz.
class FrequencyShifterDspModel : public ProductDspModel<DspModel>
{
public:
    explicit FrequencyShifterDspModel(HostContext context);
    ~FrequencyShifterDspModel() override;

    LinearMapper<float> shiftMapper{FrequencyShifterConstants::shiftMin, FrequencyShifterConstants::shiftMax};
    DspParameterState shift;
};

} // namespace corvid::frequencyshifter
