// The parametric equaliser's editor side: a section's values and texts, the 718-entry list
// with its 198 host parameters, and bodies of every version read by the version rules
// (fixtures written here from those rules).
#include "engine/core/DataBlock.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/StateStream.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace corvid::equalizer {
namespace {

namespace I = EqualizerIndex;

// The first version range of each position, as the releases added them: {from, to, scope}.
std::optional<ParameterVersionRange> rangeOf(int32_t i)
{
    // Each range ends at 1021, the model's own version, so a body marked 1022 matches no entry.
    // Scope 2 goes into both kinds of body, scope 1 into mode 1 alone, as inBody compares them.
    auto r = [](int32_t from, int32_t scope) { return ParameterVersionRange{from, 1021, scope}; };
    if (i == 0 || i == 2 || i == 406 || (i >= 409 && i <= 472))
        return r(0, 2);
    // These 400 positions run in groups of four whose last member is never stored: 6, 7 and 8 are
    // in a body, 9 is not, since (9 - 6) % 4 is 3. That leaves 300 stored entries.
    if (i >= 6 && i <= 405)
        return (i - 6) % 4 == 3 ? std::nullopt : std::optional(r(0, 2));
    if (i == 408)
        return r(0, 1);
    // 482 to 706 holds the gain at 482, the Stereo of the first eight sections at 483 to 490, and
    // then 24 later sections of nine entries each from 491. The first eight keep their other eight
    // entries at 409 to 472.
    if (i == 473 || i == 478 || (i >= 482 && i <= 706))
        return r(1001, 2);
    if (i >= 479 && i <= 481)
        return r(1001, 1);
    const std::pair<int32_t, ParameterVersionRange> late[] = {{707, r(1002, 1)}, {708, r(1003, 1)},
                                                              {709, r(1011, 1)}, {712, r(1019, 2)},
                                                              {713, r(1020, 2)}};
    for (const auto& [position, range] : late)
        if (i == position)
            return range;
    if (i >= 714 && i <= 717)
        return r(1021, 1);
    // What falls through here is never in a body: 1, 3 to 5, 407, 474 to 477, 710 and 711.
    return std::nullopt;
}

// These are the 406 global entries, 405 in one run and 711 on its own. Being global says nothing
// about being stored: 1 and 711 are global yet have no range.
bool isGlobal(int32_t i) { return (i >= 1 && i <= 405) || i == 711; }

// Decides whether a body has four bytes for position i. The writer in fixture and the comparisons
// in the round trip both rely on it, so a change here moves every later entry of the fixtures.
bool inBody(int32_t i, int32_t version, int32_t mode, bool globals)
{
    if (isGlobal(i) && !globals)
        return false;
    const auto range = rangeOf(i);
    // A scope must be at least the mode. Position 408 with scope 1 passes for mode 1 and fails for
    // mode 2, while scope 2 passes for both.
    return range && range->fromVersion <= version && version <= range->toVersion && range->saveScope >= mode;
}

// Appends the word with its lowest byte first whatever the machine's byte order: 1002 becomes EA
// 03 00 00.
void put(std::string& out, uint32_t bits)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

uint32_t bitsOf(float v)
{
    // Copying the bytes keeps the exact bit pattern of the float; a cast would convert the value,
    // turning 0.25 into 0.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// A body of `version` in `mode`: each stored entry's 4 bytes from `value` (or 0), then, in host
// state from 1002 on, an empty reference block and the reference name.
std::string fixture(int32_t version, int32_t mode, int32_t format, bool globals,
                    const std::function<std::optional<uint32_t>(int32_t)>& value, const std::string& name = "")
{
    std::string out;
    // Only formats from 4 on start with this word. With an older format the globals argument still
    // decides whether the global entries are written, but nothing in the body announces it.
    if (format >= 4)
        put(out, globals ? 1 : 0);
    // Entries carry no index or tag, so their ascending order is the only thing that identifies
    // them. One entry too many or too few shifts all that follow.
    for (int32_t i = 0; i < 718; ++i)
        if (inBody(i, version, mode, globals))
            put(out, value(i).value_or(0));
    // The block and name follow the same limits as the block's own state range: host state only,
    // and not before 1002. A body of version 1000 or 1022 ends after its entries.
    if (mode == 1 && version >= 1002 && version <= 1021) {
        put(out, 0);
        put(out, static_cast<uint32_t>(name.size()));
        out += name;
    }
    return out;
}

// An editor model inside the shared product rig. Host kind 1 is the default; the tests use kind 3
// for the modular host, where bodies leave out the globals.
struct ModelInstance : test::ProductRig<EqualizerEditorModel>
{
    explicit ModelInstance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Position 407 has no parameter, so callers that walk the whole list must step over it before
    // calling this.
    ParameterRawData raw(int32_t i) { return model->getAnyParameter(i)->getRaw(); }
    ParameterRawData defaultRaw(int32_t i)
    {
        // One untouched instance of host kind 1 is built on the first call and then kept for the
        // whole run, so every test compares with the same defaults. Nothing may change it.
        static ModelInstance* fresh = new ModelInstance;
        return fresh->raw(i);
    }
    // Every stored position away from its default, the reference block and name filled.
    void changeEverything()
    {
        // The switch first: it exchanges every preset-level value.
        setAnyInt(I::configuration, 1);
        for (int32_t i = 0; i < 718; ++i) {
            // The range test comes first for a reason: 407 has no range, so its null pointer is
            // never followed below. The configuration is skipped because it was already set, and
            // globals keep their values.
            if (!rangeOf(i) || isGlobal(i) || i == I::configuration)
                continue;
            ParameterBase& p = *model->getAnyParameter(i);
            // Goes to whichever end is away from the default. A default of 0.5, such as a
            // section's gain, moves to 1, and a default of 1, such as the mix, moves to 0.
            p.setNormalised(p.getDefaultNormalised() > 0.5f ? 0.0f : 1.0f, ParameterSource::user);
        }
        // One element is enough to show whether the block was carried, reset or left alone, and
        // 0.25 is exact as a float, so it can be compared for equality.
        model->referenceBlock->data[7] = 0.25f;
        model->reference.referenceName->setName(L"Mix bus", ParameterSource::user);
    }
};

// Checks a section on its own, without a plugin instance, so its defaults and texts must not
// depend on a surrounding model.
TEST(EqualizerSection, FreshSectionAndItsTexts)
{
    FilterSectionEditorModel s;
    EXPECT_EQ(s.getParameterCount(), 9);
    EXPECT_EQ(s.getOutputCount(), 0);
    EXPECT_EQ(s.getChildCount(), 0);
    const wchar_t* names[] = {L"Active", L"Enabled", L"Sort Order", L"Type", L"Roll-off",
                              L"Cutoff", L"Q", L"Gain", L"Stereo"};
    // A null entry means the text is not checked, which is the case for the cutoff; its value is
    // tested by number further down.
    const wchar_t* texts[] = {L"", L"", L"1", L"High cut", L"12 dB/oct", nullptr, L"50\u202F%", L"+0.00\u202FdB", L"Stereo"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        auto p = s.getParameter(i);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name.str(), std::wstring(names[i]));
        EXPECT_EQ(p->saveScope, 2);
        EXPECT_TRUE(p->undoable);
        // Only the three continuous values, cutoff, Q and gain, can be modulated; the switches and
        // choices cannot.
        EXPECT_EQ(p->modulatable, i == 5 || i == 6 || i == 7);
        if (texts[i]) {
            EXPECT_EQ(p->formatText(), std::wstring(texts[i]));
        }
    }
    EXPECT_EQ(s.cutoff.value, 440.0f);
    // The position is logarithmic. 440 is 20 times 22, about 4.459 doublings above 20, and 1024 is
    // ten doublings, which gives 0.4459.
    EXPECT_NEAR(s.cutoff.getDefaultNormalised(), std::log(22.0) / std::log(1024.0), 1e-5);
    EXPECT_NEAR(s.cutoff.getDefaultNormalised(), 0.4459, 1e-4);
    EXPECT_EQ(s.gain.getDefaultNormalised(), 0.5f);
    // On or off, the switches show nothing, and no text turns them on.
    s.active.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(s.active.formatText(), L"");
    for (const wchar_t* typed : {L"", L"on", L"1", L"true", L"x"}) {
        EXPECT_EQ(s.active.formatter->parse(typed), 0) << typed;
        EXPECT_EQ(s.enabled.formatter->parse(typed), 0) << typed;
    }
}

// Typed text matches a choice when it is the beginning of that choice's name, ignoring case, and
// the earliest match wins: "low" gives 1, and "low s" is needed to reach the Low shelf at 3. Text
// that matches nothing gives 0.
TEST(EqualizerSection, TypedTextPicksTheFirstChoiceItBegins)
{
    struct Case
    {
        const RawParameterFormatter& formatter;
        const wchar_t* text;
        int32_t value;
    };
    // The tables below hold references to these formatters, so the formatters have to be declared
    // first and live as long as the tables.
    const TypeFormatter type;
    const OrderFormatter order;
    const StereoModeFormatter stereo;
    const OversampleFormatter oversample;
    const SpectrumViewModeFormatter spectrum;
    const EqModeFormatter eqMode;
    const SpectrumFalloffFormatter falloff;
    // The failures matter as much as the matches. A leading space is not trimmed, a missing space
    // in "12db" is not forgiven, and text longer than the choice, such as "automatic", does not
    // match; all of these end at 0.
    const Case cases[] = {
        {type, L"h", 0},         {type, L"lo", 1},        {type, L"low", 1},      {type, L"low s", 3},
        {type, L"high s", 5},    {type, L"p", 4},         {type, L"PEAK", 4},     {type, L"x", 0},
        {type, L" peak", 0},     {type, L"", 0},          {type, L"n", 2},        {order, L"1", 1},
        {order, L"2", 3},        {order, L"3", 4},        {order, L"4", 5},       {order, L"6", 0},
        {order, L"7", 6},        {order, L"9", 7},        {order, L"8", 0},       {order, L"12 DB/OCT", 1},
        {order, L"12db", 0},     {stereo, L"a", 1},       {stereo, L"A", 1},      {stereo, L"b", 2},
        {stereo, L"s", 0},       {stereo, L"ab", 0},      {oversample, L"", 0},   {oversample, L"A", 2},
        {oversample, L"aut", 2}, {oversample, L"AUTO", 2}, {oversample, L"x", 1}, {oversample, L" auto", 0},
        {oversample, L"automatic", 0}, {spectrum, L"o", 3}, {spectrum, L"1/3", 2}, {spectrum, L"e", 0},
        {eqMode, L"M", 1},       {eqMode, L"left", 0},    {falloff, L"f", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << std::wstring(c.text) << "'");
        // Starting from -1, which no case expects, shows that the formatter really wrote a result
        // even where the answer is 0.
        ParameterRawData raw = toRawData(int32_t{-1});
        c.formatter.parseRaw(c.text, &raw);
        EXPECT_EQ(fromRawData<int32_t>(raw), c.value);
    }
    struct Text
    {
        const RawParameterFormatter& formatter;
        int32_t value;
        const wchar_t* text;
    };
    // A value outside the choices, below zero or past the last one, formats as empty text instead
    // of being clamped to a neighbour. Type has choices 0 to 5, so both -1 and 6 give nothing.
    const Text texts[] = {{type, 6, L""},         {order, 8, L""},          {stereo, 3, L""},
                          {oversample, 4, L""},   {eqMode, 2, L""},         {eqMode, 4, L""},
                          {spectrum, 4, L""},     {falloff, 4, L""},        {type, -1, L""},
                          {type, 3, L"Low shelf"}, {order, 7, L"96 dB/oct"}, {stereo, 2, L"B"},
                          {oversample, 1, L"x2"}, {spectrum, 2, L"1/3 Octave"}};
    for (const Text& t : texts)
        EXPECT_EQ(t.formatter.formatRaw(toRawData(t.value)), std::wstring(t.text)) << t.value;
}

TEST(EqualizerEditorModel, ListsAndNames)
{
    ModelInstance p;
    EqualizerEditorModel& m = *p.model;
    EXPECT_EQ(m.getParameterCount(), 16);
    EXPECT_EQ(m.getChildCount(), 35);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    ASSERT_EQ(m.getAnyParameterCount(), 718);
    // 407 is the single hole in the list. It still counts as a position, so indices after it do
    // not move up.
    for (int32_t i = 0; i < 718; ++i)
        EXPECT_EQ(m.getAnyParameter(i) == nullptr, i == 407) << i;
    EXPECT_EQ(m.getChild(2)->getName(), L"Filter 1");
    EXPECT_EQ(m.getChild(33)->getName(), L"Filter 32");
    // The filters are children 2 to 33, but their own index counts from 0, so child 33 is section
    // 31 and is shown as Filter 32.
    EXPECT_EQ(m.getChild(33)->getIndex(), 31);
    EXPECT_EQ(m.getChild(34)->getName(), L"");
    EXPECT_EQ(m.getPluginId(), productId("wpeq"));
    EXPECT_EQ(m.getVersion(), 1021);

    // Host order: Oversample, Enabled, five of each of the first eight sections, Mix, EQ Mode,
    // Gain, their Stereo, six of each later section, Offset.
    std::vector<int32_t> expected = {I::oversample, I::enabled};
    const int32_t five[] = {I::sectionEnabled, I::rollOff, I::cutoff, I::q, I::sectionGain};
    for (int32_t s = 0; s < 8; ++s)
        for (int32_t slot : five)
            expected.push_back(I::section(s, slot));
    // The first eight sections have their Stereo in a run of its own after these three, unlike the
    // later sections, where it closes each group. Hosts address parameters by this order, so it
    // must stay fixed.
    expected.insert(expected.end(), {I::mix, I::eqMode, I::gain});
    for (int32_t s = 0; s < 8; ++s)
        expected.push_back(I::section(s, I::stereo));
    for (int32_t s = 8; s < 32; ++s) {
        for (int32_t slot : five)
            expected.push_back(I::section(s, slot));
        expected.push_back(I::section(s, I::stereo));
    }
    expected.push_back(I::offset);
    // The groups add up as 2 + 8 * 5 + 3 + 8 + 24 * 6 + 1 = 198. The count is asserted before the
    // loop indexes the expected list.
    ASSERT_EQ(m.getHostParameterCount(), 198);
    for (int h = 0; h < 198; ++h) {
        EXPECT_EQ(m.getHostParameter(h)->index, expected[static_cast<size_t>(h)]) << h;
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);
    }
    struct Name
    {
        int32_t index;
        const wchar_t* name;
    };
    for (const Name n : {Name{0, L"Oversample"}, Name{406, L"Enabled"}, Name{408, L"Minimized"},
                         Name{409, L"Active"}, Name{410, L"Enabled"}, Name{473, L"Mix"},
                         Name{474, L"Current MS Left"}, Name{478, L"EQ Mode"}, Name{481, L"Configuration"},
                         Name{482, L"Gain"}, Name{483, L"Stereo"}, Name{492, L"Enabled"}, Name{706, L"Stereo"},
                         Name{707, L"Mode"}, Name{708, L"Stereo"}, Name{713, L"Offset"}, Name{714, L"Y Axis Min"},
                         Name{717, L"Y Axis Max"}})
        EXPECT_EQ(m.getAnyParameter(n.index)->name.str(), std::wstring(n.name)) << n.index;
    // Comparing addresses proves that the list hands out the section's own members, not copies.
    // 410 and 492 are the second entries of the blocks starting at 409 and 491, one on each side
    // of the change in layout.
    EXPECT_EQ(m.getAnyParameter(410).get(), &m.sections[0].enabled);
    EXPECT_EQ(m.getAnyParameter(492).get(), &m.sections[8].enabled);
    EXPECT_EQ(m.getAnyParameter(716).get(), &m.viewFrequencyMin);
    for (int32_t i = 0; i < 718; ++i)
        if (auto q = m.getAnyParameter(i)) {
            EXPECT_EQ(q->globalIndex >= 0, isGlobal(i)) << i;
        }
}

// The editor and the processing model have to share the reference block, streams and MIDI
// bindings. The checks compare pointers, since equal contents in two separate objects would not
// pass changes between the sides.
TEST(EqualizerEditorModel, NewInstanceAndItsSharedObjects)
{
    ModelInstance p;
    EqualizerEditorModel& m = *p.model;
    EXPECT_EQ(m.oversample.value, 2);
    EXPECT_EQ(m.oversample.formatText(), L"Auto");
    EXPECT_EQ(m.eqMode.value, 1);
    EXPECT_EQ(m.mix.value, 1.0f);
    EXPECT_EQ(m.offset.formatText(), L"+0.00\u202Fsemis");
    // On both axes a new view has its minimum above its maximum, 31.5 against -31.5 and 21000
    // against 19, so code reading these four cannot assume they are in ascending order.
    EXPECT_EQ(m.viewGainMin.value, 31.5f);
    EXPECT_EQ(m.viewGainMax.value, -31.5f);
    EXPECT_EQ(m.viewFrequencyMin.value, 21000.0f);
    EXPECT_EQ(m.viewFrequencyMax.value, 19.0f);
    ASSERT_TRUE(m.referenceBlock);
    EXPECT_EQ(m.getDataBlock(0), m.referenceBlock);
    EXPECT_EQ(m.getDataBlockCount(), 1);
    EXPECT_EQ(m.referenceBlock->stateMode, 1);
    ASSERT_EQ(m.referenceBlock->stateVersions.size(), 1u);
    EXPECT_EQ(m.referenceBlock->stateVersions[0].fromVersion, 1002);
    for (float v : m.referenceBlock->data)
        ASSERT_EQ(v, 0.0f);
    auto dsp = std::dynamic_pointer_cast<EqualizerDspModel>(p.instance.dspModel);
    ASSERT_TRUE(dsp);
    EXPECT_EQ(dsp->reference.referenceBlock, m.referenceBlock);
    // The reference controls reach the block through the reference settings.
    EXPECT_EQ(m.reference.referenceBlock, m.referenceBlock);
    EXPECT_EQ(dsp->monoStream, m.monoStream);
    EXPECT_EQ(dsp->processedStream, m.processedStream);
    EXPECT_EQ(dsp->sidechainStream, m.sidechainStream);
    EXPECT_NE(m.processedStream, m.sidechainStream);
    EXPECT_EQ(dsp->midiBindings, m.midiBindings);
}

TEST(EqualizerState, FreshBodiesBySizeAndHost)
{
    struct Case
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
    };
    // Mode 1 stores 607 entries, so 4 + 607 * 4 = 2432, and 8 more for an empty block and an empty
    // name. Mode 2 drops the 11 entries of scope 1, giving 2388. Host kind 3 also drops 301 global
    // entries, 1204 bytes, from either size.
    for (const Case c : {Case{1, 1, 2432 + 8}, Case{1, 2, 2388}, Case{3, 1, 1228 + 8}, Case{3, 2, 1184}}) {
        ModelInstance p(c.hostKind);
        EXPECT_EQ(p.write(c.mode).size(), c.bytes) << c.hostKind << " " << c.mode;
    }
    // A stored reference adds its data and its name.
    ModelInstance p;
    p.model->referenceBlock->data[0] = 1.0f;
    p.model->reference.referenceName->setName(L"Pink", ParameterSource::user);
    // After the entries come the block's 4-byte word and its 65552 bytes, then the name's 4-byte
    // length and the four bytes of "Pink".
    EXPECT_EQ(p.write(1).size(), 2432 + 4 + 65552 + 4 + 4u);
}

// Writes a changed instance and reads the body into a new one, then compares every position the
// mode stores. Mode 2 must leave the new instance's block and name empty.
TEST(EqualizerState, RoundTripsInEachMode)
{
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ModelInstance a, b;
        a.changeEverything();
        // Position 1 is not stored but rises by one with a read, so its value is taken before the
        // read and checked afterwards.
        const int32_t version = b.anyInt(1);
        const std::string body = a.write(mode);
        ASSERT_TRUE(b.read(body, mode, 1021));
        for (int32_t i = 0; i < 718; ++i)
            if (inBody(i, 1021, mode, true)) {
                EXPECT_EQ(b.raw(i), a.raw(i)) << i;
            }
        EXPECT_EQ(b.anyInt(1), version + 1);
        EXPECT_EQ(b.model->referenceBlock->data[7], mode == 1 ? 0.25f : 0.0f);
        EXPECT_EQ(b.model->reference.referenceName->getName(), mode == 1 ? L"Mix bus" : L"");
        if (mode == 1) {
            // Writing the restored instance again must give the same bytes, which also covers the
            // order and the block and name at the end.
            EXPECT_EQ(b.write(1), body);
        }
    }
}

TEST(EqualizerState, OldHostBodyRestoresWhatItHeldAndResetsTheRest)
{
    ModelInstance p;
    p.changeEverything();
    // Version 1000 precedes every range that starts at 1001 or later, so this body has only the
    // 368 entries with a range from 0 and no block or name. Entries not named here are stored as
    // 0, which is different from being absent.
    const std::string body = fixture(1000, 1, 6, true, [](int32_t i) -> std::optional<uint32_t> {
        if (i == I::oversample)
            return 1u;
        if (i == I::section(3, I::cutoff))
            return bitsOf(1000.0f);
        if (i == I::section(0, I::active) || i == 408)
            return 1u;
        if (i == I::enabled)
            return 1u;
        return std::nullopt;
    });
    ASSERT_TRUE(p.read(body, 1, 1000));
    EXPECT_EQ(p.anyInt(I::oversample), 1);
    EXPECT_EQ(p.any(I::section(3, I::cutoff)), 1000.0f);
    EXPECT_EQ(p.anyInt(I::section(0, I::active)), 1);
    EXPECT_EQ(p.anyInt(408), 1);
    EXPECT_EQ(p.anyInt(I::section(0, I::sectionEnabled)), 0); // stored as 0
    // None of these existed in version 1000. The instance had them changed beforehand, so finding
    // defaults shows that the read reset them instead of keeping the old values.
    for (int32_t i : {I::mix, I::eqMode, I::gain, I::offset, I::section(0, I::stereo), I::section(8, I::active),
                      I::section(31, I::cutoff), I::falloff, I::spectrum, I::configuration, I::viewGainMin, 709, 712,
                      I::referenceMode, I::referenceStereo})
        EXPECT_EQ(p.raw(i), p.defaultRaw(i)) << i;
    for (float v : p.model->referenceBlock->data)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(p.model->reference.referenceName->getName(), L"");
}

TEST(EqualizerState, PresetLeavesHostStateItemsAlone)
{
    ModelInstance p;
    p.changeEverything();
    ModelInstance fresh;
    const std::string preset = fresh.write(2);
    std::vector<ParameterRawData> before;
    // 407 gets a filler so that the vector's index stays equal to the list position.
    for (int32_t i = 0; i < 718; ++i)
        before.push_back(i == 407 ? 0 : p.raw(i));
    ASSERT_TRUE(p.read(preset, 2, 1021));
    for (int32_t i = 0; i < 718; ++i) {
        // 407 has no parameter to compare, and 1 changes with the read itself.
        if (i == 407 || i == 1)
            continue;
        const auto range = rangeOf(i);
        // Only scope 2 entries that are not global take the preset's value. Scope 1 entries such
        // as 408, and unstored ones such as 474, must still read as they did before.
        const bool presetItem = range && range->saveScope == 2 && !isGlobal(i);
        const ParameterRawData expected = presetItem ? fresh.raw(i) : before[static_cast<size_t>(i)];
        EXPECT_EQ(p.raw(i), expected) << i;
    }
    EXPECT_EQ(p.model->referenceBlock->data[7], 0.25f);
    EXPECT_EQ(p.model->reference.referenceName->getName(), L"Mix bus");
}

// Runs one mode 1 body through the cases that affect the globals. They are taken from the body,
// reset to defaults when the word is 0, or kept as they were inside the modular host.
TEST(EqualizerState, FormatsVersionsAndHosts)
{
    struct Case
    {
        const char* name;
        int32_t format;
        int32_t version;
        bool globalsWord;
        int32_t hostKind;
    };
    // Bodies of old formats carry no globals word; 1022 matches no range.
    for (const Case c : {Case{"format 3", 3, 1021, true, 1}, Case{"format 6", 6, 1021, true, 1},
                         Case{"globals word 0", 6, 1021, false, 1}, Case{"inside the modular host", 6, 1021, true, 3},
                         Case{"version 1022", 6, 1022, true, 1}}) {
        SCOPED_TRACE(c.name);
        ModelInstance p(c.hostKind);
        p.changeEverything();
        // changeEverything leaves globals alone, so this one is set by hand, to a value that
        // differs from the -0.75 in the body. It is read back so that the later check uses what
        // the parameter actually held.
        p.setAny(SharedParameter::slotParameter(0, 2), 0.5f);
        const float amountBefore = p.any(SharedParameter::slotParameter(0, 2));
        // A body of a later version holds nothing this one knows: its globals word alone.
        const std::string body = fixture(c.version, 1, c.format, c.globalsWord,
                                         [](int32_t i) -> std::optional<uint32_t> {
                                             if (i == I::mix)
                                                 return bitsOf(0.25f);
                                             if (i == SharedParameter::slotParameter(0, 2))
                                                 return bitsOf(-0.75f);
                                             return std::nullopt;
                                         });
        // A later version is still read successfully; it is treated as a body without known
        // entries, and everything checked for it returns to its default.
        ASSERT_TRUE(p.read(body, 1, c.version, c.format));
        if (c.version > 1021) {
            for (int32_t i : {I::mix, I::viewGainMin, I::section(4, I::cutoff)})
                EXPECT_EQ(p.raw(i), p.defaultRaw(i)) << i;
            EXPECT_EQ(p.model->referenceBlock->data[7], 0.0f);
            EXPECT_EQ(p.model->reference.referenceName->getName(), L"");
            continue;
        }
        // The global entries at 2 to 405 come before the mix at 473. In the modular host they are
        // not applied, yet their bytes must be stepped over, or the mix would be read from the
        // wrong place.
        EXPECT_EQ(p.any(I::mix), 0.25f);
        const float amount = p.any(SharedParameter::slotParameter(0, 2));
        const int32_t amountAt = SharedParameter::slotParameter(0, 2);
        if (c.hostKind == 3) {
            EXPECT_EQ(amount, amountBefore); // the host keeps its globals
        } else if (!c.globalsWord) {
            EXPECT_EQ(p.raw(amountAt), p.defaultRaw(amountAt));
        } else {
            EXPECT_EQ(amount, -0.75f);
        }
    }
}

} // namespace
} // namespace corvid::equalizer
