#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <cstdint>
#include <memory>

namespace corvid::torvax {

struct TorvaxConstants
{
    // "Color", Hz: 50 + 1950 n².
    static constexpr float colorMin = 50.0f;
    static constexpr float colorMax = 2000.0f;
    static constexpr float colorPower = 2.0f;
    static constexpr int32_t stateVersion = 1040;
};

// Positions in the complete parameter list (and the processing model's states).
namespace TorvaxIndex {
inline constexpr int32_t drive = 0;
inline constexpr int32_t fuzz = 1;
inline constexpr int32_t width = 2;
inline constexpr int32_t color = 3;
inline constexpr int32_t mix = 4;
inline constexpr int32_t enabled = 312;
inline constexpr int32_t inputLeft = 314;
inline constexpr int32_t inputRight = 315;
inline constexpr int32_t outputLeft = 317;
inline constexpr int32_t outputRight = 318;
inline constexpr int32_t count = 424;
} // namespace TorvaxIndex

// The saturator's complete list, host list and save order.
const ProductParameterTable& torvaxParameterTable();

// One level meter on the editor side: places [empty, "VU Left", "VU Right"], written by the
// processor and never saved.
class VuEditorModel : public EditorModelComponent
{
public:
    VuEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 3; }

    Parameter<float, false> left;
    Parameter<float, false> right;

protected:
    ParameterBase* parameterAt(int i) override;
};

// Editor side. Own places: Drive, Fuzz, Width, Color, Mix and two empty ones; children 2 and
// 3 are the input and output meters.
class TorvaxEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    TorvaxEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~TorvaxEditorModel() override;

    VuEditorModel inputMeter;
    VuEditorModel outputMeter;
    Parameter<float, false> drive;
    Parameter<float, false> fuzz;
    Parameter<float, false> width;
    Parameter<float, false> color;
    Parameter<float, false> mix;
};

// A meter's processing-side records: [0] unused, [1] left level, [2] right level.
struct VuDspModel
{
    LinearMapper<float> mappers[3] = {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}};
    DspParameterState levels[3];
};

// Processing side: the shared sub-models, the five own states and the two meters.
class TorvaxDspModel : public ProductDspModel<DspModel>
{
public:
    explicit TorvaxDspModel(HostContext context);
    ~TorvaxDspModel() override;

    LinearMapper<float> driveMapper{0.0f, 1.0f};
    LinearMapper<float> fuzzMapper{0.0f, 1.0f};
    LinearMapper<float> widthMapper{-1.0f, 1.0f};
    PowMapper<float> colorMapper{TorvaxConstants::colorMin, TorvaxConstants::colorMax, TorvaxConstants::colorPower};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState drive;
    DspParameterState fuzz;
    DspParameterState width;
    DspParameterState color;
    DspParameterState mix;
    VuDspModel inputMeter;
    VuDspModel outputMeter;
};

} // namespace corvid::torvax
