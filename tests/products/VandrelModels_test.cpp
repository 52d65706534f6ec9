/*
 * Checks that the editor and DSP models of one product agree on their parameters, and that saved
 * state survives writing and reading across body versions. Each test builds a fresh pair, moves
 * controls on the editor model, writes a body to a string in host or preset mode and reads it
 * back, often into a second pair. The version given to the reading stream decides how the bytes
 * are understood, so older bodies are imitated by cutting the tail off a fresh one. Byte counts
 * and offsets are pinned, so a change to the stored layout shows up here first.
 */
#include "engine/control/StateBlob.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace corvid::vandrel {
namespace vandrel_models_test {

constexpr int32_t kUser = ParameterSource::user;

// Both sides of one product. Writing and reading go through the editor model alone; the DSP model
// is there to compare defaults and parameter positions.
struct Models
{
    Models()
        : editor(std::make_shared<VandrelEditorModel>(makePluginDescriptor(HostContext{1, 1, nullptr}),
                                                      HostContext{1, 1, nullptr})),
          dsp(std::make_shared<VandrelDspModel>(HostContext{1, 1, nullptr}))
    {
        editor->initialize();
    }

    std::string write(int32_t mode)
    {
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, VandrelConstants::stateVersion, out, mode);
        editor->writeState(s);
        return out.str();
    }
    // The version comes from the caller and not from the bytes, which lets a test present a body
    // as an older one. The result is false when the model asked for more bytes than the string
    // held; bytes left over do not make it false.
    bool read(const std::string& bytes, int32_t mode, int32_t version)
    {
        std::istringstream in(bytes);
        StateStream s(StateStream::currentFormatVersion, version, in, mode);
        editor->readState(s, 0);
        return !in.fail();
    }
    // Every stored control away from its default.
    void moveControls()
    {
        VandrelEditorModel& m = *editor;
        m.midGlisk.setNormalised(0.5f, kUser);
        m.highGlisk.setNormalised(0.25f, kUser);
        m.trim.setRawValue(-6.0f, kUser);
        m.configuration.setRawValue(1, kUser);
        m.link.setRawValue(true, kUser);
    }
    // Read by position and converted from the raw value, as the struct has no named member for it
    // to use.
    int32_t configurationVersion()
    {
        return fromRawData<int32_t>(editor->getAnyParameter(VandrelIndex::modulationConfigurationVersion)->getRaw());
    }

    std::shared_ptr<VandrelEditorModel> editor;
    std::shared_ptr<VandrelDspModel> dsp;
};

// A body of the given version: the fresh one cut to what that version stored.
std::string bodyWithout(std::string body, size_t tailBytes)
{
    // `tailBytes` must not exceed the body's size, since the unsigned subtraction would wrap round
    // to a huge length.
    body.resize(body.size() - tailBytes);
    return body;
}

TEST(VandrelModels, FreshModelsStartAtTheDefaults)
{
    Models m;
    VandrelEditorModel& e = *m.editor;
    EXPECT_EQ(e.midGlisk.value, 0.0f);
    EXPECT_EQ(e.highGlisk.value, 0.0f);
    EXPECT_EQ(e.trim.value, 0.0f);
    // Trim's default of 0 is the top of its range, so from there it can only be lowered.
    EXPECT_EQ(e.trim.getNormalised(), 1.0f);
    EXPECT_EQ(e.configuration.value, 0);
    EXPECT_FALSE(e.link.value);
    EXPECT_EQ(e.vuRms.value, 0.0f);
    EXPECT_EQ(e.vuPeak.value, 0.0f);
    EXPECT_EQ(e.clipCounter.value, 0);
    EXPECT_EQ(e.link.getText(), L"off");

    VandrelDspModel& d = *m.dsp;
    // This one stops the test on failure, because the loop below indexes the vector by position.
    ASSERT_EQ(d.parameters.size(), size_t(VandrelIndex::count));
    for (const int32_t i : {VandrelIndex::midGlisk, VandrelIndex::highGlisk, VandrelIndex::vuRms,
                            VandrelIndex::vuPeak, VandrelIndex::trim})
        EXPECT_EQ(fromRawData<float>(d.parameters[static_cast<size_t>(i)]->raw), 0.0f) << i;
    // The raw Trim is 0 while its base is 1.0: the DSP side keeps two different figures for one
    // control, and they must not be mistaken for each other.
    EXPECT_EQ(d.trim.base, 1.0f);
    EXPECT_EQ(fromRawData<int32_t>(d.clipCounter.raw), 0);
    EXPECT_EQ(d.getTipletListCount(), 1);
    EXPECT_EQ(&d.getTipletList(0), &d.innerChain);
    // There is one list, at index 0. A wrong index throws, whereas an unknown instance id gives a
    // null pointer.
    EXPECT_THROW(d.getTipletList(1), std::out_of_range);
    EXPECT_EQ(d.findTipletInstance(7), nullptr);
    EXPECT_EQ(e.getTipletList(0), e.innerChain);
    EXPECT_EQ(e.innerChain->getRevision(), 0);
}

TEST(VandrelModels, BothSidesNameTheSamePositions)
{
    Models m;
    VandrelEditorModel& e = *m.editor;
    VandrelDspModel& d = *m.dsp;
    ASSERT_EQ(e.getAnyParameterCount(), VandrelIndex::count);
    // Each row ties a position to the object expected there on either side. The loop compares
    // addresses, so two parameters that swapped places fail even though their values are equal.
    const std::tuple<int32_t, ParameterBase*, DspParameterState*> placed[] = {
        {VandrelIndex::midGlisk, &e.midGlisk, &d.midGlisk},
        {VandrelIndex::highGlisk, &e.highGlisk, &d.highGlisk},
        {VandrelIndex::vuRms, &e.vuRms, &d.vuRms},
        {VandrelIndex::enabled, &e.defaultsModel.enabled, &d.defaults.enabled},
        {VandrelIndex::configuration, &e.configuration, &d.configuration},
        {VandrelIndex::link, &e.link, &d.link},
        {VandrelIndex::trim, &e.trim, &d.trim},
        {VandrelIndex::vuPeak, &e.vuPeak, &d.vuPeak},
        {VandrelIndex::clipCounter, &e.clipCounter, &d.clipCounter}};
    for (auto [position, parameter, state] : placed) {
        EXPECT_EQ(e.getAnyParameter(position).get(), parameter) << position;
        EXPECT_EQ(d.parameters[static_cast<size_t>(position)], state) << position;
    }
    // The host sees these four in this order, and each one's hostIndex must equal its place in the
    // list.
    const std::wstring host[] = {L"Mid Glisk", L"High Glisk", L"Enabled", L"Trim"};
    ASSERT_EQ(e.getHostParameterCount(), 4);
    for (int h = 0; h < 4; ++h) {
        EXPECT_EQ(e.getHostParameter(h)->name, host[h]);
        EXPECT_EQ(e.getHostParameter(h)->hostIndex, h);
    }
    EXPECT_EQ(e.getParameterCount(), 8);
    EXPECT_EQ(e.getGlobalParameterCount(), 406);
    // Position 3 carries global index 0 and position 408 carries 405, which matches 408 - 3 + 1 =
    // 406 globals. Together with the 8 others that makes 414 parameters.
    EXPECT_EQ(e.getAnyParameter(3)->globalIndex, 0);
    EXPECT_EQ(e.getAnyParameter(408)->globalIndex, 405);
    EXPECT_EQ(e.getPluginId(), productId("VnDl"));
    EXPECT_EQ(e.getVersion(), 1004);
}

TEST(VandrelModels, BodiesHoldTheStoredParameters)
{
    Models m;
    // A preset is 12 bytes shorter than a host body; the missing Configuration accounts for 4 of
    // them.
    EXPECT_EQ(m.write(StateBlob::hostStateMode).size(), 1244u);
    EXPECT_EQ(m.write(StateBlob::presetMode).size(), 1232u);

    m.moveControls();
    const std::string host = m.write(StateBlob::hostStateMode);
    const std::string preset = m.write(StateBlob::presetMode);
    // The last three words of a host body: Configuration, Link, Trim; a preset has no Configuration.
    int32_t words[3];
    // The words are copied out because the string's bytes cannot simply be read as integers or
    // floats: neither alignment nor aliasing allows it.
    std::memcpy(words, host.data() + host.size() - 12, 12);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 1);
    float trim = 0.0f;
    std::memcpy(&trim, &words[2], 4);
    EXPECT_EQ(trim, -6.0f);
    // Link and Trim close both kinds of body, so the last 8 bytes must be identical.
    EXPECT_EQ(host.substr(host.size() - 8), preset.substr(preset.size() - 8));

    Models other;
    ASSERT_TRUE(other.read(host, StateBlob::hostStateMode, 1004));
    EXPECT_EQ(other.editor->midGlisk.value, 0.5f);
    EXPECT_EQ(other.editor->highGlisk.value, 0.25f);
    EXPECT_EQ(other.editor->trim.value, -6.0f);
    EXPECT_EQ(other.editor->configuration.value, 1);
    EXPECT_TRUE(other.editor->link.value);
}

// What each older version stored, read over an instance with every control moved.
TEST(VandrelModels, OlderBodiesResetWhatTheyLacked)
{
    struct Case
    {
        int32_t version;
        int32_t mode;
        size_t missingTail; // bytes the version did not write at the end of the fresh body
        int32_t configuration;
        bool link;
        float trim;
    };
    // The target starts with Configuration 1, Link on and Trim -6, so a 0 shows that the value was
    // reset or read from the body. Configuration stays 1 in the preset rows because a preset does
    // not carry it. Cutting 12 bytes from a host body removes Configuration, Link and Trim;
    // cutting 4 removes Trim alone.
    const Case cases[] = {
        {1000, StateBlob::hostStateMode, 12, 0, false, 0.0f}, {1000, StateBlob::presetMode, 8, 1, false, 0.0f},
        {1001, StateBlob::hostStateMode, 4, 0, false, 0.0f},  {1001, StateBlob::presetMode, 4, 1, false, 0.0f},
        {1002, StateBlob::presetMode, 0, 1, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " mode " << c.mode);
        Models fresh;
        const std::string body = bodyWithout(fresh.write(c.mode), c.missingTail);
        Models m;
        m.moveControls();
        ASSERT_TRUE(m.read(body, c.mode, c.version));
        EXPECT_EQ(m.editor->configuration.value, c.configuration);
        EXPECT_EQ(m.editor->link.value, c.link ? 1 : 0);
        EXPECT_EQ(m.editor->trim.value, c.trim);
        EXPECT_EQ(m.editor->midGlisk.value, 0.0f);
    }
}

TEST(VandrelModels, GlobalsFlagZeroResetsTheGlobalsAndEachReadBumpsTheConfigurationVersion)
{
    Models source;
    source.moveControls();
    // A body without globals: the flag, Mid and High Glisk, then everything after the slots.
    const std::string full = source.write(StateBlob::hostStateMode);
    const int32_t zero = 0;
    // The flag takes bytes 0 to 3 and the two Glisk values 4 to 11. The 4 bytes at 12 and the 1200
    // after them are left out, and the rest starts at 1216. From the 1244 bytes of a host body
    // this keeps 4 + 8 + 28 = 40.
    std::string body(reinterpret_cast<const char*>(&zero), 4);
    body += full.substr(4, 8) + full.substr(12 + 4 + 1200);

    Models m;
    // Set to 3 beforehand, so that the 0 found after the read proves a reset and not an untouched
    // default.
    m.editor->getAnyParameter(VandrelIndex::activeModulations)->setRaw(toRawData(int32_t{3}), kUser);
    const int32_t before = m.configurationVersion();
    ASSERT_TRUE(m.read(body, StateBlob::hostStateMode, 1004));
    EXPECT_EQ(m.configurationVersion(), before + 1);
    EXPECT_EQ(fromRawData<int32_t>(m.editor->getAnyParameter(VandrelIndex::activeModulations)->getRaw()), 0);
    EXPECT_EQ(m.editor->midGlisk.value, 0.5f);
    EXPECT_EQ(m.editor->trim.value, -6.0f);
    // These bytes were written in host mode, so the result of reading them as a preset is ignored.
    // What counts is that this read raises the version once more.
    m.read(body, StateBlob::presetMode, 1004);
    EXPECT_EQ(m.configurationVersion(), before + 2);
}

TEST(VandrelModels, PresetReadLeavesTheMetersAlone)
{
    Models source;
    const std::string preset = source.write(StateBlob::presetMode);
    Models m;
    // Neither value is the default of 0, so a read that reset the meters would be noticed.
    m.editor->clipCounter.setRawValue(5, ParameterSource::host);
    m.editor->vuPeak.setRawValue(0.5f, ParameterSource::host);
    ASSERT_TRUE(m.read(preset, StateBlob::presetMode, 1004));
    EXPECT_EQ(m.editor->clipCounter.value, 5);
    EXPECT_EQ(m.editor->vuPeak.value, 0.5f);
}

} // namespace
} // namespace corvid::vandrel
