/*
 * Converts the pitch shifter's parameters to and from text and sets up the two models that hold
 * them. One parameter table, built on first use, fixes the order of the list; both models bind
 * their six own parameters to it by position. The editor model gives each parameter its range,
 * text, help and default, and the processing model repeats the ranges and defaults on raw states.
 * A range, default or order changed in one model therefore has to be changed in the other.
 */
#include "products/pitchshift/PitchShiftModels.h"

#include "engine/core/NumberText.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <array>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

namespace corvid::pitchshift {

namespace {

// Names and keys are indexed by the enum value, so these arrays keep the enum's order. The keys
// stay lower case because typed text is lowered before the comparison.
constexpr std::array<const wchar_t*, 2> algorithmNames{L"Grains", L"Correlated"};
constexpr std::array<const wchar_t*, 2> algorithmKeys{L"grains", L"correlated"};
constexpr std::array<const wchar_t*, 3> latencyNames{L"Off", L"Low", L"High"};
constexpr std::array<const wchar_t*, 3> latencyKeys{L"off", L"low", L"high"};

// A negative or too large value, such as 3 with the three latency names, gives an empty string
// instead of reading past the array.
template <size_t N> std::wstring nameOf(const std::array<const wchar_t*, N>& names, int32_t value)
{
    if (value < 0 || value >= static_cast<int32_t>(N))
        return {};
    return names[static_cast<size_t>(value)];
}

// Finds the first key that begins with the typed text, so an abbreviation is enough: "Hi" is
// lowered to "hi", fails against "off" and "low", and gives 2. Text longer than the key, such as
// "high quality", matches nothing and falls back to 0.
template <size_t N> int32_t firstBegunBy(const std::array<const wchar_t*, N>& keys, const std::wstring& text)
{
    const std::wstring typed = toLower(text);
    for (size_t i = 0; i < N; ++i)
        if (startsWith(keys[i], typed))
            return static_cast<int32_t>(i);
    return 0;
}

} // namespace

std::wstring PitchFormatter<float>::format(float value) const
{
    // The classic locale: '.' and an ASCII minus whatever the process's locale says; a value
    // that rounds to zero from below keeps its minus.
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(2) << value;
    std::wstring text = out.str();
    // The stream writes no plus itself, so 7 gets one here and becomes "+7.00". Testing the
    // rounded text too keeps a tiny rise such as 0.004 at "0.00" without a sign.
    if (value > 0.0f && text != L"0.00")
        text.insert(text.begin(), L'+');
    return text;
}

float PitchFormatter<float>::parse(const std::wstring& text) const { return parseNumber<float>(text); }

bool PitchFormatter<float>::readable(const std::wstring& text) const { return containsNumber(text); }

std::wstring AlgorithmFormatter::format(int32_t value) const { return nameOf(algorithmNames, value); }

int32_t AlgorithmFormatter::parse(const std::wstring& text) const { return firstBegunBy(algorithmKeys, text); }

std::wstring LatencyModeFormatter::format(int32_t value) const { return nameOf(latencyNames, value); }

int32_t LatencyModeFormatter::parse(const std::wstring& text) const { return firstBegunBy(latencyKeys, text); }

// The order of the builder calls is the order of the complete list, so an inserted call shifts the
// entries after it away from PitchShiftIndex. The numbers given to own are positions in the
// six-pointer lists that both constructors bind. The host list keeps its own order: enabled, then
// own 0 to 5 without the shared entries between them.
const ProductParameterTable& pitchShiftParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtps"))
            .defaults(enabled)
            .own(0) // Pitch
            .own(1) // Jitter
            .own(2) // Grain Size
            .own(3) // Mix
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .own(4) // Algorithm, stored from the version that added it
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .own(5) // Latency Compensation, stored last
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}, S{S::Group::own, 4}, S{S::Group::own, 5}})
            .build();
    return table;
}

PitchShiftEditorModel::PitchShiftEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(pitchShiftParameterTable(), descriptor, context)
{
    using C = PitchShiftConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto pitchRange = std::make_shared<LinearMapper<float>>(C::pitchMin, C::pitchMax);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto grainRange = std::make_shared<ExponentialMapper<float>>(C::grainSizeMin, C::grainSizeMax, 0.0f);
    // The counts 2 and 3 match the enumerators and the lengths of the name arrays. A new
    // enumerator needs them all extended, along with the mappers of the processing model.
    static const auto algorithmRange = std::make_shared<EnumMapper<C::Algorithm>>(2);
    static const auto latencyRange = std::make_shared<EnumMapper<C::LatencyMode>>(3);
    static const auto pitchText = std::make_shared<PitchFormatter<float>>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto msText = std::make_shared<MsFormatter<float>>();
    static const auto algorithmText = std::make_shared<AlgorithmFormatter>();
    static const auto latencyText = std::make_shared<LatencyModeFormatter>();
    pitch.setup(L"Pitch", 0.0f, pitchRange, pitchText, true, L"How much to adjust the pitch, in semitones.", false, 1,
                2, true);
    jitter.setup(L"Jitter", 0.0f, unitRange, percentText, true,
                 L"How much randomness to add to the pitch. A high jitter setting can give a unison-like effect.",
                 false, 1, 2, true);
    grainSize.setup(L"Grain Size", C::defaultGrainSize, grainRange, msText, true,
                    L"During processing the pitch shifter chops up the audio into small snippets called grains. This "
                    L"setting adjusts the length of the grains, which can influence the sound.",
                    false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    algorithm.setup(L"Algorithm", C::grains, algorithmRange, algorithmText, false,
                    L"Switch between the classic and the autocorrelating algorithm.", false, 1, 2, true);
    latency.setup(L"Latency Compensation", C::low, latencyRange, latencyText, false,
                  L"Change the amount of latency compensation to perform.", false, 1, 2, true);
    // Position decides the meaning: pitch comes first as own 0, latency last as own 5. Two swapped
    // pointers would take each other's place in the list.
    bindTable({&pitch, &jitter, &grainSize, &mix, &algorithm, &latency});
}

PitchShiftEditorModel::~PitchShiftEditorModel() = default;


PitchShiftDspModel::PitchShiftDspModel(HostContext)
{
    using C = PitchShiftConstants;
    // A state keeps only the address of its mapper, which is a member of this same model, so the
    // states must not be used after the model is gone.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        // The processor ramps what needs ramping itself; it reads the raw values once a block.
        s.modulated = modulated;
    };
    init(pitch, pitchMapper, toRawData(0.0f), true);
    init(jitter, unitMapper, toRawData(0.0f), true);
    init(grainSize, grainSizeMapper, toRawData(C::defaultGrainSize), true);
    init(mix, unitMapper, toRawData(1.0f), true);
    // The enum constants become int32_t first, so the raw data is made from the integer form.
    // These two pick a mode and are set up as not modulated, unlike the four float states.
    init(algorithm, algorithmMapper, toRawData(int32_t{C::grains}), false);
    init(latency, latencyMapper, toRawData(int32_t{C::low}), false);
    pitchShiftParameterTable().bind(*this, {&pitch, &jitter, &grainSize, &mix, &algorithm, &latency}, defaults,
                                    globals);
}

PitchShiftDspModel::~PitchShiftDspModel() = default;

} // namespace corvid::pitchshift
