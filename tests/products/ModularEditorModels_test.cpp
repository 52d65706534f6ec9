/*
 * Checks the editor models of the modular part: a lane, the macro and MIDI sources, and the LFO,
 * envelope and pitch sources. Each test builds a fresh model and compares its defaults, its flags
 * and the texts of its parameters. Texts are tested in both directions, from a value through the
 * formatter and from typed input through the parser and the parameter's range. The tables of cases
 * share a few small helpers and need no order among them.
 */
#include "products/modular/SourceEditorModels.h"

#include "engine/core/NumberText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace modular_models_test {

using namespace corvid;
using namespace corvid::modular;

// A string and not a character, so that it can be joined with wide literals. It stands between
// number and unit; "−Inf dB" has an ordinary space instead.
const std::wstring kSep(1, kUnitSeparator);

std::wstring text(ParameterBase& p) { return p.formatText(); }
// Formats a raw value without storing it, so values outside the parameter's range can be shown
// too.
std::wstring textOf(ParameterBase& p, ParameterRawData raw) { return p.getFormatter()->formatRaw(raw); }

// What typing `typed` into the parameter leaves in it, as an integer.
int32_t typedInt(ParameterBase& p, const std::wstring& typed)
{
    // Starting from the default each time keeps a case from depending on the one before it.
    p.resetToDefault(ParameterSource::user);
    p.setFromText(typed);
    // Reads the raw bits as an integer, so this helper suits integer parameters only.
    return fromRawData<int32_t>(p.getRaw());
}

// A typed text and the integer it must leave in the parameter.
struct Text
{
    const wchar_t* typed;
    int32_t value;
};

// The other direction: a stored integer and the text shown for it.
struct Shown
{
    int32_t value;
    const wchar_t* text;
};

TEST(ModularLaneModel, DefaultsTextsAndFlags)
{
    LaneEditorModel lane;
    ASSERT_EQ(lane.getParameterCount(), 8);
    EXPECT_EQ(lane.getOutputCount(), 0);
    EXPECT_EQ(lane.getChildCount(), 0);
    const wchar_t* names[] = {L"Enabled", L"Gain", L"Pan", L"Mix", L"Post", L"Mute", L"Solo", L"VU Level"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lane.getParameter(i)->name, names[i]) << i;
    // One past the end gives an empty pointer and no exception.
    EXPECT_FALSE(lane.getParameter(8));
    EXPECT_EQ(lane.enabled.value, 1);
    EXPECT_EQ(lane.gain.value, 1.0f);
    EXPECT_NEAR(lane.gain.getNormalised(), 0.7314f, 1e-4f);
    EXPECT_EQ(lane.pan.value, 0.0f);
    EXPECT_EQ(lane.mix.value, 1.0f);
    EXPECT_EQ(lane.post.value, 1.0f);
    EXPECT_EQ(lane.mute.value, 0);
    EXPECT_EQ(lane.solo.value, 0);
    EXPECT_EQ(text(lane.vuLevel), L"\u2212Inf dB");
    EXPECT_EQ(lane.modules.getRevision(), 2);
    EXPECT_EQ(lane.modules.size(), 0);
    // Only the meter is a read-out, never stored or undone.
    for (int i = 0; i < 8; ++i) {
        // Index 7 is the level meter. Gain, pan, mix and post, indexes 1 to 4, can be modulated;
        // the switches and the meter cannot.
        ParameterBase& p = *lane.getParameter(i);
        EXPECT_EQ(p.flow, i == 7 ? 2 : 1) << i;
        EXPECT_EQ(p.saveScope, i == 7 ? 0 : 2) << i;
        EXPECT_EQ(p.undoable, i != 7) << i;
        EXPECT_EQ(p.modulatable, i >= 1 && i <= 4) << i;
    }
    lane.gain.setRawValue(5.0f, ParameterSource::user);
    // Values beyond the range are clamped on setting: the upper end is 10^(10 / 20) = 3.1622777,
    // or +10 dB.
    EXPECT_FLOAT_EQ(lane.gain.value, 3.1622777f);
    lane.gain.setRawValue(-1.0f, ParameterSource::user);
    EXPECT_FLOAT_EQ(lane.gain.value, 0.0f);
}

// The meter holds a mean power: a full-scale sine's 0.5 reads −3 dB, not −6 dB.
TEST(ModularLaneModel, MeterShowsMeanPowerInDecibels)
{
    LaneEditorModel lane;
    // The scale is 10 × log10 of the power, so 0.01 reads −20 dB where an amplitude would read −40
    // dB. Zero has no logarithm and gets its own text.
    const struct
    {
        float power;
        std::wstring text;
    } cases[] = {
        {0.0f, L"\u2212Inf dB"},
        {1.0f, L"+0.00" + kSep + L"dB"},
        {0.5f, L"\u22123.01" + kSep + L"dB"},
        {0.01f, L"\u221220.00" + kSep + L"dB"},
        {10.0f, L"+10.00" + kSep + L"dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(lane.vuLevel, toRawData(c.power)), c.text) << c.power;
    float parsed = 0.0f;
    // The parser belongs to the typed formatter, hence the cast; a formatter of another value type
    // would give null here.
    auto formatter = std::dynamic_pointer_cast<ParameterFormatter<float>>(lane.vuLevel.getFormatter());
    ASSERT_TRUE(formatter);
    // Typed with an ASCII hyphen, while the display uses the true minus sign U+2212; the parser
    // has to accept the keyboard's form.
    parsed = formatter->parse(L"-3.0103 dB");
    EXPECT_NEAR(parsed, 0.5f, 1e-4f);
}

TEST(ModularSourceModels, SmallSourcesAndTheMidiContainer)
{
    MacroModulationSourceEditorModel macro;
    EXPECT_EQ(macro.value.name, L"Value");
    EXPECT_TRUE(macro.value.modulatable);
    EXPECT_TRUE(macro.value.editExempt);
    EXPECT_EQ(macro.value.saveScope, 2);
    EXPECT_TRUE(macro.value.undoable);
    EXPECT_EQ(macro.getOutputCount(), 0);
    // A source built on its own has no place in a list yet: index −1 and an empty name.
    EXPECT_EQ(macro.source.getIndex(), -1);
    EXPECT_EQ(macro.source.getMaxTargets(), 14);
    EXPECT_EQ(macro.source.getName(), L"");

    MidiEditorModel midi;
    ASSERT_EQ(midi.getChildCount(), 14);
    EXPECT_EQ(midi.getParameterCount(), 0);
    EXPECT_EQ(midi.getOutputCount(), 0);
    EXPECT_EQ(midi.getChild(0).get(), &midi.modWheel);
    EXPECT_EQ(midi.getChild(1).get(), &midi.pitchWheel);
    EXPECT_EQ(midi.getChild(13).get(), &midi.outputs[2]);
    EXPECT_FALSE(midi.getChild(14));
    // Numbering starts again in each group: children 2 to 4 count 0 to 2, children 5 to 10 count 0
    // to 5, and children 11 to 13 count 0 to 2. The index alone therefore does not identify a
    // child.
    const int indexes[] = {0, 0, 0, 1, 2, 0, 1, 2, 3, 4, 5, 0, 1, 2};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(midi.getChild(i)->getIndex(), indexes[i]) << i;
        EXPECT_EQ(midi.getChild(i)->getOutputCount(), 0) << i;
        ASSERT_EQ(midi.getChild(i)->getParameterCount(), 1) << i;
    }
    EXPECT_EQ(midi.modWheel.value.name, L"Mod Wheel");
    EXPECT_EQ(midi.pitchWheel.value.name, L"Pitch Wheel");
    // The pitch wheel spans −100 % to 100 %, the others 0 to 100 %.
    midi.pitchWheel.value.setRawValue(-5.0f, ParameterSource::user);
    EXPECT_EQ(midi.pitchWheel.value.value, -1.0f);
    midi.sources[0].value.setRawValue(-5.0f, ParameterSource::user);
    EXPECT_EQ(midi.sources[0].value.value, 0.0f);
    // These are not open to modulation, yet they are saved like ordinary controls.
    ParameterBase* const performance[] = {&midi.modWheel.value, &midi.pitchWheel.value, &midi.sources[8].value};
    for (ParameterBase* p : performance) {
        EXPECT_FALSE(p->modulatable);
        EXPECT_TRUE(p->editExempt);
        EXPECT_EQ(p->saveScope, 2);
    }
    // The outputs behave like read-outs: they are neither saved nor undone.
    const ParameterBase& out = midi.outputs[1].value;
    EXPECT_EQ(out.flow, 2);
    EXPECT_EQ(out.saveScope, 0);
    EXPECT_FALSE(out.undoable);
    EXPECT_FALSE(out.editExempt);
}

TEST(ModularSourceModels, LfoDefaultsAndTexts)
{
    LfoModulationSourceEditorModel lfo;
    ASSERT_EQ(lfo.getParameterCount(), 10);
    EXPECT_EQ(lfo.getOutputCount(), 0);
    EXPECT_EQ(text(lfo.rate), L"1.00" + kSep + L"Hz");
    EXPECT_NEAR(lfo.rate.getNormalised(), 0.3705f, 1e-4f);
    EXPECT_EQ(text(lfo.rateNumerator), L"4");
    EXPECT_EQ(text(lfo.rateDenominator), L"16");
    EXPECT_EQ(text(lfo.syncMode), L"free");
    EXPECT_EQ(lfo.depth.value, 1.0f);
    EXPECT_EQ(text(lfo.shape), L"Sine");
    EXPECT_EQ(lfo.phase.value, 0.0f);
    EXPECT_EQ(text(lfo.threshold), L"\u221220.00" + kSep + L"dB");
    EXPECT_EQ(text(lfo.retrigger), L"Off");
    EXPECT_EQ(lfo.inputLevel.value, 0.0f);
    // Only the length is compared, so any edit to the help text that changes its length has to be
    // carried over here.
    EXPECT_EQ(lfo.retrigger.helpText.size(), 170u);
    // Among the first nine parameters, only number 8 has a help text.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(lfo.getParameter(i)->helpText.empty() == (i != 8)) << i;
    EXPECT_EQ(lfo.inputLevel.saveScope, 0);
    EXPECT_EQ(lfo.inputLevel.flow, 2);
    // Before the controller offers the inputs: 'main' selected, the own choice's name kept.
    EXPECT_EQ(lfo.selector.getCurrent().id, kMainInputId);
    EXPECT_EQ(lfo.selector.getCurrent().name, L"Note On");
    EXPECT_EQ(lfo.selector.getName(), L"Source");
    EXPECT_EQ(lfo.selector.getSaveScope(), 2);
}

TEST(ModularSourceModels, LfoChoicesParseByTheirFirstMatchingName)
{
    LfoModulationSourceEditorModel lfo;
    // The first name that begins with the typed text wins, whatever its case: "1" finds "16" at 4
    // before "16T" at 5. Text that matches nothing gives choice 0, not the default, which is 4
    // here.
    const Text denominators[] = {{L"16T", 5}, {L"16", 4}, {L"1", 4}, {L"3", 6}, {L"x", 0}, {L"", 0}, {L"8t", 3}};
    for (const Text& c : denominators)
        EXPECT_EQ(typedInt(lfo.rateDenominator, c.typed), c.value) << c.typed;
    // Order in the table decides for short input: "s" takes Sine at 0, and a second letter is
    // needed to reach 4 or 5. "sine wave" is longer than any matching name and ends at 0 through
    // the fallback.
    const Text shapes[] = {{L"tri", 1}, {L"st", 5}, {L"sm", 4}, {L"s", 0}, {L"SAW", 3}, {L"sine wave", 0}};
    for (const Text& c : shapes)
        EXPECT_EQ(typedInt(lfo.shape, c.typed), c.value) << c.typed;
    // "o" fits both Off and On and takes Off, the earlier one; "S" is enough for "S & H".
    const Text retriggers[] = {{L"S", 2}, {L"ON", 1}, {L"o", 0}, {L"s & h", 2}};
    for (const Text& c : retriggers)
        EXPECT_EQ(typedInt(lfo.retrigger, c.typed), c.value) << c.typed;
    const Text modes[] = {{L"sy", 1}, {L"F", 0}, {L"?", 0}};
    for (const Text& c : modes)
        EXPECT_EQ(typedInt(lfo.syncMode, c.typed), c.value) << c.typed;

    // An index outside the table must give an empty text; it must not read past either end.
    const Shown outside[] = {{7, L""}, {-1, L""}};
    for (const Shown& c : outside)
        EXPECT_EQ(textOf(lfo.rateDenominator, toRawData(c.value)), c.text) << c.value;
    EXPECT_EQ(textOf(lfo.shape, toRawData(int32_t{6})), L"");
    EXPECT_EQ(textOf(lfo.retrigger, toRawData(int32_t{3})), L"");
    EXPECT_EQ(textOf(lfo.syncMode, toRawData(int32_t{2})), L"");
    EXPECT_EQ(textOf(lfo.shape, toRawData(int32_t{5})), L"Stepped noise");
    EXPECT_EQ(textOf(lfo.retrigger, toRawData(int32_t{2})), L"S & H");
}

TEST(ModularSourceModels, EnvelopeDefaultsModesAndTexts)
{
    EnvelopeModulationSourceEditorModel envelope;
    ASSERT_EQ(envelope.getParameterCount(), 10);
    // Times are held in seconds and shown in milliseconds here, so 0.1 reads 100 ms.
    for (Parameter<float, false>* time : {&envelope.attack, &envelope.decay, &envelope.release}) {
        EXPECT_EQ(time->value, 0.1f);
        EXPECT_NEAR(time->getNormalised(), 0.3162f, 1e-4f);
        EXPECT_EQ(text(*time), L"100" + kSep + L"ms");
    }
    EXPECT_EQ(text(envelope.sustain), L"100" + kSep + L"%");
    EXPECT_EQ(text(envelope.depth), L"100" + kSep + L"%");
    EXPECT_EQ(text(envelope.threshold), L"\u221220.00" + kSep + L"dB");
    // Set up with "Lin"/"Exp" and "On"/"Off": the shared two-word formatter shows them in
    // lower case, as every product's switches.
    EXPECT_EQ(text(envelope.linear), L"lin");
    EXPECT_EQ(text(envelope.legato), L"on");
    // Upper case must match as well, and "Exp" is the 0 side of this switch.
    envelope.linear.setFromText(L"EXP");
    EXPECT_EQ(envelope.linear.value, 0);
    EXPECT_EQ(text(envelope.mode), L"Peak");
    EXPECT_EQ(envelope.linear.helpText, L"Set the profile of the ADSR curve.");
    EXPECT_EQ(envelope.legato.helpText.size(), 115u);
    EXPECT_EQ(envelope.mode.helpText.size(), 226u);
    // The typed text has to be the beginning of a name and not the other way round: "a" finds
    // choice 2, but "adsr+" goes past the name and falls back to 0.
    const Text modes[] = {{L"r", 1}, {L"a", 2}, {L"p", 0}, {L"", 0}, {L"RMS", 1}, {L"adsr+", 0}};
    for (const Text& c : modes)
        EXPECT_EQ(typedInt(envelope.mode, c.typed), c.value) << c.typed;
    EXPECT_EQ(textOf(envelope.mode, toRawData(int32_t{3})), L"");
    EXPECT_EQ(envelope.selector.getCurrent().id, kMainInputId);
    EXPECT_EQ(envelope.selector.getCurrent().name, L"Note On");
}

TEST(ModularSourceModels, PitchDefaultsAndNoteTexts)
{
    PitchModulationSourceEditorModel pitch;
    ASSERT_EQ(pitch.getParameterCount(), 7);
    EXPECT_EQ(text(pitch.lowestNote), L"C2");
    EXPECT_EQ(text(pitch.highestNote), L"C6");
    EXPECT_EQ(text(pitch.sensitivity), L"50" + kSep + L"%");
    EXPECT_EQ(text(pitch.root), L"A4 (440.0" + kSep + L"Hz)");
    EXPECT_EQ(text(pitch.threshold), L"\u221250.00" + kSep + L"dB");
    EXPECT_EQ(pitch.visible.value, 0);
    // Without a mapper there is no 0 to 1 position for this value, and it is neither saved nor
    // undone.
    EXPECT_FALSE(pitch.visible.hasMapper());
    EXPECT_EQ(pitch.visible.saveScope, 0);
    EXPECT_FALSE(pitch.visible.undoable);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(pitch.getParameter(i)->modulatable) << i;
    EXPECT_EQ(pitch.selector.getCurrent().id, kMainInputId);
    EXPECT_EQ(pitch.selector.getCurrent().name, L"Unknown");

    // The frequency is 440 × 2^((note − 69) / 12), shown with four significant digits: note 60
    // gives 261.6 Hz and note 84 gives 1047 Hz. Note 60 is called C4, and only the root adds the
    // frequency to the name.
    const struct
    {
        int32_t note;
        std::wstring limit;
        std::wstring root;
    } notes[] = {
        {24, L"C1", L"C1 (32.70" + kSep + L"Hz)"},  {36, L"C2", L"C2 (65.41" + kSep + L"Hz)"},
        {60, L"C4", L"C4 (261.6" + kSep + L"Hz)"},  {61, L"C#4", L"C#4 (277.2" + kSep + L"Hz)"},
        {69, L"A4", L"A4 (440.0" + kSep + L"Hz)"},  {84, L"C6", L"C6 (1047" + kSep + L"Hz)"},
        {108, L"C8", L"C8 (4186" + kSep + L"Hz)"},
    };
    for (const auto& c : notes) {
        EXPECT_EQ(textOf(pitch.lowestNote, toRawData(c.note)), c.limit) << c.note;
        EXPECT_EQ(textOf(pitch.root, toRawData(c.note)), c.root) << c.note;
    }
}

// Typed notes, the parameter's range applied afterwards. A digit run too long for any
// integer saturates and then lands on the range's end instead of overflowing.
TEST(ModularSourceModels, TypedNotesAndTheirRange)
{
    PitchModulationSourceEditorModel pitch;
    // A missing octave means 4, so "C" is 60 and "G#" is 68, and an unknown letter gives 60. "C9"
    // would be 120 and stops at the upper end, 108, while "Cx" ends at the lower one, 24. Flats
    // and sharps meet on one note: "Db4" and "C#4" are both 61. The displayed form with its
    // frequency must be readable again.
    const Text cases[] = {
        {L"A4", 69},          {L"a4", 69},           {L"C#4", 61},         {L"Db4", 61},
        {L"Bb2", 46},         {L"C", 60},            {L"A", 69},           {L"", 60},
        {L"G#", 68},          {L"H4", 60},           {L"Cx", 24},          {L"C9", 108},
        {L"C99999999999", 108}, {L"C-99999999999", 24}, {L"A4 (440.0 Hz)", 69}, {L"e 3", 52},
    };
    for (const Text& c : cases) {
        EXPECT_EQ(typedInt(pitch.root, c.typed), c.value) << c.typed;
        // The defaults of the two parameters differ, A4 and C2, so equal results show that the 60
        // for unreadable text comes from parsing and not from a default left in place.
        EXPECT_EQ(typedInt(pitch.lowestNote, c.typed), c.value) << c.typed;
    }
}

} // namespace modular_models_test
