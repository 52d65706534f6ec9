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
#include <memory>
#include <string>

namespace corvid::gain {

struct GainConstants
{
    enum Mode : int32_t
    {
        dB = 0,
        percent = 1,
    };

    // The Gain range: −30 dB to +30 dB as linear amplitude.
    static constexpr float gainMin = 0.031622775f;
    static constexpr float gainMax = 31.622776f;
};

// Positions in the complete parameter list (and the processing model's states).
namespace GainIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t gain = 1;
inline constexpr int32_t vuLeft = 2;
inline constexpr int32_t vuRight = 3;
inline constexpr int32_t mode = 414;
inline constexpr int32_t count = 415;
} // namespace GainIndex

// The gain product's complete list, host list and save order.
const ProductParameterTable& gainParameterTable();

template <typename T>
class BogusPercentFormatter;

// Reads the Gain's normalised position as 0 % to 200 %: the figure is 200 times the position,
// which in percent mode is the true linear amplitude the processor applies.
template <>
class BogusPercentFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
};

// The Gain parameter; its display format follows the mode, swapped under the text lock so
// that a reader on another thread never sees text of the old format as fresh.
class GainParameter : public Parameter<float, false>
{
public:
    void replaceFormatter(std::shared_ptr<ParameterFormatter<float>> newFormatter);
};

// Editor side. Own parameters in order: mode, Gain, VU Left, VU Right.
class GainEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    GainEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~GainEditorModel() override;

    Parameter<GainConstants::Mode, true> mode;
    GainParameter gain;
    Parameter<float, false> vuLeft;
    Parameter<float, false> vuRight;
};

// Processing side: the shared sub-models and the four own states.
class GainDspModel : public ProductDspModel<DspModel>
{
public:
    explicit GainDspModel(HostContext context);
    ~GainDspModel() override;

    EnumMapper<GainConstants::Mode> modeMapper{2};
    ExponentialMapper<float> gainMapper{GainConstants::gainMin, GainConstants::gainMax, 0.0f};
    LinearMapper<float> vuLeftMapper{0.0f, 10.0f};
    LinearMapper<float> vuRightMapper{0.0f, 10.0f};
    DspParameterState mode;
    DspParameterState gain;
    DspParameterState vuLeft;
    DspParameterState vuRight;
};

} // namespace corvid::gain
