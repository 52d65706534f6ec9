// The ensemble's models and instance: lists and identities, the voice count's travel and
// text, the motion pattern's texts, the saved bodies of this and older versions, and the
// instance the registry builds.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/unison/UnisonDsp.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::unison {
namespace {

// Exercises one product from both ends: models built directly through the rig, and complete
// instances built by the registry. Instance moves the controls away from their fresh values,
// writes a body, and the state tests read that body into a second Instance and compare the two.
// The list tests check that the editor model, the host's list and the DSP model agree on the same
// index for a parameter. Because saved bodies are cut from the end to imitate earlier ones, the
// exact body sizes are part of what the tests rely on.
struct Instance : test::ProductRig<UnisonEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The values for voices, motion, detune, spread and mix differ from the fresh ones checked
    // below (8, Random, 0, 0 and 1), so a control that a read leaves alone shows up as a mismatch.
    void moveControls()
    {
        model->voices.setRawValue(13, ParameterSource::user);
        model->motion.setRawValue(UnisonConstants::Sine, ParameterSource::user);
        model->detune.setRawValue(0.3f, ParameterSource::user);
        model->spread.setRawValue(0.65f, ParameterSource::user);
        model->mix.setRawValue(0.4f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Motion is left out because a 1000 body does not carry it. Tests that compare these lists
    // have to check motion separately.
    std::vector<float> controls() const
    {
        return {static_cast<float>(model->voices.value), model->detune.value, model->spread.value, model->mix.value,
                static_cast<float>(model->defaultsModel.enabled.value)};
    }
};

TEST(UnisonModels, HostSeesTheFourEnabledThenMotion)
{
    Instance i;
    UnisonEditorModel& m = *i.model;
    // The row number is the host's position and id is the index in the complete list. The two part
    // ways after "Mix": host position 4 is index 409 and position 5 is index 412.
    const struct
    {
        const wchar_t* name;
        int32_t id;
        bool modulatable;
    } host[] = {{L"Voices", 0, false}, {L"Detune", 1, true},   {L"Spread", 2, true},
                {L"Mix", 3, true},     {L"Enabled", 409, true}, {L"Motion", 412, false}};
    // These stop the test before the loops ask for positions up to 5 and 4. The host's six are the
    // product's own five plus the shared "Enabled".
    ASSERT_EQ(m.getHostParameterCount(), 6);
    ASSERT_EQ(m.getParameterCount(), 5);
    EXPECT_EQ(m.getAnyParameterCount(), UnisonIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    for (int h = 0; h < 6; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), host[h].name);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, host[h].id) << "the host's identifier is the list position";
        EXPECT_EQ(m.getAnyParameter(host[h].id), p);
        if (h != 4) // "Enabled" is the shared component's
            EXPECT_EQ(p->modulatable, host[h].modulatable);
    }
    // The product's own order has "Motion" second, while the host gets it last. A change to one
    // order must not be carried over to the other.
    const std::vector<std::wstring> own{L"Voices", L"Motion", L"Detune", L"Spread", L"Mix"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(m.getParameter(k)->name.str(), own[static_cast<size_t>(k)]);
    EXPECT_EQ(m.getPluginId(), productId("wtun"));
    EXPECT_EQ(m.getVersion(), 1003);

    auto* dsp = dynamic_cast<UnisonDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(UnisonIndex::count));
    const struct
    {
        int32_t index;
        const DspParameterState* state;
    } states[] = {{0, &dsp->voices},   {1, &dsp->detune}, {2, &dsp->spread},
                  {3, &dsp->mix},      {409, &dsp->defaults.enabled}, {412, &dsp->motion}};
    // This compares addresses, not values: slot 412 has to point at the motion member itself, or
    // the DSP would follow another parameter's state.
    for (const auto& s : states)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(s.index)], s.state) << s.index;
}

TEST(UnisonModels, FreshValuesTravelAndTexts)
{
    Instance i;
    UnisonEditorModel& m = *i.model;
    EXPECT_EQ(m.voices.value, 8);
    EXPECT_EQ(m.motion.value, UnisonConstants::Random);
    EXPECT_EQ(m.detune.value, 0.0f);
    EXPECT_EQ(m.spread.value, 0.0f);
    EXPECT_EQ(m.mix.value, 1.0f);
    // The number and the word are joined by U+202F, a narrow no-break space, so an ordinary space
    // would fail here.
    EXPECT_EQ(m.voices.getText(), L"8\u202Fvoices");
    // Voices run from 2 to 16, so 0.5 gives 2 + 0.5 × 14 = 9. Motion has three choices over two
    // steps with halves going up: 0.2499 × 2 = 0.4998 gives 0, 0.25 × 2 = 0.5 gives 1, and 0.75 ×
    // 2 = 1.5 gives 2.
    const struct
    {
        detail::ParameterImpl<int32_t>* parameter;
        float normalised;
        int32_t raw;
    } cases[] = {
        {&m.voices, 0.0f, 2},      {&m.voices, 0.5f, 9},      {&m.voices, 1.0f, 16},
        {&m.motion, 0.0f, 0},      {&m.motion, 0.2499f, 0},   {&m.motion, 0.25f, 1},
        {&m.motion, 0.7499f, 1},   {&m.motion, 0.75f, 2},     {&m.motion, 1.0f, 2},
    };
    for (const auto& c : cases) {
        c.parameter->setNormalised(c.normalised, ParameterSource::user);
        EXPECT_EQ(c.parameter->value, c.raw) << c.parameter->name.str() << ' ' << c.normalised;
    }
}

TEST(UnisonModels, MotionTexts)
{
    MotionFormatter f;
    EXPECT_EQ(f.format(0), L"Random");
    EXPECT_EQ(f.format(1), L"Symmetric");
    EXPECT_EQ(f.format(2), L"Sine");
    // A value past the last choice gives empty text, not the nearest name.
    EXPECT_EQ(f.format(3), L"");
    // Typed text matches a name by its beginning, ignoring case, and the first match in list order
    // wins: "s" gives Symmetric, and "si" is needed for Sine. "sinex" is longer than the name it
    // starts like, so it matches nothing and gives 0, as "x" does.
    const struct
    {
        const wchar_t* text;
        int32_t value;
    } typed[] = {{L"SYM", 1}, {L"s", 1}, {L"si", 2}, {L"", 0}, {L"sinex", 0}, {L"RaNd", 0}, {L"Sine", 2}, {L"x", 0}};
    for (const auto& t : typed)
        EXPECT_EQ(f.parse(t.text), t.value) << '"' << std::wstring(t.text) << '"';
}

TEST(UnisonState, FreshBodiesAndARoundTrip)
{
    EXPECT_EQ(Instance().write(SaveScope::hostState).size(), 1244u);
    EXPECT_EQ(Instance().write(SaveScope::preset).size(), 1236u);
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1003);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        EXPECT_EQ(b.model->motion.value, UnisonConstants::Sine) << mode;
        // Writing the body again and comparing bytes also covers the fields that controls() does
        // not list.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

// 1000 bodies end before "Motion"; 1001 and 1002 bodies exist with and without the second
// "Locked".
TEST(UnisonState, OlderBodiesLoad)
{
    Instance a;
    a.moveControls();
    // moveControls leaves "Locked" alone, so the rows that expect it to be true depend on this
    // call.
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // The row lengths are counted back from this size. The last 4 bytes are the second "Locked"
    // and the 4 before them are "Motion", so 1240 drops the first of these and 1236 drops both.
    ASSERT_EQ(full.size(), 1244u);
    const struct
    {
        int32_t version;
        size_t bytes;
        int32_t motion;
        bool locked;
    } cases[] = {
        // Written before "Motion" and the second "Locked" existed.
        {1000, 1236, UnisonConstants::Random, false},
        {1001, 1244, UnisonConstants::Sine, true},
        {1001, 1240, UnisonConstants::Sine, false},
        {1002, 1244, UnisonConstants::Sine, true},
        {1002, 1240, UnisonConstants::Sine, false},
        {1003, 1244, UnisonConstants::Sine, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes);
        Instance b;
        // Symmetric is neither the fresh value nor the saved one. Getting Random from the 1000
        // body therefore proves that the read resets a value the body lacks, where leaving it
        // untouched would give Symmetric.
        b.model->motion.setRawValue(UnisonConstants::Symmetric, ParameterSource::user);
        std::istringstream in(full.substr(0, c.bytes));
        // The cut body is the same text for each version, so the version given to the stream is
        // what tells the reader which fields to expect.
        StateStream s(StateStream::currentFormatVersion, c.version, in, SaveScope::hostState);
        b.model->readState(s, 0);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_EQ(b.model->motion.value, c.motion);
        EXPECT_EQ(b.model->defaultsModel.locked.value, c.locked);
    }
}

TEST(UnisonProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtun"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Ensemble");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Ensemble");
    EXPECT_EQ(d.aaxCategory, 0x20);
    // A count of 0 must still give both models, the controller and the editor, just with an empty
    // list of DSPs.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtun"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<UnisonDspModel>(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<UnisonEditorModel>(instance.editorModel));
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<UnisonDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Each DSP refers to the instance's one DSP model, so a parameter change reaches them
            // together.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // The objects are created on the heap by the registry, and their addresses must be
            // multiples of 16.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::unison
