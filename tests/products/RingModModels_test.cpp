// The ring modulator's models and instance: lists, the empty position, the "Modulator"
// choices per host kind, the Frequency curve, and saved bodies with their choice, older
// layouts included.
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/ringmod/RingModDsp.h"
#include "products/ringmod/RingModModels.h"
#include "products/ringmod/RingModProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::ringmod {
namespace {

// Checks how the ring modulator's controls and its modulator choice are numbered, shown and saved.
// The choice is not a parameter: a selector in the editor model holds it as an id with a name,
// passes a bus number on to the processing model, and a saved body carries it after the values.
// The state tests therefore look at three places after a read: the controls, the selector's
// current entry and the bus pending on the processing side. Save mode 1 is host state and 2 a
// preset.
struct Instance : test::ProductRig<RingModEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    void moveControls()
    {
        model->frequency.setRawValue(2500.0f, ParameterSource::user);
        model->spread.setRawValue(0.2f, ParameterSource::user);
        model->mix.setRawValue(0.75f, ParameterSource::user);
        model->bias.setRawValue(0.4f, ParameterSource::user);
        model->rectify.setRawValue(-0.3f, ParameterSource::user);
    }
    std::vector<float> controls() const
    {
        return {model->frequency.value, model->spread.value, model->mix.value, model->bias.value,
                model->rectify.value};
    }
    const InputConfigEntry& choice() const { return model->sidechainSelector->getCurrent(); }
    RingModDspModel& dspModel() const { return *dynamic_cast<RingModDspModel*>(instance.dspModel.get()); }
    // Builds the stream by hand so that a test can name the format, which is a separate number
    // from the version: a format 3 body can still be read with version 1032.
    void readFormat(const std::string& bytes, int32_t format, int32_t mode, int32_t version)
    {
        std::istringstream in(bytes);
        StateStream s(format, version, in, mode);
        model->readState(s, 0);
    }
};

// "Enabled" leads the host's list and the complete list here, so the five own controls sit at 1 to
// 5 in both. The own list leaves "Enabled" out, which is why it counts 5 where the host sees 6.
TEST(RingModEditorModel, ListsFollowTheTable)
{
    Instance i;
    RingModEditorModel& m = *i.model;
    EXPECT_EQ(m.getParameterCount(), 5);
    EXPECT_EQ(m.getAnyParameterCount(), RingModIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getPluginId(), productId("wtrm"));
    EXPECT_EQ(m.getVersion(), 1032);
    const std::vector<std::wstring> hostNames{L"Enabled", L"Frequency", L"Spread", L"Mix", L"Bias", L"Rectify"};
    ASSERT_EQ(m.getHostParameterCount(), 6);
    for (int h = 0; h < 6; ++h) {
        EXPECT_EQ(m.getHostParameter(h)->name.str(), hostNames[static_cast<size_t>(h)]) << h;
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);
        EXPECT_EQ(m.getAnyParameter(h), m.getHostParameter(h)) << "the host list leads the complete list";
    }
    EXPECT_EQ(m.getAnyParameter(RingModIndex::unused), nullptr);
    // Six leading positions and 406 globals fill 0 to 411, so 412 is the first place for the
    // remaining defaults.
    EXPECT_EQ(m.getAnyParameter(412).get(), &m.defaultsModel.minimized);
    EXPECT_EQ(m.getAnyParameter(416).get(), &m.defaultsModel.locked);
    const struct
    {
        Parameter<float, false>* parameter;
        const wchar_t* help;
    } helps[] = {
        {&m.frequency, L"The base frequency of the internal oscillator or filter cutoff for the internal noise generator."},
        {&m.spread, L"Shifts the frequency of the internal generator slightly for left and right channels to achieve a "
                    L"stereo effect."},
        {&m.mix, L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through."},
        {&m.bias, L"Amount of positive bias to add to the secondary input."},
        {&m.rectify, L"Amount of positive or negative rectification to apply to the of the secondary input."},
    };
    for (const auto& c : helps) {
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_TRUE(c.parameter->modulatable);
    }

    RingModDspModel& dsp = i.dspModel();
    ASSERT_EQ(dsp.parameters.size(), static_cast<size_t>(RingModIndex::count));
    EXPECT_EQ(dsp.parameters[RingModIndex::unused], nullptr);
    const DspParameterState* states[] = {&dsp.frequency, &dsp.spread, &dsp.mix, &dsp.bias, &dsp.rectify};
    // The shift by one makes room for "Enabled" at position 0.
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(dsp.parameters[static_cast<size_t>(k + 1)], states[k]);
    // The processing side has its source before any body is read or any choice is made.
    EXPECT_EQ(dsp.sidechain.getPending(), RingModSource::sine);
}

// The curve is exponential, 10 · 1024^x Hz: halfway gives 10 · 32 = 320. In the other direction
// 440 Hz is log2(44) / 10, about 0.54594. The tolerance is relative, 0.1% of the expected
// frequency.
TEST(RingModEditorModel, FrequencyCurveAndTexts)
{
    Instance i;
    Parameter<float, false>& f = i.model->frequency;
    const struct
    {
        float normalised, hz;
    } points[] = {{0.0f, 10.0f}, {0.5f, 320.0f}, {1.0f, 10240.0f}};
    for (const auto& p : points) {
        f.setNormalised(p.normalised, ParameterSource::user);
        EXPECT_NEAR(f.value, p.hz, 1e-3f * p.hz) << p.normalised;
    }
    f.setRawValue(440.0f, ParameterSource::user);
    EXPECT_NEAR(f.getNormalised(), 0.54594f, 1e-5f);
    EXPECT_EQ(f.getText(), L"440\u202FHz");
    // Rectify runs from −1 to 1, so the middle of its range must give exactly 0, where no
    // rectification takes place. Its text is a percentage with a real minus sign, U+2212, and not
    // a hyphen.
    i.model->rectify.setNormalised(0.5f, ParameterSource::user);
    EXPECT_EQ(i.model->rectify.value, 0.0f);
    i.model->rectify.setRawValue(-1.0f, ParameterSource::user);
    EXPECT_EQ(i.model->rectify.getText(), L"\u2212100\u202F%");
}

TEST(RingModProduct, ChoicesPerHostKind)
{
    // The built-in sources have the ids −4 to −1 and the key input has 0, whatever its name. Kinds
    // 3 and 4 get no key entry at all.
    const std::vector<std::wstring> own{L"Sine Oscillator", L"Low-pass Noise", L"Band-pass Noise", L"Self"};
    const struct
    {
        int32_t hostKind;
        const wchar_t* key; // null: no key choice
    } cases[] = {{0, L"INPUT 3+4"}, {1, L"INPUT 3+4"}, {2, L"INPUT 3+4"}, {5, L"Key Input"}, {3, nullptr}, {4, nullptr}};
    for (const auto& c : cases) {
        Instance i(c.hostKind, 1);
        std::vector<std::wstring> names;
        std::vector<int32_t> ids, buses;
        for (const InputConfigEntry& e : i.model->sidechainSelector->getChoices()->getEntries()) {
            names.push_back(e.name);
            ids.push_back(e.id);
            buses.push_back(e.bus);
        }
        std::vector<std::wstring> expected = own;
        std::vector<int32_t> expectedIds{-4, -3, -2, -1};
        if (c.key) {
            expected.push_back(c.key);
            expectedIds.push_back(0);
        }
        EXPECT_EQ(names, expected) << c.hostKind;
        EXPECT_EQ(ids, expectedIds) << c.hostKind;
        // For an offered choice the bus equals the id, which lets the state tests compare the
        // pending bus with the id they selected.
        EXPECT_EQ(buses, expectedIds) << c.hostKind;
        EXPECT_EQ(i.model->sidechainSelector->getName(), L"Modulator");
        EXPECT_EQ(i.choice().id, -4);
    }
}

TEST(RingModProduct, Descriptor)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtrm"), HostContext{1, 0, 0});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Ring Mod");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Ring Mod"}));
    EXPECT_EQ(d.stateVersion, 1032);
    EXPECT_EQ(d.sidechainChannels, 2);
    EXPECT_EQ(d.aaxCategory, 32);
    EXPECT_EQ(d.product.getColour(), 0xFF6A4EFFu);
}

// Fresh bodies: the flag, 310 (host) or 308 (preset) values and the 23 bytes of the choice.
TEST(RingModEditorModel, FreshBodiesEndWithTheSineChoice)
{
    // The sizes add up as 4 + 310 · 4 + 23 = 1267 and 4 + 308 · 4 + 23 = 1259.
    const std::string host = Instance().write(1), preset = Instance().write(2);
    EXPECT_EQ(host.size(), 1267u);
    EXPECT_EQ(preset.size(), 1259u);
    // The choice is its id −4 as four little-endian bytes, the name's length 15 as four more, then
    // the 15 characters: 23 in all. The length has to be given to std::string below, since the
    // first zero byte would otherwise end the text after five bytes.
    const char choice[] = "\xFC\xFF\xFF\xFF\x0F\x00\x00\x00Sine Oscillator";
    for (const std::string& body : {host, preset})
        EXPECT_EQ(body.substr(body.size() - 23), std::string(choice, 23));
}

// Every choice, in host state and in presets, reads back and reaches the processing side.
TEST(RingModEditorModel, BodiesKeepTheChoice)
{
    for (int32_t mode : {1, 2}) {
        for (int32_t choice : {-4, -3, -2, -1, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", choice " << choice);
            Instance a;
            a.moveControls();
            a.model->sidechainSelector->select(choice);
            const std::string body = a.write(mode);
            Instance b;
            // The reader starts on a choice other than the stored one, so a read that ignored the
            // choice would fail for all five.
            b.model->sidechainSelector->select(choice == -4 ? -1 : -4);
            b.read(body, mode, 1032);
            EXPECT_EQ(b.controls(), a.controls());
            EXPECT_EQ(b.choice(), a.choice());
            EXPECT_EQ(b.dspModel().sidechain.getPending(), choice);
            // Equal bytes show that the id and the name both survive, along with the values that
            // controls() leaves out.
            EXPECT_EQ(b.write(mode), body);
        }
    }
}

// Format 3 bodies have no globals flag: the values start at the first byte.
TEST(RingModEditorModel, FormatThreeBodyReads)
{
    Instance a;
    a.moveControls();
    a.model->sidechainSelector->select(-2);
    // Dropping the four bytes of the flag from a current body gives the format 3 layout; the
    // values and the choice after them are the same.
    const std::string body = a.write(1).substr(4);
    Instance b;
    b.readFormat(body, 3, 1, 1032);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_EQ(b.choice().id, -2);
}

// Bodies of 1024 to 1031 were written with and without the second "Locked"; the choice
// after it reads either way.
TEST(RingModEditorModel, BodiesOf1030WithAndWithoutTheSecondLocked)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    a.model->sidechainSelector->select(-1);
    const std::string with = a.write(1);
    const size_t lockedAt = with.size() - 23 - 4;
    const std::string without = with.substr(0, lockedAt) + with.substr(lockedAt + 4);
    const struct
    {
        const std::string* body;
        float locked;
    } cases[] = {{&with, 1.0f}, {&without, 0.0f}};
    for (const auto& c : cases) {
        Instance b;
        // Both bodies are read with the same version, so the version number cannot tell the reader
        // which layout it has.
        b.read(*c.body, 1, 1030);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_EQ(b.choice().id, -1);
        EXPECT_EQ(b.model->defaultsModel.locked.getNormalised(), c.locked);
        EXPECT_EQ(b.model->defaultsModel.minimized.getNormalised(), 1.0f);
    }
}

// Inside the modular host no key choice is offered: a stored one keeps its id and name (and
// writes back unchanged) but modulates with silence, never with the input ("Self"'s -1).
// A corrupt id does the same anywhere.
TEST(RingModEditorModel, UnofferedChoiceWritesBackAndReadsSilence)
{
    // Id 0 is missing under kind 1 because the key input is a regular choice there. Id 77 belongs
    // to no entry under either kind.
    const struct
    {
        int32_t hostKind;
        int32_t id;
    } cases[] = {{3, 0}, {1, 77}, {3, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "host kind " << c.hostKind << ", id " << c.id);
        Instance vst3;
        const std::string key = vst3.write(2);
        std::string body = key;
        // The fresh body ends with the sine choice, whose 23 bytes start here. They are cut off
        // and replaced by 17: four for the id, four for the length and nine for the name.
        const size_t idAt = body.size() - 23;
        // "INPUT 3+4" is 9 bytes: rebuild the choice with the stored name.
        const std::string name = "INPUT 3+4";
        std::string choice(8, '\0');
        const int32_t id = c.id;
        const auto length = static_cast<int32_t>(name.size());
        std::memcpy(choice.data(), &id, 4);
        std::memcpy(choice.data() + 4, &length, 4);
        body = body.substr(0, idAt) + choice + name;
        Instance hosted(c.hostKind, 1);
        // Under kind 3 the reader gets a body that does contain the globals, since a kind 1
        // instance wrote it, and must still find the choice behind them.
        hosted.read(body, 2, 1032);
        EXPECT_EQ(hosted.choice().id, c.id);
        EXPECT_EQ(hosted.choice().name, L"INPUT 3+4");
        // The selector keeps the stored id while the processing side gets a value of its own for
        // it. Passing on an id such as 77 would name a source that does not exist.
        EXPECT_EQ(hosted.dspModel().sidechain.getPending(), RingModSource::unoffered);
        // Inside the modular host the globals stay out of the body; the choice is the same.
        const std::string written = hosted.write(2);
        // Only the last 17 bytes can be compared for both kinds, because kind 3 writes a shorter
        // body than the one it read.
        EXPECT_EQ(written.substr(written.size() - choice.size() - name.size()), choice + name);
        if (c.hostKind != 3) {
            EXPECT_EQ(written, body);
        }
    }
}

} // namespace
} // namespace corvid::ringmod
