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

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid::trancegate {

struct TranceGateConstants
{
    // "Resolution": the length of one step.
    enum Rate : int32_t
    {
        eighth = 0,
        eighthTriplet = 1,
        sixteenth = 2,
        sixteenthTriplet = 3,
        thirtySecond = 4,
        thirtySecondTriplet = 5,
        sixtyFourth = 6,
    };
    static constexpr int32_t rateCount = 7;
    // Steps per quarter note of each rate; any other value plays one step per quarter note.
    static constexpr int32_t stepsPerQuarter[rateCount] = {2, 3, 4, 6, 8, 12, 16};
    static constexpr int32_t stepsPerQuarterOf(int32_t rate)
    {
        return rate >= 0 && rate < rateCount ? stepsPerQuarter[rate] : 1;
    }

    static constexpr int32_t patternCount = 8;
    static constexpr int32_t stepCount = 64;
    static constexpr int32_t minLength = 2;
    static constexpr int32_t defaultLength = 16;
    // "Attack", "Decay" and "Release", seconds.
    static constexpr float timeMin = 0.005f;
    static constexpr float timeMax = 0.6f;
    static constexpr int32_t stateVersion = 1038;
};

// Positions in the complete parameter list (and the processing model's states).
namespace TranceGateIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t attack = 1;
inline constexpr int32_t decay = 2;
inline constexpr int32_t sustain = 3;
inline constexpr int32_t release = 4;
inline constexpr int32_t mix = 5;
inline constexpr int32_t resolution = 6;
inline constexpr int32_t pattern = 7;
inline constexpr int32_t position = 8;
// Each pattern: its "Length", then "On" and "Tie" of every step.
inline constexpr int32_t patternStride = 1 + 2 * TranceGateConstants::stepCount;
constexpr int32_t length(int32_t p) { return 9 + patternStride * p; }
constexpr int32_t on(int32_t p, int32_t s) { return 10 + patternStride * p + 2 * s; }
constexpr int32_t tie(int32_t p, int32_t s) { return 11 + patternStride * p + 2 * s; }
inline constexpr int32_t activeModulations = length(TranceGateConstants::patternCount);
inline constexpr int32_t count = 1451;
} // namespace TranceGateIndex

// The trance gate's complete list, host list and save order.
const ProductParameterTable& tranceGateParameterTable();

// "Resolution" as note values: "1/8" … "1/64", triplets with a "T". Typed text selects the
// first value whose text it begins, in any case; anything else selects "1/8".
class RateFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// A step's "On" or "Tie": only the lowest bit plays, so what a saved state brings in is kept
// as that bit (a stored 2 would otherwise show as set and play as clear).
class StepSwitch : public Parameter<bool, false>
{
public:
    void setRaw(ParameterRawData bits, int32_t source) override;
    void readState(std::istream& in) override;
};

// One step: "On" and "Tie".
class TranceGateStepEditorModel : public EditorModelComponent
{
public:
    TranceGateStepEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 2; }
    std::shared_ptr<ParameterBase> getOutput(int) override { return {}; }
    int getOutputCount() override { return 0; }
    int getChildCount() override { return 0; }
    std::shared_ptr<EditorModelComponent> getChild(int) override { return {}; }

    StepSwitch on;
    StepSwitch tie;

protected:
    ParameterBase* parameterAt(int i) override;
};

// One pattern: its "Length" and 64 steps (children), all kept when the length shrinks.
class TranceGatePatternEditorModel : public EditorModelComponent
{
public:
    TranceGatePatternEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 1; }
    std::shared_ptr<ParameterBase> getOutput(int) override { return {}; }
    int getOutputCount() override { return 0; }
    int getChildCount() override { return TranceGateConstants::stepCount; }
    std::shared_ptr<EditorModelComponent> getChild(int i) override;

    TranceGateStepEditorModel steps[TranceGateConstants::stepCount];
    Parameter<int32_t, false> length;

protected:
    ParameterBase* parameterAt(int i) override;
    EditorModelComponent* childAt(int i) override;
};

// Editor side. Own parameters: Attack, Decay, Sustain, Release, Mix, Resolution, Pattern and
// the published Position; children 2 to 9 are patterns 1 to 8.
class TranceGateEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    TranceGateEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~TranceGateEditorModel() override;

    // The pattern "Pattern" selects (clamped to 1..8).
    TranceGatePatternEditorModel& selectedPattern();

    TranceGatePatternEditorModel patterns[TranceGateConstants::patternCount];
    Parameter<float, false> attack;
    Parameter<float, false> decay;
    Parameter<float, false> sustain;
    Parameter<float, false> release;
    Parameter<float, false> mix;
    Parameter<TranceGateConstants::Rate, true> resolution;
    Parameter<int32_t, false> pattern;
    Parameter<int32_t, false> position;
};

// A step's processing-side records: only the lowest bit of each raw value counts.
struct TranceGateStepDspModel
{
    DspParameterState on;
    DspParameterState tie;
};

struct TranceGatePatternDspModel
{
    TranceGateStepDspModel steps[TranceGateConstants::stepCount];
    DspParameterState length;
    LinearMapper<int32_t> lengthMapper{TranceGateConstants::minLength, TranceGateConstants::stepCount};
};

// Processing side: the shared sub-models, the eight patterns and the own states.
class TranceGateDspModel : public ProductDspModel<DspModel>
{
public:
    explicit TranceGateDspModel(HostContext context = {});
    ~TranceGateDspModel() override;

    using C = TranceGateConstants;
    TranceGatePatternDspModel patterns[C::patternCount];
    ExponentialMapper<float> attackMapper{C::timeMin, C::timeMax, 0.0f};
    ExponentialMapper<float> decayMapper{C::timeMin, C::timeMax, 0.0f};
    LinearMapper<float> sustainMapper{0.0f, 1.0f};
    ExponentialMapper<float> releaseMapper{C::timeMin, C::timeMax, 0.0f};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    EnumMapper<C::Rate> resolutionMapper{C::rateCount};
    LinearMapper<int32_t> patternMapper{1, C::patternCount};
    DspParameterState attack;
    DspParameterState decay;
    DspParameterState sustain;
    DspParameterState release;
    DspParameterState mix;
    DspParameterState resolution;
    DspParameterState pattern;
    DspParameterState position;
};

} // namespace corvid::trancegate
