/*
 * Exercises the editor side of the gain: where parameters sit in the lists, how values turn into
 * text and back, and how state is written and read across versions. Apart from the table builder's
 * test, each test creates a complete product instance and works on the models it holds. Saved
 * bodies pass through string streams, so a test can check their size, look at single bytes or put
 * together an older body by hand. Switching the mode changes how the gain is shown and announces
 * it again, while its raw value stays the same.
 */
#include "engine/core/NumberText.h"
#include "engine/core/model/StateStream.h"
#include "products/gain/GainController.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvid::gain::gainparameters {
namespace {

// Holds one instance together with its editor model and controller under their concrete types. The
// pointers share ownership with the instance, and a cast to the wrong type would leave them null.
struct Gain
{
    explicit Gain(int32_t hostKind = 1)
    {
        instance = createPluginInstance(HostContext{hostKind, 1, 0});
        model = std::dynamic_pointer_cast<GainEditorModel>(instance.editorModel);
        controller = std::dynamic_pointer_cast<GainController>(instance.controller);
    }

    // The default version is the one the model reports as its own, so a plain call writes a
    // current body. The mode is a SaveScope value and decides which entries are included.
    std::string write(int32_t mode, int32_t version = 1039, int32_t format = StateStream::currentFormatVersion)
    {
        std::ostringstream out;
        StateStream s(format, version, out, mode);
        model->writeState(s);
        return out.str();
    }
    // The version has no default because it tells the model which layout to expect, so each caller
    // has to state it.
    void read(const std::string& bytes, int32_t mode, int32_t version, int32_t format = StateStream::currentFormatVersion)
    {
        std::istringstream in(bytes);
        StateStream s(format, version, in, mode);
        model->readState(s, 0);
    }

    PluginInstance instance;
    std::shared_ptr<GainEditorModel> model;
    std::shared_ptr<GainController> controller;
};

// Builds one four-byte entry of a saved body with the low byte first: 1 becomes the bytes 01 00 00
// 00.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

TEST(GainTable, ListsHostAndOwnParametersWhereTheProductPutsThem)
{
    Gain g;
    GainEditorModel& m = *g.model;
    ASSERT_EQ(m.getAnyParameterCount(), GainIndex::count);
    EXPECT_EQ(m.getAnyParameter(GainIndex::enabled)->name, L"Enabled");
    EXPECT_EQ(m.getAnyParameter(GainIndex::gain).get(), &m.gain);
    EXPECT_EQ(m.getAnyParameter(GainIndex::vuLeft).get(), &m.vuLeft);
    EXPECT_EQ(m.getAnyParameter(GainIndex::vuRight).get(), &m.vuRight);
    EXPECT_EQ(m.getAnyParameter(GainIndex::mode).get(), &m.mode);
    for (int i = 0; i < m.getAnyParameterCount(); ++i) {
        auto p = m.getAnyParameter(i);
        ASSERT_TRUE(p) << i;
        // Each parameter has to know its own position, both directly and through its target
        // identifier; moving a table row without renumbering would fail here.
        EXPECT_EQ(p->index, i);
        EXPECT_EQ(p->targetId.index, i);
    }
    ASSERT_EQ(m.getHostParameterCount(), 3);
    const std::vector<std::wstring> hostNames = {L"Enabled", L"Gain", L"mode"};
    for (int h = 0; h < 3; ++h) {
        EXPECT_EQ(m.getHostParameter(h)->name, hostNames[static_cast<size_t>(h)]);
        // The position in the host's list is separate from the position in the full list. The
        // meters are not offered to the host, which shows as -1 below.
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);
    }
    EXPECT_EQ(m.vuLeft.hostIndex, -1);
    ASSERT_EQ(m.getParameterCount(), 4);
    // The own list has an order of its own: mode comes first here but last in the host's list.
    EXPECT_EQ(m.getParameter(0).get(), &m.mode);
    // Asking one past the end, here 4 with four parameters, answers an empty pointer and does not
    // throw.
    EXPECT_FALSE(m.getParameter(4));
    EXPECT_FALSE(m.getAnyParameter(GainIndex::count));
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    // The loop's g hides the Gain object, so the body reaches the model through m.
    for (int g = 0; g < m.getGlobalParameterCount(); ++g)
        EXPECT_EQ(m.getGlobalParameter(g)->globalIndex, g);
    EXPECT_EQ(m.getChildCount(), 2);
    EXPECT_EQ(m.getPluginId(), kProductId);
    EXPECT_EQ(m.getVersion(), 1039);
}

TEST(GainTable, ProcessingModelUsesTheSamePositions)
{
    Gain g;
    auto* dsp = dynamic_cast<GainDspModel*>(g.instance.dspModel.get());
    ASSERT_TRUE(dsp);
    // Checked before anything is indexed, since the lines below read fixed positions directly from
    // the list.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(GainIndex::count));
    EXPECT_EQ(dsp->parameters[GainIndex::gain], &dsp->gain);
    EXPECT_EQ(dsp->parameters[GainIndex::mode], &dsp->mode);
    EXPECT_EQ(dsp->parameters[GainIndex::enabled], &dsp->defaults.enabled);
    EXPECT_EQ(dsp->parameters[308], &dsp->globals.modulationConfigurationVersion);
    EXPECT_TRUE(dsp->globals.modulationConfigurationVersion.affectsRouting);
    for (int i = 0; i < GainIndex::count; ++i) {
        ASSERT_TRUE(dsp->parameters[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(i)]->index, i);
    }
    // A new processing model starts in the middle of the travel, which in decibel mode is a factor
    // of one.
    EXPECT_FLOAT_EQ(dsp->gain.normalised, 0.5f);
}

TEST(GainTable, BuilderRefusesBrokenTables)
{
    using B = ProductParameterTable::Builder;
    // Refused in turn are an own entry listed twice, a defaults index and a global index outside
    // their groups, and a host list naming an entry the table lacks. The globals count 406, so 405
    // is the last valid index.
    EXPECT_THROW(B(1).own(0).own(0).build(), std::invalid_argument);
    EXPECT_THROW(B(1).defaults(5).build(), std::invalid_argument);
    EXPECT_THROW(B(1).global(406).build(), std::invalid_argument);
    EXPECT_THROW(B(1).own(0).host({{ParameterEntry::Group::own, 1}}).build(), std::invalid_argument);
    // Children 0 and 1 are the globals and defaults, which have groups of their own.
    EXPECT_THROW(B(1).child(1, 0).build(), std::invalid_argument);
    EXPECT_THROW(B(1).child(2, 1).child(2, 1).build(), std::invalid_argument);
    // The same child may appear again with another parameter, and its entries need not be
    // adjacent; just the repeated pair in the line above is refused.
    EXPECT_NO_THROW(B(1).child(2, 1).child(3, 1).child(2, 2).build());
    const auto t = B(1).own(0).empty().own(1).host({{ParameterEntry::Group::own, 1}}).build();
    // An empty row still takes up a position: own 0 sits at 0, the gap at 1 and own 1 at 2. The
    // single host entry therefore maps to 2, and asking for a second one gives -1.
    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.hostPosition(0), 2);
    EXPECT_EQ(t.hostPosition(1), -1);
    EXPECT_EQ(t.entry(1).group, ParameterEntry::Group::none);
}

// The figure is the expected text without separator and unit, which the test appends.
struct PercentCase
{
    float normalised;
    const wchar_t* figure;
};

TEST(GainFormatters, PercentShowsTwiceThePosition)
{
    Gain g;
    // The formatter is built directly, so the test does not depend on which mode the gain is in.
    BogusPercentFormatter<float> f;
    for (const PercentCase c : {PercentCase{0.0f, L"0.0"}, {0.5f, L"100.0"}, {1.0f, L"200.0"}, {0.25f, L"50.0"}}) {
        g.model->gain.setNormalised(c.normalised, ParameterSource::user);
        EXPECT_EQ(f.format(g.model->gain.value), std::wstring(c.figure) + kUnitSeparator + L"%") << c.normalised;
    }
    // Parsing answers the raw factor, not the position. 100 is the middle of the travel and gives
    // 1; 50 is position 0.25, which is -15 dB or 0.177828.
    EXPECT_NEAR(f.parse(L"100"), 1.0f, 1e-6f);
    EXPECT_NEAR(f.parse(L"50"), 0.177828f, 1e-5f);
}

TEST(GainFormatters, ModeWords)
{
    Gain g;
    auto& f = *g.model->mode.formatter;
    EXPECT_EQ(f.format(0), L"dB");
    EXPECT_EQ(f.format(1), L"%");
    // A value outside the two modes formats as empty text, and text that matches neither word
    // parses as 0, the decibel mode.
    EXPECT_EQ(f.format(2), L"");
    for (const wchar_t* text : {L"DB", L"dB", L"d", L"x", L""})
        EXPECT_EQ(f.parse(text), 0) << text;
    EXPECT_EQ(f.parse(L"%"), 1);
    // The mode answers to its enumeration type and also to the integer type that stores it.
    EXPECT_TRUE(g.model->mode.isOfType(typeid(GainConstants::Mode)));
    EXPECT_TRUE(g.model->mode.isOfType(typeid(int32_t)));
}

TEST(GainController, ModeSwapsTheGainTextAndReannouncesWithoutChangingIt)
{
    Gain g;
    GainEditorModel& m = *g.model;
    m.gain.setNormalised(0.25f, ParameterSource::user);
    const ParameterRawData raw = m.gain.getRaw();
    std::vector<int32_t> announcements;
    // The callback demands equal old and new values, so it accepts a repeated announcement of the
    // same gain but no real change.
    m.gain.onValueChanged.connect([&](ParameterBase&, ParameterRawData oldRaw, ParameterRawData newRaw) {
        EXPECT_EQ(oldRaw, raw);
        EXPECT_EQ(newRaw, raw);
        announcements.push_back(1);
    }, ParameterSource::derived);
    const std::wstring dbText = m.gain.getText();

    m.mode.setRawValue(GainConstants::percent, ParameterSource::user);
    // The gain stands at position 0.25, and percent text shows twice the position: 50.0.
    EXPECT_EQ(m.gain.getText(), std::wstring(L"50.0") + kUnitSeparator + L"%");
    m.mode.setRawValue(GainConstants::percent, ParameterSource::user); // unchanged: no announcement
    m.mode.setRawValue(GainConstants::dB, ParameterSource::user);
    EXPECT_EQ(m.gain.getText(), dbText);
    // Three calls set the mode but two change it, to percent and back, so the gain is announced
    // twice.
    EXPECT_EQ(announcements.size(), 2u);
    EXPECT_EQ(m.gain.getRaw(), raw);
}

TEST(GainState, HostStateAndPresetHoldExactlyTheCurrentEntries)
{
    Gain g;
    // Flag, then Enabled, Gain, active modulations, 300 slot entries, Minimized, low
    // precision, Locked and mode.
    EXPECT_EQ(g.write(SaveScope::hostState).size(), 4u + 4u * 307u);
    // Presets leave out the two host-state-only entries.
    EXPECT_EQ(g.write(SaveScope::preset).size(), 4u + 4u * 305u);
    // The leading flag depends on the kind of host: kind 1 writes 1 and kind 3 writes 0.
    EXPECT_EQ(g.write(SaveScope::hostState).substr(0, 4), le32(1));
    EXPECT_EQ(Gain(3).write(SaveScope::hostState).substr(0, 4), le32(0));
}

TEST(GainState, RoundTripRestoresEveryStoredValue)
{
    Gain a;
    a.model->gain.setNormalised(0.8f, ParameterSource::user);
    a.model->mode.setRawValue(GainConstants::percent, ParameterSource::user);
    a.model->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    const std::string bytes = a.write(SaveScope::hostState);

    Gain b;
    b.read(bytes, SaveScope::hostState, 1039);
    EXPECT_EQ(b.model->gain.getRaw(), a.model->gain.getRaw());
    EXPECT_EQ(b.model->mode.value, GainConstants::percent);
    EXPECT_EQ(b.model->defaultsModel.minimized.value, 1);
    // Comparing the rewritten body byte for byte also covers the stored entries not checked one by
    // one above.
    EXPECT_EQ(b.write(SaveScope::hostState), bytes);
}

TEST(GainState, OldStateSkipsMetersAndResetsMode)
{
    Gain g;
    // Both values are set before the load to tell skipping from resetting. The old body has no
    // mode, which must return to decibels, whereas its meter entries are read past and the 0.25
    // must stay.
    g.model->mode.setRawValue(GainConstants::percent, ParameterSource::user);
    g.model->vuLeft.setRawValue(0.25f, ParameterSource::user);
    // Version 1003: flag, Enabled, Gain, VU Left, VU Right, active modulations, 300 slot entries.
    std::string bytes = le32(1) + le32(1) + le32(toRawData(2.0f)) + le32(toRawData(7.0f)) + le32(toRawData(8.0f));
    bytes += le32(0);
    for (int i = 0; i < 300; ++i)
        bytes += le32(0);
    // The version selects the layout. If the two meter words, 7 and 8, were not stepped over, the
    // entries after them would be read from the wrong place.
    g.read(bytes, SaveScope::hostState, 1003);
    EXPECT_FLOAT_EQ(g.model->gain.value, 2.0f);
    EXPECT_FLOAT_EQ(g.model->vuLeft.value, 0.25f);
    EXPECT_EQ(g.model->mode.value, GainConstants::dB);
}

TEST(GainState, PresetLoadLeavesHostStateOnlyEntries)
{
    Gain a;
    const std::string preset = a.write(SaveScope::preset);
    Gain b;
    // Set on the receiving instance before the load, so the final check shows that the preset did
    // not write to it.
    b.model->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    b.read(preset, SaveScope::preset, 1039);
    EXPECT_EQ(b.model->defaultsModel.minimized.value, 1);
}

TEST(GainState, EachLoadAdvancesTheConfigurationVersion)
{
    Gain g;
    const std::string bytes = g.write(SaveScope::hostState);
    // Taken after the write, just before the loads. Loading the same body twice must add 2, so the
    // version counts loads and not changes of content.
    const int32_t before = g.model->globalsModel.modulationConfigurationVersion.value;
    g.read(bytes, SaveScope::hostState, 1039);
    g.read(bytes, SaveScope::hostState, 1039);
    EXPECT_EQ(g.model->globalsModel.modulationConfigurationVersion.value, before + 2);
}

TEST(GainTable, DirectListingAnswersAsTheModelsVirtualLookups)
{
    Gain g;
    EditorModel& model = *g.model;
    const int count = model.getAnyParameterCount();
    ASSERT_GT(count, 400);
    EXPECT_EQ(model.listedCount(), count);
    // The range runs two positions past either end, so the direct listing must also agree with the
    // virtual lookup on positions that do not exist.
    for (int i = -2; i < count + 2; ++i)
        EXPECT_EQ(model.listedAt(i), model.anyParameterAt(i)) << "position " << i;
    for (int i = 0; i < count; ++i)
        if (ParameterBase* p = model.anyParameterAt(i))
            EXPECT_TRUE(model.isListed(*p)) << "position " << i;

    // A listed parameter, and a loose one whose index is each of: a listed position,
    // negative, past the end.
    ParameterBase* first = model.anyParameterAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(model.isListed(*first));
    Parameter<float, false> loose;
    // The first index belongs to a listed parameter, so a check by index alone would wrongly
    // accept the loose one; isListed has to compare the object itself. The other indices must be
    // turned down without reaching outside the list.
    for (const int index : {first->index, -1, count, count + 1000}) {
        loose.index = index;
        EXPECT_FALSE(model.isListed(loose)) << "index " << index;
    }
}

} // namespace
} // namespace corvid::gain::gainparameters
