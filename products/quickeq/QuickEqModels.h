#pragma once

#include "engine/core/DataStream.h"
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
#include <memory>

namespace corvid::quickeq {

struct QuickEqConstants
{
    // "Low", "Mid" and "High", dB.
    static constexpr float gainMin = -16.0f;
    static constexpr float gainMax = 16.0f;
    // "Low Split", Hz.
    static constexpr float lowSplitMin = 25.0f;
    static constexpr float lowSplitMax = 600.0f;
    static constexpr float defaultLowSplit = 220.0f;
    // "High Split", Hz. Its range starts above the low split's, so the splits never cross.
    static constexpr float highSplitMin = 700.0f;
    static constexpr float highSplitMax = 15000.0f;
    static constexpr float defaultHighSplit = 2200.0f;
    static constexpr int32_t stateVersion = 1015;
};

// The processed output's mono mix on its way to the panel's spectrum view.
using QuickEqSpectrumStream = DataStream<float, 65536>;

// One stream per instance, on fresh zero pages of its own: an instance whose panel never
// opens keeps the ring's 256 kB as address space only. Throws std::bad_alloc.
std::shared_ptr<QuickEqSpectrumStream> makeQuickEqSpectrumStream();

// Positions in the complete parameter list (and the processing model's states).
namespace QuickEqIndex {
inline constexpr int32_t low = 0;
inline constexpr int32_t mid = 1;
inline constexpr int32_t high = 2;
inline constexpr int32_t lowSplit = 3;
inline constexpr int32_t highSplit = 4;
inline constexpr int32_t enabled = 410;
inline constexpr int32_t count = 416;
} // namespace QuickEqIndex

// The equaliser's complete list, host list and save order.
const ProductParameterTable& quickEqParameterTable();

// Editor side. Own parameters in order: Low, Mid, High, Low Split, High Split.
class QuickEqEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    QuickEqEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~QuickEqEditorModel() override;

    Parameter<float, false> low;
    Parameter<float, false> mid;
    Parameter<float, false> high;
    Parameter<float, false> lowSplit;
    Parameter<float, false> highSplit;
    // Set by the factory; the processing model holds the same stream.
    std::shared_ptr<QuickEqSpectrumStream> spectrumStream;
};

// Processing side: the shared sub-models and the five own states with their own mappers.
class QuickEqDspModel : public ProductDspModel<DspModel>
{
public:
    explicit QuickEqDspModel(HostContext context);
    ~QuickEqDspModel() override;

    LinearMapper<float> lowMapper{QuickEqConstants::gainMin, QuickEqConstants::gainMax};
    LinearMapper<float> midMapper{QuickEqConstants::gainMin, QuickEqConstants::gainMax};
    LinearMapper<float> highMapper{QuickEqConstants::gainMin, QuickEqConstants::gainMax};
    ExponentialMapper<float> lowSplitMapper{QuickEqConstants::lowSplitMin, QuickEqConstants::lowSplitMax, 0.0f};
    ExponentialMapper<float> highSplitMapper{QuickEqConstants::highSplitMin, QuickEqConstants::highSplitMax, 0.0f};
    DspParameterState low;
    DspParameterState mid;
    DspParameterState high;
    DspParameterState lowSplit;
    DspParameterState highSplit;
    std::shared_ptr<QuickEqSpectrumStream> spectrumStream;
};

} // namespace corvid::quickeq
