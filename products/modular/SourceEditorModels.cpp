/*
 * Gives the editor models of a lane and of the modulation sources their parameters, and converts
 * parameter values to text and typed text back to values. The model constructors draw mappers and
 * formatters from one process-wide set, so a range or text changed there changes in all models
 * that use it. Models with several parameters keep a table of pointers to their own members, whose
 * order is the parameter index. Once the models exist, setUpHostSources numbers and names them and
 * fills two arrays with plain pointers into them. Those pointers own nothing, so the models must
 * outlive the arrays.
 */
#include "products/modular/SourceEditorModels.h"

#include "engine/core/NumberText.h"
#include "engine/core/ParameterMapper.h"
#include "engine/platform/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cwctype>

namespace corvid::modular {

namespace {

// Mappers and formatters are immutable and alike in every instance: made once per process.
struct Shared
{
    std::shared_ptr<BoolMapper> toggle = std::make_shared<BoolMapper>();
    // An amplitude, as the dB formatter reads it: 20·log10(3.1622777) is 10, so the gain range
    // ends at +10 dB and the default of 1 is 0 dB.
    std::shared_ptr<ExponentialMapper<float>> gain = std::make_shared<ExponentialMapper<float>>(0.0f, 3.1622777f, 0.05f);
    std::shared_ptr<LinearMapper<float>> bipolar = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    std::shared_ptr<LinearMapper<float>> unit = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    // A mean power and not an amplitude, so the top of 1000 is 10·log10(1000) = 30 dB. It belongs
    // with powerDb; the plain dB formatter would show twice the figure.
    std::shared_ptr<LinearMapper<float>> vu = std::make_shared<LinearMapper<float>>(0.0f, 1000.0f);
    std::shared_ptr<ExponentialMapper<float>> lfoRate = std::make_shared<ExponentialMapper<float>>(0.1f, 50.0f, 0.0f);
    std::shared_ptr<LinearMapper<int32_t>> numerator = std::make_shared<LinearMapper<int32_t>>(1, 64);
    // The count must agree with the list of names in denominatorText, seven in both. The same
    // holds for the sync mode, shape, retrigger and envelope mode pairs below: a value past the
    // end of its names shows as empty text.
    std::shared_ptr<EnumMapper<LfoModulationSourceConstants::SyncDenominator>> denominator =
        std::make_shared<EnumMapper<LfoModulationSourceConstants::SyncDenominator>>(7);
    std::shared_ptr<EnumMapper<LfoModulationSourceConstants::SyncMode>> syncMode =
        std::make_shared<EnumMapper<LfoModulationSourceConstants::SyncMode>>(2);
    std::shared_ptr<EnumMapper<LfoModulationSourceConstants::Shape>> shape =
        std::make_shared<EnumMapper<LfoModulationSourceConstants::Shape>>(6);
    std::shared_ptr<LinearMapper<float>> phase = std::make_shared<LinearMapper<float>>(-0.5f, 0.5f);
    std::shared_ptr<EnumMapper<LfoModulationSourceConstants::RetriggerMode>> lfoRetrigger =
        std::make_shared<EnumMapper<LfoModulationSourceConstants::RetriggerMode>>(3);
    std::shared_ptr<PowMapper<float>> time = std::make_shared<PowMapper<float>>(0.0f, 10.0f, 4.0f);
    // Reaches 3 where the LFO depth, which uses the unit mapper, stops at 1.
    std::shared_ptr<LinearMapper<float>> envelopeDepth = std::make_shared<LinearMapper<float>>(0.0f, 3.0f);
    std::shared_ptr<EnumMapper<EnvelopeModulationSourceConstants::RetriggerMode>> envelopeMode =
        std::make_shared<EnumMapper<EnvelopeModulationSourceConstants::RetriggerMode>>(3);
    // Notes 24 to 108 read as C1 to C8 in PitchLimitFormatter. The limits and the root of the
    // pitch source share this range, which is also the default range of PitchTracker.
    std::shared_ptr<LinearMapper<int32_t>> note = std::make_shared<LinearMapper<int32_t>>(24, 108);

    std::shared_ptr<RawFormatter<bool>> rawBool = std::make_shared<RawFormatter<bool>>();
    std::shared_ptr<DbFormatter<float>> db = std::make_shared<DbFormatter<float>>();
    std::shared_ptr<PowerDbFormatter> powerDb = std::make_shared<PowerDbFormatter>();
    std::shared_ptr<PanFormatter<float>> pan = std::make_shared<PanFormatter<float>>();
    std::shared_ptr<PercentFormatter<float>> percent = std::make_shared<PercentFormatter<float>>();
    std::shared_ptr<HzFormatter<float>> hz = std::make_shared<HzFormatter<float>>(false);
    std::shared_ptr<RawFormatter<int32_t>> plainInteger = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    // A name's place in the list is the value it stands for, so reordering changes what stored
    // values mean. Order also settles typed prefixes: "4" finds the first entry, and "4t" has to
    // be typed in full to reach the second.
    std::shared_ptr<ChoiceFormatter> denominatorText =
        std::make_shared<ChoiceFormatter>(std::vector<std::wstring>{L"4", L"4t", L"8", L"8t", L"16", L"16t", L"32"});
    std::shared_ptr<ChoiceFormatter> syncModeText =
        std::make_shared<ChoiceFormatter>(std::vector<std::wstring>{L"free", L"sync"});
    std::shared_ptr<ChoiceFormatter> shapeText = std::make_shared<ChoiceFormatter>(
        std::vector<std::wstring>{L"Sine", L"Triangle", L"Square", L"Saw", L"Smooth noise", L"Stepped noise"});
    std::shared_ptr<PhaseFormatter<float>> phaseText = std::make_shared<PhaseFormatter<float>>();
    std::shared_ptr<ChoiceFormatter> lfoRetriggerText =
        std::make_shared<ChoiceFormatter>(std::vector<std::wstring>{L"Off", L"On", L"S & H"});
    std::shared_ptr<MsFormatter<float>> ms = std::make_shared<MsFormatter<float>>();
    std::shared_ptr<BoolFormatter> linearText = std::make_shared<BoolFormatter>(L"Lin", L"Exp");
    std::shared_ptr<BoolFormatter> onOffText = std::make_shared<BoolFormatter>(L"On", L"Off");
    std::shared_ptr<ChoiceFormatter> envelopeModeText =
        std::make_shared<ChoiceFormatter>(std::vector<std::wstring>{L"Peak", L"RMS", L"ADSR"});
    std::shared_ptr<PitchLimitFormatter> noteLimit = std::make_shared<PitchLimitFormatter>();
    std::shared_ptr<PitchRootFormatter> noteRoot = std::make_shared<PitchRootFormatter>();
};

// Gives access to the one set of mappers and formatters. The reference stays valid until static
// objects are destroyed at process exit.
const Shared& shared()
{
    // Built on the first call, whichever model makes it, so it does not depend on the order in
    // which static objects of different files are initialised. The language makes this
    // initialisation happen once even when threads race to it.
    static const Shared s;
    return s;
}

// Set-up flags in the order the parameter set-up takes them.
constexpr bool modulatable = true, fixed = false;
// These flags are plain bools, so the compiler accepts one in the place of another; check the
// position of each when editing a setup call.
constexpr bool live = true, marking = false;
constexpr int32_t control = 1, readOut = 2;
constexpr bool undoable = true, notUndoable = false;

// Indexed by pitch class with C at 0. Only sharps are listed, so a flat that was typed comes back
// under its sharp name: "Db4" parses to 61 and shows as C#4.
const wchar_t* const kNoteNames[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};

// Octaves beyond this cannot name a note any range holds; a longer digit run stops here
// instead of overflowing.
constexpr int64_t kOctaveLimit = 1000000;

} // namespace

// Keeps the names for display and a lower-case copy for parsing, at the same indices.
ChoiceFormatter::ChoiceFormatter(std::vector<std::wstring> choiceNames) : names(std::move(choiceNames))
{
    // The loop reads the member and not the parameter, which has been moved from by now.
    lowered.reserve(names.size());
    for (const std::wstring& name : names)
        lowered.push_back(toLower(name));
}

// An index outside the list, negative ones included, gives empty text and not an error.
std::wstring ChoiceFormatter::format(int32_t value) const
{
    return value >= 0 && static_cast<size_t>(value) < names.size() ? names[static_cast<size_t>(value)] : std::wstring();
}

// Ignores case and accepts the beginning of a name; the first match in list order wins. With the
// LFO shapes, "s" gives Sine (0), "sq" Square (2) and "st" Stepped noise (5).
int32_t ChoiceFormatter::parse(const std::wstring& text) const
{
    const std::wstring typed = toLower(text);
    for (size_t i = 0; i < lowered.size(); ++i)
        if (startsWith(lowered[i], typed))
            return static_cast<int32_t>(i);
    // Text that matches nothing selects the first choice, so a caller cannot tell a failed parse
    // from that choice.
    return 0;
}

// Shows a mean power in dB: 10·log10 where an amplitude would take 20·log10, so a power of 100
// reads as 20 dB.
std::wstring PowerDbFormatter::format(float value) const
{
    const float db = 10.0f * std::log10(value);
    // Zero power gives minus infinity and a negative one NaN. Both fail this comparison and take
    // the path below; turning the test round to `db < -1000` would let NaN through to
    // formatNumber.
    if (db >= -1000.0f)
        return formatNumber(true, 2, L"dB", db);
    // Leaves the text for silence to the base class, so a zero level looks the same in power and
    // amplitude read-outs.
    return DbFormatter<float>::format(0.0f);
}

// The base class reads the dB text as an amplitude, and its square is the power. 20 dB gives
// amplitude 10 and power 100, which format shows as 20 dB again.
float PowerDbFormatter::parse(const std::wstring& text) const
{
    const float amplitude = DbFormatter<float>::parse(text);
    return amplitude * amplitude;
}

// Names a note with its octave, with 60 as C4 and 69 as A4. Octaves change at C, and the
// subtraction of 1 puts note 0 in octave -1.
std::wstring PitchLimitFormatter::format(int32_t value) const
{
    // A whole note number rounds to itself.
    const int32_t n = value;
    // The remainder of a negative number is negative in C++: -1 % 12 is -1, and adding 12 before
    // the second remainder makes it 11, a valid index into the names.
    const int32_t pitchClass = ((n % 12) + 12) % 12;
    return kNoteNames[pitchClass] + std::to_wstring(n / 12 - 1);
}

// Reads a letter, an optional accidental, optional white space and an optional signed octave, and
// ignores what follows. It does not report failure: an unknown letter counts as C. The result is
// not limited to the mapper's range here.
int32_t PitchLimitFormatter::parse(const std::wstring& text) const
{
    size_t i = 0;
    // The index moves on only when there is a character to take, so empty text leaves it at 0 and
    // the letter at zero. Upper-casing lets a leading "b" name the note B.
    const wchar_t letter = i < text.size() ? toUpper(text[i++]) : L'\0';
    // Note number of C in octave 0, which makes octave -1 begin at note 0.
    int64_t base = 12;
    if (i < text.size() && (text[i] == L'#' || text[i] == L'b')) {
        // The accidental shifts the base by a semitone and may cross an octave: "Cb4" is 11 + 0 +
        // 48 = 59, which shows as B3. A "b" is a flat only in second place, so "bb3" is B flat, 11
        // + 11 + 36 = 58.
        base = text[i] == L'#' ? 13 : 11;
        ++i;
    }
    // Allows "C 4" as well as "C4". The cast supplies the type iswspace takes.
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    int64_t octave = 0;
    if (i == text.size()) {
        // A note without an octave means octave 4, so "A" alone gives 12 + 9 + 48 = 69. This
        // differs from text that goes on without a number, which keeps octave 0.
        octave = 4;
    } else {
        bool negative = false;
        size_t digits = i;
        if (text[digits] == L'+' || text[digits] == L'-') {
            negative = text[digits] == L'-';
            ++digits;
        }
        // The length is tested again because a sign may have been the last character; "C-" then
        // stays at octave 0.
        if (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9') {
            // Clamping after each digit keeps the next multiplication by ten small, however many
            // digits are typed.
            for (; digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9'; ++digits)
                octave = std::min(octave * 10 + (text[digits] - L'0'), kOctaveLimit);
            // The sign comes after the digits are read, so the clamp holds for both directions.
            // "C-1" gives 12 + 0 - 12 = 0, the note that format shows as C-1.
            if (negative)
                octave = -octave;
        }
    }
    int64_t semitone = 0;
    switch (letter) {
    case L'A': semitone = 9; break;
    case L'B': semitone = 11; break;
    case L'C': semitone = 0; break;
    case L'D': semitone = 2; break;
    case L'E': semitone = 4; break;
    case L'F': semitone = 5; break;
    case L'G': semitone = 7; break;
    default: break;
    }
    // Cannot overflow the narrower type: with the octave clamped to a million either way, the sum
    // stays near 12 million in size.
    return static_cast<int32_t>(base + semitone + 12 * octave);
}

// Shows the note name followed by its equal-tempered frequency.
std::wstring PitchRootFormatter::format(int32_t value) const
{
    // The factor is 1/12, and 5.75 is 69/12, so note 69 gives exponent 0 and 440 Hz; 12 notes up
    // double it.
    const float frequency = 440.0f * std::exp2(static_cast<float>(value) * 0.083333336f - 5.75f);
    // Within bounds before it becomes an integer: a value far outside the notes gives 0 or
    // an infinite frequency.
    const float digits = std::clamp(std::log10(frequency), -9.0f, 9.0f);
    // Fewer decimals as the frequency grows, for about four significant digits. Note 69 at 440 Hz
    // has a logarithm of 2.64, cut to 2, and gets one decimal; note 108 at about 4186 Hz gets
    // none.
    const int decimals = std::max(0, 3 - static_cast<int>(std::isnan(digits) ? 0.0f : digits));
    // The name stands first, so PitchLimitFormatter::parse can read this text back: it stops after
    // the octave digits and ignores the bracket.
    return PitchLimitFormatter::format(value) + L" (" + formatNumber(false, decimals, L"Hz", frequency) + L")";
}

// The table takes addresses of members of this object, and its order is the index parameterAt
// answers to. A memberwise copy would still point at the members of the original.
LaneEditorModel::LaneEditorModel()
    : parameters{&enabled, &gain, &pan, &mix, &post, &mute, &solo, &vuLevel}
{
    const Shared& s = shared();
    // The three switches are fixed, while gain, pan, mix and post can be modulated.
    enabled.setup(L"Enabled", 1, s.toggle, s.rawBool, fixed, L"", marking, control, 2, undoable);
    gain.setup(L"Gain", 1.0f, s.gain, s.db, modulatable, L"", marking, control, 2, undoable);
    pan.setup(L"Pan", 0.0f, s.bipolar, s.pan, modulatable, L"", marking, control, 2, undoable);
    mix.setup(L"Mix", 1.0f, s.unit, s.percent, modulatable, L"", marking, control, 2, undoable);
    post.setup(L"Post", 1.0f, s.unit, s.percent, modulatable, L"", marking, control, 2, undoable);
    mute.setup(L"Mute", 0, s.toggle, s.rawBool, fixed, L"", marking, control, 2, undoable);
    solo.setup(L"Solo", 0, s.toggle, s.rawBool, fixed, L"", marking, control, 2, undoable);
    // The processor writes the lane input's mean power: shown as 10·log10 like the lane header.
    vuLevel.setup(L"VU Level", 0.0f, s.vu, s.powerDb, fixed, L"", marking, readOut, 0, notUndoable);
    modules.setRevision(2);
}

std::shared_ptr<ParameterBase> LaneEditorModel::getParameter(int i) { return share(parameterAt(i)); }

// Returns a null pointer for an index out of range; getParameter hands that to share unchanged.
ParameterBase* LaneEditorModel::parameterAt(int i)
{
    return i >= 0 && i < parameterCount ? parameters[static_cast<size_t>(i)] : nullptr;
}

std::shared_ptr<ParameterBase> SingleValueSourceEditorModel::getParameter(int i) { return share(parameterAt(i)); }

MacroModulationSourceEditorModel::MacroModulationSourceEditorModel()
{
    const Shared& s = shared();
    // The macro value can itself be modulated, unlike the values of the wheel and MIDI models
    // below.
    value.setup(L"Value", 0.0f, s.unit, s.percent, modulatable, L"", live, control, 2, undoable);
}

MidiModWheelModulationSourceEditorModel::MidiModWheelModulationSourceEditorModel()
{
    const Shared& s = shared();
    value.setup(L"Mod Wheel", 0.0f, s.unit, s.percent, fixed, L"", live, control, 2, undoable);
}

MidiPitchWheelModulationSourceEditorModel::MidiPitchWheelModulationSourceEditorModel()
{
    const Shared& s = shared();
    // Bipolar, so the default of 0 is the middle of the range; the mod wheel runs from 0 to 1 and
    // starts at its lower end.
    value.setup(L"Pitch Wheel", 0.0f, s.bipolar, s.percent, fixed, L"", live, control, 2, undoable);
}

MidiModulationSourceEditorModel::MidiModulationSourceEditorModel()
{
    const Shared& s = shared();
    value.setup(L"Value", 0.0f, s.unit, s.percent, fixed, L"", live, control, 2, undoable);
}

MidiModulationSourceOutputEditorModel::MidiModulationSourceOutputEditorModel()
{
    const Shared& s = shared();
    // The same name and range as the MIDI source's value, but set up as a read-out that is neither
    // live nor undoable.
    value.setup(L"Value", 0.0f, s.unit, s.percent, fixed, L"", marking, readOut, 0, notUndoable);
}

std::shared_ptr<ParameterBase> MidiModulationSourceOutputEditorModel::getParameter(int i)
{
    return share(parameterAt(i));
}

MidiEditorModel::MidiEditorModel()
{
    // Note, velocity and pressure count 0 to 2, the learnable sources 0 to 5.
    for (int k = 0; k < sourceCount; ++k)
        sources[static_cast<size_t>(k)].setIndex(k < 3 ? k : k - 3);
    for (int k = 0; k < outputCount; ++k)
        outputs[static_cast<size_t>(k)].setIndex(k);
}

// Children are numbered in one run: the two wheels, then the sources from 2, then the outputs from
// 2 + sourceCount. Inserting a child shifts the indices after it. An index outside the run gives
// null.
EditorModelComponent* MidiEditorModel::childAt(int i)
{
    if (i == 0)
        return &modWheel;
    if (i == 1)
        return &pitchWheel;
    if (i >= 2 && i < 2 + sourceCount)
        return &sources[static_cast<size_t>(i - 2)];
    if (i >= 2 + sourceCount && i < childCount)
        return &outputs[static_cast<size_t>(i - 2 - sourceCount)];
    return nullptr;
}

std::shared_ptr<EditorModelComponent> MidiEditorModel::getChild(int i) { return share(childAt(i)); }

LfoModulationSourceEditorModel::LfoModulationSourceEditorModel()
{
    const Shared& s = shared();
    using C = LfoModulationSourceConstants;
    rate.setup(L"Rate", 1.0f, s.lfoRate, s.hz, modulatable, L"", marking, control, 2, undoable);
    rateNumerator.setup(L"Rate Numerator", 4, s.numerator, s.plainInteger, modulatable, L"", marking, control, 2,
                        undoable);
    rateDenominator.setup(L"Rate Denominator", C::sixteenth, s.denominator, s.denominatorText, modulatable, L"",
                          marking, control, 2, undoable);
    syncMode.setup(L"Sync Mode", C::freeRunning, s.syncMode, s.syncModeText, modulatable, L"", marking, control, 2,
                   undoable);
    depth.setup(L"Depth", 1.0f, s.unit, s.percent, modulatable, L"", marking, control, 2, undoable);
    shape.setup(L"Shape", C::sine, s.shape, s.shapeText, modulatable, L"", marking, control, 2, undoable);
    phase.setup(L"Phase", 0.0f, s.phase, s.phaseText, modulatable, L"", marking, control, 2, undoable);
    // An amplitude, so 0.1 shows as -20 dB. The envelope model starts from the same level.
    threshold.setup(L"Threshold", 0.1f, s.unit, s.db, modulatable, L"", marking, control, 2, undoable);
    retrigger.setup(L"Retrigger", C::off, s.lfoRetrigger, s.lfoRetriggerText, modulatable,
                    L"\u00B7 ON: Retrigger the LFO when the input on the selected Source hits your Gate level. "
                    L"\u00B7 S & H: Holds the value of the LFO whenever the selected Source hits your Gate level.",
                    marking, control, 2, undoable);
    inputLevel.setup(L"Input Level", 0.0f, s.unit, s.db, fixed, L"", marking, readOut, 0, notUndoable);
    selector.setup(L"Source", {InputConfigEntry{L"Note On", -1, -1, true}}, 2);
    selector.select(kMainInputId);
    // Filled in index order, so new entries belong at the end if existing indices are to hold. The
    // selector is not a parameter and is absent here; setUpHostSources passes it on through its
    // own array.
    parameters = {&rate, &rateNumerator, &rateDenominator, &syncMode, &depth,
                  &shape, &phase, &threshold, &retrigger, &inputLevel};
}

EnvelopeModulationSourceEditorModel::EnvelopeModulationSourceEditorModel()
{
    const Shared& s = shared();
    attack.setup(L"Attack", 0.1f, s.time, s.ms, modulatable, L"", marking, control, 2, undoable);
    decay.setup(L"Decay", 0.1f, s.time, s.ms, modulatable, L"", marking, control, 2, undoable);
    sustain.setup(L"Sustain", 1.0f, s.unit, s.percent, modulatable, L"", marking, control, 2, undoable);
    release.setup(L"Release", 0.1f, s.time, s.ms, modulatable, L"", marking, control, 2, undoable);
    depth.setup(L"Depth", 1.0f, s.envelopeDepth, s.percent, modulatable, L"", marking, control, 2, undoable);
    threshold.setup(L"Threshold", 0.1f, s.unit, s.db, modulatable, L"", marking, control, 2, undoable);
    // Linear and legato are fixed switches, while the mode can be modulated like the times and
    // levels above.
    linear.setup(L"Linear", 1, s.toggle, s.linearText, fixed, L"Set the profile of the ADSR curve.", marking, control,
                 2, undoable);
    legato.setup(L"Legato", 1, s.toggle, s.onOffText, fixed,
                 L"\u00B7 OFF: New triggers start the ADSR curve from 0 dB. "
                 L"\u00B7 ON: New triggers start the ADSR curve from the current level.",
                 marking, control, 2, undoable);
    mode.setup(L"Mode", EnvelopeModulationSourceConstants::peak, s.envelopeMode, s.envelopeModeText, modulatable,
               L"\u00B7 PEAK: The envelope follows the peak value of the Source level. "
               L"\u00B7 RMS: The envelope follows the root mean square value of the Source level. "
               L"\u00B7 ADSR: Whenever the Source hits your Gate level it triggers a predefined ADSR curve.",
               marking, control, 2, undoable);
    inputLevel.setup(L"Input Level", 0.0f, s.unit, s.db, fixed, L"", marking, readOut, 0, notUndoable);
    selector.setup(L"Source", {InputConfigEntry{L"Note On", -1, -1, true}}, 2);
    selector.select(kMainInputId);
    parameters = {&attack, &decay, &sustain, &release, &depth, &threshold, &linear, &legato, &mode, &inputLevel};
}

PitchModulationSourceEditorModel::PitchModulationSourceEditorModel()
{
    const Shared& s = shared();
    // Default limits of 36 and 84 show as C2 and C6. None of this model's parameters can be
    // modulated.
    lowestNote.setup(L"Lowest Note", 36, s.note, s.noteLimit, fixed, L"Lower note limit to use in pitch detection.",
                     marking, control, 2, undoable);
    highestNote.setup(L"Highest Note", 84, s.note, s.noteLimit, fixed, L"Upper note limit to use in pitch detection.",
                      marking, control, 2, undoable);
    sensitivity.setup(L"Sensitivity", 0.5f, s.unit, s.percent, fixed,
                      L"Adjusts how sensitive the pitch tracking algorithm should be to pitch changes. A higher "
                      L"value yields faster tracking, but is more prone to glitching.",
                      marking, control, 2, undoable);
    // Note 69 is A4 at 440 Hz, the same note from which PitchModulationSource measures its tracked
    // value.
    root.setup(L"Root", 69, s.note, s.noteRoot, fixed,
               L"The root note for modulation. Higher tracked notes will yield positive modulation and lower "
               L"tracked notes will yield negative modulation.",
               marking, control, 2, undoable);
    // An amplitude of 10^-2.5, which shows as -50 dB.
    threshold.setup(L"Threshold", 0.0031622776f, s.unit, s.db, fixed, L"Lower signal strength limit for tracking.",
                    marking, control, 2, undoable);
    inputLevel.setup(L"Input Level", 0.0f, s.unit, s.db, fixed, L"", marking, readOut, 0, notUndoable);
    // The only parameter here without a mapper, and a control that is nevertheless not undoable.
    visible.setup(L"Visible", 0, nullptr, s.rawBool, fixed, L"", marking, control, 0, notUndoable);
    // No own choice: the name stays "Unknown" until the controller offers the inputs.
    selector.setup(L"Source", {}, 2);
    selector.select(kMainInputId);
    parameters = {&lowestNote, &highestNote, &sensitivity, &root, &threshold, &inputLevel, &visible};
}

// Connects constructed models to the host's tables. Each slot of `sources` must be filled before
// the closing loop, which dereferences them all; a new kind of source therefore needs its
// assignment above that loop and a place in the SourceNumber order.
void setUpHostSources(const HostSourceModels& m, const HostSourceSetup& setup,
                      std::array<ModulationSourceInfo*, kSourceCount>& sources,
                      std::array<SidechainSelector*, kSelectableSourceCount>& selectors)
{
    for (int k = 0; k < kMacroCount; ++k) {
        MacroModulationSourceEditorModel& macro = m.macros[static_cast<size_t>(k)];
        macro.setIndex(k);
        // Shown names count from 1, while the index and the persistent name's id count from 0.
        macro.setName(L"Macro " + std::to_wstring(k + 1));
        macro.persistentName.setVersionRanges({setup.macroNames});
        macro.persistentName.setRevision(2);
        macro.persistentName.setId(k);
        sources[static_cast<size_t>(SourceNumber::firstMacro + k)] = &macro.source;
    }
    for (int k = 0; k < kLfoCount; ++k) {
        LfoModulationSourceEditorModel& lfo = m.lfos[static_cast<size_t>(k)];
        lfo.setIndex(k);
        lfo.setName(L"LFO " + std::to_wstring(k + 1));
        lfo.selector.setVersionRanges({setup.inputChoices});
        // Selector slots run LFOs first, envelopes after them and pitch last.
        // kSelectableSourceCount has to be kLfoCount + kEnvelopeCount + 1, or slots would be left
        // unset or written twice.
        selectors[static_cast<size_t>(k)] = &lfo.selector;
        sources[static_cast<size_t>(SourceNumber::firstLfo + k)] = &lfo.source;
    }
    for (int k = 0; k < kEnvelopeCount; ++k) {
        EnvelopeModulationSourceEditorModel& envelope = m.envelopes[static_cast<size_t>(k)];
        envelope.setIndex(k);
        envelope.setName(L"ENV " + std::to_wstring(k + 1));
        envelope.selector.setVersionRanges({setup.inputChoices});
        selectors[static_cast<size_t>(kLfoCount + k)] = &envelope.selector;
        sources[static_cast<size_t>(SourceNumber::firstEnvelope + k)] = &envelope.source;
    }
    m.pitch.setIndex(0);
    m.pitch.setName(L"PITCH");
    // Pitch has version ranges of its own; the LFO and envelope selectors share inputChoices.
    m.pitch.selector.setVersionRanges({setup.pitchChoice});
    selectors[kSelectableSourceCount - 1] = &m.pitch.selector;
    sources[SourceNumber::pitch] = &m.pitch.source;
    m.midi.setName(L"MIDI");
    sources[SourceNumber::modWheel] = &m.midi.modWheel.source;
    sources[SourceNumber::pitchWheel] = &m.midi.pitchWheel.source;
    // Only the MIDI model's sources are entered here; its outputs are editor children and get no
    // source number.
    for (int k = 0; k < kMidiSourceCount; ++k)
        sources[static_cast<size_t>(SourceNumber::note + k)] = &m.midi.sources[static_cast<size_t>(k)].source;

    // Initial names; the controller gives the ones shown.
    for (int i = 0; i < kSourceCount; ++i) {
        // The name follows from comparing the number with the start of the next group, so this
        // relies on macros, LFOs, envelopes and pitch being numbered in that order. What is
        // neither one of these nor a wheel is named MIDI.
        ModulationSourceInfo& source = *sources[static_cast<size_t>(i)];
        // The stored index equals the slot in `sources`, so a source leads back to its own entry.
        source.index = i;
        if (i < SourceNumber::firstLfo)
            source.setName(L"Macro");
        else if (i < SourceNumber::firstEnvelope)
            source.setName(setup.lfoBaseName);
        else if (i < SourceNumber::pitch)
            source.setName(L"ENV");
        else if (i == SourceNumber::pitch)
            source.setName(L"Pitch");
        else if (i == SourceNumber::modWheel)
            source.setName(L"Mod Wheel");
        else if (i == SourceNumber::pitchWheel)
            source.setName(L"Pitch Wheel");
        else
            source.setName(L"MIDI");
    }
}

} // namespace corvid::modular
