// The frequency shifter's models and instance: lists and identities, the travel and text of
// "Shift", the saved bodies of this and older versions, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/frequencyshifter/FrequencyShifterDsp.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"
#include "products/frequencyshifter/FrequencyShifterProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::frequencyshifter {
namespace {

// U+202F, the narrow no-break space expected between figure and unit in the text check below; an
// ordinary space there would compare unequal.
constexpr wchar_t nnbsp = L'\u202F';

// Binds the shared product rig to this product's factory and adds what the state tests need: one
// call that moves both host controls, and one that reads them back as plain floats so two
// instances can be compared in a single expression.
struct Instance : test::ProductRig<FrequencyShifterEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    void moveControls()
    {
        // The value is exact in binary floating point and far from the 0 that shift starts at, so
        // a load that skipped it shows up in an exact comparison.
        model->shift.setRawValue(-1234.5f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    std::vector<float> controls() const
    {
        // Enabled is cast so that both controls fit one vector; 0 and 1 survive the cast
        // unchanged.
        return {model->shift.value, static_cast<float>(model->defaultsModel.enabled.value)};
    }
};

TEST(FrequencyShifterModels, HostSeesEnabledThenShift)
{
    Instance i;
    FrequencyShifterEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled", L"Shift"};
    // An ASSERT, because the loop below dereferences host parameters 0 and 1 and needs both to
    // exist.
    ASSERT_EQ(m.getHostParameterCount(), 2);
    // The product's own list holds just shift. Enabled belongs to the defaults model, so it counts
    // for the host but not here.
    ASSERT_EQ(m.getParameterCount(), 1);
    EXPECT_EQ(m.getAnyParameterCount(), FrequencyShifterIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getChildCount(), 2);
    for (int h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h) << "the host's identifier is the list position";
        EXPECT_EQ(m.getAnyParameter(h), p);
    }
    EXPECT_EQ(m.getParameter(0).get(), &m.shift);
    EXPECT_TRUE(m.shift.modulatable);
    EXPECT_EQ(m.shift.mapper->getStepCount(), 0) << "continuous";
    EXPECT_EQ(m.shift.helpText.str(), L"How much to shift all frequencies by.");
    EXPECT_EQ(m.getPluginId(), productId("wtfs"));
    EXPECT_EQ(m.getVersion(), 1037);

    // The processing model has to list its parameters at the same positions as the editor model: 0
    // is Enabled and 1 is shift. The size is asserted first because the lines after it index the
    // list.
    auto* dsp = dynamic_cast<FrequencyShifterDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(FrequencyShifterIndex::count));
    EXPECT_EQ(dsp->parameters[0], &dsp->defaults.enabled);
    EXPECT_EQ(dsp->parameters[1], &dsp->shift);
    EXPECT_TRUE(dsp->shift.modulated);
}

TEST(FrequencyShifterModels, ShiftTravelAndText)
{
    Instance i;
    FrequencyShifterEditorModel& m = *i.model;
    EXPECT_EQ(m.shift.value, 0.0f);
    EXPECT_EQ(m.shift.getNormalised(), 0.5f);
    // The travel is linear: hz = -5000 + 10000 * normalised, so 0.25 gives -2500. These values are
    // exact in float, which is why the loop can compare with EXPECT_EQ.
    const struct
    {
        float normalised;
        float hz;
    } travel[] = {{0.0f, -5000.0f}, {0.25f, -2500.0f}, {0.5f, 0.0f}, {1.0f, 5000.0f}};
    for (const auto& c : travel) {
        m.shift.setNormalised(c.normalised, ParameterSource::user);
        EXPECT_EQ(m.shift.value, c.hz) << c.normalised;
    }
    // Typed figures outside the range land on its nearest end: 7000 becomes 5000 and -12000
    // becomes -5000. The unit may be typed or left out, and the plain hyphen is accepted as a
    // minus sign.
    const struct
    {
        const wchar_t* typed;
        float hz;
    } typed[] = {{L"7000", 5000.0f}, {L"-12000", -5000.0f}, {L"-250", -250.0f}, {L"99999 Hz", 5000.0f}};
    for (const auto& c : typed) {
        m.shift.setFromText(c.typed);
        EXPECT_NEAR(m.shift.value, c.hz, 0.01f) << c.typed;
    }
    m.shift.setRawValue(-250.0f, ParameterSource::user);
    // The shown minus is U+2212, unlike the hyphen used in the typed cases above.
    EXPECT_EQ(m.shift.getText(), std::wstring(L"\u2212" L"250") + nnbsp + L"Hz");
}

TEST(FrequencyShifterState, FreshBodiesAndARoundTrip)
{
    // The host body is 1228 bytes, 307 words of four bytes. The preset is 8 bytes shorter because
    // it leaves out two four-byte host switches, minimized and the low precision workaround.
    EXPECT_EQ(Instance().write(SaveScope::hostState).size(), 1228u);
    EXPECT_EQ(Instance().write(SaveScope::preset).size(), 1220u);
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1037);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        // Writing the loaded instance again and comparing whole bodies covers the stored entries
        // that controls() does not read.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

TEST(FrequencyShifterState, PresetsNeverTouchTheHostSwitches)
{
    for (int32_t version : {1020, 1037}) {
        Instance a;
        a.moveControls();
        const std::string preset = a.write(SaveScope::preset);
        Instance b;
        // The switches are set on b before the load, so the two EXPECT_TRUE checks show that
        // reading a preset leaves them as they stood, under an old version number as well as the
        // current one.
        b.setHostSwitches();
        b.read(preset, SaveScope::preset, version);
        EXPECT_EQ(b.controls(), a.controls()) << version;
        EXPECT_TRUE(b.model->defaultsModel.minimized.value) << version;
        EXPECT_TRUE(b.model->defaultsModel.lowPrecisionWorkaround.value) << version;
    }
}

TEST(FrequencyShifterState, OlderBodiesLoad)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // Each case cuts one full body down to a stretch of bytes and reads it under another format or
    // version. The tail holds minimized, workaround and locked in that order, so 1224 bytes lose
    // locked and 1220 lose workaround too, and both then read as false. Format 3 has no leading
    // four-byte flag, so its case starts at byte 4 and its 1224 bytes reach the end of the body.
    const struct
    {
        int32_t format;
        int32_t version;
        size_t from;
        size_t bytes;
        bool locked;
        bool workaround;
    } cases[] = {
        {StateStream::currentFormatVersion, 1035, 0, 1228, true, true},
        {StateStream::currentFormatVersion, 1035, 0, 1224, false, true},
        {StateStream::currentFormatVersion, 1020, 0, 1220, false, false},
        {3, 1037, 4, 1224, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.version << ", " << c.bytes);
        Instance b;
        std::istringstream in(full.substr(c.from, c.bytes));
        StateStream s(c.format, c.version, in, SaveScope::hostState);
        b.model->readState(s, 0);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_TRUE(b.model->defaultsModel.minimized.value);
        EXPECT_EQ(b.model->defaultsModel.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(b.model->defaultsModel.locked.value, c.locked);
    }
}

TEST(FrequencyShifterProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtfs"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Frequency Shifter");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Frequency Shifter");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Frequency Shifter", L"Frq. Shift"}));
    EXPECT_EQ(d.aaxCategory, 4);
    // With a count of 0 the instance must still come complete with both models, controller and
    // editor; with 2 it also holds two processors.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtfs"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<FrequencyShifterDspModel>(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<FrequencyShifterEditorModel>(instance.editorModel));
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // The cast is asserted before use because the list holds its processors under a base
            // type.
            auto* dsp = dynamic_cast<FrequencyShifterDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Both processors point at the one model the instance owns, so a parameter change
            // there reaches each of them.
            EXPECT_EQ(dsp->productModel, dspModel.get());
        }
    }
}

} // namespace
} // namespace corvid::frequencyshifter
