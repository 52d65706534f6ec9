// The dispersion product's models: lists and identities, mappings and texts, the switch
// nothing reads, the saved bodies' sizes, what older versions reset, bodies written outside
// the modular host and read inside it, and the analysis blocks both models share.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::ravelon::ravelonmodels {
namespace {

// Builds whole instances through createPluginInstance and checks that the editor model and the
// processor's model agree on parameter order, value curves, texts and shared objects. Edits enter
// through the editor model as raw values, normalised values or typed text; write(mode) turns the
// state into a body of bytes, and read(body, mode, version) on a second instance brings it back.
// The tests share no instances, so their order does not matter.
struct Instance : test::ProductRig<RavelonEditorModel>
{
    // Host kind 3 stands for the modular host in the tests below; the default 1 is a host outside
    // it.
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Needs the instance's model to be a RavelonDspModel, as this product's createPluginInstance
    // supplies; the reference is good only while the Instance lives.
    RavelonDspModel& dsp() const { return *dynamic_cast<RavelonDspModel*>(instance.dspModel.get()); }
};

TEST(RavelonEditorModel, ListsAndIdentities)
{
    Instance i;
    RavelonEditorModel& m = *i.model;
    EXPECT_EQ(m.getPluginId(), productId("wrvl"));
    EXPECT_EQ(m.getVersion(), 1039);
    EXPECT_EQ(m.getParameterCount(), 4);
    EXPECT_EQ(m.getAnyParameterCount(), RavelonIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getChildCount(), 2);
    // The first four have the same number in the host's list and in the model. Enabled is fifth
    // for the host but sits at RavelonIndex::enabled in the model, so the two numberings must not
    // be mixed.
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        int32_t position;
    } host[] = {{&m.amount, L"Amount", 0},
                {&m.frequency, L"Frequency", 1},
                {&m.pinch, L"Pinch", 2},
                {&m.pleaseIgnore, L"Please Ignore :(", 3},
                {&m.defaultsModel.enabled, L"Enabled", RavelonIndex::enabled}};
    // Asserted, not expected, because the loop below asks for exactly these five positions.
    ASSERT_EQ(m.getHostParameterCount(), 5);
    for (int k = 0; k < 5; ++k) {
        const auto& c = host[k];
        SCOPED_TRACE(testing::Message() << "host " << k);
        EXPECT_EQ(m.getHostParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, c.position);
        EXPECT_EQ(m.getAnyParameter(c.position).get(), c.parameter);
        // getParameter covers just the product's own four, so Enabled is left out here.
        if (k < 4) {
            EXPECT_EQ(m.getParameter(k).get(), c.parameter);
            EXPECT_TRUE(c.parameter->modulatable);
            EXPECT_EQ(c.parameter->helpText.str(), L"");
        }
    }
    RavelonDspModel& d = i.dsp();
    // Must stay in the editor model's order: a parameter's index there picks its state in
    // d.parameters.
    const DspParameterState* states[] = {&d.amount, &d.frequency, &d.pinch, &d.pleaseIgnore};
    // The two float parameters are ramped; the two whole-number ones step.
    const bool ramped[] = {false, true, true, false};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(d.parameters[static_cast<size_t>(k)], states[k]);
        EXPECT_TRUE(states[k]->modulated);
        EXPECT_EQ(states[k]->ramped, ramped[k]) << k;
    }
}

TEST(RavelonEditorModel, MappingsAndTexts)
{
    Instance i;
    RavelonEditorModel& m = *i.model;
    EXPECT_EQ(m.amount.value, 16);
    EXPECT_EQ(m.frequency.value, 200.0f);
    EXPECT_EQ(m.pinch.value, 0.5f);
    EXPECT_EQ(m.pleaseIgnore.value, 1);
    // The scale runs evenly from 0 to 32 and rounds to nearest: 0.49 gives 15.68 and so 16, where
    // truncation would give 15.
    const struct
    {
        float normalised;
        int32_t sections;
    } amounts[] = {{0.5f, 16}, {0.49f, 16}, {0.0f, 0}, {1.0f, 32}};
    for (const auto& c : amounts) {
        m.amount.setNormalised(c.normalised, ParameterSource::user);
        EXPECT_EQ(m.amount.value, c.sections) << c.normalised;
    }
    // Frequency is logarithmic, 20 · 1000^n, so a third of the way gives 200. Pinch follows a
    // fourth power, 0.5 + 15.5 · n^4: at 0.5 that is 0.5 + 15.5 / 16 = 1.46875.
    const struct
    {
        Parameter<float, false>* parameter;
        float normalised;
        float value;
    } floats[] = {{&m.frequency, 0.0f, 20.0f},     {&m.frequency, 1.0f / 3.0f, 200.0f},
                  {&m.frequency, 1.0f, 20000.0f},  {&m.pinch, 0.0f, 0.5f},
                  {&m.pinch, 0.5f, 1.46875f},      {&m.pinch, 1.0f, 16.0f}};
    for (const auto& c : floats) {
        c.parameter->setNormalised(c.normalised, ParameterSource::user);
        // The tolerance scales with the value, since one absolute bound could not suit both 0.5
        // and 20000.
        EXPECT_NEAR(c.parameter->value, c.value, c.value * 1e-5f) << c.normalised;
    }
    m.frequency.setRawValue(1500.0f, ParameterSource::user);
    EXPECT_EQ(m.frequency.getText(), L"1.50\u202FkHz");
    m.pinch.setRawValue(1.46875f, ParameterSource::user);
    EXPECT_EQ(m.pinch.getText(), L"1.47");
    m.amount.setRawValue(7, ParameterSource::user);
    EXPECT_EQ(m.amount.getText(), L"7");
}

TEST(RavelonEditorModel, TheIgnoredSwitchReadsItsTextsAndChangesNoSound)
{
    // Typed text matches without regard to case, and a beginning such as "w" is enough.
    const struct
    {
        const wchar_t* typed;
        int32_t value;
    } cases[] = {{L"Lol", 0}, {L"LOL", 0}, {L"w", 1}, {L"WU", 1}, {L"wut", 1}};
    for (const auto& c : cases) {
        Instance i;
        // Starts from the opposite value; the default is already 1, so the "wut" cases would
        // otherwise pass even if the text were ignored.
        i.model->pleaseIgnore.setRawValue(1 - c.value, ParameterSource::user);
        i.model->pleaseIgnore.setFromText(c.typed);
        EXPECT_EQ(i.model->pleaseIgnore.value, c.value) << c.typed;
    }
    Instance i;
    EXPECT_EQ(i.model->pleaseIgnore.getText(), L"wut");
}

TEST(RavelonEditorModel, BodySizes)
{
    // Mode 2 saves two 4-byte words less than mode 1, and the modular host's body is 1204 bytes
    // shorter.
    EXPECT_EQ(Instance().write(1).size(), 1240u);
    EXPECT_EQ(Instance().write(2).size(), 1232u);
    EXPECT_EQ(Instance(3).write(1).size(), 36u);
    // Filled analysis blocks are never saved.
    Instance filled, plain;
    filled.model->inputBlock->data.fill(0.5f);
    filled.model->outputBlock->data.fill(0.5f);
    // Compares the bytes and not just the sizes, so block contents leaking into existing fields
    // would show too.
    EXPECT_EQ(filled.write(1), plain.write(1));
    EXPECT_EQ(filled.write(2), plain.write(2));
}

TEST(RavelonEditorModel, OlderVersionsResetTheSwitchesTheyDidNotHold)
{
    // 1009 and 1030 are the last versions before each change of layout; 1039 is the current one
    // and loses nothing.
    const struct
    {
        int32_t version;
        bool minimized;
        bool workaround;
    } cases[] = {{1009, false, false}, {1030, true, false}, {1039, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // An older body is this one without the trailing words its version did not hold.
        Instance writer;
        writer.setHostSwitches();
        writer.model->amount.setRawValue(3, ParameterSource::user);
        const std::string body = writer.write(1);
        Instance reader;
        // The reader's switches are on before the read, so a false afterwards proves a reset and
        // not an untouched default.
        reader.setHostSwitches();
        std::string older = body;
        // Bytes to lose: 1009 lacks three words (12 bytes), 1030 lacks two (8), 1039 none.
        const size_t tail = 4u * ((c.version < 1010 ? 1 : 0) + (c.version < 1031 ? 2 : 0));
        // The body ends with "Minimized" (from 1010), the workaround switch and the second
        // "Locked" (both from 1031).
        if (c.version < 1031) {
            // The last two words must go first; only then is "Minimized" at the end, where the
            // second erase takes it.
            older.erase(older.size() - 8, 8); // workaround switch and second "Locked"
            if (c.version < 1010)
                older.erase(older.size() - 4, 4); // "Minimized"
        }
        EXPECT_EQ(older.size(), body.size() - tail);
        reader.read(older, 1, c.version);
        EXPECT_EQ(reader.model->amount.value, 3);
        EXPECT_EQ(reader.model->defaultsModel.minimized.value != 0, c.minimized);
        EXPECT_EQ(reader.model->defaultsModel.lowPrecisionWorkaround.value != 0, c.workaround);
    }
}

TEST(RavelonEditorModel, AModularHostSkipsTheGlobalsOfABodyWrittenOutside)
{
    Instance outside(1);
    outside.model->amount.setRawValue(9, ParameterSource::user);
    // Moved to the top of its range so that it would be seen if it reached the other instance.
    outside.model->globalsModel.activeModulations.setNormalised(1.0f, ParameterSource::user);
    const std::string body = outside.write(1);
    Instance inside(3);
    const auto globalsBefore = inside.model->globalsModel.activeModulations.value;
    inside.read(body, 1, 1039);
    EXPECT_EQ(inside.model->amount.value, 9);
    EXPECT_EQ(inside.model->globalsModel.activeModulations.value, globalsBefore);
}

TEST(RavelonProduct, BothModelsShareTheInstancesTwoBlocks)
{
    Instance a, b;
    ASSERT_EQ(a.model->getDataBlockCount(), 2);
    EXPECT_EQ(a.model->getDataBlock(0).get(), a.dsp().inputBlock.get());
    EXPECT_EQ(a.model->getDataBlock(1).get(), a.dsp().outputBlock.get());
    // Input and output are separate blocks within an instance, and a second instance gets its own,
    // so two plugins never draw each other's signal.
    EXPECT_NE(a.dsp().inputBlock, a.dsp().outputBlock);
    EXPECT_NE(a.dsp().inputBlock, b.dsp().inputBlock);
    EXPECT_EQ(a.model->midiBindings, a.dsp().midiBindings);
    EXPECT_EQ(Instance(1).instance.dsps.size(), 1u);
    // With no processors asked for, the models and the controller must still be built.
    const PluginInstance none = createPluginInstance(HostContext{1, 0, 0});
    EXPECT_TRUE(none.dsps.empty());
    EXPECT_TRUE(none.controller && none.editorModel && none.dspModel);
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(d.stateVersion, 1039);
}

} // namespace
} // namespace corvid::ravelon::ravelonmodels
