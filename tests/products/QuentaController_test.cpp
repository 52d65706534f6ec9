/*
 * Exercises the product's controller from four sides: its MIDI bindings, the names it shows, the
 * inputs it offers to modules and selectors, and the state bodies it loads. Cases start from an
 * Instance built by the product's factory. For older layouts, an edited source instance supplies
 * the values, OlderBody assembles the bytes around modelBodyAt in the order a given format and
 * version used, and a second instance with different values loads them. Comparing the two tells a
 * value that was read from one that was reset or kept. Damaged bodies must leave the target
 * exactly as it was.
 */
#include "products/quenta/QuentaController.h"

#include "engine/control/StateBlob.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/platform/MidiBindings.h"
#include "engine/platform/TextConversions.h"
#include "products/compressor/CompressorProduct.h"
#include "products/gain/GainProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "tests/core/FakeTiplet.h"
#include "tests/products/HostedModules.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quenta_controller_test {

using namespace corvid;
using namespace corvid::quenta;

constexpr int32_t kUser = ParameterSource::user;
// The id of the "External" entry in kInputs. A fresh selector stands on "Main", so selecting this
// one makes a stored choice visible after a load.
constexpr int32_t kExternal = 0x657874;

// One product instance with typed views of its model and controller. The views share ownership
// with the instance's own pointers, so an edit through `model` is what the controller saves.
struct Instance
{
    Instance()
        : instance(createPluginInstance(HostContext{1, 1, nullptr})),
          model(std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel)),
          controller(std::dynamic_pointer_cast<QuentaController>(instance.controller))
    {
    }

    // Any mode other than presetMode is saved as a host state.
    std::string save(int32_t mode)
    {
        std::ostringstream out;
        if (mode == StateBlob::presetMode)
            controller->savePreset(out);
        else
            controller->saveState(out);
        return out.str();
    }
    std::vector<ParameterRawData> values()
    {
        std::vector<ParameterRawData> v;
        // An index with no parameter gives 0 instead of being skipped, so position i in the result
        // stays parameter i and two snapshots can be compared directly.
        for (int i = 0; i < QuentaIndex::count; ++i)
            v.push_back(model->listedAt(i) ? model->listedAt(i)->getRaw() : 0);
        return v;
    }
    std::vector<std::wstring> names()
    {
        std::vector<std::wstring> v;
        for (auto& macro : model->macros)
            v.push_back(macro.persistentName.getName());
        return v;
    }

    // Declared before the two views because members are initialised in declaration order, and both
    // views are cast from pointers held here.
    PluginInstance instance;
    std::shared_ptr<QuentaEditorModel> model;
    std::shared_ptr<QuentaController> controller;
};

// Least significant byte first: 1038, or 0x40E, becomes 0E 04 00 00. The cast to unsigned makes a
// negative number shift as its plain bit pattern, so -1 gives four FF bytes.
std::string le32(int32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return s;
}

std::string text(const std::wstring& t)
{
    const std::string bytes = toUtf8(t);
    return le32(static_cast<int32_t>(bytes.size())) + bytes;
}

// --- Names and bindings ------------------------------------------------------------------

TEST(QuentaController, FixedBindingsWhateverTheFileHolds)
{
    {
        // This instance saves bindings that contradict the fixed ones: an extra slot 7, slot 130
        // on a lane's gain and slot 129 unbound. The inner scope ends it before the next instance
        // is built, so what is checked below is what construction makes of the saved bindings.
        Instance q;
        MidiBindings& bindings = *q.model->midiBindings;
        bindings.setBinding(7, QuentaIndex::modWheel);
        bindings.setBinding(130, laneIndex(0, LaneParameter::gain));
        bindings.setBinding(129, -1);
        bindings.save();
    }
    Instance q;
    const MidiBindings& bindings = *q.model->midiBindings;
    // Pairs of slot and parameter index. Slots 129 and 130 are the two the saved bindings had
    // altered.
    const std::pair<int, int32_t> fixed[] = {{1, 391}, {128, 392}, {130, 393}, {131, 394}, {129, 395}};
    for (const auto& [slot, target] : fixed)
        EXPECT_EQ(bindings.getBinding(slot), target) << slot;
    // The saved extras must be gone as well: slot 7 has no target, and no slot leads to the lane's
    // gain.
    EXPECT_EQ(bindings.getBinding(7), -1);
    EXPECT_EQ(bindings.findBinding(laneIndex(0, LaneParameter::gain)), -1);
}

TEST(QuentaController, SourceAndParameterNames)
{
    Instance q;
    QuentaEditorModel& m = *q.model;
    MidiBindings& bindings = *m.midiBindings;
    // The first source after Note, Velocity and Pressure. Its name follows the binding at the time
    // of the call, so it changes with setBinding and no other update is needed.
    auto& first = m.midi.sources[3];
    EXPECT_EQ(first.source.getName(), L"Unbound CC");
    bindings.setBinding(7, first.value.index);
    EXPECT_EQ(first.source.getName(), L"CC #7");
    // Slot -1 releases the parameter from its slot. This is the reverse of setBinding(129, -1)
    // above, which clears a slot.
    bindings.setBinding(-1, first.value.index);
    EXPECT_EQ(first.source.getName(), L"Unbound CC");

    const std::pair<ModulationSourceInfo*, const wchar_t*> shown[] = {
        {&m.midi.sources[0].source, L"Note"}, {&m.midi.sources[1].source, L"Velocity"},
        {&m.midi.sources[2].source, L"Pressure"}, {&m.envelopes[1].source, L"ENV 2"},
        {&m.lfos[0].source, L"LFO 1"}, {&m.macros[5].source, L"Macro 6"}};
    for (const auto& [source, name] : shown)
        EXPECT_EQ(source->getName(), name);

    MacroModulationSourceEditorModel& macro = m.macros[1];
    EXPECT_EQ(q.controller->getParameterDisplayName(macro.value), L"Macro 2");
    // One rename has to reach three places: the value's own name, the modulation source's name and
    // the display name. The display name keeps the number and adds the custom name in brackets,
    // unless that name equals the default "Macro 2".
    macro.persistentName.setName(L"Drive", kUser);
    EXPECT_EQ(macro.value.name.str(), L"Drive");
    EXPECT_EQ(macro.source.getName(), L"Drive");
    EXPECT_EQ(q.controller->getParameterDisplayName(macro.value), L"Macro 2 (Drive)");
    macro.persistentName.setName(L"Macro 2", kUser);
    EXPECT_EQ(q.controller->getParameterDisplayName(macro.value), L"Macro 2");

    // The MIDI values are listed by number, whatever their sources are called.
    for (int n = 1; n <= 12; ++n) {
        // Numbers 1 to 9 are sources[0] to sources[8], and 10 to 12 are outputs[0] to outputs[2].
        // The cast gives both branches one base type, so the reference binds to the parameter
        // itself.
        const ParameterBase& p = n <= 9 ? static_cast<const ParameterBase&>(m.midi.sources[size_t(n - 1)].value)
                                        : m.midi.outputs[size_t(n - 10)].value;
        EXPECT_EQ(q.controller->getParameterDisplayName(p), L"MIDI > Unused " + std::to_wstring(n));
    }
    EXPECT_EQ(q.controller->getParameterDisplayName(m.lanes[2].pan), L"Lane 3 > Pan");
}

// Records what a lane offers a module. `offered` stays null until setInputSources is called, so a
// module that was never offered anything differs from one offered an empty list.
class InputRecordingTiplet : public test::FakeTiplet
{
public:
    using FakeTiplet::FakeTiplet;
    void setInputSources(std::shared_ptr<const InputConfig> sources) override { offered = std::move(sources); }
    std::shared_ptr<const InputConfig> offered;
};

// Reduces a config to pairs that can be compared, with the bus in the upper 32 bits and the id in
// the lower: bus 1 with id 0x6D61696E gives 0x16D61696E. Going through uint32_t keeps a negative
// id from spreading its sign into the bus half. Each entry must also be enabled, which is checked
// here because the pair does not carry it.
std::vector<std::pair<std::wstring, uint64_t>> entries(const InputConfig& config)
{
    std::vector<std::pair<std::wstring, uint64_t>> out;
    for (const InputConfigEntry& e : config.getEntries()) {
        EXPECT_TRUE(e.enabled);
        out.emplace_back(e.name, uint64_t(uint32_t(e.bus)) << 32 | uint32_t(e.id));
    }
    return out;
}

// The comparison is of vectors, so the order counts too: External comes before Main.
const std::vector<std::pair<std::wstring, uint64_t>> kInputs = {{L"External", 0x657874ull},
                                                                {L"Main", 0x16D61696Eull}};

TEST(QuentaController, ModulesAndSelectorsAreOfferedExternalAndMain)
{
    Instance q;
    for (int lane = 0; lane < kLaneCount; ++lane) {
        auto module = std::make_shared<InputRecordingTiplet>(uint16_t(10 + lane));
        // The inputs must arrive during append itself, as nothing else runs before the check.
        q.model->lanes[size_t(lane)].modules.append(module);
        ASSERT_TRUE(module->offered) << lane;
        EXPECT_EQ(entries(*module->offered), kInputs) << lane;
    }
    // The order matters to the loop below: the first four, of the LFOs and envelopes, have an
    // extra choice in front, while the pitch selector at index 4 has not.
    SidechainSelector* selectors[] = {&q.model->lfos[0].selector, &q.model->lfos[1].selector,
                                      &q.model->envelopes[0].selector, &q.model->envelopes[1].selector,
                                      &q.model->pitch.selector};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(selectors[k]->getCurrent().name, L"Main");
        auto offered = entries(*selectors[k]->getChoices());
        if (k < 4)
            offered.erase(offered.begin()); // its own "Note On" first
        EXPECT_EQ(offered, kInputs);
    }

    // A module a loaded state places in lane 3 is offered them too: its key-input selector
    // lists them after its own choices.
    Instance source;
    source.model->lanes[2].modules.append(test::makeHosted(compressor::kProductId, 5));
    const std::string state = source.save(StateBlob::hostStateMode);
    std::istringstream in(state);
    ASSERT_EQ(q.controller->loadState(in, 0), LoadResult::accepted);
    ASSERT_EQ(q.model->lanes[2].modules.size(), 1);
    auto loaded = std::dynamic_pointer_cast<TipletInstanceImpl>(q.model->lanes[2].modules.at(0));
    ASSERT_TRUE(loaded);
    const auto selector = loaded->frontInstance().editorModel->getSidechainSelector(0);
    ASSERT_TRUE(selector);
    const auto offered = entries(*selector->getChoices());
    // Stops the test before `end() - 2` could step in front of the list.
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(std::vector(offered.end() - 2, offered.end()), kInputs);
}

TEST(QuentaController, Settings)
{
    Instance q;
    EXPECT_EQ(q.controller->getPresetBrowserMode(), 1);
    EXPECT_EQ(q.controller->getDefaultPresetLocation(), (std::vector<std::wstring>{L"factory", L"Examples"}));
    EXPECT_EQ(q.controller->getSettingsName(), L"Varnick");
    EXPECT_TRUE(q.controller->getBrowserModel());
    EXPECT_FALSE(q.controller->getHostMacros());
}

// --- State -------------------------------------------------------------------------------

TEST(QuentaController, FreshBodyLayout)
{
    // Fixes the sizes and header of a new instance's bodies, so an accidental change of layout
    // shows even if saving and loading still agree with each other. The 9 bytes are a zero name
    // length (4), a zero location count (4) and the edited byte (1). The host part is 8 bytes
    // longer than the preset's, which fits the two four-byte values that presets leave out,
    // `minimized` and `lowPrecisionWorkaround`.
    Instance q;
    const std::string meta = text(q.controller->getMetaData().toString());
    const std::string host = q.save(StateBlob::hostStateMode);
    const std::string preset = q.save(StateBlob::presetMode);
    // Header, the metadata text, then in host states an empty preset name, no locations and
    // the edited byte, then the model's part.
    EXPECT_EQ(host.size(), 12 + meta.size() + 9 + 1752);
    EXPECT_EQ(preset.size(), 12 + meta.size() + 1744);
    // Format 6, version 1038, then mode 1 for a host state.
    EXPECT_EQ(host.substr(0, 12), le32(6) + le32(1038) + le32(1));
    EXPECT_EQ(host.substr(12, meta.size()), meta);
    EXPECT_EQ(preset.substr(12, meta.size()), meta);
}

// The model's body as a product of `version` wrote it: what that version's ranges hold, and
// the globals flag when given.
std::string modelBodyAt(QuentaEditorModel& m, int32_t version, int32_t mode, std::optional<int32_t> flag)
{
    // The parts follow in a fixed order with no tags between them: flag, parameters, module lists,
    // selectors, names. A reader that disagrees about one item therefore misreads what comes after
    // it.
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, version, out, mode);
    if (flag)
        s.writeInt32(*flag);
    // An item is written when its scope reaches the mode and the version's ranges include it. With
    // host states as mode 1 and presets as mode 2, scope 1 goes into host states alone and scope 2
    // into both.
    auto stored = [&](const std::vector<ParameterVersionRange>& ranges, int32_t scope) {
        return scope >= mode && isStoredIn(ranges, version, mode);
    };
    // Places without a parameter are passed over. A flag of 0 also leaves out the parameters that
    // have a globalIndex; with no flag, as before format 4, they are written.
    for (int i = 0; i < m.listedCount(); ++i)
        if (const ParameterBase* p = m.listedAt(i); p && stored(p->versionRanges, p->saveScope)
                                                    && !(flag && *flag == 0 && p->globalIndex != -1))
            p->writeState(out);
    // For lists, and for the names below, getRevision() supplies the scope that is compared with
    // the mode.
    for (int i = 0; i < m.getTipletListCount(); ++i)
        if (const auto list = m.getTipletList(i); stored(list->getVersionRanges(), list->getRevision()))
            list->save(s);
    for (int i = 0; i < m.getSidechainSelectorCount(); ++i)
        if (const auto selector = m.getSidechainSelector(i); stored(selector->getVersionRanges(), selector->getSaveScope()))
            selector->write(s);
    for (int i = 0; i < m.getPersistentNameCount(); ++i)
        if (const auto name = m.getPersistentName(i); stored(name->getVersionRanges(), name->getRevision()))
            name->write(s);
    return out.str();
}

// Differs from the "Name k" texts that edit() gives the source, so a test can tell which place the
// names were read from. The empty and the non-ASCII name cover a zero length and a length unlike
// the character count.
const std::array<std::wstring, kMacroCount> kOldNames{L"Low", L"Drive", L"", L"Width\u00e9", L"5", L"6", L"7", L"8"};

// A body of an older layout, as that version wrote it.
struct OlderBody
{
    // The cases fill these fields by position, so their order must stay: {2, 1030, 1, 1, 0} is
    // format 2, version 1030, a host state, globals flag 1 and edited 0.
    int32_t format = 6;
    int32_t version = 1038;
    int32_t mode = 1;
    int32_t globalsFlag = 1; // written from format 4 on
    char edited = 1;

    // Takes the values and metadata from `source`, and the layout from this body's own fields. The
    // header is 8 bytes in format 1 and 12 from format 2 on, where the mode was added.
    std::string build(Instance& source) const
    {
        const bool host = mode == StateBlob::hostStateMode;
        std::string blob = le32(format) + le32(version);
        if (format >= 2)
            blob += le32(mode);
        // After format 5 the preset is a name and a count of locations, here 0. Up to format 5 it
        // is a whole path, from which the loader has to find the name "Warm Bus".
        const std::string reference = format > 5 ? text(L"Warm Bus") + le32(0) : text(L"/some/where/Warm Bus.preset");
        if (format <= 1 && host)
            blob += reference;
        blob += text(source.controller->getMetaData().toString());
        // Up to version 1036 the macro names stand here, right after the metadata. From 1037 on
        // they are in the model's part instead.
        if (version <= 1036)
            for (const std::wstring& name : kOldNames)
                blob += text(name);
        // The edited byte changed sides: up to format 2 it comes before the model's part and, in
        // format 2, ahead of the preset path; from format 3 on it follows the preset reference and
        // is in host states alone.
        if (version >= 1001 && format <= 2)
            blob += std::string(1, edited);
        if (format >= 2 && host) {
            blob += reference;
            if (format > 2)
                blob += std::string(1, edited);
        }
        return blob + modelBodyAt(*source.model, version, mode, format >= 4 ? std::optional(globalsFlag) : std::nullopt);
    }
};

// The stored source: everything the cases look at away from its default.
void edit(QuentaEditorModel& m)
{
    // switches[1] is left at its default on purpose: the loads expect the pattern 1, 0, 1, which a
    // shift by one place would break.
    m.switches[0].setRawValue(1, kUser);
    m.switches[2].setRawValue(1, kUser);
    m.lanes[3].gain.setNormalised(0.3f, kUser);
    m.pitch.lowestNote.setRawValue(40, kUser);
    m.pitch.root.setRawValue(57, kUser);
    m.defaultsModel.minimized.setRawValue(1, kUser);
    m.defaultsModel.lowPrecisionWorkaround.setRawValue(1, kUser);
    m.defaultsModel.locked.setRawValue(1, kUser);
    m.globalsModel.activeModulations.setRawValue(1, kUser);
    m.globalsModel.slots[0].amount.setRawValue(0.5f, kUser);
    m.lfos[1].selector.select(kExternal);
    m.envelopes[0].selector.select(kExternal);
    m.pitch.selector.select(kExternal);
    for (int k = 0; k < kMacroCount; ++k)
        m.macros[size_t(k)].persistentName.setName(L"Name " + std::to_wstring(k), kUser);
    m.lanes[1].modules.append(test::makeHosted(gain::kProductId, 3));
}

TEST(QuentaController, OlderBodies)
{
    Instance source;
    edit(*source.model);
    QuentaEditorModel& s = *source.model;

    // `check` holds what is particular to one layout. It runs after the expectations common to the
    // whole table.
    struct Case
    {
        const char* name;
        OlderBody body;
        std::function<void(QuentaEditorModel&, QuentaController&)> check;
    };
    auto oldNames = [](QuentaEditorModel& m) {
        for (int k = 0; k < kMacroCount; ++k)
            EXPECT_EQ(m.macros[size_t(k)].persistentName.getName(), kOldNames[size_t(k)]) << k;
    };
    auto bodyNames = [](QuentaEditorModel& m) {
        for (int k = 0; k < kMacroCount; ++k)
            EXPECT_EQ(m.macros[size_t(k)].persistentName.getName(), L"Name " + std::to_wstring(k)) << k;
    };
    const Case cases[] = {
        {"host state 1002", {6, 1002},
         [&](QuentaEditorModel& m, QuentaController&) {
             // The target held 45 and the source 40. Version 1002 does not store this parameter,
             // so the load must put it back to its default, not keep the old value.
             EXPECT_EQ(m.pitch.lowestNote.value, m.pitch.lowestNote.defaultValue);
             EXPECT_EQ(m.pitch.root.value, m.pitch.root.defaultValue);
             // Unlike a parameter, a selector the version does not store keeps the target's
             // choice.
             EXPECT_EQ(m.pitch.selector.getCurrent().id, 0x12345); // kept
             EXPECT_EQ(m.lfos[1].selector.getCurrent().id, kExternal);
             EXPECT_EQ(m.envelopes[0].selector.getCurrent().id, kExternal);
             // The target had this at 1 before the load, so 0 proves a reset.
             EXPECT_EQ(m.defaultsModel.minimized.value, 0);
             EXPECT_EQ(m.defaultsModel.lowPrecisionWorkaround.value, 0);
             EXPECT_EQ(m.defaultsModel.locked.value, 0);
             oldNames(m);
         }},
        {"host state 1036: names after the metadata", {6, 1036},
         [&](QuentaEditorModel& m, QuentaController&) {
             EXPECT_EQ(m.pitch.root.value, 57);
             EXPECT_EQ(m.pitch.selector.getCurrent().id, kExternal);
             EXPECT_EQ(m.defaultsModel.minimized.value, 1);
             EXPECT_EQ(m.defaultsModel.lowPrecisionWorkaround.value, 1);
             EXPECT_EQ(m.defaultsModel.locked.value, 1);
             oldNames(m);
         }},
        {"host state 1037: names in the model's part", {6, 1037},
         [&](QuentaEditorModel& m, QuentaController&) { bodyNames(m); }},
        {"format 2: the edited byte first", {2, 1030, 1, 1, 0},
         [&](QuentaEditorModel& m, QuentaController& c) {
             EXPECT_FALSE(c.isPresetEdited());
             // The stored path is "/some/where/Warm Bus.preset"; the folders and the extension
             // must be dropped.
             EXPECT_EQ(c.getCurrentPresetFile().name, L"Warm Bus");
             oldNames(m);
         }},
        {"format 2 marked edited", {2, 1001, 1, 1, 1},
         [&](QuentaEditorModel&, QuentaController& c) { EXPECT_TRUE(c.isPresetEdited()); }},
        {"format 3: no globals flag", {3, 1038, 1, 1, 0},
         [&](QuentaEditorModel& m, QuentaController& c) {
             EXPECT_FALSE(c.isPresetEdited());
             // A body without the flag still holds the globals, so the source's 0.5 arrives.
             EXPECT_EQ(m.globalsModel.slots[0].amount.value, 0.5f);
             bodyNames(m);
         }},
        {"format 1: the preset path first", {1, 1020, 1, 1, 1},
         [&](QuentaEditorModel& m, QuentaController& c) {
             EXPECT_TRUE(c.isPresetEdited());
             EXPECT_EQ(c.getCurrentPresetFile().name, L"Warm Bus");
             oldNames(m);
         }},
        {"globals left out", {6, 1038, 1, 0},
         [&](QuentaEditorModel& m, QuentaController&) {
             EXPECT_EQ(m.globalsModel.slots[0].amount.value, m.globalsModel.slots[0].amount.defaultValue);
             EXPECT_EQ(m.globalsModel.activeModulations.value, 0);
             // The lane's gain still matches, so leaving out the globals did not shift the values
             // that are stored.
             EXPECT_EQ(m.lanes[3].gain.getRaw(), source.model->lanes[3].gain.getRaw());
         }},
        {"preset 1038", {6, 1038, 2},
         [&](QuentaEditorModel& m, QuentaController&) {
             // Host-state-only values are neither read nor reset.
             EXPECT_EQ(m.defaultsModel.minimized.value, 1);
             // The source has 1 here and the target 0, so 0 shows the preset did not carry it.
             // `locked` is the opposite case: the target never set it, so its 1 came from the
             // preset.
             EXPECT_EQ(m.defaultsModel.lowPrecisionWorkaround.value, 0);
             EXPECT_EQ(m.defaultsModel.locked.value, 1);
             bodyNames(m);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance q;
        QuentaEditorModel& m = *q.model;
        // Gives the target values of its own before the load. The id 0x12345 is neither External
        // nor Main, and the module in lane 0 has no counterpart in the source, so it has to
        // disappear.
        m.defaultsModel.minimized.setRawValue(1, kUser);
        m.defaultsModel.lowPrecisionWorkaround.setRawValue(0, kUser);
        m.pitch.lowestNote.setRawValue(45, kUser);
        m.pitch.selector.select(0x12345);
        m.lanes[0].modules.append(std::make_shared<test::FakeTiplet>(9));
        for (auto& macro : m.macros)
            macro.persistentName.setName(L"Kept", kUser);
        // Read before the load because the expectation is relative: an accepted load raises the
        // target's own number by exactly one.
        const ParameterRawData version = m.globalsModel.modulationConfigurationVersion.getRaw();

        std::istringstream in(c.body.build(source));
        const LoadResult result = c.body.mode == StateBlob::presetMode ? q.controller->loadPreset(in, 0)
                                                                       : q.controller->loadState(in, 0);
        ASSERT_EQ(result, LoadResult::accepted);
        EXPECT_EQ(m.switches[0].value, 1);
        EXPECT_EQ(m.switches[1].value, 0);
        EXPECT_EQ(m.switches[2].value, 1);
        EXPECT_EQ(m.lanes[0].modules.size(), 0);
        ASSERT_EQ(m.lanes[1].modules.size(), 1);
        EXPECT_EQ(m.lanes[1].modules.at(0)->descriptor().id, gain::kProductId);
        EXPECT_EQ(m.globalsModel.modulationConfigurationVersion.getRaw(), version + 1);
        c.check(m, *q.controller);
    }
    EXPECT_EQ(s.switches[0].value, 1);
}

// A short or damaged older body changes nothing: values, lists, names, preset and mark.
TEST(QuentaController, RefusedOlderBodyChangesNothing)
{
    Instance source;
    edit(*source.model);
    const std::string format2 = OlderBody{2, 1030, 1, 1, 0}.build(source);
    const std::string format1 = OlderBody{1, 1020, 1, 1, 0}.build(source);
    const std::string current = OlderBody{}.build(source);
    // The metadata's length field starts at byte 12, after the three header words. Its two low
    // bytes are enough for a text under 65536 bytes, and the 4 adds the field itself. For a
    // 300-byte text they are 2C and 01, giving 304.
    const size_t metaLength = 4 + size_t(uint8_t(format2[12]) | uint8_t(format2[13]) << 8);
    std::string hugeName = format2;
    hugeName.replace(12 + metaLength + 2 * 7, 4, le32(0x7FFFFFF0)); // the third name
    std::string hugeList = current;
    // The first lane's module count of a body whose lists are all empty but the second's.
    const size_t values = 4 + 4 * 396;
    // Found from the end, since the model's part is the last in the body. The metadata and the
    // preset name can then change length without moving this offset.
    const size_t listStart = current.size() - modelBodyAt(*source.model, 1038, 1, 1).size() + values;
    hugeList.replace(listStart, 4, le32(100000));

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut inside the names", format2.substr(0, 12 + metaLength + 13)},
        {"a name longer than the rest", hugeName},
        {"cut after the edited byte", format2.substr(0, 12 + metaLength + 8 * 4 + 30 + 1)},
        {"cut inside the model's body", format2.substr(0, format2.size() - 7)},
        {"format 1 cut inside the path", format1.substr(0, 8 + 6)},
        {"format 1 cut inside the body", format1.substr(0, format1.size() - 3)},
        {"more modules than the body holds", hugeList},
        {"a byte too many", current + "x"},
    };
    // One target serves the whole table, as each refusal must leave it untouched. The snapshots
    // are therefore taken once, and damage done by one case would also show in those after it.
    Instance q;
    QuentaEditorModel& m = *q.model;
    // These settings differ from the source's: its switches[1] is off, its module sits in lane 1
    // and not lane 3, and the two older bodies are marked as not edited. A load that was only
    // partly applied would show in one of them.
    m.switches[1].setRawValue(1, kUser);
    m.macros[0].persistentName.setName(L"Mine", kUser);
    m.lanes[3].modules.append(std::make_shared<test::FakeTiplet>(9));
    q.controller->setCurrentPresetFile(PresetFile{{L"user"}, L"Mine"});
    q.controller->setPresetEdited(true);
    const std::vector<ParameterRawData> values0 = q.values();
    const std::vector<std::wstring> names0 = q.names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        // Any result but accepted will do, as the kind of refusal may differ between the cases.
        EXPECT_NE(q.controller->loadState(in, 0), LoadResult::accepted);
        EXPECT_EQ(q.values(), values0);
        EXPECT_EQ(q.names(), names0);
        EXPECT_EQ(m.lanes[3].modules.size(), 1);
        EXPECT_EQ(m.lanes[1].modules.size(), 0);
        EXPECT_EQ(q.controller->getCurrentPresetFile().name, L"Mine");
        EXPECT_TRUE(q.controller->isPresetEdited());
    }
}

} // namespace quenta_controller_test
