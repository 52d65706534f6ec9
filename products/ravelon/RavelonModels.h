#pragma once

#include "engine/core/DataBlock.h"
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

namespace corvid::ravelon {

// The input and output signals handed to the spectrum, 2048 samples at a time.
using AnalysisBlock = DataBlock<float, 2048>;

struct RavelonConstants
{
    // "Amount": the number of all-pass sections.
    static constexpr int32_t maxSections = 32;
    static constexpr int32_t defaultSections = 16;
    // "Frequency", Hz.
    static constexpr float frequencyMin = 20.0f;
    static constexpr float frequencyMax = 20000.0f;
    static constexpr float defaultFrequency = 200.0f;
    // "Pinch": the sections' quality factor, 0.5 + 15.5 n⁴.
    static constexpr float pinchMin = 0.5f;
    static constexpr float pinchMax = 16.0f;
    static constexpr float pinchPower = 4.0f;
    static constexpr int32_t stateVersion = 1039;
};

// Positions in the complete parameter list (and the processing model's states).
namespace RavelonIndex {
inline constexpr int32_t amount = 0;
inline constexpr int32_t frequency = 1;
inline constexpr int32_t pinch = 2;
inline constexpr int32_t pleaseIgnore = 3;
inline constexpr int32_t enabled = 309;
inline constexpr int32_t count = 415;
} // namespace RavelonIndex

// The dispersion product's complete list, host list and save order.
const ProductParameterTable& ravelonParameterTable();

// Editor side. Own parameters in order: Amount, Frequency, Pinch, Please Ignore :(. Data
// blocks: 0 the input block, 1 the output block, the same two the processing model holds.
class RavelonEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    RavelonEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~RavelonEditorModel() override;

    std::shared_ptr<DataBlockBase> getDataBlock(int i) override;
    int getDataBlockCount() override { return 2; }

    Parameter<int32_t, false> amount;
    Parameter<float, false> frequency;
    Parameter<float, false> pinch;
    // Listed, saved and automated, but nothing reads it.
    Parameter<int32_t, false> pleaseIgnore;
    std::shared_ptr<AnalysisBlock> inputBlock;
    std::shared_ptr<AnalysisBlock> outputBlock;
};

// Processing side: the shared sub-models, the four own states and the two analysis blocks.
class RavelonDspModel : public ProductDspModel<DspModel>
{
public:
    explicit RavelonDspModel(HostContext context);
    ~RavelonDspModel() override;

    LinearMapper<int32_t> amountMapper{0, RavelonConstants::maxSections};
    ExponentialMapper<float> frequencyMapper{RavelonConstants::frequencyMin, RavelonConstants::frequencyMax, 0.0f};
    PowMapper<float> pinchMapper{RavelonConstants::pinchMin, RavelonConstants::pinchMax, RavelonConstants::pinchPower};
    BoolMapper pleaseIgnoreMapper;
    DspParameterState amount;
    DspParameterState frequency;
    DspParameterState pinch;
    DspParameterState pleaseIgnore;
    std::shared_ptr<AnalysisBlock> inputBlock;
    std::shared_ptr<AnalysisBlock> outputBlock;
};

} // namespace corvid::ravelon
