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
#include <optional>
#include <string>

namespace corvid::resonator {

struct ResonatorConstants
{
    // "Pitch": a note number, 69 = A4 = 440 Hz.
    static constexpr float pitchMin = 0.0f;
    static constexpr float pitchMax = 120.0f;
    static constexpr float defaultPitch = 69.0f;
    // Below this pitch (A0) texts show a frequency instead of a note.
    static constexpr float lowestNote = 21.0f;
    // "Decay": seconds for the ring to halve.
    static constexpr float decayMin = 0.001f;
    static constexpr float decayMax = 1.0f;
    static constexpr float defaultDecay = 0.031f;
    // "Timbre".
    static constexpr int32_t allHarmonics = 0;
    static constexpr int32_t oddHarmonics = 1;
    static constexpr int32_t stateVersion = 1038;
};

// Positions in the complete parameter list (and the processing model's states).
namespace ResonatorIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t pitch = 1;
inline constexpr int32_t decay = 2;
inline constexpr int32_t intensity = 3;
inline constexpr int32_t timbre = 4;
inline constexpr int32_t mix = 5;
inline constexpr int32_t count = 416;
} // namespace ResonatorIndex

// The frequency of the all-harmonics loop at a pitch: 440 Hz at 69, computed in single
// precision as the processor and the panel compute it.
float pitchToHz(float pitch) noexcept;

template <typename T>
class PitchFormatter;

// Note name, octave and signed cents ("A4+00", "D4−45"); below A0 the frequency in Hz.
// Typed text: a note name with optional octave and cents, or a frequency.
template <>
class PitchFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    // A result that is not finite ("A4+1e999") changes nothing.
    std::optional<float> tryParse(const std::wstring& text) const override;
};

// The resonator's complete list, host list and save order.
const ProductParameterTable& resonatorParameterTable();

// Editor side. Own parameters in order: Pitch, Decay, Intensity, Timbre, Mix.
class ResonatorEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    ResonatorEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~ResonatorEditorModel() override;

    Parameter<float, false> pitch;
    Parameter<float, false> decay;
    Parameter<float, false> intensity;
    Parameter<bool, false> timbre;
    Parameter<float, false> mix;
};

// Processing side: the shared sub-models and the five own states.
class ResonatorDspModel : public ProductDspModel<DspModel>
{
public:
    explicit ResonatorDspModel(HostContext context);
    ~ResonatorDspModel() override;

    using C = ResonatorConstants;
    LinearMapper<float> pitchMapper{C::pitchMin, C::pitchMax};
    ExponentialMapper<float> decayMapper{C::decayMin, C::decayMax, 0.0f};
    LinearMapper<float> intensityMapper{0.0f, 1.0f};
    BoolMapper timbreMapper;
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    DspParameterState pitch;
    DspParameterState decay;
    DspParameterState intensity;
    DspParameterState timbre;
    DspParameterState mix;
};

} // namespace corvid::resonator
