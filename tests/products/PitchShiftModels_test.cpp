// The pitch shifter's models: lists and identities (Algorithm and Latency Compensation after
// the shared entries), texts, and the saved bodies of every version.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/pitchshift/PitchShiftModels.h"
#include "products/pitchshift/PitchShiftProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvid::pitchshift {
namespace {

// Hosts one plug-in instance per object, so a test can hold two and carry a saved body from one to
// the other. The host kind defaults to 1; the body tests also use kind 3, whose body is far
// shorter.
struct Instance : test::ProductRig<PitchShiftEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Moves each of the product's six own parameters off its default (0.00, 0%, 80.0 ms, 100%,
    // Grains, Low). A body that dropped one of them would then show up as a default after reading.
    // A new parameter belongs here too, or the body tests will not notice its loss.
    void moveControls()
    {
        model->pitch.setRawValue(7.5f, ParameterSource::user);
        model->jitter.setRawValue(0.25f, ParameterSource::user);
        model->grainSize.setRawValue(0.05f, ParameterSource::user);
        model->mix.setRawValue(0.375f, ParameterSource::user);
        model->algorithm.setRawValue(PitchShiftConstants::correlated, ParameterSource::user);
        model->latency.setRawValue(PitchShiftConstants::high, ParameterSource::user);
    }
    // Holds the four continuous values; Algorithm and Latency Compensation are integers and are
    // compared separately. The tests compare these vectors exactly, so a saved float has to come
    // back bit for bit, not merely close.
    std::vector<float> floats() const
    {
        return {model->pitch.value, model->jitter.value, model->grainSize.value, model->mix.value};
    }
};

TEST(PitchShiftEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    PitchShiftEditorModel& m = *i.model;
    ASSERT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), PitchShiftIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    // The host's list is the shared enabled switch at 0 followed by the six own parameters, which
    // is why the loop below expects host index k + 1 for own parameter k.
    ASSERT_EQ(m.getHostParameterCount(), 7);
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getAnyParameter(PitchShiftIndex::enabled).get(), &m.defaultsModel.enabled);
    // Rows stand in the order of the own parameter list. The position is a different number: the
    // slot in the table of all parameters, where Algorithm and Latency Compensation sit at 310 and
    // 416, far from the first four.
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        int32_t position;
        bool modulatable;
        const wchar_t* help;
    } cases[] = {
        {&m.pitch, L"Pitch", 1, true, L"How much to adjust the pitch, in semitones."},
        {&m.jitter, L"Jitter", 2, true,
         L"How much randomness to add to the pitch. A high jitter setting can give a unison-like effect."},
        {&m.grainSize, L"Grain Size", 3, true,
         L"During processing the pitch shifter chops up the audio into small snippets called grains. This setting "
         L"adjusts the length of the grains, which can influence the sound."},
        {&m.mix, L"Mix", 4, true,
         L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through."},
        {&m.algorithm, L"Algorithm", 310, false, L"Switch between the classic and the autocorrelating algorithm."},
        {&m.latency, L"Latency Compensation", 416, false, L"Change the amount of latency compensation to perform."},
    };
    for (int k = 0; k < 6; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        EXPECT_EQ(m.getParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, c.position);
        EXPECT_EQ(c.parameter->hostIndex, k + 1);
        EXPECT_EQ(c.parameter->globalIndex, -1);
        EXPECT_EQ(m.getHostParameter(k + 1).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(c.position).get(), c.parameter);
        // The low half of the modulation target is the table position, not the own index:
        // Algorithm is own parameter 4 but target 310. Moving a parameter in the table therefore
        // changes its target identity as well.
        EXPECT_EQ(c.parameter->targetId, (ModulationTargetId{0xffff, static_cast<uint16_t>(c.position)}));
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_EQ(c.parameter->modulatable, c.modulatable);
    }
    EXPECT_EQ(m.getPluginId(), productId("wtps"));
    EXPECT_EQ(m.getVersion(), 1039);

    auto* dsp = dynamic_cast<PitchShiftDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // Asserted rather than expected, because the lines below index this vector with positions up
    // to 416 and would read past the end of a shorter one.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(PitchShiftIndex::count));
    EXPECT_EQ(dsp->parameters[PitchShiftIndex::enabled], &dsp->defaults.enabled);
    // Same order as the cases above, so one k selects both sides. Addresses are compared, so each
    // table slot must point at the model's own member, and the modulated flag must agree with the
    // editor's modulatable.
    const DspParameterState* states[] = {&dsp->pitch, &dsp->jitter,    &dsp->grainSize,
                                         &dsp->mix,   &dsp->algorithm, &dsp->latency};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(cases[k].position)], states[k]) << k;
        EXPECT_EQ(states[k]->modulated, cases[k].modulatable) << k;
    }
}

TEST(PitchShiftEditorModel, DefaultsShowAsTexts)
{
    Instance i;
    PitchShiftEditorModel& m = *i.model;
    // The number and its unit are joined by a narrow no-break space, U+202F, as in the
    // milliseconds text below; an ordinary space would fail the comparison.
    const std::wstring percent = L"\u202F%";
    const struct
    {
        ParameterBase* parameter;
        std::wstring text;
    } cases[] = {
        {&m.pitch, L"0.00"},         {&m.jitter, L"0" + percent}, {&m.grainSize, L"80.0\u202Fms"},
        {&m.mix, L"100" + percent},  {&m.algorithm, L"Grains"},   {&m.latency, L"Low"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parameter->getText(), c.text) << c.parameter->name.str();
    // Grain Size runs exponentially: the middle of the range is the geometric mean.
    m.grainSize.setNormalised(0.5f, ParameterSource::user);
    // 0.0632456 squared is 0.004, so the two ends of the range multiply to 0.004. Changing either
    // end moves this value.
    EXPECT_NEAR(m.grainSize.value, 0.0632456f, 1e-6f);
}

TEST(PitchShiftFormatters, PitchTexts)
{
    const PitchFormatter<float> f;
    // The plus sign follows the rounded text: 0.004 shows as 0.00 without a sign, while 0.006
    // rounds up to +0.01. A tiny negative keeps its minus, so -0.001 shows as -0.00.
    const struct
    {
        float value;
        const wchar_t* text;
    } shown[] = {{12.0f, L"+12.00"}, {-3.5f, L"-3.50"}, {0.0f, L"0.00"}, {0.004f, L"0.00"},
                 {0.001f, L"0.00"},  {-0.001f, L"-0.00"}, {24.0f, L"+24.00"}, {0.006f, L"+0.01"}};
    for (const auto& c : shown)
        EXPECT_EQ(f.format(c.value), c.text) << c.value;

    // Typed text through the parameter, so the range clamps it.
    Instance i;
    // 30 and -100 stop at the range's ends, 24 and -24. The k suffix multiplies, so 1k lands far
    // above the range and clamps to 24 instead of reading as 1. The last but one uses the
    // typographic minus U+2212 and a decimal comma.
    const struct
    {
        const wchar_t* typed;
        float value;
    } typed[] = {{L"+12.00", 12.0f}, {L"30", 24.0f}, {L"1k", 24.0f}, {L"-7", -7.0f}, {L"\u22123,5", -3.5f},
                 {L"-100", -24.0f}};
    for (const auto& c : typed) {
        // No row expects 1, so text that was ignored would leave this value behind and fail.
        i.model->pitch.setRawValue(1.0f, ParameterSource::user);
        i.model->pitch.setFromText(c.typed);
        // Through the normalised value: within a float step of the typed number.
        EXPECT_NEAR(i.model->pitch.value, c.value, 1e-5f) << std::wstring(c.typed).size();
    }
}

TEST(PitchShiftFormatters, ChoiceTexts)
{
    const AlgorithmFormatter algorithm;
    const LatencyModeFormatter latency;
    EXPECT_EQ(algorithm.format(0), L"Grains");
    EXPECT_EQ(algorithm.format(1), L"Correlated");
    // An index outside the list, here one past the end and below -1, gives an empty text.
    EXPECT_EQ(algorithm.format(2), L"");
    EXPECT_EQ(latency.format(0), L"Off");
    EXPECT_EQ(latency.format(1), L"Low");
    EXPECT_EQ(latency.format(2), L"High");
    EXPECT_EQ(latency.format(-1), L"");
    // Matching ignores case and accepts any beginning of a name, so c and CORR both find
    // Correlated. The typed text may not run past the name: correlatedx matches nothing and falls
    // back to 0, as do x and the empty text.
    const struct
    {
        const wchar_t* typed;
        int32_t value;
    } algorithms[] = {{L"Correlated", 1}, {L"corr", 1}, {L"c", 1}, {L"CORR", 1}, {L"x", 0},
                      {L"g", 0},          {L"Grain", 0}, {L"", 0},  {L"correlatedx", 0}};
    for (const auto& c : algorithms)
        EXPECT_EQ(algorithm.parse(c.typed), c.value) << std::wstring(c.typed).size() << " chars";
    // The fallback for unmatched text is 0, Off, which is not the parameter's default, Low.
    const struct
    {
        const wchar_t* typed;
        int32_t value;
    } latencies[] = {{L"HIGH", 2}, {L"lo", 1}, {L"o", 0}, {L"", 0}, {L"l", 1}, {L"h", 2}, {L"off", 0}, {L"x", 0}};
    for (const auto& c : latencies)
        EXPECT_EQ(latency.parse(c.typed), c.value) << std::wstring(c.typed).size() << " chars";
}

TEST(PitchShiftEditorModel, BodiesRoundTrip)
{
    // For both host kinds, mode 2 is eight bytes shorter than mode 1: 1248 against 1240, and 44
    // against 36.
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
    } cases[] = {{1, 1, 1248}, {1, 2, 1240}, {3, 1, 44}, {3, 2, 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "host kind " << c.hostKind << ", mode " << c.mode);
        Instance a(c.hostKind);
        // Measured at the defaults and again after the controls move, so the length may not depend
        // on the values.
        EXPECT_EQ(a.write(c.mode).size(), c.bytes);
        a.moveControls();
        a.setHostSwitches();
        const std::string body = a.write(c.mode);
        ASSERT_EQ(body.size(), c.bytes);
        int32_t head;
        std::memcpy(&head, body.data(), 4);
        // The first word of the body depends on the host kind: 0 for kind 3, 1 for kind 1.
        EXPECT_EQ(head, c.hostKind == 3 ? 0 : 1);
        // Latency Compensation is the last word.
        int32_t last;
        std::memcpy(&last, body.data() + body.size() - 4, 4);
        EXPECT_EQ(last, PitchShiftConstants::high);
        Instance b(c.hostKind);
        b.read(body, c.mode, 1039);
        EXPECT_EQ(b.floats(), a.floats());
        EXPECT_EQ(b.model->algorithm.value, PitchShiftConstants::correlated);
        EXPECT_EQ(b.model->latency.value, PitchShiftConstants::high);
        // Writing the restored state again must give identical bytes, which also covers what the
        // checks above do not name, such as the host switches.
        EXPECT_EQ(b.write(c.mode), body);
    }
}

// Older bodies: Algorithm stored from 1006, "Minimized" from 1012, the workaround switch from
// 1030, the second "Locked" from 1038 and Latency Compensation last, from 1038 or 1039 (a 1038
// body may lack it). What a body lacks returns to its default; each older body is a prefix.
TEST(PitchShiftEditorModel, OlderBodiesResetWhatTheyLack)
{
    // Each flag stands for one four-byte word on top of the 1228 bytes common to all rows: version
    // 1012 has two, giving 1236, and 1039 has five, giving 1248. Version 1038 appears twice, with
    // and without the last word, so the version number alone does not tell the reader whether
    // Latency Compensation is there.
    const struct
    {
        int32_t version;
        size_t bytes;
        bool algorithm;
        bool minimized;
        bool workaround;
        bool locked;
        bool latency;
    } cases[] = {
        {1005, 1228, false, false, false, false, false}, {1006, 1232, true, false, false, false, false},
        {1011, 1232, true, false, false, false, false},  {1012, 1236, true, true, false, false, false},
        {1030, 1240, true, true, true, false, false},    {1037, 1240, true, true, true, false, false},
        {1038, 1244, true, true, true, true, false},     {1038, 1248, true, true, true, true, true},
        {1039, 1248, true, true, true, true, true},
    };
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes << " bytes");
        // The older layouts drop entries from the middle: the body of each is rebuilt.
        std::string body = full.substr(0, 1228);
        const auto word = [&](size_t fromEnd) { return full.substr(full.size() - 4 * fromEnd, 4); };
        if (c.algorithm)
            body += full.substr(1228, 4);
        if (c.minimized)
            body += word(5);
        if (c.workaround)
            body += word(4);
        if (c.locked)
            body += word(2);
        if (c.latency)
            body += word(1);
        // Ties the flags to the byte count of the row, so a mistake in the table stops here
        // instead of appearing as a reading error.
        ASSERT_EQ(body.size(), c.bytes);
        Instance b;
        b.setHostSwitches();
        // These three switches start cleared, so one that is on after the read got its value from
        // the body.
        b.model->defaultsModel.minimized.setNormalised(0.0f, ParameterSource::user);
        b.model->defaultsModel.lowPrecisionWorkaround.setNormalised(0.0f, ParameterSource::user);
        b.model->defaultsModel.locked.setNormalised(0.0f, ParameterSource::user);
        // Starts away from the default, so a version 1005 body passes only if reading it actively
        // puts Algorithm back to Grains.
        b.model->algorithm.setRawValue(PitchShiftConstants::correlated, ParameterSource::user);
        // Off is neither of the two results expected below, High from the body or Low as the
        // default, so reading has to set the value in every row.
        b.model->latency.setRawValue(PitchShiftConstants::off, ParameterSource::user);
        b.read(body, 1, c.version);
        // The four continuous values lie in the common first 1228 bytes, so even the oldest body
        // restores them.
        EXPECT_EQ(b.floats(), a.floats());
        EXPECT_EQ(b.model->algorithm.value, c.algorithm ? PitchShiftConstants::correlated : PitchShiftConstants::grains);
        EXPECT_EQ(b.model->latency.value, c.latency ? PitchShiftConstants::high : PitchShiftConstants::low);
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(d.locked.value, c.locked);
    }
}

} // namespace
} // namespace corvid::pitchshift
