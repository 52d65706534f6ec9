// The phase distortion's models and instance: lists and identities, degree and hertz texts,
// the saved bodies with their key-input choice, and the assembly per host kind.
#include "engine/core/model/SidechainSelection.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/phasedistortion/PhaseDistortionDsp.h"
#include "products/phasedistortion/PhaseDistortionModels.h"
#include "products/phasedistortion/PhaseDistortionProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvid::phasedistortion {
namespace {

// Builds the product through its plugin factory, with host kind 1 and one processor unless a test
// is about hosts or processors. The tests turn controls on the editor model, then check what comes
// out the other side: texts, saved bodies, or the processor-side model reached through dspModel().
// Where bodies are tested, one instance writes and a second reads, so a match has to come through
// the bytes.
struct Instance : test::ProductRig<PhaseDistortionEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // Moves the controls before a body is written. Drive, mix and tone start at 0 %, 100 % and 440
    // Hz, so a reader that skipped them would leave values that differ from these.
    void moveControls()
    {
        model->drive.setRawValue(0.6f, ParameterSource::user);
        model->spread.setRawValue(0.2f, ParameterSource::user);
        model->mix.setRawValue(0.75f, ParameterSource::user);
        model->normalize.setRawValue(0.4f, ParameterSource::user);
        model->tone.setRawValue(2500.0f, ParameterSource::user);
        model->bias.setRawValue(-0.3f, ParameterSource::user);
    }
    // Lists the values in the order of the parameter table. Comparing two such vectors is exact,
    // without tolerance, which suits a round trip through saved bytes.
    std::vector<float> controls() const
    {
        return {model->drive.value,     model->spread.value, model->mix.value,
                model->normalize.value, model->tone.value,   model->bias.value};
    }
    // The id is -1 for "Off" and 0 for the host's key input.
    int32_t choice() const { return model->sidechainSelector->getCurrent().id; }
    // The instance holds its model by a base type, so the cast recovers the product's own. The
    // reference is good for as long as this instance lives.
    PhaseDistortionDspModel& dspModel() const
    {
        return *dynamic_cast<PhaseDistortionDspModel*>(instance.dspModel.get());
    }
};

TEST(PhaseDistortionEditorModel, ListsFollowTheTable)
{
    Instance i;
    PhaseDistortionEditorModel& m = *i.model;
    EXPECT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), PhaseDistortionIndex::count);
    // The literal stands beside the constant because a parameter added to the table would move the
    // constant and the count together, and the line above would still pass.
    EXPECT_EQ(m.getAnyParameterCount(), 417);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getSidechainSelectorCount(), 1);
    EXPECT_EQ(m.getSidechainSelector(0)->getName(), L"Sidechain");
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        const wchar_t* help;
    } cases[] = {
        {&m.drive, L"Drive", L"Amount of distortion."},
        {&m.spread, L"Spread", L"Spreads phase offset for left and right channels."},
        {&m.mix, L"Mix", L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through."},
        {&m.normalize, L"Normalize", L"Normalizes the signal, making the effect insensitive to input gain."},
        {&m.tone, L"Tone", L"Filters the modulation."},
        {&m.bias, L"Bias", L"Adds a constant phase offset."},
    };
    // Six controls plus the enabled switch. The assertion ends the test here on a mismatch, before
    // the loop indexes the list.
    ASSERT_EQ(m.getHostParameterCount(), 7);
    for (int k = 0; k < 6; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        // Addresses are compared, not values: the three lists must hand out the very member of the
        // model, and under the same index.
        EXPECT_EQ(m.getParameter(k).get(), c.parameter);
        EXPECT_EQ(m.getHostParameter(k).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_TRUE(c.parameter->modulatable);
    }
    // The switch follows directly after the six controls in the host's list, while its index in
    // the whole table is the one named by the constant.
    EXPECT_EQ(m.getHostParameter(6).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.defaultsModel.enabled.index, PhaseDistortionIndex::enabled);
    EXPECT_EQ(m.getPluginId(), productId("wtpd"));
    EXPECT_EQ(m.getVersion(), 1023);

    PhaseDistortionDspModel& dsp = i.dspModel();
    ASSERT_EQ(dsp.parameters.size(), static_cast<size_t>(PhaseDistortionIndex::count));
    // Written in table order, since the loop matches position k in the processor's list with entry
    // k here.
    const DspParameterState* states[] = {&dsp.drive, &dsp.spread, &dsp.mix, &dsp.normalize, &dsp.tone, &dsp.bias};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(dsp.parameters[static_cast<size_t>(k)], states[k]);
        EXPECT_TRUE(states[k]->ramped && states[k]->modulated) << k;
    }
    EXPECT_EQ(dsp.getSidechainSelectionCount(), 1);
    // One selection exists, so 1 is the first index past the end; with no tiplet list at all, 0
    // already is.
    EXPECT_THROW(dsp.getSidechainSelection(1), std::out_of_range);
    EXPECT_THROW(dsp.getTipletList(0), std::out_of_range);
}

TEST(PhaseDistortionEditorModel, DegreeAndHertzTexts)
{
    Instance i;
    PhaseDistortionEditorModel& m = *i.model;
    // U+202F is a narrow no-break space. It is written as an escape because it would look like an
    // ordinary space in the source.
    EXPECT_EQ(m.tone.getText(), L"440\u202FHz");
    EXPECT_EQ(m.drive.getText(), L"0\u202F%");
    EXPECT_EQ(m.mix.getText(), L"100\u202F%");
    // Raw values are fractions of a full turn: 0.25 × 360 gives 90°. The degree sign follows
    // without a space, and negative texts carry the true minus sign U+2212, not the hyphen.
    const struct
    {
        Parameter<float, false>* parameter;
        float value;
        const wchar_t* text;
    } shown[] = {{&m.spread, 0.25f, L"90\u00B0"}, {&m.spread, 0.125f, L"45\u00B0"}, {&m.bias, -0.5f, L"\u2212180\u00B0"},
                 {&m.bias, 0.5f, L"180\u00B0"}, {&m.bias, -0.25f, L"\u221290\u00B0"}};
    for (const auto& c : shown) {
        c.parameter->setRawValue(c.value, ParameterSource::user);
        EXPECT_EQ(c.parameter->getText(), c.text) << c.value;
    }
    // Typing accepts the hyphen as well as U+2212, and the degree sign may be missing: -45 / 360
    // gives -0.125. Values past the range stop at its end, so 720, two whole turns, becomes 0.5
    // for the bias, and -10 becomes 0 for the spread.
    const struct
    {
        Parameter<float, false>* parameter;
        const wchar_t* typed;
        float value;
    } typed[] = {{&m.bias, L"-45\u00B0", -0.125f}, {&m.bias, L"\u221290", -0.25f}, {&m.bias, L"720", 0.5f},
                 {&m.spread, L"90", 0.25f},         {&m.spread, L"-10", 0.0f}};
    for (const auto& c : typed) {
        c.parameter->setFromText(c.typed);
        EXPECT_FLOAT_EQ(c.parameter->value, c.value) << c.value;
    }
}

// Fresh bodies hold "Off"; either choice reads back, from host state and from presets.
TEST(PhaseDistortionEditorModel, BodiesKeepTheKeyInputChoice)
{
    EXPECT_EQ(Instance().write(1).size(), 1255u);
    EXPECT_EQ(Instance().write(2).size(), 1247u);
    for (int32_t mode : {1, 2}) {
        for (int32_t choice : {-1, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", choice " << choice);
            Instance a;
            a.moveControls();
            a.model->sidechainSelector->select(choice);
            const std::string body = a.write(mode);
            Instance b;
            // The reader starts on the opposite choice, so it can end on the right one only if the
            // body carried it.
            b.model->sidechainSelector->select(choice == 0 ? -1 : 0);
            b.read(body, mode, 1023);
            EXPECT_EQ(b.controls(), a.controls());
            EXPECT_EQ(b.choice(), choice);
            // Reading has to pass the choice on to the processor's model as well, not just show it
            // in the selector.
            EXPECT_EQ(b.dspModel().sidechain.getPending(), choice);
            // Writing again must give the same bytes, which also covers stored fields that
            // controls() and choice() leave out.
            EXPECT_EQ(b.write(mode), body);
        }
    }
}

// A body of 1010 holds neither the workaround switch nor the choice: the six values load,
// the current choice stays.
TEST(PhaseDistortionEditorModel, BodyOf1010KeepsTheCurrentChoice)
{
    Instance a;
    a.moveControls();
    // The first 1240 of the 1255 bytes. The 15 cut off hold the two later fields, so a reader of
    // version 1010 must stop before them.
    const std::string v1010 = a.write(1).substr(0, 1240);
    // Both choices are tried, because a reader that fell back to "Off" would pass with -1 alone.
    for (int32_t current : {-1, 0}) {
        Instance b;
        b.model->sidechainSelector->select(current);
        b.read(v1010, 1, 1010);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_EQ(b.choice(), current);
    }
}

TEST(PhaseDistortionProduct, DescriptorNamesAndClassIdentifier)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtpd"), HostContext{5, 0, 0});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Phase Distortion");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Phase Distortion", L"Phase Dist"}));
    EXPECT_EQ(d.stateVersion, 1023);
    EXPECT_EQ(d.sidechainChannels, 2);
    EXPECT_EQ(d.aaxCategory, 32);
    EXPECT_EQ(d.product.getColour(), 0xFFBD1F4Cu);
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    const uint8_t expected[16] = {0x6D, 0xBC, 0x10, 0x20, 0x00, 0xA4, 0x48, 0x5D,
                                  0x00, 0x3E, 0x4E, 0x96, 0x00, 0xED, 0x0B, 0x11};
    // The identifier is kept as words with the high byte first. Byte 5, for example, is in word 1
    // and comes down by 24 - 8 × 1 = 16 bits, giving 0xA4.
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ((d.classId[static_cast<size_t>(b / 4)] >> (24 - 8 * (b % 4))) & 0xFF, expected[b]) << b;
}

TEST(PhaseDistortionProduct, OffersTheHostsKeyInputBehindOff)
{
    // The name of the key input depends on the host kind, and kinds 3 and 4 offer none. The
    // selector starts on "Off" even where an input is available.
    const struct
    {
        int32_t hostKind;
        std::vector<std::wstring> names;
    } cases[] = {{0, {L"Off", L"INPUT 3+4"}}, {1, {L"Off", L"INPUT 3+4"}}, {2, {L"Off", L"INPUT 3+4"}},
                 {5, {L"Off", L"Key Input"}}, {3, {L"Off"}},               {4, {L"Off"}}};
    for (const auto& c : cases) {
        Instance i(c.hostKind, 2);
        std::vector<std::wstring> names;
        for (const InputConfigEntry& e : i.model->sidechainSelector->getChoices()->getEntries())
            names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.hostKind;
        EXPECT_EQ(i.choice(), -1);
    }

    Instance i(1, 2);
    // Checked before the two processors are fetched by index.
    ASSERT_EQ(i.instance.dsps.size(), 2u);
    auto* first = dynamic_cast<PhaseDistortionDsp*>(i.instance.dsps[0].get());
    auto* second = dynamic_cast<PhaseDistortionDsp*>(i.instance.dsps[1].get());
    ASSERT_TRUE(first && second);
    // Both processors point at the model the instance owns, which is why a single selection is
    // enough for the two of them.
    EXPECT_EQ(first->productModel, &i.dspModel());
    EXPECT_EQ(second->productModel, &i.dspModel());
    EXPECT_EQ(second->index, 1);
    i.model->sidechainSelector->select(0);
    EXPECT_EQ(i.model->sidechainSelector->getCurrent().bus, 0);
    EXPECT_EQ(i.dspModel().sidechain.getPending(), 0) << "one selection reaches both processors";
    i.model->sidechainSelector->select(-1);
    EXPECT_EQ(i.dspModel().sidechain.getPending(), -1);
    // With 0 as the context's second field, the instance is created without processors.
    EXPECT_TRUE(ModuleRegistry::create(productId("wtpd"), HostContext{1, 0, 0}).dsps.empty());
}

} // namespace
} // namespace corvid::phasedistortion
