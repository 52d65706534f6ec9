/*
 * Pins down the parameter positions, names, value text and saved bytes of the proxy's editor
 * model, and the matching positions in its processing model. Proxy creates one instance, and its
 * write and read run a StateStream over the editor model in a chosen mode. The expected bytes are
 * assembled by hand from le32 and selectorBytes, independently of the code under test. Tests that
 * restore state read into a separate instance where they compare values, so a restored value can
 * only have come through the stream.
 */
#include "engine/control/Controller.h"
#include "engine/core/NumberText.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/StateStream.h"
#include "products/hostproxy/HostProxyController.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/hostproxy/HostProxyProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::hostproxy {
namespace {

// A proxy as a hosted module instance creates it (host kind 3), or as another host would.
struct Proxy
{
    explicit Proxy(int32_t hostKind = 3)
    {
        instance = createPluginInstance(HostContext{hostKind, 1, 0});
        model = std::dynamic_pointer_cast<HostProxyEditorModel>(instance.editorModel);
        dsp = dynamic_cast<HostProxyDspModel*>(instance.dspModel.get());
    }

    std::string write(int32_t mode)
    {
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, 1000, out, mode);
        model->writeState(s);
        return out.str();
    }
    // The version argument is the state version the stream reports for the bytes. It defaults to
    // 1000, the same number that write uses and that the model's getVersion returns.
    void read(const std::string& bytes, int32_t mode, int32_t version = 1000)
    {
        std::istringstream in(bytes);
        StateStream s(StateStream::currentFormatVersion, version, in, mode);
        model->readState(s, 0);
    }
    Parameter<float, false>& macro(int k) { return model->macros[static_cast<size_t>(k)].value; }

    PluginInstance instance;
    std::shared_ptr<HostProxyEditorModel> model;
    HostProxyDspModel* dsp = nullptr;
};

// Lowest byte first, whatever the byte order of the machine: 0x6D61696E becomes 6E 69 61 6D.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// The layout is the id, the name's length in bytes, then the name without a terminator. "Off"
// therefore takes 4 + 4 + 3 = 11 bytes.
std::string selectorBytes(int32_t id, const std::string& utf8Name)
{
    return le32(static_cast<uint32_t>(id)) + le32(static_cast<uint32_t>(utf8Name.size())) + utf8Name;
}

TEST(HostProxyTables, ListsWhatAHostingProductSeesOfTheProxy)
{
    Proxy p;
    HostProxyEditorModel& m = *p.model;
    // 406 global positions, 6 defaults and 8 macros. The globals are 6 single parameters followed
    // by 100 slots of 4 entries, so an entry of a slot sits at 6 + 4 * slot + entry.
    ASSERT_EQ(m.getAnyParameterCount(), 420);
    // The host sees only "Enabled" and the eight macros, so macro k has host index 1 + k.
    ASSERT_EQ(m.getHostParameterCount(), 9);
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getAnyParameter(406).get(), &m.defaultsModel.enabled);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(m.getHostParameter(1 + k).get(), &p.macro(k)) << k;
        EXPECT_EQ(m.getAnyParameter(412 + k).get(), &p.macro(k)) << k;
        EXPECT_EQ(p.macro(k).hostIndex, 1 + k);
    }
    EXPECT_FALSE(m.getHostParameter(9));

    ASSERT_EQ(m.getGlobalParameterCount(), 406);
    for (int i = 0; i < 406; ++i) {
        ASSERT_EQ(m.getGlobalParameter(i), m.getAnyParameter(i)) << i;
        EXPECT_EQ(m.getGlobalParameter(i)->globalIndex, i);
    }
    for (int i = 0; i < 420; ++i) {
        const auto parameter = m.getAnyParameter(i);
        // The one hole in the table. The parameters after it still carry their own position as
        // index, so code that walks the positions has to expect a null here.
        if (i == HostProxyIndex::unusedDefault) {
            EXPECT_FALSE(parameter);
            continue;
        }
        ASSERT_TRUE(parameter) << i;
        EXPECT_EQ(parameter->index, i);
        // This pair is what a modulation slot stores as its target, so changing a parameter's
        // position would also change what existing routings point to.
        EXPECT_EQ(parameter->targetId, (ModulationTargetId{0xFFFF, static_cast<uint16_t>(i)}));
        if (i >= 406)
            EXPECT_EQ(parameter->globalIndex, -1) << i;
    }
    const std::vector<std::wstring> defaultNames = {L"Enabled", L"", L"Minimized",
                                                    L"Use Low Precision Logic Workaround", L"Locked", L"Locked"};
    for (int i = 406; i < 412; ++i)
        if (i != HostProxyIndex::unusedDefault)
            EXPECT_EQ(m.getAnyParameter(i)->name, defaultNames[static_cast<size_t>(i - 406)]) << i;
    // Two positions share the name "Locked", so the name check above cannot tell them apart;
    // comparing addresses does.
    EXPECT_EQ(m.getAnyParameter(HostProxyIndex::heldState).get(), &m.defaultsModel.heldState);
    EXPECT_EQ(m.getAnyParameter(HostProxyIndex::locked).get(), &m.defaultsModel.locked);

    // The model lists no parameters of its own: they are reached through its children or through
    // the position tables.
    EXPECT_EQ(m.getParameterCount(), 0);
    EXPECT_FALSE(m.getParameter(0));
    EXPECT_EQ(m.getTipletListCount(), 0);
    EXPECT_FALSE(m.getTipletList(0));
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_FALSE(m.getModulationSource(0));
    ASSERT_EQ(m.getSidechainSelectorCount(), 1);
    EXPECT_EQ(m.getSidechainSelector(0).get(), &m.externalInput);
    EXPECT_FALSE(m.getSidechainSelector(1));
    EXPECT_EQ(m.externalInput.getName(), L"External Input");
    EXPECT_EQ(m.getPluginId(), productId("prox"));
    EXPECT_EQ(m.getVersion(), 1000);
}

TEST(HostProxyTables, TenChildrenWithTheMacrosNamedAndNumbered)
{
    Proxy p;
    HostProxyEditorModel& m = *p.model;
    // The globals, the defaults and eight macros, which is why macro k is child 2 + k while its
    // own index is k.
    ASSERT_EQ(m.getChildCount(), 10);
    EXPECT_EQ(m.getChild(0).get(), &m.globalsModel);
    EXPECT_EQ(m.getChild(1).get(), &m.defaultsModel);
    EXPECT_EQ(m.getChild(0)->getName(), L"");
    EXPECT_EQ(m.getChild(1)->getName(), L"");
    for (int k = 0; k < 8; ++k) {
        const auto child = m.getChild(2 + k);
        ASSERT_EQ(child.get(), &m.macros[static_cast<size_t>(k)]);
        EXPECT_EQ(child->getName(), L"Macro " + std::to_wstring(k + 1));
        EXPECT_EQ(child->getIndex(), k);
        ASSERT_EQ(child->getParameterCount(), 1);
        EXPECT_EQ(child->getParameter(0).get(), &p.macro(k));
        EXPECT_FALSE(child->getParameter(1));
        EXPECT_EQ(child->getChildCount(), 0);
        EXPECT_EQ(child->getOutputCount(), 0);
        EXPECT_EQ(child->getParent().get(), &m);
    }
    EXPECT_FALSE(m.getChild(10));
    EXPECT_FALSE(m.getChild(-1));
    // A handed-out child keeps the whole model alive.
    const auto macro = m.getChild(4);
    // Both holders in p have to be released; either one would keep the model alive and the check
    // would prove nothing about the child.
    p.instance = {};
    p.model.reset();
    EXPECT_EQ(macro->getParameter(0)->name, L"Value");
}

TEST(HostProxyTables, ProcessingModelUsesTheSamePositions)
{
    Proxy p;
    HostProxyDspModel& d = *p.dsp;
    ASSERT_EQ(d.parameters.size(), 420u);
    for (int i = 0; i < 420; ++i) {
        DspParameterState* s = d.parameters[static_cast<size_t>(i)];
        if (i == HostProxyIndex::unusedDefault) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->index, i);
        // Every state uses queue 0, which matches the single queue expected below.
        EXPECT_EQ(s->queue, 0);
    }
    EXPECT_EQ(d.queueCount, 1);
    EXPECT_EQ(d.parameters[0], &d.globals.modulationConfigurationVersion);
    EXPECT_TRUE(d.globals.modulationConfigurationVersion.affectsRouting);
    // The last entry of the last slot, at 6 + 4 * 99 + 3 = 405, directly before the defaults begin
    // at 406.
    EXPECT_EQ(d.parameters[SharedParameter::slotParameter(99, 3)], &d.globals.slots[99].multiplier);
    EXPECT_EQ(d.parameters[406], &d.defaults.enabled);
    EXPECT_EQ(d.parameters[411], &d.defaults.locked);
    for (int k = 0; k < 8; ++k) {
        const DspParameterState& macro = d.macros[static_cast<size_t>(k)].value;
        EXPECT_EQ(d.parameters[static_cast<size_t>(412 + k)], &macro);
        EXPECT_TRUE(macro.ramped && macro.modulated && !macro.normalisedOnly);
        EXPECT_EQ(fromRawData<float>(macro.raw), 0.0f);
        EXPECT_EQ(macro.base, 0.0f);
    }
}

// {from, to, revision} of each range.
std::vector<std::array<int32_t, 3>> ranges(const std::vector<ParameterVersionRange>& list)
{
    // Plain arrays can be compared with == in one expectation. The third number is the range's
    // saveScope, which the table below calls revision.
    std::vector<std::array<int32_t, 3>> result;
    for (const ParameterVersionRange& r : list)
        result.push_back({r.fromVersion, r.toVersion, r.saveScope});
    return result;
}

struct RangeCase
{
    int position;
    int32_t revision; // 0: no range at all
};

TEST(HostProxyTables, VersionRangesFollowTheProxysOwnTable)
{
    Proxy p;
    // The revision decides where a value is saved, as the state tests show: 2 goes into both
    // presets and host state, 1 into host state only, and 0 into neither. Position 402 is the
    // first entry of slot 99, since 6 + 4 * 99 = 402, and 405 is its multiplier, which like the
    // one at 9 has no range.
    const RangeCase cases[] = {
        {0, 0},   {1, 2},   {2, 0},   {3, 0},   {4, 0},   {5, 0},           // globals
        {6, 2},   {7, 2},   {8, 2},   {9, 0},   {402, 2}, {405, 0},         // slots 0 and 99
        {406, 2}, {408, 1}, {409, 1}, {410, 0}, {411, 2},                   // defaults
        {412, 2}, {415, 2}, {419, 2},                                       // macros
    };
    for (const RangeCase& c : cases) {
        const auto parameter = p.model->getAnyParameter(c.position);
        ASSERT_TRUE(parameter) << c.position;
        if (c.revision == 0)
            EXPECT_TRUE(parameter->versionRanges.empty()) << c.position;
        else
            EXPECT_EQ(ranges(parameter->versionRanges), (std::vector<std::array<int32_t, 3>>{{0, 1000, c.revision}}))
                << c.position;
    }
    EXPECT_EQ(ranges(p.model->externalInput.getVersionRanges()), (std::vector<std::array<int32_t, 3>>{{0, 1000, 2}}));
    EXPECT_EQ(p.model->externalInput.getSaveScope(), 2);
}

TEST(HostProxyMacros, ValueReadsInPercentAndIsNamedAfterItsMacro)
{
    Proxy p;
    Parameter<float, false>& value = p.macro(2);
    EXPECT_EQ(p.instance.controller->getParameterDisplayName(value), L"Macro 3 > Value");
    EXPECT_EQ(value.defaultValue, 0.0f);
    EXPECT_TRUE(value.modulatable);
    value.setNormalised(0.5f, ParameterSource::user);
    EXPECT_EQ(value.getText(), std::wstring(L"50") + kUnitSeparator + L"%");
    // Back to zero first, so that the 0.5 checked below can only come from parsing the text.
    value.setNormalised(0.0f, ParameterSource::user);
    value.setFromText(std::wstring(L"50") + kUnitSeparator + L"%");
    EXPECT_FLOAT_EQ(value.value, 0.5f);
    EXPECT_FLOAT_EQ(value.getNormalised(), 0.5f);
}

TEST(HostProxyMacros, MacroMovesNeverMarkThePresetEditedButEnabledDoes)
{
    Proxy p;
    Controller& controller = *p.instance.controller;
    ASSERT_FALSE(controller.isPresetEdited());
    p.macro(0).setNormalised(0.75f, ParameterSource::user);
    EXPECT_FALSE(controller.isPresetEdited());
    // Not marking the preset as edited does not take a macro move out of undo.
    EXPECT_TRUE(p.macro(0).undoable);
    p.model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    EXPECT_TRUE(controller.isPresetEdited());
}

TEST(HostProxySelector, WaitsForTheHostingProductsExternalInput)
{
    Proxy p;
    SidechainSelector& selector = p.model->externalInput;
    // Before a choice is offered, the selector already holds the external input's id, but with
    // index -1 and shown as "Off".
    EXPECT_EQ(selector.getCurrent(), (InputConfigEntry{L"Off", kExternalInputId, -1, false}));
    EXPECT_EQ(p.dsp->externalInput.getPending(), -1);
    EXPECT_EQ(p.dsp->externalInput.getCurrent(), -1);
    ASSERT_EQ(p.dsp->getSidechainSelectionCount(), 1);
    EXPECT_EQ(&p.dsp->getSidechainSelection(0), &p.dsp->externalInput);

    const InputConfigEntry external{L"External", kExternalInputId, 0, true};
    // No select call is needed: the added entry whose id matches the one already held becomes
    // current, and its index 0 goes to the processing model as pending. The second entry is there
    // to show that it is not picked.
    selector.addChoices(std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{
        external, InputConfigEntry{L"Main", 0x6D61696E, 1, true}}));
    EXPECT_EQ(selector.getCurrent(), external);
    EXPECT_EQ(p.dsp->externalInput.getPending(), 0);
    EXPECT_EQ(p.dsp->externalInput.getCurrent(), -1); // until the next sub-block
}

TEST(HostProxyState, BodyInsideAModularHostHoldsNoGlobals)
{
    Proxy p;
    // Eight macros at 0.0f, each stored as four zero bytes.
    const std::string macros = std::string(8 * 4, '\0');
    // Flag 0, "Enabled", "Minimized", the workaround flag, the second "Locked", macros, selector.
    const std::string hostState = le32(0) + le32(1) + le32(0) + le32(0) + le32(0) + macros
                                  + selectorBytes(kExternalInputId, "Off");
    EXPECT_EQ(p.write(SaveScope::hostState), hostState);
    // Five 4-byte values, 32 bytes of macros and 11 of selector: 20 + 32 + 11 = 63. The literal
    // size also checks the hand-built string.
    EXPECT_EQ(hostState.size(), 63u);
    const std::string preset = le32(0) + le32(1) + le32(0) + macros + selectorBytes(kExternalInputId, "Off");
    EXPECT_EQ(p.write(SaveScope::preset), preset);
    // Two values fewer than the host state, "Minimized" and the workaround flag: 12 + 32 + 11 =
    // 55.
    EXPECT_EQ(preset.size(), 55u);
}

TEST(HostProxyState, ReadingRestoresTheProxysOwnValuesAndLeavesTheHostsGlobals)
{
    Proxy a;
    for (int k = 0; k < 8; ++k)
        a.macro(k).setNormalised(0.1f * static_cast<float>(k + 1), ParameterSource::user);
    a.model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    auto choices = std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{
        {L"External", kExternalInputId, 0, true}, {L"Main", 0x6D61696E, 1, true}});
    a.model->externalInput.addChoices(choices);
    a.model->externalInput.select(0x6D61696E);
    // Must not travel: the second instance has 0.2 in the same slot and has to keep it after
    // reading.
    a.model->globalsModel.slots[3].amount.setNormalised(0.9f, ParameterSource::user);
    const std::string bytes = a.write(SaveScope::hostState);

    Proxy b;
    // The choices are added before reading, so the stored id finds its entry and the pending index
    // becomes 1.
    b.model->externalInput.addChoices(choices);
    // What the hosting product pushed into the globals stays.
    b.model->globalsModel.slots[3].amount.setNormalised(0.2f, ParameterSource::hosting);
    b.model->globalsModel.activeModulations.setRawValue(5, ParameterSource::hosting);
    // Taken after the pushes above and right before the read, so any difference later is caused by
    // the read alone.
    const int32_t configuration = b.model->globalsModel.modulationConfigurationVersion.value;
    b.read(bytes, SaveScope::hostState);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(b.macro(k).getRaw(), a.macro(k).getRaw()) << k;
    EXPECT_EQ(b.model->defaultsModel.enabled.value, 0);
    EXPECT_EQ(b.model->externalInput.getCurrent(), (InputConfigEntry{L"Main", 0x6D61696E, 1, true}));
    EXPECT_EQ(b.dsp->externalInput.getPending(), 1);
    EXPECT_FLOAT_EQ(b.model->globalsModel.slots[3].amount.getNormalised(), 0.2f);
    EXPECT_EQ(b.model->globalsModel.activeModulations.value, 5);
    EXPECT_EQ(b.model->globalsModel.modulationConfigurationVersion.value, configuration);
    // Writing again compares the whole body at once, including values that have no check of their
    // own above.
    EXPECT_EQ(b.write(SaveScope::hostState), bytes);
}

TEST(HostProxyState, PresetLeavesHostStateOnlyFlagsAndACutBodyChangesNothing)
{
    Proxy a;
    a.macro(5).setNormalised(0.6f, ParameterSource::user);
    const std::string preset = a.write(SaveScope::preset);

    Proxy b;
    // The writing instance has this flag at its default of 0, so a preset that carried it would
    // reset the 1 set here.
    b.model->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    b.read(preset, SaveScope::preset);
    EXPECT_EQ(b.model->defaultsModel.minimized.value, 1);
    EXPECT_FLOAT_EQ(b.macro(5).value, 0.6f);

    Proxy c;
    // The cut removes the last two bytes of the selector's name, which comes after the macros. The
    // 0.6 of macro 6 is still complete in the bytes, yet it must not be applied: a failing read
    // leaves the model as it was.
    c.read(preset.substr(0, preset.size() - 2), SaveScope::preset);
    EXPECT_EQ(c.macro(5).value, 0.0f);
    EXPECT_EQ(c.write(SaveScope::preset), Proxy().write(SaveScope::preset));
}

struct HostKindCase
{
    int32_t hostKind;
    int32_t flag;
    size_t hostStateSize;
    int32_t configurationStep; // what one read adds to "Modulation configuration version"
};

TEST(HostProxyState, OutsideAModularHostTheGlobalsAreStoredAndAReadRebuildsModulation)
{
    // Flag, then "Active modulations", 300 slot entries, the four defaults, eight macros; selector.
    const size_t complete = 4 + 4 * (1 + 300 + 4 + 8) + 11;
    // Outside host kind 3 the flag is 1 and the globals follow: 4 + 4 * 313 + 11 = 1267 bytes. The
    // 300 slot entries are 100 slots of three, because the multiplier is not saved.
    for (const HostKindCase c : {HostKindCase{3, 0, 63, 0}, HostKindCase{1, 1, complete, 1}}) {
        Proxy p(c.hostKind);
        const std::string bytes = p.write(SaveScope::hostState);
        EXPECT_EQ(bytes.substr(0, 4), le32(static_cast<uint32_t>(c.flag))) << c.hostKind;
        EXPECT_EQ(bytes.size(), c.hostStateSize) << c.hostKind;
        // This counter has no version range and so is not in the bytes. The step of 1 comes from
        // the read itself, and only when the body holds globals.
        const int32_t before = p.model->globalsModel.modulationConfigurationVersion.value;
        p.read(bytes, SaveScope::hostState);
        EXPECT_EQ(p.model->globalsModel.modulationConfigurationVersion.value, before + c.configurationStep)
            << c.hostKind;
    }
}

TEST(HostProxyState, HostStateRoundTripsThroughTheController)
{
    Proxy a;
    a.macro(7).setNormalised(0.25f, ParameterSource::user);
    std::ostringstream out;
    // Uses the controller instead of writeState, so whatever it stores around the model's body has
    // to survive the round trip too.
    a.instance.controller->saveState(out);

    Proxy b;
    std::istringstream in(out.str());
    EXPECT_EQ(b.instance.controller->loadState(in, 0), LoadResult::accepted);
    EXPECT_FLOAT_EQ(b.macro(7).value, 0.25f);
    std::ostringstream again;
    b.instance.controller->saveState(again);
    EXPECT_EQ(again.str(), out.str());
}

} // namespace
} // namespace corvid::hostproxy
