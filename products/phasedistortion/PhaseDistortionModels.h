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
#include "products/KeyInputModel.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <cstdint>

namespace corvid::phasedistortion {

struct PhaseDistortionConstants
{
    // "Tone", Hz.
    static constexpr float toneMin = 20.0f;
    static constexpr float toneMax = 10000.0f;
    static constexpr float defaultTone = 440.0f;
    // "Spread" and "Bias" are fractions of a cycle.
    static constexpr float spreadMax = 0.25f;
    static constexpr float biasMin = -0.5f;
    static constexpr float biasMax = 0.5f;
    static constexpr int32_t stateVersion = 1023;
    // Bodies before this version hold no key-input choice.
    static constexpr int32_t firstVersionWithKeyInput = 1011;
};

// Positions in the complete parameter list (and the processing model's states).
namespace PhaseDistortionIndex {
inline constexpr int32_t drive = 0;
inline constexpr int32_t spread = 1;
inline constexpr int32_t mix = 2;
inline constexpr int32_t normalize = 3;
inline constexpr int32_t tone = 4;
inline constexpr int32_t bias = 5;
inline constexpr int32_t enabled = 411;
inline constexpr int32_t count = 417;
} // namespace PhaseDistortionIndex

// The phase distortion's complete list, host list and save order.
const ProductParameterTable& phaseDistortionParameterTable();

// Editor side. Own parameters in order: Drive, Spread, Mix, Normalize, Tone, Bias; the
// "Sidechain" selector chooses the signal that turns the phase.
class PhaseDistortionEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    PhaseDistortionEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~PhaseDistortionEditorModel() override;

    Parameter<float, false> drive;
    Parameter<float, false> spread;
    Parameter<float, false> mix;
    Parameter<float, false> normalize;
    Parameter<float, false> tone;
    Parameter<float, false> bias;
};

// Processing side: the shared sub-models, the six own states and the key-input selection.
class PhaseDistortionDspModel : public ProductDspModel<KeyInputDspModel>
{
public:
    explicit PhaseDistortionDspModel(HostContext context);
    ~PhaseDistortionDspModel() override;

    LinearMapper<float> driveMapper{0.0f, 1.0f};
    LinearMapper<float> spreadMapper{0.0f, PhaseDistortionConstants::spreadMax};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> normalizeMapper{0.0f, 1.0f};
    ExponentialMapper<float> toneMapper{PhaseDistortionConstants::toneMin, PhaseDistortionConstants::toneMax, 0.0f};
    LinearMapper<float> biasMapper{PhaseDistortionConstants::biasMin, PhaseDistortionConstants::biasMax};
    DspParameterState drive;
    DspParameterState spread;
    DspParameterState mix;
    DspParameterState normalize;
    DspParameterState tone;
    DspParameterState bias;
};

} // namespace corvid::phasedistortion
