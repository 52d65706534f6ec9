/*
 * Converts pitch to text and back, and sets up the effect's five parameters for the editor and the
 * audio side. Both model constructors bind their parameters to the one table from
 * resonatorParameterTable, so its order, the two lists passed to it and the defaults have to
 * agree. PitchFormatter writes a note with cents, or a frequency for low pitches, and reads both
 * forms again.
 */
#include "products/resonator/ResonatorModels.h"

#include "engine/core/NumberText.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

namespace corvid::resonator {

namespace {

// Note names by semitone, sharps only.
constexpr const wchar_t* kNoteNames[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};

// Semitones above C for an upper-case letter; parse converts the case before it calls this.
int letterSemitone(wchar_t letter) noexcept
{
    switch (letter) {
    case L'A': return 9;
    case L'B': return 11;
    case L'D': return 2;
    case L'E': return 4;
    case L'F': return 5;
    case L'G': return 7;
    default: return 0; // C, and anything that is not a note letter
    }
}

// Typed octaves beyond this say nothing more and would overflow the note number.
constexpr double kOctaveLimit = 1e6;

} // namespace

// Twelve steps double the frequency: 69 gives 440 Hz and 81 gives 880 Hz. resonatorLoopHz uses the
// same formula for all harmonics, so text and sound agree.
float pitchToHz(float pitch) noexcept { return 440.0f * std::exp2(std::fma(pitch, 0.083333336f, -5.75f)); }

std::wstring PitchFormatter<float>::format(float x) const
{
    // Texts exist for the parameter's range; anything else (NaN too) shows as its nearer end.
    x = std::isnan(x) ? ResonatorConstants::pitchMin
                      : std::clamp(x, ResonatorConstants::pitchMin, ResonatorConstants::pitchMax);
    if (!(x >= ResonatorConstants::lowestNote)) {
        const float f = pitchToHz(x);
        // Keeps three significant digits: 8.18 Hz gets two decimals, 16.4 Hz one.
        const int decimals = 2 - static_cast<int>(std::floor(std::log10(f)));
        return formatNumber(false, decimals, L"Hz", f);
    }
    // Splits x into the nearest note and a rest of −50 to 50 cents: 69.25 becomes note 69 and 25
    // cents, shown as "A4+25". A tie goes to the upper note, so 69.5 is 70 with −50 cents.
    const float nearest = std::floor(x + 0.5f);
    const int n = static_cast<int>(nearest);
    const int cents = static_cast<int>(std::floor(std::fma(x - nearest, 100.0f, 0.5f)));
    // Index and octave both rely on n not being negative. For 69 they are 9, which is A, and 5 − 1
    // = 4.
    std::wstring text = kNoteNames[n % 12];
    text += intToWideString(n / 12 - 1);
    text += cents >= 0 ? L'+' : kMinusSign;
    std::wstring digits = intToWideString(std::abs(cents));
    // Pads after the sign has been added, so 5 cents read "+05" and an exact note "+00".
    if (digits.size() < 2)
        digits.insert(0, 2 - digits.size(), L'0');
    return text + digits;
}

// A leading digit means a frequency in Hz; other text is read as letter, optional accidental,
// optional octave and optional cents. Empty text and a frequency of 0 give pitch 0. The result is
// not limited to the parameter's range.
float PitchFormatter<float>::parse(const std::wstring& text) const
{
    if (text.empty())
        return 0.0f;
    if (text[0] >= L'0' && text[0] <= L'9') {
        const float v = parseNumber<float>(text);
        // The inverse of pitchToHz: 17.31234 is 12 / ln 2 and the small factor is 1 / 440, so 880
        // gives 69 + 12 = 81.
        return v > 0.0f ? 69.0f + 17.31234f * std::log(v * 0.0022727272f) : 0.0f;
    }
    std::wistringstream in(text);
    // The classic locale keeps the point as decimal sign whatever the global locale is.
    in.imbue(std::locale::classic());
    wchar_t letter = 0;
    in.get(letter);
    letter = toUpper(letter);
    int accidental = 0;
    const auto next = in.peek();
    // The accidental has to follow the letter directly. The first character is already taken as
    // the letter, so "bb3" is B flat 3, note 58.
    if (next == L'#' || next == L'b') {
        accidental = next == L'#' ? 1 : -1;
        in.get();
    }
    // A note without an octave is read in octave 4, so "A" alone gives 69.
    double octave = 4.0;
    bool readMore = true;
    in >> std::ws;
    if (in.peek() != std::char_traits<wchar_t>::eof()) {
        long long typed = 0;
        if (in >> typed) {
            octave = static_cast<double>(typed);
        } else if (typed == LLONG_MAX || typed == LLONG_MIN) {
            // Too many digits: as far from the range as any octave can be.
            octave = static_cast<double>(typed);
            // Clears the failure that the overflow left, or the cents could not be read.
            in.clear();
        } else {
            // What follows is not a number: octave 0 and no cents, so "Ax" gives 21.
            octave = 0.0;
            readMore = false;
        }
    }
    octave = std::clamp(octave, -kOctaveLimit, kOctaveLimit);
    // Octave −1 starts at note 0, hence the extra 12: A4 is 48 + 12 + 9 = 69.
    const double base = 12.0 * octave + 12.0 + letterSemitone(letter) + accidental;
    double factor = 0.01;
    double cents = 0.0;
    if (readMore) {
        while (in.peek() == L' ' || in.peek() == L'\t')
            in.get();
        // The sign that format writes is taken off by hand and kept in the factor, so "A4" with 25
        // cents below gives 68.75. Blanks go first because peek sees only the next character.
        if (in.peek() == static_cast<std::wint_t>(kMinusSign)) {
            in.get();
            factor = -0.01;
        }
        double typed = 0.0;
        if (in >> typed)
            cents = typed;
        else if (std::fabs(typed) == std::numeric_limits<double>::max())
            cents = std::copysign(HUGE_VAL, typed); // out of range: no finite result, nothing changes
    }
    return static_cast<float>(std::fma(factor, cents, base));
}

// Refuses only results that are not finite, such as cents too large for a double. Empty text
// passes as 0, and an unknown letter passes as C.
std::optional<float> PitchFormatter<float>::tryParse(const std::wstring& text) const
{
    const float value = parse(text);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

const ProductParameterTable& resonatorParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and then shared by every model; the language makes this
    // initialisation thread-safe.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtre"));
        b.defaults(enabled);
        std::vector<ParameterEntry> host{S{S::Group::defaults, enabled}};
        // The count has to match the five parameters that both constructors bind. In the host's
        // list they come after `enabled`.
        for (int32_t i = 0; i < 5; ++i) {
            b.own(i);
            host.push_back(S{S::Group::own, i});
        }
        return b.global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host(std::move(host))
            .build();
    }();
    return table;
}

ResonatorEditorModel::ResonatorEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(resonatorParameterTable(), descriptor, context)
{
    using C = ResonatorConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto pitchRange = std::make_shared<LinearMapper<float>>(C::pitchMin, C::pitchMax);
    static const auto decayRange = std::make_shared<ExponentialMapper<float>>(C::decayMin, C::decayMax, 0.0f);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto timbreRange = std::make_shared<BoolMapper>();
    static const auto pitchText = std::make_shared<PitchFormatter<float>>();
    static const auto decayText = std::make_shared<MsFormatter<float>>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto timbreText = std::make_shared<BoolFormatter>(L"Sqr", L"Saw");
    pitch.setup(L"Pitch", C::defaultPitch, pitchRange, pitchText, true, L"The frequency at which to resonate.", false,
                1, 2, true);
    decay.setup(L"Decay", C::defaultDecay, decayRange, decayText, true,
                L"Sets how long it takes for the resonance to ring out after the input goes silent.", false, 1, 2,
                true);
    intensity.setup(L"Intensity", 0.0f, unitRange, percentText, true,
                    L"Adjusts how much the resonance amplifies the input signal.", false, 1, 2, true);
    timbre.setup(L"Timbre", C::allHarmonics, timbreRange, timbreText, true,
                 L"Switches between two different harmonic series for the resonance. Choose between all harmonics "
                 L"(saw tooth wave) or odd harmonics (square wave).",
                 false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    // The same order as in ResonatorDspModel; a swap in one list alone would make the two sides
    // disagree about which parameter is which.
    bindTable({&pitch, &decay, &intensity, &timbre, &mix});
}

ResonatorEditorModel::~ResonatorEditorModel() = default;


ResonatorDspModel::ResonatorDspModel(HostContext)
{
    // Stores the mapper's address, so the mapper has to outlive the state.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw) {
        s.raw = raw;
        s.mapper = &mapper;
        s.modulated = true;
    };
    // These defaults repeat those of the editor model, with intensity 0 and mix 1 as literals in
    // both places, so change them together. The stored types have to match what
    // ResonatorDsp::process decodes.
    init(pitch, pitchMapper, toRawData(C::defaultPitch));
    init(decay, decayMapper, toRawData(C::defaultDecay));
    init(intensity, intensityMapper, toRawData(0.0f));
    init(timbre, timbreMapper, toRawData(C::allHarmonics));
    init(mix, mixMapper, toRawData(1.0f));
    resonatorParameterTable().bind(*this, {&pitch, &decay, &intensity, &timbre, &mix}, defaults, globals);
}

ResonatorDspModel::~ResonatorDspModel() = default;

} // namespace corvid::resonator
