/*
 * Checks the model behind the editor: which parameter each of its 544 positions leads to, how
 * names and texts appear, and how its state is written and read back. Most checks start from a
 * freshly initialised model and look at its tables from several sides, expecting the very same
 * objects each time. The state checks first move stored values away from their defaults, write
 * them through a stream in memory and read them into a second model prepared with different
 * values, so that restored, reset and untouched values can be told apart. Bodies of earlier
 * versions are assembled by hand from positions, because the model writes in its current layout.
 */
#include "products/gondra/GondraEditorModel.h"

#include "engine/control/Controller.h"
#include "engine/core/NumberText.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/gondra/GondraProduct.h"
#include "products/gain/GainProduct.h"
#include "tests/core/FakeTiplet.h"
#include "tests/products/HostedModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gondra_editor_test {

using namespace corvid;
using namespace corvid::gondra;

// The separator between number and unit, wrapped in a string so that it can be joined into the
// expected texts.
const std::wstring kSep(1, kUnitSeparator);

HostContext context(int32_t hostKind = 1)
{
    HostContext c;
    c.hostKind = hostKind;
    c.processorCount = 1;
    return c;
}

// A model as the instance factory leaves it: spectrum block stored, initialised.
struct Gondra
{
    // Passing false stops before initialize, which lets a test see what the model offers until
    // then. The spectrum block is stored first in either case.
    explicit Gondra(bool initialise = true)
    {
        model = std::make_shared<GondraEditorModel>(makePluginDescriptor(context()), context());
        model->spectrum = std::make_shared<SpectrumBlock>();
        if (initialise)
            model->initialize();
    }

    std::string write(int32_t mode, int32_t format = StateStream::currentFormatVersion)
    {
        std::ostringstream out;
        StateStream s(format, 1044, out, mode);
        model->writeState(s);
        return out.str();
    }
    // Returns false when the model refused the body, which shows as a failed stream. `version` and
    // `format` describe the body being read, so older layouts can be replayed.
    bool read(const std::string& bytes, int32_t mode, int32_t version = 1044,
              int32_t format = StateStream::currentFormatVersion)
    {
        std::istringstream in(bytes);
        StateStream s(format, version, in, mode);
        // Declares that nothing follows the body, so leftover bytes count as an error and not as
        // the next item.
        s.bodyEndsInput = true;
        model->readState(s, 0);
        return !in.fail();
    }
    // The position must lie within 0..543, as the result is dereferenced without a check.
    ParameterBase& at(int32_t position) { return *model->getAnyParameter(position); }
    std::wstring text(int32_t position) { return at(position).formatText(); }

    std::shared_ptr<GondraEditorModel> model;
};

// Lowest byte first, as the state stream stores its 32-bit items: 1 becomes the bytes 01 00 00 00.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// Count, names and own parameters of a fresh model and where the tables put them.
TEST(GondraEditorModel, CountsAndTables)
{
    Gondra g;
    GondraEditorModel& m = *g.model;
    EXPECT_EQ(m.getParameterCount(), 7);
    // The first index past the end yields null and not an error; getChild(23) behaves the same way
    // further down.
    EXPECT_FALSE(m.getParameter(7));
    EXPECT_EQ(m.getOutputCount(), 0);
    // Two settings components, seven lanes, eight macros, two LFOs, two envelopes, pitch and MIDI
    // make 23.
    EXPECT_EQ(m.getChildCount(), 23);
    EXPECT_EQ(m.getHostParameterCount(), 111);
    EXPECT_EQ(m.getAnyParameterCount(), 544);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getSidechainSelectorCount(), 5);
    EXPECT_EQ(m.getTipletListCount(), 7);
    EXPECT_EQ(m.getPersistentNameCount(), 8);
    EXPECT_EQ(m.getDataBlockCount(), 1);
    // Eight macros, two LFOs, two envelopes, pitch, two wheels and nine MIDI sources make 24.
    EXPECT_EQ(m.getModulationSourceCount(), 24);
    EXPECT_EQ(m.getPluginId(), productId("wgnd"));
    EXPECT_EQ(m.getVersion(), 1044);

    EXPECT_EQ(m.getHostParameter(101).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getHostParameter(102).get(), &m.outputMode);
    // One object is reached through the host table at 102 and the full table at 428. The tables
    // must share it, or a change made through one would not be seen through the other.
    EXPECT_EQ(m.getAnyParameter(428).get(), &m.outputMode);
    EXPECT_EQ(m.outputMode.targetId, (ModulationTargetId{0xFFFF, 428}));
    EXPECT_EQ(m.getGlobalParameter(0)->name, L"Modulation configuration version");
    EXPECT_EQ(m.getGlobalParameter(0)->globalIndex, 0);
    EXPECT_EQ(m.getAnyParameter(426).get(), m.getGlobalParameter(0).get());

    // Every position but the placeholder is the entry of its own index and target; the
    // placeholder is neither host-visible nor global.
    std::set<ParameterBase*> seen;
    // The set catches a parameter listed at two positions; index and target are then compared with
    // the position, since routes and saved state address parameters by it.
    for (int i = 0; i < 544; ++i) {
        const auto p = m.getAnyParameter(i);
        ASSERT_TRUE(p) << i;
        EXPECT_TRUE(seen.insert(p.get()).second) << i;
        EXPECT_EQ(p->index, i);
        EXPECT_EQ(p->targetId, (ModulationTargetId{0xFFFF, static_cast<uint16_t>(i)}));
    }
    EXPECT_EQ(m.getAnyParameter(GondraIndex::unusedDefault).get(), &m.unusedDefault);
    // -1 marks absence from the host and global tables, and a save scope of 0 keeps the
    // placeholder out of written state.
    EXPECT_EQ(m.unusedDefault.hostIndex, -1);
    EXPECT_EQ(m.unusedDefault.globalIndex, -1);
    EXPECT_EQ(m.unusedDefault.saveScope, 0);
    for (int h = 0; h < 111; ++h)
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);

    struct Place
    {
        int32_t position;
        const wchar_t* name;
        EditorModelComponent* owner;
    };
    // The positions follow from block sizes: lanes start at 6 with 8 entries each, so the last
    // entry of lane 6 is 6 + 8 x 6 + 7 = 61. LFOs and envelopes start at 70 with 10 each, which
    // puts the second LFO at 80.
    const Place places[] = {
        {0, L"Split 1 Frequency", &m},       {4, L"DSP Latency", &m},
        {5, L"Speed", &m},                   {6, L"Enabled", &m.lanes[0]},
        {61, L"VU Level", &m.lanes[6]},      {62, L"Value", &m.macros[0]},
        {79, L"Input Level", &m.lfos[0]},    {80, L"Rate", &m.lfos[1]},
        {108, L"Mode", &m.envelopes[1]},     {110, L"Mod Wheel", &m.midi.modWheel},
        {111, L"Pitch Wheel", &m.midi.pitchWheel}, {120, L"Value", &m.midi.sources[8]},
        {529, L"Lowest Note", &m.pitch},     {534, L"Input Level", &m.pitch},
        {540, L"Visible", &m.pitch},         {543, L"Value", &m.midi.outputs[2]},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.position);
        EXPECT_EQ(g.at(p.position).name, p.name);
        // A matching name is not enough, as names such as "Value" occur in many components; the
        // owner itself must list this very object.
        bool found = false;
        for (int i = 0; i < p.owner->getParameterCount(); ++i)
            found = found || p.owner->getParameter(i).get() == &g.at(p.position);
        EXPECT_TRUE(found);
    }
}

TEST(GondraEditorModel, ChildrenNamesAndIndexes)
{
    Gondra g;
    GondraEditorModel& m = *g.model;
    struct Child
    {
        int i;
        const wchar_t* name;
        int index;
        int parameters;
        int children;
    };
    // Indexes restart per kind: lanes run from 0 to 6, with Pre FX at 5 and Post FX at 6, while
    // macros, LFOs and envelopes count from 0 again. The hundred children of the first entry are
    // the modulation slots, and MIDI's 14 are two wheels, nine sources and three outputs.
    const Child children[] = {
        {0, L"", 0, 6, 100},        {1, L"", 0, 5, 0},         {2, L"Band 1", 0, 8, 0},  {6, L"Band 5", 4, 8, 0},
        {7, L"Pre FX", 5, 8, 0},    {8, L"Post FX", 6, 8, 0},  {9, L"Macro 1", 0, 1, 0}, {16, L"Macro 8", 7, 1, 0},
        {17, L"LFO 1", 0, 10, 0},   {18, L"LFO 2", 1, 10, 0},  {19, L"ENV 1", 0, 10, 0}, {20, L"ENV 2", 1, 10, 0},
        {21, L"PITCH", 0, 7, 0},    {22, L"MIDI", 0, 0, 14},
    };
    for (const Child& c : children) {
        SCOPED_TRACE(c.i);
        const auto child = m.getChild(c.i);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->getName(), c.name);
        // The first two entries have no name and their index is not part of what is checked.
        if (c.i >= 2) {
            EXPECT_EQ(child->getIndex(), c.index);
        }
        EXPECT_EQ(child->getParameterCount(), c.parameters);
        EXPECT_EQ(child->getChildCount(), c.children);
        EXPECT_EQ(child->getParent().get(), &m);
    }
    EXPECT_EQ(m.getChild(2).get(), &m.lanes[0]);
    EXPECT_EQ(m.getChild(22).get(), &m.midi);
    EXPECT_FALSE(m.getChild(23));
}

// Host parameter names are built from the component names: the lanes hold their shown names
// from the start, not only once an editor has renamed them.
TEST(GondraEditorModel, HostSeesLaneNamesWithoutAnEditor)
{
    Gondra g;
    // The controller joins component name and parameter name with " > ", so a lane still without
    // its name would show up here.
    auto controller = std::make_shared<Controller>(g.model, context());
    EXPECT_EQ(controller->getParameterDisplayName(*g.model->getHostParameter(4)), L"Band 1 > Gain");
    EXPECT_EQ(controller->getParameterDisplayName(*g.model->getHostParameter(34)), L"Pre FX > Gain");
    EXPECT_EQ(controller->getParameterDisplayName(*g.model->getHostParameter(45)), L"Post FX > Solo");
}

TEST(GondraEditorModel, OwnParameterDefaultsAndTexts)
{
    Gondra g;
    // Frequencies appear with three significant digits and move to kHz from a thousand on: 488
    // stays in Hz, 1400 becomes 1.40.
    const struct
    {
        int32_t position;
        std::wstring text;
    } cases[] = {
        {0, L"169" + kSep + L"Hz"},  {1, L"488" + kSep + L"Hz"},  {2, L"1.40" + kSep + L"kHz"},
        {3, L"4.04" + kSep + L"kHz"}, {5, L"8.0"},                 {428, L"Main"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.text(c.position), c.text) << c.position;
    GondraEditorModel& m = *g.model;
    EXPECT_EQ(m.outputMode.helpText.find(L"\u00B7 MAIN: All audio"), 0u);
    // The save scopes used here: 0 is not stored, 1 goes into the host state only, 2 goes into
    // presets as well.
    EXPECT_EQ(m.outputMode.saveScope, 1);
    EXPECT_EQ(m.dspLatency.saveScope, 0);
    EXPECT_EQ(m.dspLatency.flow, 2);
    EXPECT_EQ(m.speed.saveScope, 2);
    // The enum parameter answers to its own type and to plain int32_t, so code that handles whole
    // numbers can treat it like any other.
    EXPECT_TRUE(m.outputMode.isOfType(typeid(GondraConstants::OutputMode)));
    EXPECT_TRUE(m.outputMode.isOfType(typeid(int32_t)));
}

TEST(GondraEditorModel, OutputModeTexts)
{
    Gondra g;
    Parameter<GondraConstants::OutputMode, true>& mode = g.model->outputMode;
    // Text picks the first choice that begins with it, ignoring case; no match gives Main. "m"
    // fits both Main and Main + Aux and takes the first, "main " with its trailing space fits just
    // the second, and "mains" fits none.
    const struct
    {
        const wchar_t* typed;
        int32_t value;
    } typed[] = {
        {L"main", 0},     {L"MAIN", 0},         {L"m", 0},           {L"", 0},        {L"main + aux", 1},
        {L"Main + AUX", 1}, {L"main ", 1},      {L"main +", 1},      {L"a", 2},       {L"aux only", 2},
        {L"AUX", 2},      {L"aux only!", 0},    {L"main + aux x", 0}, {L"mains", 0},  {L"x", 0},
    };
    for (const auto& c : typed) {
        // The parameter first gets a value other than the expected one, so a call that did nothing
        // cannot pass.
        mode.setRawValue(GondraConstants::auxOnly, ParameterSource::user);
        if (c.value == GondraConstants::auxOnly)
            mode.setRawValue(GondraConstants::main, ParameterSource::user);
        mode.setFromText(c.typed);
        EXPECT_EQ(mode.value, c.value) << c.typed;
    }
    const struct
    {
        int32_t value;
        const wchar_t* text;
    } shown[] = {{0, L"Main"}, {1, L"Main + Aux"}, {2, L"Aux Only"}, {3, L""}, {-1, L""}};
    // Values outside the three choices are shown as empty text and do not index past the names.
    for (const auto& c : shown)
        EXPECT_EQ(mode.getFormatter()->formatRaw(toRawData(c.value)), c.text) << c.value;
}

TEST(GondraEditorModel, SourcesSelectorsListsNamesAndBlock)
{
    // The data block is handed out only once initialize has run, although the model already holds
    // it.
    Gondra fresh(false);
    EXPECT_FALSE(fresh.model->getDataBlock(0));
    fresh.model->initialize();
    EXPECT_EQ(fresh.model->getDataBlock(0).get(), fresh.model->spectrum.get());

    GondraEditorModel& m = *fresh.model;
    // Sources are numbered in a fixed order: macros 0 to 7, LFOs 8 and 9, envelopes 10 and 11,
    // pitch 12, wheels 13 and 14, MIDI 15 to 23. Routes store this number, so a reordering would
    // redirect saved modulation.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const auto source = m.getModulationSource(i);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->getIndex(), i);
        EXPECT_EQ(source->getMaxTargets(), 14);
        const wchar_t* name = i < 8 ? L"Macro" : i < 10 ? L"LFO #" : i < 12 ? L"ENV" : i == 12 ? L"Pitch"
            : i == 13 ? L"Mod Wheel" : i == 14 ? L"Pitch Wheel" : L"MIDI";
        EXPECT_EQ(source->getName(), name);
    }
    EXPECT_EQ(m.getModulationSource(8).get(), &m.lfos[0].source);
    EXPECT_EQ(m.getModulationSource(15).get(), &m.midi.sources[0].source);
    EXPECT_EQ(m.getModulationSourceName({0xFFFF, 12}), L"Pitch");

    // The order in which choices are written to the state: a swap here would hand one source the
    // choice of another.
    SidechainSelector* selectors[] = {&m.lfos[0].selector, &m.lfos[1].selector, &m.envelopes[0].selector,
                                      &m.envelopes[1].selector, &m.pitch.selector};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(m.getSidechainSelector(i).get(), selectors[i]);
        EXPECT_EQ(selectors[i]->getCurrent().id, modular::kMainInputId);
        EXPECT_EQ(selectors[i]->getCurrent().name, i < 4 ? L"Note On" : L"Unknown");
        ASSERT_EQ(selectors[i]->getVersionRanges().size(), 1u);
        // The first four choices exist in every version, the pitch one from 1009 on. A body older
        // than that holds four, and reading a fifth would run into the items behind it.
        EXPECT_EQ(selectors[i]->getVersionRanges()[0].fromVersion, i < 4 ? 0 : 1009);
    }
    for (int k = 0; k < 7; ++k) {
        const auto list = m.getTipletList(k);
        ASSERT_EQ(list.get(), &m.lanes[static_cast<size_t>(k)].modules);
        EXPECT_EQ(list->getRevision(), 2);
        EXPECT_EQ(list->hostContextValue(), 1);
    }
    for (int k = 0; k < 8; ++k) {
        const auto name = m.getPersistentName(k);
        ASSERT_EQ(name.get(), &m.macros[static_cast<size_t>(k)].persistentName);
        EXPECT_EQ(name->getId(), k);
        EXPECT_EQ(name->getRevision(), 2);
        ASSERT_EQ(name->getVersionRanges().size(), 1u);
        // Macro names joined the state at 1043; earlier bodies end after the choices.
        EXPECT_EQ(name->getVersionRanges()[0].fromVersion, 1043);
    }
}

TEST(GondraEditorModel, AnyHandedOutReferenceKeepsTheModelAlive)
{
    // Each getter reaches a part at a different depth. Such parts are members inside the model, so
    // a pointer to one is valid only while the whole model exists; the returned pointer therefore
    // has to share ownership of the model.
    std::vector<std::function<std::shared_ptr<void>(GondraEditorModel&)>> getters = {
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getParameter(0)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getChild(22)->getChild(13)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getHostParameter(50)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getAnyParameter(540)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getGlobalParameter(405)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getSidechainSelector(4)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getTipletList(6)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getPersistentName(7)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getDataBlock(0)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.getModulationSource(23)); },
        [](GondraEditorModel& m) { return std::shared_ptr<void>(m.lanes[3].getParameter(7)); },
    };
    for (size_t i = 0; i < getters.size(); ++i) {
        Gondra g;
        std::weak_ptr<GondraEditorModel> weak = g.model;
        std::shared_ptr<void> held = getters[i](*g.model);
        // Drops the test's own reference, leaving the handed-out one as the last. The model must
        // survive that, and must go as soon as `held` is released, which also rules out a cycle
        // that would keep it forever.
        g.model.reset();
        EXPECT_FALSE(weak.expired()) << i;
        held.reset();
        EXPECT_TRUE(weak.expired()) << i;
    }
}

// Macros, wheels and MIDI sources are performance values: not marking, but stored and
// undoable. Meters, outputs and "Visible" are neither stored nor undone nor marking.
TEST(GondraEditorModel, LiveAndStoredParameters)
{
    struct Case
    {
        int32_t position;
        bool marks;
        bool stored;
        bool undoable;
    };
    const Case cases[] = {
        {GondraIndex::firstMacro + 3, false, true, true},
        {GondraIndex::modWheel, false, true, true},
        {GondraIndex::pitchWheel, false, true, true},
        {GondraIndex::firstMidiSource + 5, false, true, true},
        {laneIndex(2, LaneParameter::vuLevel), false, false, false},
        {GondraIndex::firstMidiOutput + 1, false, false, false},
        {GondraIndex::pitchVisible, false, false, false},
        {laneIndex(2, LaneParameter::gain), true, true, true},
        {GondraIndex::firstLfo + LfoParameter::depth, true, true, true},
    };
    // Each case gets its own model and controller, because the edited mark would otherwise carry
    // over from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Gondra g;
        auto controller = std::make_shared<Controller>(g.model, context());
        ASSERT_FALSE(controller->isPresetEdited());
        ParameterBase& p = g.at(c.position);
        const ParameterRawData before = p.getRaw();
        // Parameters with a mapper are moved through their normalised range, the others by a raw
        // value of 1.
        if (p.hasMapper())
            p.setNormalised(0.25f, ParameterSource::user);
        else
            p.setRaw(1, ParameterSource::user);
        const ParameterRawData changed = p.getRaw();
        // The change must have taken effect, or the checks that follow would prove nothing.
        ASSERT_NE(changed, before);
        EXPECT_EQ(controller->isPresetEdited(), c.marks);
        EXPECT_EQ(p.undoable, c.undoable);

        // A preset written now carries the new value exactly when the parameter is stored.
        const std::string preset = g.write(SaveScope::preset);
        Gondra other;
        ParameterBase& q = other.at(c.position);
        ASSERT_TRUE(other.read(preset, SaveScope::preset));
        // `before` is the default, which a second fresh model also holds, so an unstored parameter
        // must still show it after the read.
        EXPECT_EQ(q.getRaw(), c.stored ? changed : before);
    }
}

// A model with every stored item away from its default.
void edit(GondraEditorModel& m)
{
    // Skips values that are not stored and those in the global table; two of the latter are set by
    // hand below. The normalised values run from 0.300 to 0.399, so continuous neighbours differ
    // and a read shifted by one position is noticed.
    for (int i = 0; i < 544; ++i) {
        ParameterBase* p = m.listedAt(i);
        if (p && p->hasMapper() && p->saveScope > 0 && p->globalIndex == -1)
            p->setNormalised(0.3f + 0.001f * static_cast<float>(i % 100), ParameterSource::user);
    }
    m.globalsModel.slots[0].amount.setRawValue(0.5f, ParameterSource::user);
    m.globalsModel.activeModulations.setRawValue(1, ParameterSource::user);
    m.defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    m.defaultsModel.lowPrecisionWorkaround.setRawValue(1, ParameterSource::user);
    // Consecutive ids, different for each selector, so that exchanged choices cannot pass unseen.
    for (int k = 0; k < 5; ++k)
        m.getSidechainSelector(k)->select(0x676E3030 + k); // 'gn00' ..
    for (int k = 0; k < 8; ++k)
        m.macros[static_cast<size_t>(k)].persistentName.setName(L"Name " + std::to_wstring(k), ParameterSource::user);
}

// Element i belongs to position i. Raw data is compared, so a round trip has to return the
// identical bits and not just a close value.
std::vector<ParameterRawData> rawValues(GondraEditorModel& m)
{
    std::vector<ParameterRawData> values;
    for (int i = 0; i < 544; ++i)
        values.push_back(m.listedAt(i)->getRaw());
    return values;
}

TEST(GondraEditorModelState, HostStateAndPresetRoundTrips)
{
    Gondra source;
    edit(*source.model);
    // The module is in the list while both bodies are written and is removed afterwards; the
    // targets can get theirs from the bytes alone.
    source.model->lanes[2].modules.append(test::makeHosted(gain::kProductId, 7));
    const std::string state = source.write(SaveScope::hostState);
    const std::string preset = source.write(SaveScope::preset);
    source.model->lanes[2].modules.clear();
    EXPECT_EQ(state.substr(0, 4), le32(1)); // the complete flag

    struct Case
    {
        int32_t mode;
        size_t values;
    };
    // A value is written when its save scope reaches the mode. Three values belong to the host
    // state alone (output mode, minimized and the low precision setting), which is the difference
    // between 420 and 417.
    for (const Case c : {Case{SaveScope::hostState, 420}, Case{SaveScope::preset, 417}}) {
        SCOPED_TRACE(c.mode);
        Gondra fresh;
        int count = 0;
        for (int i = 0; i < 544; ++i)
            count += fresh.model->listedAt(i)->saveScope >= c.mode ? 1 : 0;
        EXPECT_EQ(static_cast<size_t>(count), c.values);
        // A fresh body: flag, the values, seven empty lists, five choices, eight names.
        const std::string body = fresh.write(c.mode);
        // "Note On" and "Unknown" take seven bytes each, an empty name none.
        const size_t rest = 7 * 4 + 5 * (8 + 7) + 8 * 4;
        // The rest is 28 bytes for list counts, 5 x 15 = 75 for choices (id, length, seven
        // characters) and 32 for name lengths: 135. A fresh host state therefore takes 4 + 1680 +
        // 135 = 1819 bytes, a preset 1807.
        EXPECT_EQ(body.size(), 4 + 4 * c.values + rest);
    }

    Gondra target;
    // The target starts with values that differ from the saved ones, so equality afterwards comes
    // from the read.
    target.model->outputMode.setRawValue(GondraConstants::mainAndAux, ParameterSource::user);
    target.model->defaultsModel.minimized.setRawValue(0, ParameterSource::user);
    const ParameterRawData versionBefore = target.model->globalsModel.modulationConfigurationVersion.getRaw();
    ASSERT_TRUE(target.read(state, SaveScope::hostState));
    std::vector<ParameterRawData> expected = rawValues(*source.model);
    std::vector<ParameterRawData> got = rawValues(*target.model);
    for (int i = 0; i < 544; ++i)
        if (target.model->listedAt(i)->saveScope >= SaveScope::hostState) {
            EXPECT_EQ(got[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << i;
        }
    // Reading counts the configuration version up exactly once, however many slots it changed; the
    // version itself is not restored from the body.
    EXPECT_EQ(target.model->globalsModel.modulationConfigurationVersion.getRaw(), versionBefore + 1);
    ASSERT_EQ(target.model->lanes[2].modules.size(), 1);
    EXPECT_EQ(target.model->lanes[2].modules.at(0)->descriptor().id, gain::kProductId);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(target.model->getSidechainSelector(k)->getCurrent().id, 0x676E3030 + k);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(target.model->macros[static_cast<size_t>(k)].persistentName.getName(), L"Name " + std::to_wstring(k));

    // A preset leaves the host-state-only values alone and resets no read-out.
    Gondra presetTarget;
    GondraEditorModel& p = *presetTarget.model;
    p.outputMode.setRawValue(GondraConstants::auxOnly, ParameterSource::user);
    p.defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    p.defaultsModel.lowPrecisionWorkaround.setRawValue(0, ParameterSource::user);
    // A meter value is planted as a derived one, to show that reading a preset leaves it standing.
    p.lanes[0].vuLevel.setRawValue(0.5f, ParameterSource::derived);
    p.lanes[4].modules.append(std::make_shared<test::FakeTiplet>(3));
    ASSERT_TRUE(presetTarget.read(preset, SaveScope::preset));
    EXPECT_EQ(p.outputMode.value, GondraConstants::auxOnly);
    EXPECT_EQ(p.defaultsModel.minimized.value, 1);
    EXPECT_EQ(p.defaultsModel.lowPrecisionWorkaround.value, 0);
    EXPECT_EQ(p.lanes[0].vuLevel.value, 0.5f);
    EXPECT_EQ(p.lanes[4].modules.size(), 0); // every list is emptied first
    EXPECT_EQ(p.lanes[2].modules.size(), 1);
    EXPECT_EQ(p.speed.getRaw(), source.model->speed.getRaw());
}

// Bodies of earlier versions, each built by hand from the positions it holds.
TEST(GondraEditorModelState, OlderBodiesReadWithoutShifting)
{
    Gondra source;
    edit(*source.model);
    const std::vector<ParameterRawData> values = rawValues(*source.model);

    // Positions by what holds them.
    std::vector<int32_t> controls; // stored in every version
    std::vector<int32_t> readOuts; // up to 1001
    // Position 4 is missing here because it is the DSP latency, a read-out; it joins the other
    // list below.
    for (int32_t p : {0, 1, 2, 3, 5})
        controls.push_back(p);
    // Within a lane's eight positions the first seven are controls and the last is its level
    // meter.
    for (int32_t lane = 0; lane < 7; ++lane) {
        for (int32_t k = 0; k < 7; ++k)
            controls.push_back(6 + 8 * lane + k);
        readOuts.push_back(6 + 8 * lane + 7);
    }
    for (int32_t p = 62; p < 70; ++p)
        controls.push_back(p);
    // Two LFOs and two envelopes, ten positions each from 70 on; the tenth shows the input level.
    for (int32_t s = 0; s < 4; ++s) {
        for (int32_t k = 0; k < 9; ++k)
            controls.push_back(70 + 10 * s + k);
        readOuts.push_back(70 + 10 * s + 9);
    }
    for (int32_t p = 110; p < 122; ++p)
        controls.push_back(p);
    for (int32_t p = 125; p < 425; ++p)
        controls.push_back(p);
    readOuts.push_back(4);
    const std::vector<int32_t> pitchControls = {529, 530, 531, 532, 533};
    // The global values among the controls: position 121 and the hundred slot triples from 125 to
    // 424. A body whose flag is 0 comes without them.
    const std::set<int32_t> globals = [] {
        std::set<int32_t> g = {121};
        for (int32_t p = 125; p < 425; ++p)
            g.insert(p);
        return g;
    }();

    const uint32_t junk = 5; // what a misplaced read would take as a count or a value
    struct Case
    {
        const char* name;
        int32_t format;
        int32_t version;
        int32_t mode;
        // No value means the body has no flag at all, as in format 3; 0 means the globals are left
        // out and 1 means it is complete.
        std::optional<int32_t> flag;
        std::vector<int32_t> extra; // positions beyond the controls, in position order
        bool readOuts;
        bool pitchSelector;
        bool names;
        std::function<void(GondraEditorModel&, GondraEditorModel&)> check;
    };
    // Values an older body lacks return to their defaults: the lowest note goes from the planted
    // 40 to 36. The pitch selector is different and keeps its planted id when the body has no
    // choice for it. Old read-outs are consumed and thrown away, so the meter stays at 0.25
    // although the body says 1.0. Up to 1002 the placeholder at 425 also occupies four bytes that
    // must be skipped.
    const Case cases[] = {
        {"host state 1005", 6, 1005, 1, 1, {427}, false, false, false,
         [&](GondraEditorModel& m, GondraEditorModel& s) {
             EXPECT_EQ(m.outputMode.value, GondraConstants::main);
             EXPECT_EQ(m.pitch.lowestNote.value, 36);
             EXPECT_EQ(m.pitch.root.value, 69);
             EXPECT_EQ(m.pitch.selector.getCurrent().id, 0x12345);
             EXPECT_EQ(m.macros[3].persistentName.getName(), L"");
             EXPECT_EQ(m.defaultsModel.enabled.getRaw(), s.defaultsModel.enabled.getRaw());
             EXPECT_EQ(m.defaultsModel.minimized.value, 0);
         }},
        {"preset 1000", 6, 1000, 2, 1, {}, true, false, false,
         [&](GondraEditorModel& m, GondraEditorModel&) {
             EXPECT_EQ(m.dspLatency.value, 0.0f);
             EXPECT_EQ(m.lanes[1].vuLevel.value, 0.25f);
             EXPECT_EQ(m.defaultsModel.enabled.value, 1); // absent, reset
             EXPECT_EQ(m.outputMode.value, GondraConstants::auxOnly);
         }},
        {"host state 1001", 6, 1001, 1, 1, {425}, true, false, false,
         [&](GondraEditorModel& m, GondraEditorModel&) { EXPECT_EQ(m.unusedDefault.value, 0); }},
        {"host state 1002", 6, 1002, 1, 1, {425}, false, false, false, [](GondraEditorModel&, GondraEditorModel&) {}},
        {"format 3", 3, 1044, 1, std::nullopt, {427, 428, 529, 530, 531, 532, 533, 535, 536, 539}, false, true, true,
         [&](GondraEditorModel& m, GondraEditorModel& s) {
             EXPECT_EQ(m.outputMode.getRaw(), s.outputMode.getRaw());
             EXPECT_EQ(m.pitch.selector.getCurrent().id, s.pitch.selector.getCurrent().id);
             EXPECT_EQ(m.macros[3].persistentName.getName(), L"Name 3");
         }},
        {"globals left out", 6, 1044, 1, 0, {427, 428, 529, 530, 531, 532, 533, 535, 536, 539}, false, true, true,
         [&](GondraEditorModel& m, GondraEditorModel&) {
             EXPECT_EQ(m.globalsModel.slots[0].amount.value, m.globalsModel.slots[0].amount.defaultValue);
             EXPECT_EQ(m.globalsModel.activeModulations.value, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> positions = controls;
        if (c.readOuts)
            positions.insert(positions.end(), readOuts.begin(), readOuts.end());
        positions.insert(positions.end(), c.extra.begin(), c.extra.end());
        // A body holds its values in ascending position order, while the lists above were gathered
        // by kind.
        std::sort(positions.begin(), positions.end());
        std::string body = c.flag ? le32(static_cast<uint32_t>(*c.flag)) : std::string();
        for (int32_t p : positions) {
            if (c.flag && *c.flag == 0 && globals.count(p))
                continue;
            // A preset contains no values of scope 1, so a hand-built one must leave them out as
            // well.
            if (c.mode == 2 && source.model->listedAt(p)->saveScope == 1)
                continue;
            const bool readOut = std::find(readOuts.begin(), readOuts.end(), p) != readOuts.end();
            // Read-outs are written as 1.0 (0x3F800000) and the placeholder as 5; either would
            // stand out if it landed in a real parameter.
            body += le32(p == 425 ? junk : readOut ? 0x3F800000u : values[static_cast<size_t>(p)]);
        }
        // Seven empty module lists. A reader that is four bytes off would take a neighbouring
        // value for a count.
        for (int k = 0; k < 7; ++k)
            body += le32(0);
        // Each choice is an id, a text length and the text; "old" has three characters.
        for (int k = 0; k < (c.pitchSelector ? 5 : 4); ++k)
            body += le32(static_cast<uint32_t>(0x676E3030 + k)) + le32(3) + "old";
        if (c.names)
            for (int k = 0; k < 8; ++k)
                body += le32(6) + "Name " + std::to_string(k);

        Gondra target;
        GondraEditorModel& m = *target.model;
        // Everything a case may reset or keep starts away from its default, otherwise the two
        // outcomes would look alike.
        m.outputMode.setRawValue(GondraConstants::auxOnly, ParameterSource::user);
        m.defaultsModel.minimized.setRawValue(1, ParameterSource::user);
        m.defaultsModel.enabled.setRawValue(0, ParameterSource::user);
        m.pitch.lowestNote.setRawValue(40, ParameterSource::user);
        m.pitch.root.setRawValue(50, ParameterSource::user);
        m.pitch.selector.select(0x12345);
        m.lanes[1].vuLevel.setRawValue(0.25f, ParameterSource::derived);
        m.globalsModel.slots[0].amount.setRawValue(0.75f, ParameterSource::user);
        for (auto& macro : m.macros)
            macro.persistentName.setName(L"Kept", ParameterSource::user);
        m.lanes[6].modules.append(std::make_shared<test::FakeTiplet>(9));
        const ParameterRawData version = m.globalsModel.modulationConfigurationVersion.getRaw();

        ASSERT_TRUE(target.read(body, c.mode, c.version, c.format));
        // The controls come back where they were, none shifted.
        for (int32_t p : controls)
            if (!(c.flag && *c.flag == 0 && globals.count(p))) {
                EXPECT_EQ(m.listedAt(p)->getRaw(), values[static_cast<size_t>(p)]) << p;
            }
        // The planted module must be gone, since lists are replaced even when the body holds none.
        EXPECT_EQ(m.lanes[6].modules.size(), 0);
        EXPECT_EQ(m.lfos[1].selector.getCurrent().id, 0x676E3031);
        EXPECT_EQ(m.globalsModel.modulationConfigurationVersion.getRaw(), version + 1);
        c.check(m, *source.model);
    }
}

// A body that does not fit (cut short, a list count that runs past the end) is refused and
// leaves the model as it was.
TEST(GondraEditorModelState, RefusedBodyLeavesTheModelAlone)
{
    Gondra source;
    edit(*source.model);
    const std::string state = source.write(SaveScope::hostState);
    // Three misfits: the last byte missing, a cut at byte 1000 in the middle of the values (after
    // the flag and 249 of them), and one byte too many. The last is complete in itself and fails
    // just because the body has to end the input.
    for (const std::string& bad : {state.substr(0, state.size() - 1), state.substr(0, 1000), state + "x"}) {
        Gondra target;
        const std::vector<ParameterRawData> before = rawValues(*target.model);
        EXPECT_FALSE(target.read(bad, SaveScope::hostState));
        // Reading is all or nothing: although 249 values of the short body are readable, none of
        // them may have reached the model.
        EXPECT_EQ(rawValues(*target.model), before);
    }
}

} // namespace gondra_editor_test
