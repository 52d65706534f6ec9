// The resonator's models and instance: lists and identities, pitch texts both ways, the
// integer text, the saved bodies of this and older versions, the state-read events and the
// instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/NumberText.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/resonator/ResonatorDsp.h"
#include "products/resonator/ResonatorModels.h"
#include "products/resonator/ResonatorProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corvid::resonator {
namespace {

// Follows the resonator's parameters through the editor model, the processor's model, their texts
// and their saved bodies. An Instance is edited through raw values or typed text, written to
// bytes, and read into a second Instance under a given version; controls() then compares the two.
// The pitch formatter is tested both on its own and behind the parameter, whose range limits what
// the text yields. The last tests cover the event slots that announce a state read, and the
// registry that assembles an instance.
struct Instance : test::ProductRig<ResonatorEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Moves the saved controls off their fresh values, so that one lost in saving cannot pass for
    // one restored.
    void moveControls()
    {
        model->pitch.setRawValue(61.37f, ParameterSource::user);
        model->decay.setRawValue(0.25f, ParameterSource::user);
        model->intensity.setRawValue(0.6f, ParameterSource::user);
        model->timbre.setRawValue(1, ParameterSource::user);
        model->mix.setRawValue(0.45f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Switches become floats so that one vector compares everything, exactly and in host order.
    std::vector<float> controls() const
    {
        const ResonatorEditorModel& m = *model;
        return {m.pitch.value, m.decay.value, m.intensity.value, static_cast<float>(m.timbre.value), m.mix.value,
                static_cast<float>(m.defaultsModel.enabled.value)};
    }
};

TEST(ResonatorModels, HostSeesEnabledThenTheFive)
{
    Instance i;
    ResonatorEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled", L"Pitch", L"Decay", L"Intensity", L"Timbre", L"Mix"};
    ASSERT_EQ(m.getHostParameterCount(), 6);
    ASSERT_EQ(m.getParameterCount(), 5);
    EXPECT_EQ(m.getAnyParameterCount(), ResonatorIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    // For these six the host's position, the model's index and getAnyParameter's number are all
    // the same, with Enabled at 0.
    for (int h = 0; h < 6; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h);
        EXPECT_EQ(m.getAnyParameter(h), p);
        EXPECT_EQ(p->globalIndex, -1);
        // getParameter leaves Enabled out, so its numbers lie one lower.
        if (h > 0) {
            EXPECT_EQ(m.getParameter(h - 1), p);
            EXPECT_TRUE(p->modulatable);
        }
    }
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    // These positions are fixed: a parameter inserted in between would move those after it and
    // fail here.
    EXPECT_EQ(m.getAnyParameter(6).get(), &m.globalsModel.activeModulations);
    EXPECT_EQ(m.getAnyParameter(310).get(), &m.globalsModel.modulationConfigurationVersion);
    EXPECT_EQ(m.getAnyParameter(411).get(), &m.defaultsModel.minimized);
    EXPECT_EQ(m.getAnyParameter(412).get(), &m.defaultsModel.lowPrecisionWorkaround);
    EXPECT_EQ(m.getAnyParameter(415).get(), &m.defaultsModel.locked);
    EXPECT_EQ(m.pitch.helpText.str(), L"The frequency at which to resonate.");
    EXPECT_EQ(m.getPluginId(), productId("wtre"));
    EXPECT_EQ(m.getVersion(), 1038);

    auto* dsp = dynamic_cast<ResonatorDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(ResonatorIndex::count));
    // The processor's table uses the editor model's indices, hence k + 1 below: slot 0 belongs to
    // Enabled.
    const DspParameterState* states[] = {&dsp->pitch, &dsp->decay, &dsp->intensity, &dsp->timbre, &dsp->mix};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k + 1)], states[k]) << k;
    EXPECT_EQ(dsp->parameters[static_cast<size_t>(ResonatorIndex::enabled)], &dsp->defaults.enabled);
}

TEST(ResonatorModels, FreshValuesAndTexts)
{
    Instance i;
    ResonatorEditorModel& m = *i.model;
    EXPECT_EQ(m.pitch.value, 69.0f);
    // The pitch scale is even from 0 to 120: 69 / 120 = 0.575.
    EXPECT_FLOAT_EQ(m.pitch.normalised, 0.575f);
    EXPECT_EQ(m.decay.value, 0.031f);
    EXPECT_EQ(m.intensity.value, 0.0f);
    EXPECT_EQ(m.mix.value, 1.0f);
    EXPECT_EQ(m.timbre.getText(), L"saw");
    m.timbre.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(m.timbre.getText(), L"sqr");
}

TEST(ResonatorPitchText, Formats)
{
    const PitchFormatter<float> f;
    // From 21 up the text is the nearest note and its distance in cents: 61.55 is 45 below 62,
    // hence D4−45. A tie goes up, so 69.5 is A#4−50, while 69.499 still belongs to A4 and rounds
    // to +50. Below 21 a frequency with three digits is shown: 12 is 16.35 Hz, written 16.4.
    const struct
    {
        float pitch;
        const wchar_t* text;
    } cases[] = {
        {69.0f, L"A4+00"},   {60.3f, L"C4+30"},      {61.55f, L"D4\u221245"}, {69.499f, L"A4+50"},
        {69.5f, L"A#4\u221250"}, {69.05f, L"A4+05"}, {120.0f, L"C9+00"},     {21.0f, L"A0+00"},
        {20.99f, L"27.5\u202FHz"}, {0.0f, L"8.18\u202FHz"}, {12.0f, L"16.4\u202FHz"},
        // Outside the range (a host may pass any raw value): the nearer end.
        {-223.0f, L"8.18\u202FHz"}, {-INFINITY, L"8.18\u202FHz"}, {1e30f, L"C9+00"}, {NAN, L"8.18\u202FHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.format(c.pitch), c.text) << c.pitch;
}

TEST(ResonatorPitchText, Parses)
{
    const PitchFormatter<float> f;
    // A note without an octave gets octave 4, an unknown letter reads as C, and what follows a
    // complete note is ignored. A bare number is a frequency: 1k is 69 + 12 · log2(1000 / 440) =
    // 83.2131. A leading b is the note B, not a flat, and both the typed hyphen and the minus sign
    // that format writes are taken.
    const struct
    {
        const wchar_t* text;
        float pitch;
    } cases[] = {
        {L"A", 69.0f},      {L"a4", 69.0f},   {L"C#4", 61.0f},          {L"Db4", 61.0f},    {L"A4+50", 69.5f},
        {L"A4 \u221250", 68.5f}, {L"440", 69.0f}, {L"1k", 83.2131f},    {L"0", 0.0f},       {L"A4x", 69.0f},
        {L"Q4", 60.0f},     {L"b3", 59.0f},   {L"C9", 120.0f},          {L"Ab", 68.0f},     {L"A4-25", 68.75f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(f.parse(c.text), c.pitch, 1e-4f) << c.text;
    // Typed text round-trips the shown text within a cent's rounding.
    for (float p : {21.0f, 33.33f, 69.49f, 100.0f, 119.5f})
        EXPECT_NEAR(f.parse(f.format(p)), p, 0.005f) << p;
}

// Octaves beyond the int range and non-finite results: the first clamps, the second changes nothing.
TEST(ResonatorPitchText, HugeOctavesAndNonFiniteResultsAreSafe)
{
    Instance i;
    Parameter<float, false>& pitch = i.model->pitch;
    const struct
    {
        const wchar_t* text;
        float expected;
    } cases[] = {
        {L"A2147483647", 120.0f},
        {L"A99999999999999999999999", 120.0f},
        {L"A-2147483648", 0.0f},
        {L"A4+1e999", 50.0f},
        {L"1e999", 120.0f}, // a frequency past every pitch: the top of the range
    };
    for (const auto& c : cases) {
        // 50 is no end of the range, so an expected 50 below means the text changed nothing, while
        // 0 and 120 mean it was clamped.
        pitch.setRawValue(50.0f, ParameterSource::user);
        pitch.setFromText(c.text);
        EXPECT_EQ(pitch.value, c.expected) << c.text;
    }
}

TEST(ResonatorNumberText, IntToWideString)
{
    // The lowest int is written as a difference because 2147483648 alone does not fit an int. It
    // has no positive counterpart either, so a conversion cannot simply negate it.
    const struct
    {
        int value;
        const wchar_t* text;
    } cases[] = {{-7, L"-7"}, {0, L"0"}, {1234567, L"1234567"}, {-2147483647 - 1, L"-2147483648"}};
    for (const auto& c : cases)
        EXPECT_EQ(intToWideString(c.value), c.text) << c.value;
}

TEST(ResonatorState, FreshBodiesAndARoundTrip)
{
    // The body's first word is 1 when globals are saved and 0 under host kind 3. Leaving them out
    // saves 1204 bytes in either mode, and a preset is 8 bytes shorter than a host state.
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
        int32_t globalsWord;
    } fresh[] = {{1, SaveScope::hostState, 1244, 1},
                 {1, SaveScope::preset, 1236, 1},
                 {3, SaveScope::hostState, 40, 0},
                 {3, SaveScope::preset, 32, 0}};
    for (const auto& c : fresh) {
        const std::string body = Instance(c.hostKind).write(c.mode);
        EXPECT_EQ(body.size(), c.bytes) << c.hostKind << ' ' << c.mode;
        // Starts at −1, which is neither expected value.
        int32_t word = -1;
        std::memcpy(&word, body.data(), sizeof word);
        EXPECT_EQ(word, c.globalsWord);
    }
    for (int32_t hostKind : {1, 3})
        for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
            SCOPED_TRACE(testing::Message() << hostKind << ' ' << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            Instance b(hostKind);
            b.read(body, mode, 1038);
            EXPECT_EQ(b.controls(), a.controls());
            // Writing again must give the same bytes, which also covers saved values that
            // controls() does not list.
            EXPECT_EQ(b.write(mode), body);
        }
}

// Older host states: "Minimized" came in 1012, the workaround switch in 1030.
TEST(ResonatorState, OlderHostStatesResetWhatTheyLack)
{
    Instance a;
    a.moveControls();
    // Turns the late switches on in the source, so the current version has something to carry
    // over.
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // The cases cut this body at fixed byte counts, so they mean nothing if its size is different.
    ASSERT_EQ(full.size(), 1244u);
    // The late words sit at the end: 1011 lacks three of them (1244 − 12 = 1232) and 1029 lacks
    // two (1236).
    const struct
    {
        int32_t version;
        size_t bytes;
        bool minimized;
        bool workaround;
    } cases[] = {
        {1011, 1232, false, false},
        {1029, 1236, true, false},
        {1038, 1244, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes);
        Instance b;
        // On before the read, so an off afterwards can only come from the read itself.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), SaveScope::hostState, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value != 0, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value != 0, c.workaround);
    }
}

TEST(ResonatorState, ReadingFiresBothEventsWithTheMode)
{
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance b;
        std::vector<std::pair<int, unsigned>> seen;
        // 0 marks the beginning and 1 the end, so the list shows order and count as well as the
        // mode.
        b.model->stateReadBegins.connect([&](EditorModel&, unsigned m) { seen.emplace_back(0, m); });
        b.model->stateReadEnds.connect([&](EditorModel&, unsigned m) { seen.emplace_back(1, m); });
        b.read(Instance().write(mode), mode, 1038);
        // One call each, in this order; a repeated or swapped event would fail.
        const std::vector<std::pair<int, unsigned>> expected{{0, static_cast<unsigned>(mode)},
                                                            {1, static_cast<unsigned>(mode)}};
        EXPECT_EQ(seen, expected) << mode;
    }
}

TEST(ResonatorEvents, EmitMasksOwnersAndConnectionsMadeMeanwhile)
{
    Instance i;
    EditorModel& model = *i.model;
    // A slot of its own, so no other handler is on it; the model merely serves as the argument.
    EventSlot<EditorModel&, unsigned> slot;
    std::vector<int> calls;
    // The last argument is the handler's mask; with no bit set it can match no emit.
    slot.connect([&](EditorModel&, unsigned) { calls.push_back(0); }, 0);
    // The slot must not keep this object alive: dropping the one reference here is what ends the
    // second handler's connection.
    auto owner = std::make_shared<int>(1);
    slot.connect(owner, [&](EditorModel&, unsigned) { calls.push_back(1); });
    bool connected = false;
    slot.connect([&](EditorModel&, unsigned) {
        calls.push_back(2);
        // Connects once only; otherwise each emit would add another handler and the counts below
        // would not hold.
        if (!connected) {
            connected = true;
            slot.connect([&](EditorModel&, unsigned) { calls.push_back(3); });
        }
    });
    slot.emit(model, 1u, -1);
    EXPECT_EQ(calls, (std::vector<int>{1, 2})) << "mask 0 never called; the new handler waits";
    // The three made at the start and the one added during the emit.
    EXPECT_EQ(slot.connectionCount(), 4u);
    owner.reset();
    calls.clear();
    slot.emit(model, 1u, -1);
    EXPECT_EQ(calls, (std::vector<int>{2, 3})) << "an expired owner is skipped";
    EXPECT_EQ(slot.connectionCount(), 3u) << "and removed";
}

TEST(ResonatorProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtre"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Resonator");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Resonator");
    EXPECT_EQ(d.aaxCategory, 64);
    EXPECT_EQ(d.stateVersion, 1038);
    // With 0 the models, controller and editor must be complete without a processor; 2 shows that
    // several processors share one model.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtre"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<ResonatorDspModel>(instance.dspModel);
        auto editorModel = std::dynamic_pointer_cast<ResonatorEditorModel>(instance.editorModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(editorModel->midiBindings);
        // Compares the pointers: both models must hold the same bindings object, not equal copies.
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<ResonatorDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            // Processors are numbered in the order of the list.
            EXPECT_EQ(dsp->index, k);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_FALSE(dsp->hasLine()) << "no line before prepare";
        }
    }
}

} // namespace
} // namespace corvid::resonator
