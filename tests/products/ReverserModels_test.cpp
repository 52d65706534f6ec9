// The reverser's models and instance: lists and identities, texts, the saved bodies of this
// and older versions, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/reverser/ReverserDsp.h"
#include "products/reverser/ReverserModels.h"
#include "products/reverser/ReverserProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::reverser {
namespace {

using C = ReverserConstants;

// Builds whole plugin instances and checks what a host or a saved session sees of them: parameter
// positions, texts, the bytes of a saved body and the objects the registry hands out. The round
// trip moves the controls of one instance, writes it to a string, reads that string into a second
// instance and compares controls() of the two. The caller passes the save mode and the version to
// a read, so both must fit the string. Host kind 3 is the modular host, which gets much shorter
// bodies.
struct Instance : test::ProductRig<ReverserEditorModel>
{
    // The kind matters mainly to the state tests: it decides the size of a body and whether a read
    // raises the configuration version. The last argument asks for one processor.
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The six controls get values away from the fresh ones (time 0.75 against 0.2, steps 7 against
    // 4, mix 0.8 against 0.5), so a read that restores nothing cannot pass the comparison.
    void moveControls()
    {
        model->time.setRawValue(0.75f, ParameterSource::user);
        model->steps.setRawValue(7, ParameterSource::user);
        model->denominator.setRawValue(C::EighthTriplet, ParameterSource::user);
        model->syncMode.setRawValue(C::Free, ParameterSource::user);
        model->mix.setRawValue(0.8f, ParameterSource::user);
        model->crossfade.setRawValue(0.35f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // "Enabled" must stay last, because the preset round trip drops it with pop_back(). The
    // integers are small enough for a float to hold exactly, so the vectors can be compared
    // without a tolerance.
    std::vector<float> controls() const
    {
        const ReverserEditorModel& m = *model;
        return {m.time.value,
                static_cast<float>(m.steps.value),
                static_cast<float>(m.denominator.value),
                static_cast<float>(m.syncMode.value),
                m.mix.value,
                m.crossfade.value,
                static_cast<float>(m.defaultsModel.enabled.value)};
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

// Checks three numberings against each other: the host's list, the product's own list and the
// complete list. For the first six controls they agree; from position 6 on they part, so an index
// from one list must not be used in another.
TEST(ReverserModels, HostSeesTheSixThenEnabled)
{
    Instance i;
    ReverserEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Delay Time (ms)", L"Delay Time (steps)", L"Delay Denominator",
                                          L"Sync Mode",       L"Mix",                L"Crossfade"};
    ASSERT_EQ(m.getHostParameterCount(), 7);
    ASSERT_EQ(m.getParameterCount(), 7);
    // The own list counts seven positions but its last holds an empty pointer, so code that walks
    // it by count has to test each entry.
    EXPECT_FALSE(m.getParameter(6)) << "the own list ends empty";
    EXPECT_EQ(m.getAnyParameterCount(), ReverserIndex::count);
    EXPECT_FALSE(m.getAnyParameter(ReverserIndex::unused));
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    for (int h = 0; h < 6; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h);
        EXPECT_EQ(m.getAnyParameter(h), p);
        EXPECT_EQ(m.getParameter(h), p);
        EXPECT_EQ(p->globalIndex, -1);
        EXPECT_TRUE(p->modulatable);
    }
    const auto enabled = m.getHostParameter(6);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled.get(), &m.defaultsModel.enabled);
    EXPECT_EQ(enabled->index, ReverserIndex::enabled);
    // Position 6 is "Enabled" for the host but the first global here. Counting 406 globals from 6
    // reaches 411, which leaves the checked defaults at 413, 414 and 417 beyond them.
    EXPECT_EQ(m.getAnyParameter(6).get(), &m.globalsModel.modulationConfigurationVersion);
    EXPECT_EQ(m.getAnyParameter(413).get(), &m.defaultsModel.minimized);
    EXPECT_EQ(m.getAnyParameter(414).get(), &m.defaultsModel.lowPrecisionWorkaround);
    EXPECT_EQ(m.getAnyParameter(417).get(), &m.defaultsModel.locked);
    for (const ParameterBase* p : {static_cast<ParameterBase*>(&m.time), static_cast<ParameterBase*>(&m.steps),
                                   static_cast<ParameterBase*>(&m.denominator)})
        EXPECT_EQ(p->helpText.str(), L"How long sections to reverse.");
    EXPECT_EQ(m.getPluginId(), productId("wtrr"));
    EXPECT_EQ(m.getVersion(), 1033);

    auto* dsp = dynamic_cast<ReverserDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // The processing side keeps pointers to its states in the numbering of the complete list. If
    // the two orders drifted apart, a value sent by index would land in another control's state.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(ReverserIndex::count));
    const DspParameterState* states[] = {&dsp->time, &dsp->steps, &dsp->denominator,
                                         &dsp->syncMode, &dsp->mix, &dsp->crossfade};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
    EXPECT_EQ(dsp->parameters[static_cast<size_t>(ReverserIndex::enabled)], &dsp->defaults.enabled);
    // The gap is a null pointer here as it is in the editor's list, so a loop over the states must
    // skip it.
    EXPECT_EQ(dsp->parameters[static_cast<size_t>(ReverserIndex::unused)], nullptr);
}

TEST(ReverserModels, FreshValuesAndTexts)
{
    Instance i;
    ReverserEditorModel& m = *i.model;
    EXPECT_EQ(m.time.value, 0.2f);
    // The value is held in seconds and shown in milliseconds: 0.2 becomes 200. A narrow no-break
    // space, U+202F, stands between number and unit.
    EXPECT_EQ(m.time.getText(), L"200\u202Fms");
    EXPECT_EQ(m.steps.value, 4);
    EXPECT_EQ(m.steps.getText(), m.steps.getFormatter()->formatRaw(toRawData(int32_t{4})));
    EXPECT_EQ(m.denominator.getText(), L"16");
    EXPECT_EQ(m.syncMode.getText(), L"sync");
    EXPECT_EQ(m.mix.value, 0.5f);
    EXPECT_EQ(m.crossfade.value, 0.1f);
    // Formatting 0.1 with Mix's formatter pins down that both controls show their values in the
    // same style, without spelling out the text.
    EXPECT_EQ(m.crossfade.getText(), m.mix.getFormatter()->formatRaw(toRawData(0.1f)));

    // Typed text need not be complete: "1" is enough for the sixteenth, whose full text is "16".
    // Text that fits no entry, such as "x", selects the quarter and does not keep the old value.
    const struct
    {
        const wchar_t* typed;
        int32_t denominator;
    } denominators[] = {{L"8T", C::EighthTriplet}, {L"x", C::Quarter}, {L"1", C::Sixteenth}, {L"3", C::ThirtySecond}};
    for (const auto& c : denominators) {
        // Starting again from the eighth, which no case expects, keeps a result from being left
        // over from the case before.
        m.denominator.setRawValue(C::Eighth, ParameterSource::user);
        m.denominator.setFromText(c.typed);
        EXPECT_EQ(m.denominator.value, c.denominator) << c.typed;
    }
    // One letter in either case is enough: "M" finds "ms". Going to Free first also makes the
    // return to Synchronised below a real change.
    m.syncMode.setFromText(L"M");
    EXPECT_EQ(m.syncMode.value, C::Free);
    EXPECT_EQ(m.syncMode.getText(), L"ms");
    m.syncMode.setFromText(L"s");
    EXPECT_EQ(m.syncMode.value, C::Synchronised);
}

TEST(ReverserState, FreshBodiesAndARoundTrip)
{
    // Host state is 8 bytes longer than a preset under both kinds (1248 − 1240 and 44 − 36). Kind
    // 3 saves 1204 bytes less in both modes.
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
    } fresh[] = {{1, SaveScope::hostState, 1248},
                 {1, SaveScope::preset, 1240},
                 {3, SaveScope::hostState, 44},
                 {3, SaveScope::preset, 36}};
    for (const auto& c : fresh)
        EXPECT_EQ(Instance(c.hostKind).write(c.mode).size(), c.bytes) << c.hostKind << ' ' << c.mode;
    for (int32_t hostKind : {1, 3})
        for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
            SCOPED_TRACE(testing::Message() << hostKind << ' ' << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            // The reader has the same host kind as the writer but untouched controls, so what it
            // shows afterwards came out of the body.
            Instance b(hostKind);
            b.read(body, mode, 1033);
            std::vector<float> restored = b.controls();
            std::vector<float> moved = a.controls();
            if (mode == SaveScope::preset) {
                // "Enabled" is the host's, not a preset's.
                restored.pop_back();
                moved.pop_back();
            }
            EXPECT_EQ(restored, moved);
            // Writing again and comparing bytes also covers the saved values that controls() does
            // not return.
            EXPECT_EQ(b.write(mode), body);
        }
}

// Older host states: "Minimized" came in 1006, the workaround switch and the second
// "Locked" in 1025.
TEST(ReverserState, OlderHostStatesResetWhatTheyLack)
{
    // Older bodies are imitated by cutting a current one short, which works because the later
    // additions sit at its end. Of 1248 bytes, 1240 keep "Minimized" but lose the last two
    // switches, and 1236 lose all three.
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    ASSERT_EQ(full.size(), 1248u);
    const struct
    {
        int32_t version;
        size_t bytes;
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1005, 1236, false, false, false},
        {1006, 1240, true, false, false},
        {1025, 1248, true, true, true},
        {1033, 1248, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes);
        Instance b;
        // The switches are turned on before the read, so a false afterwards shows that the read
        // reset what the body lacks. On a fresh instance, a read that skipped the missing values
        // would go unnoticed.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), SaveScope::hostState, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value != 0, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value != 0, c.workaround);
        EXPECT_EQ(d.locked.value != 0, c.locked);
    }
}

TEST(ReverserState, EachReadOutsideTheModularHostRaisesTheConfigurationVersion)
{
    for (int32_t hostKind : {1, 3}) {
        Instance b(hostKind);
        const std::string body = Instance(hostKind).write(SaveScope::hostState);
        const int32_t before = b.configurationVersion();
        b.read(body, SaveScope::hostState, 1033);
        EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 1)) << hostKind;
        // The same body a second time still raises the number, to before + 2: the read itself
        // counts, whether or not it brings new values.
        b.read(body, SaveScope::hostState, 1033);
        EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 2)) << hostKind;
    }
}

TEST(ReverserProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtrr"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Reverser");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Reverser");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Reverser"}));
    EXPECT_EQ(d.aaxCategory, 0x2000);
    EXPECT_EQ(d.stateVersion, 1033);
    EXPECT_EQ(d.product.getColour(), 0xff008478u);
    // With no processors asked for, the models, the controller and the editor must still be there
    // and only the list of processors is empty. With two, the inner loop checks that they are
    // numbered 0 and 1 and point to the same model.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtrr"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<ReverserDspModel>(instance.dspModel);
        auto editorModel = std::dynamic_pointer_cast<ReverserEditorModel>(instance.editorModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(editorModel->midiBindings);
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<ReverserDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_FALSE(dsp->hasRing()) << "no ring before prepare";
        }
    }
}

} // namespace
} // namespace corvid::reverser
