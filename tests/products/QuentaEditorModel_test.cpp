/*
 * Pins down the layout and saved state of the Quenta editor model: which parameter sits at which
 * position, which of them hosts see, how the children are named, and what a state body holds. The
 * layout tests compare the lookup tables with the model's own members by address, so a table entry
 * pointing at the wrong parameter fails even where names repeat. The state tests write one model
 * to a byte string and read it into a second one, comparing raw values by position. Most tests
 * start from the Quenta fixture, which initialises a model without a controller. Positions, source
 * numbers and byte counts are literals, so a change of layout has to be carried into them by hand.
 */
#include "products/quenta/QuentaEditorModel.h"

#include "engine/control/Controller.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/gain/GainProduct.h"
#include "products/quenta/QuentaProduct.h"
#include "tests/core/FakeTiplet.h"
#include "tests/products/HostedModules.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quenta_editor_test {

using namespace corvid;
using namespace corvid::quenta;

// Marks edits as coming from the user. Readouts such as dspLatency are set with
// ParameterSource::derived instead.
constexpr int32_t kUser = ParameterSource::user;

HostContext context()
{
    return HostContext{1, 1, nullptr};
}

// A model as the instance factory leaves it before the controller: initialised.
struct Quenta
{
    Quenta() : model(std::make_shared<QuentaEditorModel>(makePluginDescriptor(context()), context()))
    {
        model->initialize();
    }

    // Returns the model part of a state as raw bytes. The 1038 is the version that CountsAndTables
    // expects from getVersion(), repeated here and in read() as a literal, so the three have to be
    // kept in step.
    std::string write(int32_t mode)
    {
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, 1038, out, mode);
        model->writeState(s);
        return out.str();
    }
    // Reports success through the stream's fail state, not through a result of readState: a
    // refused body has to leave the fail or bad bit set on the input. Merely reaching the end of
    // the bytes does not count as failure.
    bool read(const std::string& bytes, int32_t mode)
    {
        std::istringstream in(bytes);
        StateStream s(StateStream::currentFormatVersion, 1038, in, mode);
        // Has to be set before readState. Here the string holds the body and nothing after it, and
        // the refusal test counts on one surplus byte being rejected.
        s.bodyEndsInput = true;
        model->readState(s, 0);
        return !in.fail();
    }
    // Dereferences without a check, so it must not be called for position 310, where the lookup
    // gives null.
    ParameterBase& at(int32_t position) { return *model->getAnyParameter(position); }

    std::shared_ptr<QuentaEditorModel> model;
};

// Takes a snapshot in which element i belongs to position i. An empty position adds 0 instead of
// being skipped; otherwise later elements would shift and the per-position comparison in the round
// trip would read the wrong ones.
std::vector<ParameterRawData> rawValues(QuentaEditorModel& m)
{
    std::vector<ParameterRawData> values;
    for (int i = 0; i < QuentaIndex::count; ++i)
        values.push_back(m.listedAt(i) ? m.listedAt(i)->getRaw() : 0);
    return values;
}

TEST(QuentaEditorModel, CountsAndTables)
{
    Quenta q;
    QuentaEditorModel& m = *q.model;
    EXPECT_EQ(m.getParameterCount(), 4);
    EXPECT_FALSE(m.getParameter(4));
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 20);
    EXPECT_EQ(m.getAnyParameterCount(), 517);
    EXPECT_EQ(m.getHostParameterCount(), 88);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getSidechainSelectorCount(), 5);
    EXPECT_EQ(m.getTipletListCount(), 4);
    EXPECT_EQ(m.getPersistentNameCount(), 8);
    EXPECT_EQ(m.getDataBlockCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 24);
    EXPECT_EQ(m.getPluginId(), productId("wqnt"));
    EXPECT_EQ(m.getVersion(), 1038);

    // Position 310 is a hole: it counts towards the 517 but has no parameter, so 516 parameters
    // remain.
    EXPECT_FALSE(m.getAnyParameter(310));
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.defaultsModel.enabled.index, 309);
    EXPECT_EQ(m.getHostParameter(0)->name, L"Enabled");
    EXPECT_EQ(m.getHostParameter(25).get(), &m.macros[0].value);
    EXPECT_EQ(m.macros[0].value.index, 343);
    EXPECT_EQ(m.getHostParameter(25)->name, L"Value");
    // The model's own four parameters take positions 0 to 3, so the global ones begin at 4.
    EXPECT_EQ(m.getAnyParameter(4).get(), m.getGlobalParameter(0).get());
    EXPECT_EQ(m.getGlobalParameter(0)->name, L"Modulation configuration version");

    // Insertion reports false for a pointer already present, which catches one parameter listed at
    // two positions.
    std::set<ParameterBase*> seen;
    for (int i = 0; i < 517; ++i) {
        const auto p = m.getAnyParameter(i);
        if (i == 310)
            continue;
        // Asserts rather than expects, because the lines below dereference the pointer.
        ASSERT_TRUE(p) << i;
        EXPECT_TRUE(seen.insert(p.get()).second) << i;
        EXPECT_EQ(p->index, i);
        EXPECT_EQ(p->targetId, (ModulationTargetId{0xFFFF, static_cast<uint16_t>(i)}));
    }
    for (int h = 0; h < 88; ++h)
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);

    struct Place
    {
        int32_t position;
        const wchar_t* name;
        EditorModelComponent* owner;
        int32_t host; // −1: not shown to hosts
    };
    // Samples around the edges of each block. Host numbers run on past parameters hidden from
    // hosts: each lane has eight parameters, two of them hidden, so lane 1 Gain is host 1 and lane
    // 4 Solo is host 24, the last of 4 × 6. Positions are not strictly grouped by owner: 513
    // belongs to pitch although 508 and 512 on either side of it in the table belong to
    // defaultsModel.
    const Place places[] = {
        {0, L"DSP Latency", &m, -1},
        {3, L"Routing 3-4", &m, -1},
        {311, L"Enabled", &m.lanes[0], -1},
        {312, L"Gain", &m.lanes[0], 1},
        {341, L"Solo", &m.lanes[3], 24},
        {342, L"VU Level", &m.lanes[3], -1},
        {350, L"Value", &m.macros[7], 32},
        {351, L"Rate", &m.lfos[0], 33},
        {360, L"Input Level", &m.lfos[0], -1},
        {369, L"Retrigger", &m.lfos[1], 50},
        {371, L"Attack", &m.envelopes[0], 51},
        {389, L"Mode", &m.envelopes[1], 68},
        {391, L"Mod Wheel", &m.midi.modWheel, 69},
        {392, L"Pitch Wheel", &m.midi.pitchWheel, 70},
        {401, L"Value", &m.midi.sources[8], 79},
        {502, L"Lowest Note", &m.pitch, 80},
        {506, L"Threshold", &m.pitch, 84},
        {507, L"Input Level", &m.pitch, -1},
        {508, L"Minimized", &m.defaultsModel, -1},
        {512, L"Locked", &m.defaultsModel, -1},
        {513, L"Visible", &m.pitch, -1},
        {516, L"Value", &m.midi.outputs[2], 87},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.position);
        EXPECT_EQ(q.at(p.position).name, p.name);
        EXPECT_EQ(q.at(p.position).hostIndex, p.host);
        // Searches the owner's own parameters by address, since names such as "Enabled" and
        // "Value" occur under several owners.
        bool found = false;
        for (int i = 0; i < p.owner->getParameterCount(); ++i)
            found = found || p.owner->getParameter(i).get() == &q.at(p.position);
        EXPECT_TRUE(found);
    }
    // The two "Locked" are different parameters; only the second is stored.
    EXPECT_EQ(q.at(510).name, L"Locked");
    EXPECT_EQ(q.at(510).saveScope, 0);
    EXPECT_EQ(q.at(512).saveScope, 2);
    EXPECT_EQ(q.at(511).name, L"Modulation Source Maxed Out");
}

TEST(QuentaEditorModel, ChildrenNamesAndIndexes)
{
    Quenta q;
    QuentaEditorModel& m = *q.model;
    struct Child
    {
        int i;
        const wchar_t* name;
        int index;
        int parameters;
        int children;
    };
    // The index restarts for each kind of child: Lane 4 is child 5 but has index 3, and Macro 8 is
    // child 13 with index 7. MIDI has no parameters itself, only 14 children, which is why the
    // wheels, sources and outputs are named as owners in the position table.
    const Child children[] = {
        {0, L"", 0, 6, 100},      {1, L"", 0, 5, 0},        {2, L"Lane 1", 0, 8, 0},   {5, L"Lane 4", 3, 8, 0},
        {6, L"Macro 1", 0, 1, 0}, {13, L"Macro 8", 7, 1, 0}, {14, L"LFO 1", 0, 10, 0}, {15, L"LFO 2", 1, 10, 0},
        {16, L"ENV 1", 0, 10, 0}, {17, L"ENV 2", 1, 10, 0}, {18, L"PITCH", 0, 7, 0},   {19, L"MIDI", 0, 0, 14},
    };
    for (const Child& c : children) {
        SCOPED_TRACE(c.i);
        const auto child = m.getChild(c.i);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->getName(), c.name);
        // The first two children have no expected index; the 0 in their rows is only a filler.
        if (c.i >= 2) {
            EXPECT_EQ(child->getIndex(), c.index);
        }
        EXPECT_EQ(child->getParameterCount(), c.parameters);
        EXPECT_EQ(child->getChildCount(), c.children);
        EXPECT_EQ(child->getParent().get(), &m);
    }
    EXPECT_EQ(m.getChild(19).get(), &m.midi);
    EXPECT_FALSE(m.getChild(20));
    // Host names are built from the component names, with or without an editor.
    auto controller = std::make_shared<Controller>(q.model, context());
    // Host 7 is lane 2's Gain: lane 1's Gain is host 1, and each lane takes six host numbers.
    EXPECT_EQ(controller->getParameterDisplayName(*m.getHostParameter(7)), L"Lane 2 > Gain");
}

TEST(QuentaEditorModel, RoutingSwitches)
{
    Quenta q;
    QuentaEditorModel& m = *q.model;
    const wchar_t* const help[] = {L"Process lane 1 and 2 in parallel instead of in sequence.",
                                   L"Process lane 2 and 3 in parallel instead of in sequence.",
                                   L"Process lane 3 and 4 in parallel instead of in sequence."};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        Parameter<bool, false>& s = m.switches[size_t(k)];
        // Position 0 holds dspLatency, so switch k sits at 1 + k.
        EXPECT_EQ(&q.at(1 + k), &s);
        EXPECT_EQ(s.helpText, help[k]);
        EXPECT_EQ(s.saveScope, 2);
        EXPECT_EQ(s.flow, 1);
        EXPECT_TRUE(s.undoable);
        EXPECT_FALSE(s.modulatable);
        EXPECT_EQ(s.formatText(), L"false");
    }
    EXPECT_EQ(m.dspLatency.saveScope, 0);
    EXPECT_EQ(m.dspLatency.flow, 2);

    // Typed text turns a switch on only when it begins "true"; text that begins neither word
    // is refused and leaves the switch as it is.
    const struct
    {
        // Text is accepted when it is a non-empty beginning of "true" or "false", ignoring case.
        // "truex" runs past the word and " true" starts with a space, so both are refused. parse()
        // returns 0 for refused text just as for "f", so its result alone cannot tell the two
        // apart; the taken column records the difference.
        const wchar_t* typed;
        int32_t parsed;
        bool taken;
    } typed[] = {{L"t", 1, true},      {L"TR", 1, true},    {L"tru", 1, true},  {L"True", 1, true},
                 {L"f", 0, true},      {L"false", 0, true}, {L"truex", 0, false}, {L"1", 0, false},
                 {L"", 0, false},      {L"yes", 0, false},  {L" true", 0, false}};
    Parameter<bool, false>& s = m.switches[1];
    for (const auto& c : typed) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(s.formatter->parse(c.typed), c.parsed);
        // Both starting values are needed. From 0, "yes" and "f" both end at 0; from 1, "yes"
        // leaves 1 while "f" gives 0.
        for (const int32_t before : {0, 1}) {
            s.setRawValue(before, kUser);
            s.setFromText(c.typed);
            EXPECT_EQ(s.value, c.taken ? c.parsed : before);
        }
    }
    s.setRawValue(1, kUser);
    EXPECT_EQ(s.formatText(), L"true");
}

TEST(QuentaEditorModel, SourcesSelectorsListsAndNames)
{
    Quenta q;
    QuentaEditorModel& m = *q.model;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const auto source = m.getModulationSource(i);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->getIndex(), i);
        // Names repeat within a kind, so the index is what tells sources apart: 0 to 7 are macros,
        // 8 and 9 LFOs, 10 and 11 envelopes, and 15 to 23 MIDI.
        const wchar_t* name = i < 8 ? L"Macro" : i < 10 ? L"LFO" : i < 12 ? L"ENV" : i == 12 ? L"Pitch"
            : i == 13 ? L"Mod Wheel" : i == 14 ? L"Pitch Wheel" : L"MIDI";
        EXPECT_EQ(source->getName(), name);
    }
    // Saved slots name the host's own sources by these numbers.
    EXPECT_EQ(m.getModulationSource(12).get(), &m.pitch.source);
    EXPECT_EQ(m.getModulationSource(13).get(), &m.midi.modWheel.source);
    EXPECT_EQ(m.getModulationSource(15).get(), &m.midi.sources[0].source);
    EXPECT_EQ(m.getModulationSourceName({0xFFFF, 12}), L"Pitch");

    SidechainSelector* selectors[] = {&m.lfos[0].selector, &m.lfos[1].selector, &m.envelopes[0].selector,
                                      &m.envelopes[1].selector, &m.pitch.selector};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(m.getSidechainSelector(i).get(), selectors[i]);
        // The size is asserted first because the next lines read element 0.
        ASSERT_EQ(selectors[i]->getVersionRanges().size(), 1u);
        // The pitch selector, last in the array, starts at version 1003, while the other four
        // start at 0.
        EXPECT_EQ(selectors[i]->getVersionRanges()[0].fromVersion, i < 4 ? 0 : 1003);
        EXPECT_EQ(selectors[i]->getVersionRanges()[0].toVersion, 1038);
    }
    for (int k = 0; k < 4; ++k) {
        const auto list = m.getTipletList(k);
        ASSERT_EQ(list.get(), &m.lanes[static_cast<size_t>(k)].modules);
        EXPECT_EQ(list->getRevision(), 2);
        EXPECT_EQ(list->hostContextValue(), 1);
        ASSERT_EQ(list->getVersionRanges().size(), 1u);
        EXPECT_EQ(list->getVersionRanges()[0].fromVersion, 0);
    }
    for (int k = 0; k < 8; ++k) {
        const auto name = m.getPersistentName(k);
        ASSERT_EQ(name.get(), &m.macros[static_cast<size_t>(k)].persistentName);
        EXPECT_EQ(name->getId(), k);
        EXPECT_EQ(name->getRevision(), 2);
        ASSERT_EQ(name->getVersionRanges().size(), 1u);
        // Names start later than the lists, at 1037 instead of 0.
        EXPECT_EQ(name->getVersionRanges()[0].fromVersion, 1037);
    }
}

// A fresh instance's model part: the globals flag, the stored values, four empty lists, the
// five selectors at "Main" and the eight macro names.
TEST(QuentaEditorModelState, FreshBodySize)
{
    // Goes through the instance factory instead of the fixture, so the sizes describe what a new
    // instance really saves. The cast to a reference throws if the factory built another kind of
    // model, which fails the test.
    PluginInstance instance = createPluginInstance(context());
    auto& m = dynamic_cast<QuentaEditorModel&>(*instance.editorModel);
    struct Case
    {
        int32_t mode;
        int values;
        size_t bytes;
    };
    // Two values fewer make the preset 8 bytes shorter, so a value takes 4 bytes. 396 × 4 is 1584
    // and 394 × 4 is 1576; both leave 168 bytes for the flag, lists, selectors and names.
    for (const Case c : {Case{SaveScope::hostState, 396, 1752}, Case{SaveScope::preset, 394, 1744}}) {
        SCOPED_TRACE(c.mode);
        int count = 0;
        // A value is stored when its saveScope is at least the stream's mode. hostState is the
        // lower of the two modes, so it lets more values through.
        for (int i = 0; i < 517; ++i)
            count += m.listedAt(i) && m.listedAt(i)->saveScope >= c.mode ? 1 : 0;
        EXPECT_EQ(count, c.values);
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, 1038, out, c.mode);
        m.writeState(s);
        // The check after this one compares the last 11 bytes: a four-byte length of 7, low byte
        // first, then seven characters. The literal is given its length explicitly because the
        // zero bytes would otherwise end it early.
        EXPECT_EQ(out.str().size(), c.bytes);
        // The last name is "Macro 8".
        EXPECT_EQ(out.str().substr(out.str().size() - 11), std::string("\x07\0\0\0Macro 8", 11));
    }
}

TEST(QuentaEditorModelState, RoundTripRestoresSwitchesModulesAndNames)
{
    Quenta source;
    QuentaEditorModel& s = *source.model;
    s.switches[0].setRawValue(1, kUser);
    s.switches[2].setRawValue(1, kUser);
    s.lanes[1].gain.setNormalised(0.3f, kUser);
    s.macros[4].value.setNormalised(0.6f, kUser);
    s.pitch.root.setNormalised(0.2f, kUser);
    s.defaultsModel.minimized.setRawValue(1, kUser);
    // Two modules in one lane, with ids out of step with their places, show that order and
    // instance ids survive.
    s.lanes[2].modules.append(test::makeHosted(gain::kProductId, 7));
    s.lanes[2].modules.append(test::makeHosted(gain::kProductId, 9));
    s.lanes[3].modules.append(test::makeHosted(gain::kProductId, 4));
    for (int k = 0; k < 8; ++k)
        s.macros[size_t(k)].persistentName.setName(L"Name " + std::to_wstring(k), kUser);
    // Gives the readouts values other than the target's 0, so that finding 0 after the read proves
    // they were not carried over.
    s.dspLatency.setRawValue(0.01f, ParameterSource::derived);
    s.lanes[0].vuLevel.setRawValue(0.5f, ParameterSource::derived);
    const std::string state = source.write(SaveScope::hostState);

    Quenta target;
    QuentaEditorModel& t = *target.model;
    // The source's lane 1 is empty, so this module has to be gone afterwards: reading replaces a
    // list and does not add to it.
    t.lanes[0].modules.append(std::make_shared<test::FakeTiplet>(3));
    // Taken before the read, because a successful read is expected to raise the target's own
    // number by one.
    const ParameterRawData version = t.globalsModel.modulationConfigurationVersion.getRaw();
    ASSERT_TRUE(target.read(state, SaveScope::hostState));
    const std::vector<ParameterRawData> expected = rawValues(s), got = rawValues(t);
    // Compares only the stored values; the rest may rightly differ between the two models.
    for (int i = 0; i < 517; ++i)
        if (t.listedAt(i) && t.listedAt(i)->saveScope >= SaveScope::hostState) {
            EXPECT_EQ(got[size_t(i)], expected[size_t(i)]) << i;
        }
    EXPECT_EQ(t.switches[0].value, 1);
    EXPECT_EQ(t.switches[1].value, 0);
    EXPECT_EQ(t.switches[2].value, 1);
    EXPECT_EQ(t.lanes[0].modules.size(), 0);
    // Guards the at(0) and at(1) calls below.
    ASSERT_EQ(t.lanes[2].modules.size(), 2);
    EXPECT_EQ(t.lanes[2].modules.at(0)->descriptor().id, gain::kProductId);
    EXPECT_EQ(t.lanes[2].modules.at(0)->instanceId(), 7);
    EXPECT_EQ(t.lanes[2].modules.at(1)->instanceId(), 9);
    EXPECT_EQ(t.lanes[3].modules.size(), 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(t.macros[size_t(k)].persistentName.getName(), L"Name " + std::to_wstring(k));
    // Readouts are neither written nor read.
    EXPECT_EQ(t.dspLatency.value, 0.0f);
    EXPECT_EQ(t.lanes[0].vuLevel.value, 0.0f);
    EXPECT_EQ(t.globalsModel.modulationConfigurationVersion.getRaw(), version + 1);
}

// A body that does not fit is refused and leaves the model as it was.
TEST(QuentaEditorModelState, RefusedBodyLeavesTheModelAlone)
{
    Quenta source;
    source.model->switches[1].setRawValue(1, kUser);
    source.model->lanes[0].modules.append(test::makeHosted(gain::kProductId, 4));
    const std::string state = source.write(SaveScope::hostState);
    // Each body goes wrong at a different point: the first lacks the last byte of the final name,
    // the second stops among the stored values, which alone take 1584 bytes, and the third is
    // complete but has one byte too many. The first and last show their fault only at the very
    // end, so nothing may be applied before the whole body has been checked.
    for (const std::string& bad : {state.substr(0, state.size() - 1), state.substr(0, 1000), state + "x"}) {
        Quenta target;
        // The source's lane 2 is empty, so a partly applied body would remove this module. Its
        // switch that is on would likewise show up in the raw values.
        target.model->lanes[1].modules.append(std::make_shared<test::FakeTiplet>(5));
        const std::vector<ParameterRawData> before = rawValues(*target.model);
        EXPECT_FALSE(target.read(bad, SaveScope::hostState));
        EXPECT_EQ(rawValues(*target.model), before);
        EXPECT_EQ(target.model->lanes[1].modules.size(), 1);
    }
}

} // namespace quenta_editor_test
