// The trance gate's models: lists and the pattern tree, fresh values, the rate texts, the
// saved bodies of this and older versions with all eight patterns, and the step switches'
// stored values.
#include "engine/core/model/StateStream.h"
#include "products/ProductTestRig.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/trancegate/TranceGateDsp.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::trancegate {
namespace {

using C = TranceGateConstants;
namespace Index = TranceGateIndex;

// A test's plug-in instance together with its editor model. It adds a fixed set of edits and a way
// to compare two whole models value by value, so the round-trip and old-version tests start from
// the same non-default state.
struct Instance : test::ProductRig<TranceGateEditorModel>
{
    // Kind 3 is the modular host, whose bodies carry no globals. The default kind 1 writes them,
    // which is why most tests use it.
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Every pattern edited differently: its length, and a mix of steps on and tied.
    void editPatterns()
    {
        // The length is what sets each pattern apart: it runs 3, 10, 17 up to 52, inside the
        // allowed 2 to 64. The step formulas repeat between patterns. Pattern 0 has steps 0, 3, 6
        // on and 0, 5, 10 tied, while patterns 2 and 5 have every step on because p + 1 is a
        // multiple of 3. A step may be tied without being on, so the two switches are shown to be
        // stored independently.
        for (int32_t p = 0; p < C::patternCount; ++p) {
            TranceGatePatternEditorModel& pattern = model->patterns[p];
            pattern.length.setRawValue(3 + 7 * p, ParameterSource::user);
            for (int32_t s = 0; s < C::stepCount; ++s) {
                pattern.steps[s].on.setRawValue((s * (p + 1)) % 3 == 0 ? 1 : 0, ParameterSource::user);
                pattern.steps[s].tie.setRawValue((s + p) % 5 == 0 ? 1 : 0, ParameterSource::user);
            }
        }
        // Each of these differs from its fresh value (0.02, 1.0, 1.0, 4 and 1), so a load that
        // skipped one of them would show up in the comparison.
        model->attack.setRawValue(0.1f, ParameterSource::user);
        model->sustain.setRawValue(0.25f, ParameterSource::user);
        model->mix.setRawValue(0.6f, ParameterSource::user);
        model->resolution.setRawValue(C::sixteenthTriplet, ParameterSource::user);
        model->pattern.setRawValue(5, ParameterSource::user);
    }
    // The raw values of the whole complete list but "Position".
    std::vector<ParameterRawData> values() const
    {
        // The result holds 1450 entries for 1451 parameters. Entries before "Position" keep their
        // list index, and those after it sit one place lower, which callers must allow for when
        // they pick out a single entry.
        std::vector<ParameterRawData> v;
        for (int i = 0; i < model->getAnyParameterCount(); ++i)
            if (i != Index::position)
                v.push_back(model->anyParameterAt(i)->getRaw());
        return v;
    }
};

// Pins the order of the complete parameter list and checks that the editor tree and the
// processor's flat list agree on it. Saved bodies follow this order, so a parameter that moves
// would make stored values land on the wrong one.
TEST(TranceGateModels, HostListAndThePatternTree)
{
    Instance i;
    TranceGateEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled", L"Attack", L"Decay",      L"Sustain",
                                          L"Release", L"Mix",    L"Resolution", L"Pattern"};
    ASSERT_EQ(m.getHostParameterCount(), 8);
    for (int h = 0; h < 8; ++h) {
        EXPECT_EQ(m.getHostParameter(h)->name.str(), names[static_cast<size_t>(h)]) << "bare names";
        EXPECT_EQ(m.getHostParameter(h)->index, h) << "the ParamID is the list position";
    }
    EXPECT_EQ(m.getAnyParameterCount(), Index::count);
    EXPECT_EQ(m.getParameterCount(), 8);
    // "Position" closes the model's own parameters yet is missing from the eight host names above.
    // The host index of -1 and the save scope of 0 checked below go with that: it is neither
    // offered to the host nor written to a body.
    EXPECT_EQ(m.getParameter(7).get(), &m.position);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    ASSERT_EQ(m.getChildCount(), 10);
    EXPECT_EQ(m.getChild(0).get(), &m.globalsModel);
    EXPECT_EQ(m.getChild(1).get(), &m.defaultsModel);
    EXPECT_EQ(m.getPluginId(), productId("wttg"));
    EXPECT_EQ(m.getVersion(), 1038);
    EXPECT_EQ(m.position.hostIndex, -1);
    EXPECT_EQ(m.position.saveScope, 0);

    auto* dsp = dynamic_cast<TranceGateDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(Index::count));
    for (int32_t p = 0; p < C::patternCount; ++p) {
        SCOPED_TRACE(p);
        // Children 0 and 1 are the globals and the defaults, so pattern p is child 2 + p and the
        // eight patterns fill children 2 to 9.
        auto pattern = std::dynamic_pointer_cast<TranceGatePatternEditorModel>(m.getChild(2 + p));
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->getName(), L"");
        EXPECT_EQ(pattern->getIndex(), p);
        ASSERT_EQ(pattern->getChildCount(), 64);
        ASSERT_EQ(pattern->getParameterCount(), 1);
        EXPECT_EQ(m.getAnyParameter(Index::length(p)), pattern->getParameter(0));
        EXPECT_EQ(pattern->length.name.str(), L"Length");
        EXPECT_EQ(pattern->length.hostIndex, -1);
        // Comparing addresses, not values, proves that one index reaches the matching parameter on
        // both sides. Fresh values would not show a mix-up, since all the steps start out equal.
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(Index::length(p))], &dsp->patterns[p].length);
        // The first two steps, one in the middle and the last are enough to catch a wrong start or
        // a wrong stride in the index formulas.
        for (int32_t s : {0, 1, 31, 63}) {
            auto step = pattern->getChild(s);
            ASSERT_EQ(step->getParameterCount(), 2);
            EXPECT_EQ(step->getChildCount(), 0);
            EXPECT_EQ(step->getIndex(), s);
            EXPECT_EQ(m.getAnyParameter(Index::on(p, s)), step->getParameter(0));
            EXPECT_EQ(m.getAnyParameter(Index::tie(p, s)), step->getParameter(1));
            EXPECT_EQ(step->getParameter(0)->name.str(), L"On");
            EXPECT_EQ(step->getParameter(1)->name.str(), L"Tie");
            EXPECT_EQ(step->getParameter(0)->hostIndex, -1);
            EXPECT_EQ(dsp->parameters[static_cast<size_t>(Index::on(p, s))], &dsp->patterns[p].steps[s].on);
            EXPECT_EQ(dsp->parameters[static_cast<size_t>(Index::tie(p, s))], &dsp->patterns[p].steps[s].tie);
        }
    }
    // Each pattern takes 129 places: its length, then 64 pairs of on and tie. Length 0 is at 9, so
    // length 7 is at 9 + 7 * 129 = 912, and the last tie is at 912 + 128 = 1040, right before the
    // shared tail.
    EXPECT_EQ(Index::length(7) + 128, 1040);
    // The shared tail after the patterns, in the order the bodies hold it.
    EXPECT_EQ(m.getAnyParameter(1041).get(), &m.globalsModel.activeModulations);
    EXPECT_EQ(m.getAnyParameter(1345).get(), &m.globalsModel.modulationConfigurationVersion);
    EXPECT_EQ(m.getAnyParameter(1446).get(), &m.defaultsModel.minimized);
    EXPECT_EQ(m.getAnyParameter(1450).get(), &m.defaultsModel.locked);
    // Each processor parameter must carry its own place in the list as its index. The assertion
    // ends the test at the first mismatch, as one shifted entry would make all the later ones fail
    // too.
    for (int k = 0; k < Index::count; ++k)
        ASSERT_EQ(dsp->parameters[static_cast<size_t>(k)]->index, k);
}

TEST(TranceGateModels, NestedChildEntriesInTheTableBuilder)
{
    using B = ProductParameterTable::Builder;
    // Naming the same three-number entry twice is refused, and so is a negative -2 in the second
    // place. The last line shows what may stand together: (2, 1) and (2, 1, 1) count as different
    // entries although they begin alike.
    EXPECT_THROW(B(1).child(2, 0, 1).child(2, 0, 1).build(), std::invalid_argument);
    EXPECT_THROW(B(1).child(2, -2, 1).build(), std::invalid_argument);
    EXPECT_NO_THROW(B(1).child(2, 1).child(2, 0, 1).child(2, 1, 1).child(3, 0, 1).build());
}

TEST(TranceGateModels, FreshValuesOnBothSides)
{
    Instance i;
    TranceGateEditorModel& m = *i.model;
    auto* dsp = dynamic_cast<TranceGateDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // The editor side holds the defaults exactly, so plain equality is right here. The processor
    // side below needs a tolerance, because its values have gone to the normalised form and back.
    EXPECT_EQ(m.attack.value, 0.02f);
    EXPECT_EQ(m.decay.value, 0.1f);
    EXPECT_EQ(m.sustain.value, 1.0f);
    EXPECT_EQ(m.release.value, 0.02f);
    EXPECT_EQ(m.mix.value, 1.0f);
    EXPECT_EQ(m.resolution.value, 4);
    EXPECT_EQ(m.pattern.value, 1);
    EXPECT_EQ(m.position.value, 16);
    // Through the ranges' normalised form, as every modulatable state is set.
    EXPECT_NEAR(fromRawData<float>(dsp->attack.raw), 0.02f, 1e-7f);
    EXPECT_NEAR(fromRawData<float>(dsp->decay.raw), 0.1f, 1e-6f);
    EXPECT_NEAR(fromRawData<float>(dsp->sustain.raw), 1.0f, 1e-7f);
    EXPECT_NEAR(fromRawData<float>(dsp->release.raw), 0.02f, 1e-7f);
    EXPECT_NEAR(fromRawData<float>(dsp->mix.raw), 1.0f, 1e-7f);
    EXPECT_EQ(fromRawData<int32_t>(dsp->resolution.raw), 4);
    EXPECT_EQ(fromRawData<int32_t>(dsp->pattern.raw), 1);
    EXPECT_EQ(fromRawData<int32_t>(dsp->position.raw), 16);
    for (int32_t p = 0; p < C::patternCount; ++p) {
        EXPECT_EQ(m.patterns[p].length.value, 16);
        EXPECT_EQ(fromRawData<int32_t>(dsp->patterns[p].length.raw), 16);
        for (int32_t s = 0; s < C::stepCount; ++s) {
            ASSERT_EQ(m.patterns[p].steps[s].on.value, 0);
            ASSERT_EQ(m.patterns[p].steps[s].tie.value, 0);
            // Raw values are bit patterns, and an integer 0 has no bits set, so the switches can
            // be compared without converting them first.
            ASSERT_EQ(dsp->patterns[p].steps[s].on.raw, 0u);
            ASSERT_EQ(dsp->patterns[p].steps[s].tie.raw, 0u);
        }
    }
    // The ranges hold: Length 2..64, Pattern 1..8.
    m.patterns[0].length.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(m.patterns[0].length.value, 2);
    m.patterns[0].length.setRawValue(65, ParameterSource::user);
    EXPECT_EQ(m.patterns[0].length.value, 64);
    // "Pattern" counts from 1 while the array counts from 0. The 9 is held at 8, and the selected
    // pattern is then patterns[7], so the upper limit also keeps the lookup inside the array.
    m.pattern.setRawValue(9, ParameterSource::user);
    EXPECT_EQ(m.pattern.value, 8);
    EXPECT_EQ(&m.selectedPattern(), &m.patterns[7]);
}

// The length only limits what is in use; it must not clear or drop steps. Step 40 lies well past
// the new length of 8, yet both of its switches have to survive in the model, in the saved preset
// and in the model that loads it.
TEST(TranceGateModels, ShorteningALengthKeepsTheStepsBeyondIt)
{
    Instance a;
    TranceGatePatternEditorModel& pattern = a.model->patterns[2];
    pattern.steps[40].on.setRawValue(1, ParameterSource::user);
    pattern.steps[40].tie.setRawValue(1, ParameterSource::user);
    pattern.length.setRawValue(8, ParameterSource::user);
    Instance b;
    b.read(a.write(SaveScope::preset), SaveScope::preset, 1038);
    EXPECT_EQ(b.model->patterns[2].length.value, 8);
    EXPECT_EQ(b.model->patterns[2].steps[40].on.value, 1);
    EXPECT_EQ(b.model->patterns[2].steps[40].tie.value, 1);
    b.model->patterns[2].length.setRawValue(64, ParameterSource::user);
    EXPECT_EQ(b.model->patterns[2].steps[40].on.value, 1) << "lengthened again, the step is back";
}

TEST(TranceGateModels, RateTexts)
{
    const RateFormatter f;
    const struct
    {
        std::wstring text;
        int32_t value;
    } parsed[] = {
        {L"1/8", 0}, {L"1/8t", 1}, {L"1/8T", 1}, {L"1/16", 2}, {L"1/16T", 3}, {L"1/32T", 5}, {L"1/6", 6},
        {L"1/3", 4}, {L"1/1", 2},  {L"1/4", 0},  {L" 1/16", 0}, {L"", 0},     {L"1/", 0},    {L"1/64", 6},
    };
    // The table shows how lenient parsing is. The results fit a reader that goes by the character
    // right after "1/": "1/6" gives the same 6 as "1/64", and "1/1" the same 2 as "1/16". A T in
    // either case moves 1/8, 1/16 and 1/32 to the next value. Text that is unknown, cut short or
    // shifted by a leading space falls back to 0 and raises no error.
    for (const auto& c : parsed)
        EXPECT_EQ(f.parse(c.text), c.value) << "\"" << std::string(c.text.begin(), c.text.end()) << "\"";
    const std::wstring shown[] = {L"1/8", L"1/8T", L"1/16", L"1/16T", L"1/32", L"1/32T", L"1/64"};
    // The values interleave plain and triplet rates up to 1/32T at 5, and 1/64 ends the list at 6.
    // Values outside 0 to 6 format as empty text, as the two checks after the loop show.
    for (int32_t v = 0; v < 7; ++v)
        EXPECT_EQ(f.format(v), shown[v]);
    EXPECT_EQ(f.format(7), L"");
    EXPECT_EQ(f.format(-1), L"");
    Instance i;
    // Typed text is turned into a value and shown again from that value, so the lower-case t comes
    // back as the standard capital T.
    i.model->resolution.setFromText(L"1/16t");
    EXPECT_EQ(i.model->resolution.value, 3);
    EXPECT_EQ(i.model->resolution.getText(), L"1/16T");
}

// Both models of an instance, 1451 parameters each: what making them costs the heap. The
// texts, ranges and version ranges are shared by every instance, so the count stays far
// below one request per parameter.
TEST(TranceGateModels, CreationAllocations)
{
    // The descriptor is made before counting starts, so its own strings are not charged to the
    // models.
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    { TranceGateEditorModel first(descriptor, HostContext{1, 1, nullptr}); } // the shared texts and ranges
    { TranceGateDspModel first(HostContext{1, 1, nullptr}); }
    // Declared outside the block so that the result outlives the counter. The count is read while
    // both models still exist and before the test framework does any work of its own.
    size_t allocations = 0;
    {
        test::AllocationCounter counter;
        auto dspModel = std::make_unique<TranceGateDspModel>(HostContext{1, 1, nullptr});
        auto editorModel = std::make_unique<TranceGateEditorModel>(descriptor, HostContext{1, 1, nullptr});
        allocations = counter.allocations();
    }
    RecordProperty("allocations", static_cast<int>(allocations));
    // The limit leaves some room above the measured number for differences between standard
    // libraries. Together the two models hold 2902 parameters, so a single request per parameter
    // would go far past it.
    EXPECT_LE(allocations, 40u) << "29 when measured";
}

// --- Saved state ------------------------------------------------------------------------------

TEST(TranceGateState, FreshBodySizes)
{
    // Sizes follow from four bytes per value. The 1040 list values before the tail, without
    // "Position", take 4160 bytes and the leading flag 4. Host state adds three stored defaults,
    // giving 4176 in the modular host, and a preset adds one, giving 4168. Outside that host the
    // globals add 1204 bytes, or 301 values, in both modes.
    EXPECT_EQ(Instance(1).write(SaveScope::hostState).size(), 5380u);
    EXPECT_EQ(Instance(1).write(SaveScope::preset).size(), 5372u);
    EXPECT_EQ(Instance(3).write(SaveScope::hostState).size(), 4176u);
    EXPECT_EQ(Instance(3).write(SaveScope::preset).size(), 4168u);
}

TEST(TranceGateState, AllEightPatternsRoundTripByteExact)
{
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        SCOPED_TRACE(mode);
        Instance a;
        a.editPatterns();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1038);
        // Writing again must give the same bytes, so no value is rounded or reordered on its way
        // through the model.
        EXPECT_EQ(b.write(mode), body);
        std::vector<ParameterRawData> va = a.values(), vb = b.values();
        // The configuration version counts the reads ("Position" is left out of the lists).
        const size_t configurationVersion = 1345 - 1;
        // Only the loading instance has read a body, so this counter differs between the two. It
        // is set to 0 in both lists before they are compared.
        va[configurationVersion] = vb[configurationVersion] = 0;
        EXPECT_EQ(va, vb);
        EXPECT_EQ(b.model->patterns[7].length.value, 52);
        EXPECT_EQ(b.model->pattern.value, 5);
    }
}

// Bodies of older versions: 1003 still held "Position" after "Pattern"; 1011 lacked
// "Minimized", the workaround switch and the stored "Locked"; 1030 to 1037 exist with and
// without the stored "Locked"; a format-3 body has no flag.
TEST(TranceGateState, OlderBodiesLoad)
{
    Instance a;
    a.editPatterns();
    // Gives the stored switches values other than their defaults in the source too. A switch that
    // was loaded can then be told from one that was reset.
    a.setHostSwitches();
    const std::string host = a.write(SaveScope::hostState);
    const std::string preset = a.write(SaveScope::preset);
    // The cuts below rely on this exact size. Byte 36 is the end of the flag and the eight host
    // values, 4 + 8 * 4. Dropping 12 bytes removes "Minimized", the workaround switch and
    // "Locked", while dropping 4 removes "Locked" alone.
    ASSERT_EQ(host.size(), 5380u);
    // The 1003 body: "Position" (any value) after "Pattern", nothing after the slot triples.
    std::string v1003 = host.substr(0, 36) + std::string("\x07\x00\x00\x00", 4) + host.substr(36, 5380 - 36 - 12);
    const struct
    {
        const char* what;
        int32_t format;
        int32_t version;
        int32_t mode;
        std::string body;
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {"1003 host", StateStream::currentFormatVersion, 1003, SaveScope::hostState, v1003, false, false, false},
        {"1011 host", StateStream::currentFormatVersion, 1011, SaveScope::hostState, host.substr(0, 5368), false,
         false, false},
        {"1011 preset", StateStream::currentFormatVersion, 1011, SaveScope::preset, preset.substr(0, 5368), true,
         true, false},
        {"1035 host without Locked", StateStream::currentFormatVersion, 1035, SaveScope::hostState,
         host.substr(0, 5376), true, true, false},
        {"1035 host with Locked", StateStream::currentFormatVersion, 1035, SaveScope::hostState, host, true, true,
         true},
        {"format 3", 3, 1038, SaveScope::hostState, host.substr(4), true, true, true},
    };
    // A switch missing from a host state goes back to its default, which is why "1011 host"
    // expects false three times. A preset does not cover "Minimized" or the workaround switch, so
    // "1011 preset" leaves the instance's own true values and resets only "Locked". The two 1035
    // cases share one version and differ only in length, so the version number alone cannot tell
    // whether "Locked" is there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance b;
        b.setHostSwitches(); // away from the defaults, so a reset shows
        b.model->position.setRawValue(3, ParameterSource::host);
        std::istringstream in(c.body);
        // The stream is built by hand because the cases also vary the format number, which the
        // rig's read call does not take.
        StateStream s(c.format, c.version, in, c.mode);
        b.model->readState(s, 0);
        // The 1003 body carries a 7 at this place. Finding the 3 again proves that the old value
        // is stepped over and not applied, and the pattern checks below prove that the values
        // after it still line up.
        EXPECT_EQ(b.model->position.value, 3) << "no state touches the published step";
        EXPECT_EQ(b.model->pattern.value, 5);
        EXPECT_EQ(b.model->attack.value, 0.1f);
        for (int32_t p = 0; p < C::patternCount; ++p) {
            ASSERT_EQ(b.model->patterns[p].length.value, a.model->patterns[p].length.value) << p;
            for (int32_t s2 = 0; s2 < C::stepCount; ++s2) {
                ASSERT_EQ(b.model->patterns[p].steps[s2].on.value, a.model->patterns[p].steps[s2].on.value);
                ASSERT_EQ(b.model->patterns[p].steps[s2].tie.value, a.model->patterns[p].steps[s2].tie.value);
            }
        }
        EXPECT_EQ(b.model->defaultsModel.minimized.value != 0, c.minimized);
        EXPECT_EQ(b.model->defaultsModel.lowPrecisionWorkaround.value != 0, c.workaround);
        EXPECT_EQ(b.model->defaultsModel.locked.value != 0, c.locked);
    }
}

TEST(TranceGateState, GlobalsFlagAndTheConfigurationVersion)
{
    // A body written inside the modular host has flag 0 and no globals.
    Instance hosted(3);
    const std::string flagZero = hosted.write(SaveScope::hostState);
    ASSERT_EQ(flagZero.substr(0, 4), std::string(4, '\0'));
    for (int32_t kind : {1, 3}) {
        SCOPED_TRACE(kind);
        Instance b(kind);
        b.model->globalsModel.activeModulations.setRawValue(1, ParameterSource::user);
        b.model->globalsModel.slots[3].amount.setRawValue(0.5f, ParameterSource::user);
        // Taken after the edits, so that the differences checked below come from the reads alone.
        const int32_t before = b.model->globalsModel.modulationConfigurationVersion.value;
        b.read(flagZero, SaveScope::hostState, 1038);
        // Outside the modular host, a body without globals resets them and counts as one change of
        // configuration. Inside it the globals are left alone, so the edited 1 and 0.5 stay and
        // the counter does not move.
        const bool outside = kind != 3;
        EXPECT_EQ(b.model->globalsModel.activeModulations.value, outside ? 0 : 1);
        EXPECT_EQ(b.model->globalsModel.slots[3].amount.value, outside ? 0.0f : 0.5f);
        EXPECT_EQ(b.model->globalsModel.modulationConfigurationVersion.value, before + (outside ? 1 : 0));
        // This body does contain globals. The modular host's instance still does not count it,
        // while the other one reaches two.
        b.read(Instance(1).write(SaveScope::preset), SaveScope::preset, 1038);
        EXPECT_EQ(b.model->globalsModel.modulationConfigurationVersion.value, before + (outside ? 2 : 0));
    }
}

// A step switch keeps only the bit the processor plays, whatever a stored body holds.
TEST(TranceGateState, StepSwitchesStoreTheirLowestBit)
{
    // The values separate the lowest bit from a plain test for non-zero: 2, 0xFFFFFFFE and 0x100
    // are all non-zero but must load as 0, while 3 and 0x7FFFFFFF must load as 1.
    const uint32_t stored[] = {0u, 1u, 2u, 3u, 0xFFFFFFFEu, 0x7FFFFFFFu, 0x100u};
    Instance a;
    std::string body = a.write(SaveScope::preset);
    // Value k goes into both switches of step k in the second pattern. For k = 0 the on switch has
    // index 139. Less one for the unwritten "Position" and plus the flag, it starts at byte 4 + 4
    // * 138 = 556, with the tie at 560.
    for (size_t k = 0; k < std::size(stored); ++k)
        for (int32_t which : {0, 1}) {
            // After the flag; "Position" (position 8) is never written.
            const size_t at = 4 + 4 * static_cast<size_t>(Index::on(1, static_cast<int32_t>(k)) - 1 + which);
            // Bodies hold the lowest byte first, so 0x100 is stored as 00 01 00 00.
            for (int b = 0; b < 4; ++b)
                body[at + static_cast<size_t>(b)] = static_cast<char>((stored[k] >> (8 * b)) & 0xFF);
        }
    Instance b;
    b.read(body, SaveScope::preset, 1038);
    for (size_t k = 0; k < std::size(stored); ++k) {
        SCOPED_TRACE(stored[k]);
        const TranceGateStepEditorModel& step = b.model->patterns[1].steps[k];
        EXPECT_EQ(step.on.value, static_cast<int32_t>(stored[k] & 1u));
        EXPECT_EQ(step.tie.value, static_cast<int32_t>(stored[k] & 1u));
    }
    // Read from a stream, not from memory: the same.
    std::istringstream in(body);
    Instance c;
    std::istream& stream = in;
    // Skips the flag and the 142 values stored before step 2's on switch, 572 bytes in all. The
    // parameter then reads its own four bytes from the current place.
    stream.ignore(4 + 4 * (Index::on(1, 2) - 1));
    c.model->patterns[1].steps[2].on.readState(stream);
    EXPECT_EQ(c.model->patterns[1].steps[2].on.value, 0) << "a stored 2";
    // Steps over the tie of step 2, which lies between the two on switches.
    stream.ignore(4);
    c.model->patterns[1].steps[3].on.readState(stream);
    EXPECT_EQ(c.model->patterns[1].steps[3].on.value, 1) << "a stored 3";
}

TEST(TranceGateProduct, RegistryBuildsInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wttg"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Trance Gate");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Trance Gate");
    EXPECT_EQ(d.stateVersion, 1038);
    EXPECT_EQ(d.aaxCategory, 0);
    // The second field of the host context sets how many processors are built. With 0 the models
    // and the controller must still exist, as for a host that opens only the editing side.
    for (int count : {0, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wttg"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<TranceGateDspModel>(instance.dspModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel));
        ASSERT_TRUE(instance.controller);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<TranceGateDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Each processor points at the one model the instance owns, so a parameter change
            // reaches all of them without being copied around.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_EQ(dsp->getLatency(), 0);
        }
    }
}

} // namespace
} // namespace corvid::trancegate
