// The graphic equaliser's models and saved body: the 490-entry list, the typed texts, and
// bodies of every version read by the version rules (fixtures written here from those rules).
#include "engine/core/DataBlock.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace corvid::graphiceq {
namespace {

namespace I = GraphicEqIndex;

// The first version range of each raw index, as the body's rules give them: {from, to, scope}.
std::optional<ParameterVersionRange> rangeOf(int32_t i)
{
    // Every range here ends at 1023, the version the tests pass for a current body, so only the
    // first version and the save scope differ between entries.
    auto r = [](int32_t from, int32_t scope) { return ParameterVersionRange{from, 1023, scope}; };
    if (i == 0 || i == 2 || i == 406 || (i >= 409 && i <= 439))
        return r(0, 2);
    // Entries 6 to 405 form 100 groups of four, and the last of each group is not stored. For
    // example 9 gives (9 - 6) % 4 == 3, and so does 405, which leaves 300 stored entries.
    if (i >= 6 && i <= 405)
        return (i - 6) % 4 == 3 ? std::nullopt : std::optional(r(0, 2));
    if (i == 408)
        return r(0, 1);
    // These entries begin at 1002, so a 1001 body holds only the one band set at 409 to 439 and
    // nothing for 449 to 479.
    if (i == 444 || i == 448 || (i >= 449 && i <= 479))
        return r(1002, 2);
    if (i >= 445 && i <= 447)
        return r(1002, 1);
    if (i == 480 || i == 481)
        return r(1003, 1);
    if (i == 483)
        return r(1004, 1);
    if (i == 484)
        return r(1014, 1);
    if (i == 487)
        return r(1022, 2);
    if (i == 488 || i == 489)
        return r(1023, 1);
    // Whatever falls through has no place in a body of any version. That covers the empty slot
    // 407, the meters from 440 and "Measuring" at 482.
    return std::nullopt;
}

// Decides whether entry i takes four bytes in a body. Globals drop out first when the body is
// written without them, then the version must lie in the entry's range and its scope must reach
// the mode.
bool inBody(int32_t i, int32_t version, int32_t mode, bool globals)
{
    const bool global = (i >= 1 && i <= 405) || i == 486;
    if (global && !globals)
        return false;
    const auto range = rangeOf(i);
    // Mode 1 is host state and mode 2 a preset, so scope 2 entries go into both while scope 1
    // entries go into host state only. Entry 445 with scope 1 passes for mode 1 and fails for mode
    // 2.
    return range && range->fromVersion <= version && version <= range->toVersion && range->saveScope >= mode;
}

// Appends the value low byte first, whatever the byte order of the machine, so 1 becomes 01 00 00
// 00.
void put(std::string& out, uint32_t bits)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

// A body of `version` in `mode`: each stored entry's 4 bytes from `value` (or 0), then, in host
// state from 1003 on, the two blocks as empty counts and the reference name.
std::string fixture(int32_t version, int32_t mode, int32_t format, bool globals,
                    const std::function<std::optional<uint32_t>(int32_t)>& value, const std::string& name = "")
{
    std::string out;
    // The leading globals word exists only from format 4 on. A format 3 body starts directly with
    // its first entry, though `globals` still decides which entries follow.
    if (format >= 4)
        put(out, globals ? 1 : 0);
    // Entries carry no index or tag, so a reader finds them by order alone. One entry too many or
    // too few would shift all that follow, hence the strict ascending walk.
    for (int32_t i = 0; i < 490; ++i)
        if (inBody(i, version, mode, globals))
            put(out, value(i).value_or(0));
    if (mode == 1 && version >= 1003) {
        // A zero count stands for a block with no data after it. The two zeros are the reference
        // block and the profile block, followed by the name's length and its bytes.
        put(out, 0);
        put(out, 0);
        put(out, static_cast<uint32_t>(name.size()));
        out += name;
    }
    return out;
}

uint32_t bitsOf(float v)
{
    // Copying the bytes gives the float's exact bit pattern without reading it through a pointer
    // of another type, which the language does not allow.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

struct ModelInstance : corvid::test::ProductRig<GraphicEqEditorModel>
{
    // The host kind is a parameter because it decides how globals are treated: the tests use 1 for
    // stand-alone and 3 for hosted.
    explicit ModelInstance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    int32_t configurationVersion() { return anyInt(I::modulationConfigurationVersion); }
};

TEST(GraphicEqModels, Defaults)
{
    // The model alone: an instance's controller would bring the settings' spectrum choices.
    GraphicEqEditorModel m(makePluginDescriptor(HostContext{}), HostContext{1, 1, 0});
    // Used only further down, for the list of its DSP model. The defaults before that are read
    // from m.
    ModelInstance p;
    EXPECT_EQ(m.getParameterCount(), 12);
    // The 31 bands of set A start at child 2 and the 31 of set B at child 33, ending at 63, which
    // leaves four children that are not bands.
    EXPECT_EQ(m.getChildCount(), 66);
    EXPECT_EQ(m.mix.value, 1.0f);
    EXPECT_EQ(m.eqMode.value, 1);
    EXPECT_EQ(m.falloff.value, 2);
    EXPECT_EQ(m.spectrum.value, 2);
    EXPECT_EQ(m.configuration.value, 0);
    EXPECT_EQ(m.gain.value, 0.0f);
    // The default axis has its minimum above its maximum. No saved gain range looks like this, so
    // the old-version test can recognise a reset axis by the same pair.
    EXPECT_EQ(m.axisMin.value, 31.5f);
    EXPECT_EQ(m.axisMax.value, -31.5f);
    for (int band = 0; band < 31; ++band) {
        EXPECT_EQ(m.bandsA[static_cast<size_t>(band)].gain.value, 0.0f);
        EXPECT_EQ(m.bandsB[static_cast<size_t>(band)].gain.value, 0.0f);
    }
    for (auto* meter : {&m.msLeft, &m.peakLeft, &m.msRight, &m.peakRight})
        EXPECT_EQ(meter->value, 0.0f);
    EXPECT_EQ(m.getChild(2)->getName(), L"Band A 1");
    EXPECT_EQ(m.getChild(2)->getIndex(), 0);
    EXPECT_EQ(m.getChild(33)->getName(), L"Band B 1");
    EXPECT_EQ(m.getChild(33)->getIndex(), 0);
    EXPECT_EQ(m.getChild(63)->getName(), L"Band B 31");
    EXPECT_EQ(m.getChild(2)->getParameter(0)->name.str(), L"Band Gain");

    // The DSP model keeps its own list, indexed like the editor's and with the same gap at 407, so
    // its defaults are checked separately through the raw values.
    auto dsp = std::dynamic_pointer_cast<GraphicEqDspModel>(p.instance.dspModel);
    ASSERT_TRUE(dsp);
    EXPECT_EQ(dsp->parameters.size(), 490u);
    EXPECT_EQ(dsp->parameters[407], nullptr);
    struct Raw
    {
        int32_t index;
        float value;
    };
    for (const Raw r : {Raw{0, 1.0f}, Raw{488, 31.5f}, Raw{489, -31.5f}, Raw{I::bandB(30), 0.0f}})
        EXPECT_EQ(fromRawData<float>(dsp->parameters[static_cast<size_t>(r.index)]->raw), r.value) << r.index;
    // "EQ Mode" at 444 and "Mode" at 480 start at 1, "Falloff" and "Spectrum" at 2.
    for (int32_t i : {444, 445, 446, 480})
        EXPECT_EQ(fromRawData<int32_t>(dsp->parameters[static_cast<size_t>(i)]->raw), i == 444 || i == 480 ? 1 : 2) << i;
}

TEST(GraphicEqModels, CompleteAndHostLists)
{
    ModelInstance p;
    GraphicEqEditorModel& m = *p.model;
    ASSERT_EQ(m.getAnyParameterCount(), 490);
    // The comparison of two booleans demands a parameter at each index except 407, and null
    // exactly there.
    for (int32_t i = 0; i < 490; ++i)
        EXPECT_EQ(m.getAnyParameter(i) == nullptr, i == 407) << i;
    struct Name
    {
        int32_t index;
        const wchar_t* name;
    };
    // The indexes sit mostly at the edges of each run, such as 409 for the first band gain and 479
    // for the last, so a shift by one shows up.
    for (const Name n : {Name{0, L"Mix"}, Name{406, L"Enabled"}, Name{408, L"Minimized"}, Name{409, L"Band Gain"},
                         Name{440, L"Current MS Left"}, Name{443, L"Current Peak Right"}, Name{444, L"EQ Mode"},
                         Name{445, L"Falloff"}, Name{446, L"Spectrum"}, Name{447, L"Configuration"},
                         Name{448, L"Gain"}, Name{479, L"Band Gain"}, Name{480, L"Mode"}, Name{481, L"Available"},
                         Name{482, L"Measuring"}, Name{483, L"Stereo"}, Name{488, L"Y Axis Min"},
                         Name{489, L"Y Axis Max"}})
        EXPECT_EQ(m.getAnyParameter(n.index)->name.str(), std::wstring(n.name)) << n.index;
    // Compares addresses, not values: the list must hold the very parameters that are members of
    // the model, or edits through one would miss the other.
    EXPECT_EQ(m.getAnyParameter(I::bandA(0)).get(), &m.bandsA[0].gain);
    EXPECT_EQ(m.getAnyParameter(I::bandB(30)).get(), &m.bandsB[30].gain);
    ASSERT_EQ(m.getHostParameterCount(), 4);
    // The order counts as well as the set, since h is the host's position and the value is the raw
    // index behind it.
    const int32_t hostIndexes[] = {0, 406, 444, 448};
    for (int h = 0; h < 4; ++h)
        EXPECT_EQ(m.getHostParameter(h)->index, hostIndexes[h]) << h;
    // The same total as inBody's globals: 405 entries from 1 to 405, plus 486.
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getDataBlockCount(), 2);
    EXPECT_EQ(m.getDataBlock(0), m.referenceBlock);
    EXPECT_EQ(m.getDataBlock(1), m.profile.profileBlock);
    // The reference controls reach the block through the reference settings.
    EXPECT_EQ(m.reference.referenceBlock, m.referenceBlock);
    EXPECT_EQ(m.getPersistentNameCount(), 1);
}

TEST(GraphicEqModels, TypedTextAndClamping)
{
    ModelInstance p;
    GraphicEqEditorModel& m = *p.model;
    struct Case
    {
        ParameterBase* parameter;
        const wchar_t* text;
        int32_t value;
    };
    // Typed text picks a choice by its beginning and without regard to case: "1" finds "1/3
    // Octave" and "mid" finds value 1. Empty or unknown text gives 0 in the cases here.
    for (const Case c : {Case{&m.spectrum, L"1", 2}, Case{&m.spectrum, L"O", 3}, Case{&m.spectrum, L"", 0},
                         Case{&m.spectrum, L"Se", 1}, Case{&m.falloff, L"f", 3}, Case{&m.falloff, L"M", 2},
                         Case{&m.falloff, L"zz", 0}, Case{&m.eqMode, L"Stereo", 0}, Case{&m.eqMode, L"mid", 1}}) {
        SCOPED_TRACE(testing::Message() << c.parameter->name.str() << " '" << std::wstring(c.text) << "'");
        // Starts from a known value, so that a result of 0, 2 or 3 can only come from the text and
        // not from an earlier case on the same parameter.
        c.parameter->setRaw(toRawData(int32_t{1}), ParameterSource::user);
        c.parameter->setFromText(c.text);
        EXPECT_EQ(fromRawData<int32_t>(c.parameter->getRaw()), c.value);
    }
    m.spectrum.setRawValue(2, ParameterSource::user);
    EXPECT_EQ(m.spectrum.formatText(), L"1/3 Octave");
    // A value outside the choices formats as empty text.
    EXPECT_EQ(SpectrumViewModeFormatter().format(7), L"");
    // Out-of-range input is clamped, not refused: 20 stops at 16 for a band and -40 stops at -30
    // for the overall gain.
    m.bandsA[19].gain.setRawValue(20.0f, ParameterSource::user);
    EXPECT_EQ(m.bandsA[19].gain.value, 16.0f);
    m.gain.setRawValue(-40.0f, ParameterSource::user);
    EXPECT_EQ(m.gain.value, -30.0f);
}

TEST(GraphicEqState, FreshBodies)
{
    ModelInstance p;
    // At 1023 host state stores 378 entries, so 4 + 378 * 4 = 1516 bytes, plus 12 for two empty
    // block counts and an empty name's length.
    EXPECT_EQ(p.write(1).size(), 1528u);
    // A preset drops the ten scope 1 entries and the tail of blocks and name: 4 + 368 * 4 = 1476.
    // Adding a stored entry changes both sizes.
    EXPECT_EQ(p.write(2).size(), 1476u);
}

TEST(GraphicEqState, HostStateRoundTrip)
{
    ModelInstance a, b;
    // The values set on a differ from the defaults, so b can match them only by reading them from
    // the body.
    a.setAny(0, 0.25f);
    a.setAny(I::bandA(3), 7.5f);
    a.setAny(I::bandB(27), -11.0f);
    a.setAnyInt(I::eqMode, 0);
    a.setAnyInt(I::falloff, 3);
    a.setAnyInt(I::spectrum, 0);
    a.setAnyInt(I::configuration, 1);
    a.setAny(I::gain, 4.5f);
    a.setAnyInt(I::referenceMode, 2);
    a.setAnyInt(I::available, 1);
    a.setAnyInt(I::referenceStereo, 1);
    a.setAny(I::axisMin, -12.0f); // a saved gain range
    a.setAny(I::axisMax, 18.0f);
    a.model->referenceBlock->data[5] = 0.5f;
    // The last element of the profile block, which holds 16388 floats. A reader that stops short
    // would miss it.
    a.model->profile.profileBlock->data[16387] = -2.0f;
    a.model->reference.referenceName->setName(L"Pink Noise", ParameterSource::user);
    a.setAnyInt(I::measuring, 1);
    const std::string body = a.write(1);
    ASSERT_TRUE(b.read(body, 1, 1023));
    for (int32_t i = 0; i < 490; ++i) {
        // 407 has no parameter to compare, and the configuration version is raised by the read
        // itself, so a and b differ there by design.
        if (i == 407 || i == I::modulationConfigurationVersion)
            continue;
        const auto p = a.model->getAnyParameter(i);
        // Scope 1 and above is what mode 1 saves. Raw values are compared so that floats and
        // integers go through the same exact check.
        if (p->saveScope >= 1) {
            EXPECT_EQ(p->getRaw(), b.model->getAnyParameter(i)->getRaw()) << i;
        }
    }
    EXPECT_EQ(b.anyInt(I::measuring), 0); // never stored
    EXPECT_EQ(b.model->referenceBlock->data, a.model->referenceBlock->data);
    EXPECT_EQ(b.model->profile.profileBlock->data, a.model->profile.profileBlock->data);
    EXPECT_EQ(b.model->reference.referenceName->getName(), L"Pink Noise");
    // Writing again must give identical bytes, which also covers whatever the comparisons above
    // leave out of the body.
    EXPECT_EQ(b.write(1), body);
}

TEST(GraphicEqState, PresetTouchesOnlyMixBandsModeAndGain)
{
    ModelInstance a, b;
    a.setAny(0, 0.5f);
    a.setAny(I::bandA(0), 3.0f);
    a.setAny(I::bandB(0), -3.0f);
    a.setAnyInt(I::eqMode, 0);
    a.setAny(I::gain, -2.0f);
    // Falloff and the axis have scope 1, so these two changes must not travel in the preset
    // written below.
    a.setAnyInt(I::falloff, 0);
    a.setAny(I::axisMin, -5.0f);
    const std::string preset = a.write(2);
    // The reader gets its own values for what a preset leaves out, different from both the
    // defaults and a's, so that a reset and an overwrite would both be noticed.
    b.setAnyInt(I::falloff, 1);
    b.setAnyInt(I::spectrum, 3);
    b.setAnyInt(I::configuration, 1);
    b.setAny(I::axisMin, -3.0f);
    b.setAny(I::axisMax, 3.0f);
    b.setAnyInt(I::available, 1);
    b.model->referenceBlock->data[0] = 1.0f;
    ASSERT_TRUE(b.read(preset, 2, 1023));
    EXPECT_EQ(b.any(0), 0.5f);
    EXPECT_EQ(b.any(I::bandA(0)), 3.0f);
    EXPECT_EQ(b.any(I::bandB(0)), -3.0f);
    EXPECT_EQ(b.anyInt(I::eqMode), 0);
    EXPECT_EQ(b.any(I::gain), -2.0f);
    EXPECT_EQ(b.anyInt(I::falloff), 1);
    EXPECT_EQ(b.anyInt(I::spectrum), 3);
    EXPECT_EQ(b.anyInt(I::configuration), 1);
    EXPECT_EQ(b.any(I::axisMin), -3.0f);
    EXPECT_EQ(b.any(I::axisMax), 3.0f);
    EXPECT_EQ(b.anyInt(I::available), 1);
    // A preset has no block section, and its absence must leave the block as it was instead of
    // clearing it.
    EXPECT_EQ(b.model->referenceBlock->data[0], 1.0f);
}

TEST(GraphicEqState, OldVersionsReadByTheirRules)
{
    struct Case
    {
        const char* name;
        int32_t version;
        int32_t mode;
        int32_t format;
    };
    // The versions sit around the steps in rangeOf: 1001 has no second band set, 1022 is the last
    // without the axis, and 1003 in format 3 lacks the globals word.
    for (const Case c : {Case{"1001 host", 1001, 1, 6}, Case{"1001 preset", 1001, 2, 6},
                         Case{"1022 host", 1022, 1, 6}, Case{"1003 host, format 3", 1003, 1, 3}}) {
        SCOPED_TRACE(c.name);
        ModelInstance p;
        // Everything away from its default first.
        p.setAny(I::bandB(4), 9.0f);
        p.setAnyInt(I::eqMode, 0);
        p.setAny(I::gain, 5.0f);
        p.setAnyInt(I::falloff, 0);
        p.setAnyInt(I::spectrum, 0);
        p.setAnyInt(I::configuration, 1);
        p.setAnyInt(I::referenceMode, 0);
        p.setAnyInt(I::referenceStereo, 1);
        p.setAnyInt(I::available, 1);
        p.setAnyInt(I::measuring, 1);
        p.setAny(I::axisMin, -6.0f);
        p.setAny(I::axisMax, 6.0f);
        p.model->referenceBlock->data[1] = 1.0f;
        p.model->reference.referenceName->setName(L"x", ParameterSource::user);
        const auto values = [](int32_t i) -> std::optional<uint32_t> {
            if (i == 0)
                return bitsOf(0.75f);
            // Gives each band its own gain, from -7.0 at 409 to 8.0 at 439, so a misplaced read
            // shows in the band's number. Set B is not listed here and is stored as 0.
            if (i >= 409 && i <= 439)
                return bitsOf(static_cast<float>(i - 409) * 0.5f - 7.0f);
            if (i == 444 || i == 445 || i == 446)
                return 0u;
            if (i == 448)
                return bitsOf(-1.5f);
            return std::nullopt;
        };
        // The body is built and read with the same mode, version and format. It says nothing
        // itself about which version it is, so a mismatch would misplace the entries.
        ASSERT_TRUE(p.read(fixture(c.version, c.mode, c.format, true, values, "Ref"), c.mode, c.version, c.format));
        EXPECT_EQ(p.any(0), 0.75f);
        for (int band = 0; band < 31; ++band) {
            const float a = static_cast<float>(band) * 0.5f - 7.0f;
            EXPECT_EQ(p.any(I::bandA(band)), a) << band;
            // Old bodies drove both channels with their one set.
            EXPECT_EQ(p.any(I::bandB(band)), c.version < 1002 ? a : 0.0f) << band;
        }
        // Entries missing from an old body return to their defaults when the mode covers them. At
        // 1001 "EQ Mode" goes from 0 to 1 and the gain from 5 to 0.
        const bool old = c.version < 1002;
        EXPECT_EQ(p.anyInt(I::eqMode), old ? 1 : 0);
        EXPECT_EQ(p.any(I::gain), old ? 0.0f : -1.5f);
        // "Measuring" belongs to no body, so reading must leave it alone, unlike an entry that is
        // merely too new for the version.
        EXPECT_EQ(p.anyInt(I::measuring), 1);
        if (c.mode == 1) {
            EXPECT_EQ(p.anyInt(I::falloff), old ? 2 : 0);
            EXPECT_EQ(p.anyInt(I::configuration), 0);
            // None of these bodies reaches 1023, so the axis goes back from -6 and 6 to its
            // inverted defaults.
            EXPECT_EQ(p.any(I::axisMin), 31.5f);
            EXPECT_EQ(p.any(I::axisMax), -31.5f);
            EXPECT_EQ(p.anyInt(I::referenceStereo), 0);
            // The block is cleared in both situations: an empty count from 1003 on, and no block
            // section at all at 1001.
            EXPECT_EQ(p.model->referenceBlock->data[1], 0.0f);
            EXPECT_EQ(p.model->reference.referenceName->getName(), old ? L"" : L"Ref");
            EXPECT_EQ(p.anyInt(I::available), 0);
        } else {
            // For a preset, scope 1 entries are out of reach even when the version lacks them, so
            // the values set before the read remain.
            EXPECT_EQ(p.anyInt(I::falloff), 0);
            EXPECT_EQ(p.anyInt(I::configuration), 1);
            EXPECT_EQ(p.any(I::axisMin), -6.0f);
            EXPECT_EQ(p.anyInt(I::available), 1);
        }
    }
}

TEST(GraphicEqState, BodiesWithoutGlobals)
{
    struct Case
    {
        int32_t readerHostKind;
        bool touchesGlobals;
    };
    // Reading the same body without globals, a stand-alone instance resets its globals, while a
    // hosted one keeps its own.
    for (const Case c : {Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(c.readerHostKind);
        ModelInstance writer(3), reader(c.readerHostKind);
        writer.setAny(0, 0.3f);
        const std::string body = writer.write(1);
        // The length is given because the text consists of zero bytes and would otherwise end at
        // the first.
        ASSERT_EQ(body.substr(0, 4), std::string("\0\0\0\0", 4));
        reader.setAnyInt(2, 5); // "Active modulations"
        const int32_t before = reader.configurationVersion();
        ASSERT_TRUE(reader.read(body, 1, 1023));
        EXPECT_EQ(reader.any(0), 0.3f);
        EXPECT_EQ(reader.anyInt(2), c.touchesGlobals ? 0 : 5);
        // The hosted reader leaves the configuration version unchanged, since it takes no globals
        // from the body. The stand-alone one raises it by one.
        EXPECT_EQ(reader.configurationVersion(), before + (c.readerHostKind == 3 ? 0 : 1));
    }
    // A hosted reader skips the globals a stand-alone body holds.
    ModelInstance writer(1), hosted(3);
    writer.setAnyInt(2, 4);
    hosted.setAnyInt(2, 6);
    ASSERT_TRUE(hosted.read(writer.write(1), 1, 1023));
    EXPECT_EQ(hosted.anyInt(2), 6);
}

TEST(GraphicEqState, EmptyBlockIsOneCountAndReadingItClears)
{
    ModelInstance p;
    const std::string fresh = p.write(1);
    p.model->profile.profileBlock->data[100] = 3.0f;
    const std::string full = p.write(1);
    // The count is already in the fresh body, so the growth is the data alone: 16388 floats of 4
    // bytes are 65552. One value other than zero is enough to store the whole block.
    EXPECT_EQ(full.size(), fresh.size() + 65552u);
    ASSERT_TRUE(p.read(fresh, 1, 1023));
    EXPECT_EQ(p.model->profile.profileBlock->data[100], 0.0f);
}

TEST(GraphicEqState, EveryReadRaisesTheModulationConfigurationVersion)
{
    ModelInstance p;
    // A preset body on a stand-alone instance: the version goes up even when the same bytes are
    // read again and no value changes.
    const std::string body = p.write(2);
    for (int k = 1; k <= 3; ++k) {
        const int32_t before = p.configurationVersion();
        ASSERT_TRUE(p.read(body, 2, 1023));
        EXPECT_EQ(p.configurationVersion(), before + 1);
    }
}

} // namespace
} // namespace corvid::graphiceq
