// The phaser's models and instance: lists and identities, the stepped "Order" and the knobs'
// travel and texts, the saved bodies of this and older versions, and the instance the
// registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/phaser/PhaserDsp.h"
#include "products/phaser/PhaserModels.h"
#include "products/phaser/PhaserProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::phaser {
namespace {

// U+202F, the narrow no-break space that the texts put between number and unit; it is hard to tell
// from a plain space in an editor.
constexpr wchar_t nnbsp = L'\u202F';

struct Instance : test::ProductRig<PhaserEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The values have to differ from a fresh instance's, or a body that failed to load would pass
    // unnoticed: Order goes to 6 where a fresh one shows 3, Depth to 0.8 where it shows 50 %.
    void moveControls()
    {
        model->order.setRawValue(6, ParameterSource::user);
        model->cutoff.setRawValue(2500.0f, ParameterSource::user);
        model->depth.setRawValue(0.8f, ParameterSource::user);
        model->rate.setRawValue(3.0f, ParameterSource::user);
        model->spread.setRawValue(0.1f, ParameterSource::user);
        model->mix.setRawValue(0.6f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Integers are cast to float to share one vector; 6 and 0 convert exactly, so callers can
    // compare with ==.
    std::vector<float> controls() const
    {
        return {static_cast<float>(model->order.value), model->cutoff.value, model->depth.value, model->rate.value,
                model->spread.value, model->mix.value, static_cast<float>(model->defaultsModel.enabled.value)};
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

// Two lists overlap: the host's has Enabled at 0 and the six controls at 1 to 6, the product's own
// has just the six, so host position h is parameter h - 1.
TEST(PhaserModels, HostSeesEnabledThenTheSixAtTheirPlaces)
{
    Instance i;
    PhaserEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled", L"Order", L"Cutoff", L"Depth", L"Rate", L"Spread", L"Mix"};
    ASSERT_EQ(m.getHostParameterCount(), 7);
    ASSERT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getAnyParameterCount(), PhaserIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    for (int h = 0; h < 7; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h) << "the host's identifier is the list position";
        EXPECT_EQ(m.getAnyParameter(h), p);
        if (h > 0) {
            EXPECT_EQ(m.getParameter(h - 1), p);
            // Host positions match PhaserIndex, so h can be compared directly. Of the six, Order
            // alone is expected to refuse modulation.
            EXPECT_EQ(p->modulatable, h != PhaserIndex::order);
        }
    }
    // Hosts see "Order" stepped.
    EXPECT_EQ(m.order.mapper->getStepCount(), 6);
    EXPECT_EQ(m.getPluginId(), productId("wtph"));
    EXPECT_EQ(m.getVersion(), 1037);

    auto* dsp = dynamic_cast<PhaserDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(PhaserIndex::count));
    // Addresses are compared, not values: each entry has to point at the model's own state, in the
    // order of the editor's indices.
    const DspParameterState* states[] = {&dsp->defaults.enabled, &dsp->order,  &dsp->cutoff, &dsp->depth,
                                         &dsp->rate,             &dsp->spread, &dsp->mix};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
    EXPECT_FALSE(dsp->order.modulated);
}

TEST(PhaserModels, KnobTravelAndTexts)
{
    Instance i;
    PhaserEditorModel& m = *i.model;
    EXPECT_EQ(m.order.getText(), L"3");
    // Order spreads seven values over the travel as 1 + 6x: 0.5 gives 4, and 0.24 gives 2.44,
    // which lands on 2.
    const struct
    {
        float normalised;
        int32_t order;
    } steps[] = {{0.0f, 1}, {0.5f, 4}, {1.0f, 7}, {0.24f, 2}};
    for (const auto& c : steps) {
        m.order.setNormalised(c.normalised, ParameterSource::user);
        EXPECT_EQ(m.order.value, c.order) << c.normalised;
    }
    EXPECT_EQ(m.order.getText(), L"2");
    // The travel is logarithmic and fits a range of 40 to 10000 Hz: the middle is sqrt(40 * 10000)
    // = 632.456, and 500 Hz sits at ln(12.5) / ln(250) = 0.457438.
    m.cutoff.setNormalised(0.5f, ParameterSource::user);
    EXPECT_NEAR(m.cutoff.value, 632.456f, 0.001f);
    m.cutoff.setRawValue(500.0f, ParameterSource::user);
    EXPECT_NEAR(m.cutoff.getNormalised(), 0.457438f, 1e-6f);
    EXPECT_EQ(m.cutoff.getText(), std::wstring(L"500") + nnbsp + L"Hz");
    // The same law fits 0.05 to 6 here: sqrt(0.05 * 6) = 0.547723, and 0.6 sits at ln(12) /
    // ln(120) = 0.519041.
    m.rate.setNormalised(0.5f, ParameterSource::user);
    EXPECT_NEAR(m.rate.value, 0.547723f, 1e-6f);
    m.rate.setRawValue(0.6f, ParameterSource::user);
    EXPECT_NEAR(m.rate.getNormalised(), 0.519041f, 1e-6f);
    EXPECT_EQ(m.depth.getText(), std::wstring(L"50") + nnbsp + L"%");
}

TEST(PhaserState, FreshBodiesAndARoundTrip)
{
    // These sizes pin the layout that the tests below cut by byte count, so a change of size moves
    // their cut points too.
    EXPECT_EQ(Instance().write(SaveScope::hostState).size(), 1248u);
    EXPECT_EQ(Instance().write(SaveScope::preset).size(), 1240u);
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1037);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        // Writing again compares the whole body byte for byte, which also covers what controls()
        // leaves out.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

// A host state of 1020 ends after "Minimized": what it lacks returns to its default.
TEST(PhaserState, AHostStateOf1020)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    // Dropping the last eight of 1248 bytes removes the low precision workaround and Locked, four
    // bytes each.
    const std::string body = a.write(SaveScope::hostState).substr(0, 1240);
    Instance b;
    b.setHostSwitches();
    // Off beforehand, so the true expected below has to be brought in by the read.
    b.model->defaultsModel.minimized.setRawValue(0, ParameterSource::user);
    b.read(body, SaveScope::hostState, 1020);
    EXPECT_EQ(b.controls(), a.controls());
    const DefaultsEditorModel& d = b.model->defaultsModel;
    EXPECT_TRUE(d.minimized.value);
    EXPECT_FALSE(d.lowPrecisionWorkaround.value);
    EXPECT_FALSE(d.locked.value);
}

TEST(PhaserState, PresetsNeverTouchMinimized)
{
    for (int32_t version : {1020, 1037}) {
        // With both starting values tried, neither a stored flag nor a reset to a default could
        // pass.
        for (bool minimized : {false, true}) {
            Instance a;
            a.moveControls();
            const std::string preset = a.write(SaveScope::preset);
            Instance b;
            b.model->defaultsModel.minimized.setRawValue(minimized ? 1 : 0, ParameterSource::user);
            b.read(preset, SaveScope::preset, version);
            EXPECT_EQ(b.controls(), a.controls());
            EXPECT_EQ(b.model->defaultsModel.minimized.value, minimized) << version;
        }
    }
}

TEST(PhaserState, OlderBodiesLoad)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // Each case cuts an older body out of a current one. Format 3 lacks the first four bytes, so 4
    // + 1244 still reaches the end at 1248 and Locked is present.
    const struct
    {
        int32_t format;
        int32_t version;
        size_t from;
        size_t bytes;
        // Both lengths occur at version 1035, so the version cannot tell whether Locked is there;
        // without its four bytes it ends up false.
        bool locked;
    } cases[] = {
        {StateStream::currentFormatVersion, 1035, 0, 1248, true},
        {StateStream::currentFormatVersion, 1035, 0, 1244, false},
        {3, 1037, 4, 1244, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.version << ", " << c.bytes);
        Instance b;
        std::istringstream in(full.substr(c.from, c.bytes));
        StateStream s(c.format, c.version, in, SaveScope::hostState);
        b.model->readState(s, 0);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_EQ(b.model->defaultsModel.locked.value, c.locked);
    }
}

TEST(PhaserState, EachReadOutsideTheModularHostRaisesTheConfigurationVersion)
{
    // Kind 3 is the modular host, where the count has to stand still; kind 1 stands for the
    // others.
    for (int32_t hostKind : {1, 3}) {
        Instance b(hostKind);
        const std::string body = Instance(hostKind).write(SaveScope::hostState);
        const int32_t before = b.configurationVersion();
        b.read(body, SaveScope::hostState, 1037);
        EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 1)) << hostKind;
    }
}

TEST(PhaserProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtph"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Phaser");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Phaser");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Phaser"}));
    EXPECT_EQ(d.aaxCategory, 0x20);
    // With no processors asked for, the models, controller and editor must still be there; with
    // two, both must share the one DSP model.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtph"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<PhaserDspModel>(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<PhaserEditorModel>(instance.editorModel));
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<PhaserDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // The object itself has to start on a 16-byte boundary, which plain new does not
            // promise on every platform.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::phaser
