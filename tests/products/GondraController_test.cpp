/*
 * Drives the Gondra controller through whole instances: the spacing of the band splits, modulation
 * scaling, names, MIDI bindings, offered inputs, and current and older states. Most tests change a
 * value on the editor model and then look at what the controller did in response elsewhere in the
 * model. States of older versions are not stored as files; olderHostState and modelBodyAt rebuild
 * their bytes from a live model, which is then loaded into a fresh instance.
 */
#include "products/gondra/GondraController.h"

#include "engine/control/StateBlob.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/platform/MidiBindings.h"
#include "engine/platform/TextConversions.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "tests/core/FakeTiplet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gondra_controller_test {

using namespace corvid;
using namespace corvid::gondra;

constexpr int32_t kUser = ParameterSource::user;

HostContext context(int32_t processors = 1)
{
    return HostContext{1, processors, nullptr};
}

// Owns one product instance and keeps typed pointers to its editor model and controller. The
// instance member is declared first because the initialisers of the other two read it. The casts
// are not checked, so a factory returning other types would leave them null.
struct Instance
{
    explicit Instance(HostContext c = context())
        : instance(createPluginInstance(c)),
          model(std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel)),
          controller(std::dynamic_pointer_cast<GondraController>(instance.controller))
    {
    }

    std::array<float, kSplitCount> splits() const
    {
        std::array<float, kSplitCount> v{};
        for (int k = 0; k < kSplitCount; ++k)
            v[size_t(k)] = model->splits[size_t(k)].getNormalised();
        return v;
    }
    // Lanes 0 to 4 are the bands, so k = 2 switches "Band 3".
    void setBand(int k, bool on) { model->lanes[size_t(k)].enabled.setRawValue(on ? 1 : 0, kUser); }
    // Adds a modulation and returns the slot it landed in. The model picks the slot itself, so the
    // slots are searched for the source and target afterwards and the lowest match is returned;
    // without a match it throws, so that no test goes on with a wrong slot.
    ModulationEditorModel& modulate(int32_t source, int32_t target)
    {
        model->addModulation({ModulationOwner::self, uint16_t(source)}, {ModulationOwner::self, uint16_t(target)});
        for (int i = 0; i < EditorModel::modulationSlotCount; ++i) {
            ModulationEditorModel& slot = *model->getGlobals()->getSlot(i);
            if (slot.source.value.index == source && slot.target.value.index == target
                && slot.source.value.owner == ModulationOwner::self)
                return slot;
        }
        throw std::runtime_error("no slot");
    }
    // Returns the whole blob as the controller writes it, header and metadata included, unlike
    // modelBodyAt, which gives only the model's part.
    std::string save(int32_t mode)
    {
        std::ostringstream out;
        if (mode == StateBlob::presetMode)
            controller->savePreset(out);
        else
            controller->saveState(out);
        return out.str();
    }

    PluginInstance instance;
    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<GondraController> controller;
};

// Lowest byte first: 1044, or 0x414, becomes the bytes 14 04 00 00. The cast to unsigned keeps the
// shifts free of sign extension for negative values.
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

// --- Split spacing and clamping ---------------------------------------------------------

struct SplitCase
{
    const char* name;
    std::array<bool, kBandCount> bands; // switched on, lowest first, after the splits are set
    std::array<float, kSplitCount> start;
    std::function<void(Instance&)> act;
    // (before the act, after it)
    std::function<void(const std::array<float, kSplitCount>&, const std::array<float, kSplitCount>&)> check;
};

// Has the signature of SplitCase::check, so a case can name it directly.
void unchanged(const std::array<float, kSplitCount>& before, const std::array<float, kSplitCount>& after)
{
    for (int k = 0; k < kSplitCount; ++k)
        EXPECT_FLOAT_EQ(after[size_t(k)], before[size_t(k)]) << "split " << k + 1;
}

TEST(GondraController, SplitsKeepTheirOrder)
{
    const float gap = GondraController::minSplitGap;
    const std::vector<SplitCase> cases = {
        {"two active splits at one value are pulled apart",
         {true, true, false, false, false},
         {0.5f, 0.5f, 0.8f, 0.9f},
         [](Instance& i) { i.setBand(2, true); },
         [gap](const auto&, const auto& after) {
             // Band 3 makes split 2 active beside split 1, both at 0.5. Neither has precedence, so
             // one moves down and the other up; splits 3 and 4 are still inactive and stay.
             EXPECT_GE(after[1] - after[0], gap - 1e-5f);
             EXPECT_LT(after[0], 0.5f);
             EXPECT_GT(after[1], 0.5f);
             EXPECT_FLOAT_EQ(after[2], 0.8f);
             EXPECT_FLOAT_EQ(after[3], 0.9f);
         }},
        {"with one band on nothing moves",
         {true, false, false, false, false},
         {0.5f, 0.5f, 0.5f, 0.5f},
         [](Instance& i) { i.controller->respaceSplits(); },
         unchanged},
        {"an active split dragged above the next active one stops below it",
         {true, true, true, true, true},
         {0.2f, 0.4f, 0.6f, 0.8f},
         [](Instance& i) { i.model->splits[0].setNormalised(0.9f, kUser); },
         [gap](const auto& before, const auto& after) {
             // The dragged split gives way, not its neighbour: aimed at 0.9, it stops one gap
             // below split 2 at 0.4.
             EXPECT_NEAR(after[0], before[1] - gap, 1e-5f);
             for (int k = 1; k < kSplitCount; ++k)
                 EXPECT_FLOAT_EQ(after[size_t(k)], before[size_t(k)]);
         }},
        {"an active split dragged below the one before stops above it",
         {true, true, true, true, true},
         {0.2f, 0.4f, 0.6f, 0.8f},
         [](Instance& i) { i.model->splits[2].setNormalised(0.0f, kUser); },
         [gap](const auto& before, const auto& after) {
             // Aimed at 0, split 3 stops one gap above split 2 at 0.4.
             EXPECT_NEAR(after[2], before[1] + gap, 1e-5f);
             EXPECT_FLOAT_EQ(after[0], before[0]);
             EXPECT_FLOAT_EQ(after[1], before[1]);
             EXPECT_FLOAT_EQ(after[3], before[3]);
         }},
        {"an inactive split is not limited",
         {true, false, true, true, true}, // band 2 off: split 2 separates nothing
         {0.2f, 0.4f, 0.6f, 0.8f},
         [](Instance& i) { i.model->splits[1].setNormalised(0.95f, kUser); },
         [](const auto& before, const auto& after) {
             // The inactive split passes splits 3 and 4 at 0.6 and 0.8 without being stopped and
             // without moving them.
             EXPECT_NEAR(after[1], 0.95f, 1e-5f);
             EXPECT_FLOAT_EQ(after[0], before[0]);
             EXPECT_FLOAT_EQ(after[2], before[2]);
             EXPECT_FLOAT_EQ(after[3], before[3]);
         }},
        {"nothing moves while the model reads its state",
         {true, true, false, false, false},
         {0.5f, 0.5f, 0.2f, 0.1f},
         [](Instance& i) {
             // Emitting the signals by hand puts the controller in the state it has during a load,
             // with no blob needed.
             i.model->stateReadBegins.emit(*i.model, 1u, -1);
             i.setBand(2, true);
             i.setBand(3, true);
             i.model->splits[0].setNormalised(0.9f, kUser);
             i.model->stateReadEnds.emit(*i.model, 1u, -1);
         },
         [](const auto& before, const auto& after) {
             // The splits end at 0.9, 0.5, 0.2 and 0.1, out of order, and the end of the read does
             // not sort them either.
             EXPECT_NEAR(after[0], 0.9f, 1e-5f);
             for (int k = 1; k < kSplitCount; ++k)
                 EXPECT_FLOAT_EQ(after[size_t(k)], before[size_t(k)]);
         }},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instance g;
        // With one band on no split is active: the start values are taken as they are.
        for (int k = 1; k < kBandCount; ++k)
            g.setBand(k, false);
        for (int k = 0; k < kSplitCount; ++k)
            g.model->splits[size_t(k)].setNormalised(c.start[size_t(k)], kUser);
        // The bands come after the start values. Set the other way round, active splits would
        // limit one another while the start values were being written.
        for (int k = 0; k < kBandCount; ++k)
            g.setBand(k, c.bands[size_t(k)]);
        // Taken after the bands are switched, so whatever the setup moved is not counted as an
        // effect of the act.
        const auto before = g.splits();
        c.act(g);
        c.check(before, g.splits());
    }
}

// --- Modulation multiplier ---------------------------------------------------------------

TEST(GondraController, PitchAndNoteToASplitScaleBySplitOctaves)
{
    const float ratio = GondraController::pitchToSplitMultiplier();
    EXPECT_FLOAT_EQ(ratio, 1.3082402f);
    struct Case
    {
        const char* name;
        int32_t source;
        int32_t target;
        float multiplier;
    };
    // The index of a lane's gain serves as a target that is not a split.
    const int32_t gain = laneIndex(0, LaneParameter::gain);
    const Case cases[] = {
        {"LFO 1 to split 1", SourceNumber::firstLfo, GondraIndex::firstSplit, 1.0f},
        {"pitch to split 2", SourceNumber::pitch, GondraIndex::firstSplit + 1, ratio},
        {"Note to split 4", SourceNumber::note, GondraIndex::firstSplit + 3, ratio},
        {"Velocity to split 1", SourceNumber::velocity, GondraIndex::firstSplit, 1.0f},
        {"Note to a lane gain", SourceNumber::note, gain, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance g;
        ModulationEditorModel& slot = g.modulate(c.source, c.target);
        // The test never sets the multiplier, so a value other than 1 is the controller's response
        // to the new connection.
        EXPECT_FLOAT_EQ(slot.multiplier.value, c.multiplier);
        // Retargeted elsewhere, the slot scales as any other.
        slot.target.setRawValue({ModulationOwner::self, uint16_t(gain)}, kUser);
        // The octave ratio belongs to the pairing, not to the slot: once the target is no split,
        // the multiplier is back at 1.
        EXPECT_FLOAT_EQ(slot.multiplier.value, 1.0f);
    }
}

// The model's body as a product of `version` wrote it: what that version's ranges hold, and
// the globals flag only from format 4 on.
std::string modelBodyAt(GondraEditorModel& m, int32_t version, int32_t mode, bool withFlag)
{
    // The mode goes into the stream as well, because lists, selectors and names write themselves
    // through it, while parameters write straight to the text.
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, version, out, mode);
    if (withFlag)
        s.writeInt32(1);
    // An item is stored when its save scope reaches the mode and the version lies in its ranges
    // for that mode. Both have to hold, so a parameter added later drops out of an older body.
    auto stored = [&](const std::vector<ParameterVersionRange>& ranges, int32_t scope) {
        return scope >= mode && isStoredIn(ranges, version, mode);
    };
    // The order is part of the layout: parameters, then tiplet lists, selectors and persistent
    // names. A listed position may be empty and is passed over.
    for (int i = 0; i < m.listedCount(); ++i)
        if (const ParameterBase* p = m.listedAt(i); p && stored(p->versionRanges, p->saveScope))
            p->writeState(out);
    // Lists, like the persistent names below, give their scope through getRevision, whereas
    // parameters and selectors have a save scope of their own.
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

// A host state of an older version as that version wrote it: the metadata text, up to 1042 the
// eight macro names the controller kept then, an empty preset reference, the edited byte and
// the model's body.
std::string olderHostState(Instance& g, int32_t version, const std::array<std::wstring, kMacroCount>& names)
{
    // The header is three words: format, product version and mode. The format is the current one
    // even for an old product version; only the version decides how the body is read.
    std::string blob = le32(StateStream::currentFormatVersion) + le32(version) + le32(StateBlob::hostStateMode)
                       + text(g.controller->getMetaData().toString());
    // From 1043 on the names argument has no effect, since the names are then part of the model's
    // body.
    if (version <= 1042)
        for (const std::wstring& name : names)
            blob += text(name);
    // The two zero words are the empty preset name and the count of locations; the last byte marks
    // the preset as edited.
    blob += le32(0) + le32(0) + std::string(1, '\1');
    return blob + modelBodyAt(*g.model, version, StateBlob::hostStateMode, true);
}

TEST(GondraController, StatesUpToVersion1008ScaleNoteToSplitAmounts)
{
    Instance source;
    // Both amounts are 0.5, so the LFO connection serves as the control that no version may scale.
    source.modulate(SourceNumber::note, GondraIndex::firstSplit).amount.setRawValue(0.5f, kUser);
    source.modulate(SourceNumber::firstLfo, GondraIndex::firstSplit + 1).amount.setRawValue(0.5f, kUser);
    const std::array<std::wstring, kMacroCount> names{L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h"};
    // 1008 is the last version whose amounts are converted and 1009 the first whose amounts are
    // taken as stored.
    for (const int32_t version : {1008, 1009}) {
        SCOPED_TRACE(version);
        Instance g;
        std::istringstream in(olderHostState(source, version, names));
        ASSERT_EQ(g.controller->loadState(in, 0), LoadResult::accepted);
        const auto slots = g.model->getModulationsToTarget({ModulationOwner::self, GondraIndex::firstSplit});
        ASSERT_EQ(slots.size(), 1u);
        // The old amount is divided by the pitch-to-split ratio: 0.5 / 1.3082402 = 0.3821928.
        // Multiplied by that ratio again, it gives the old depth of 0.5.
        EXPECT_NEAR(slots[0]->amount.value, version <= 1008 ? 0.3821928f : 0.5f, 1e-6f);
        const auto lfo = g.model->getModulationsToTarget({ModulationOwner::self, GondraIndex::firstSplit + 1});
        ASSERT_EQ(lfo.size(), 1u);
        EXPECT_FLOAT_EQ(lfo[0]->amount.value, 0.5f);
    }
}

// --- Names -------------------------------------------------------------------------------

TEST(GondraController, MacroNamesReachParameterSourceAndDisplayName)
{
    Instance g;
    MacroModulationSourceEditorModel& macro = g.model->macros[2];
    EXPECT_EQ(macro.value.name.str(), L"Macro 3");
    EXPECT_EQ(macro.source.getName(), L"Macro 3");
    EXPECT_EQ(g.controller->getParameterDisplayName(macro.value), L"Macro 3");
    int renamed = 0;
    // One rename must announce itself once, although the parameter, the source and the display
    // name all change with it.
    macro.value.onNameChanged.connect([&] { ++renamed; });
    macro.persistentName.setName(L"Drive", kUser);
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(macro.value.name.str(), L"Drive");
    EXPECT_EQ(macro.source.getName(), L"Drive");
    // The display name keeps the number beside the given name, so a renamed macro can still be
    // told by its position.
    EXPECT_EQ(g.controller->getParameterDisplayName(macro.value), L"Macro 3 (Drive)");
}

TEST(GondraController, DisplayNamesOfMidiAndLaneParameters)
{
    Instance g;
    MidiEditorModel& midi = g.model->midi;
    struct Case
    {
        const ParameterBase* parameter;
        std::wstring name;
    };
    // The numbering runs on from the sources into the outputs: sources[8] is 9 and outputs[1] is
    // 11, so the outputs start at 10.
    const Case cases[] = {
        {&midi.sources[0].value, L"MIDI > Unused 1"},
        {&midi.sources[1].value, L"MIDI > Unused 2"},
        {&midi.sources[8].value, L"MIDI > Unused 9"},
        {&midi.outputs[1].value, L"MIDI > Unused 11"},
        {&midi.outputs[2].value, L"MIDI > Unused 12"},
        {&g.model->lanes[kPreLane].gain, L"Pre FX > Gain"},
        {&g.model->lanes[0].gain, L"Band 1 > Gain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.controller->getParameterDisplayName(*c.parameter), c.name);
    // The wheels keep the name their components give them.
    EXPECT_EQ(g.controller->getParameterDisplayName(midi.modWheel.value),
              g.controller->Controller::getParameterDisplayName(midi.modWheel.value));
}

TEST(GondraController, LearnableSourcesAreNamedAfterTheirControl)
{
    Instance g;
    MidiBindings& bindings = *g.model->midiBindings;
    auto& first = g.model->midi.sources[3];
    auto& second = g.model->midi.sources[4];
    auto& third = g.model->midi.sources[5];
    // The first argument is the controller number and the second the index of the parameter it
    // drives. Number 64 is the sustain pedal in the MIDI standard and is named as such, not by its
    // number.
    bindings.setBinding(7, first.value.index);
    bindings.setBinding(64, second.value.index);
    // -1 as the controller number leaves the parameter unbound.
    bindings.setBinding(-1, third.value.index);
    EXPECT_EQ(first.source.getName(), L"CC #7");
    EXPECT_EQ(second.source.getName(), L"Sustain Pedal");
    EXPECT_EQ(third.source.getName(), L"Unbound CC");
    // An unbound source takes a controller again, and its name follows.
    bindings.setBinding(21, third.value.index);
    EXPECT_EQ(third.source.getName(), L"CC #21");
    // The fixed sources have their own names.
    EXPECT_EQ(g.model->midi.sources[0].source.getName(), L"Note");
    EXPECT_EQ(g.model->midi.sources[1].source.getName(), L"Velocity");
    EXPECT_EQ(g.model->midi.sources[2].source.getName(), L"Pressure");
    EXPECT_EQ(g.model->lfos[1].source.getName(), L"LFO 2");
    EXPECT_EQ(g.model->envelopes[0].source.getName(), L"ENV 1");
}

TEST(GondraController, NewInstanceMakesTheDefaultBindingsAgain)
{
    {
        // The inner scope ends this instance before the next one is made, so the second one starts
        // with nothing of it but the saved bindings.
        Instance g;
        MidiBindings& bindings = *g.model->midiBindings;
        bindings.setBinding(7, g.model->midi.modWheel.value.index); // the wheel's target moved away
        bindings.setBinding(130, g.model->lanes[0].gain.index);     // another target on a default slot
        // -1 as the target empties a slot; as the controller number, in the test above, it unbinds
        // a parameter.
        bindings.setBinding(129, -1);
        bindings.save();
    }
    Instance g;
    const MidiBindings& bindings = *g.model->midiBindings;
    MidiEditorModel& midi = g.model->midi;
    // Numbers 0 to 127 are MIDI controllers. The slots from 128 up are extra ones: 128 for the
    // pitch wheel, 129 for Pressure, 130 for Note and 131 for Velocity.
    EXPECT_EQ(bindings.getBinding(1), midi.modWheel.value.index);
    EXPECT_EQ(bindings.getBinding(128), midi.pitchWheel.value.index);
    EXPECT_EQ(bindings.getBinding(130), midi.sources[0].value.index);
    EXPECT_EQ(bindings.getBinding(131), midi.sources[1].value.index);
    EXPECT_EQ(bindings.getBinding(129), midi.sources[2].value.index);
    // The wheel is moved back to controller 1, not bound twice, so controller 7 ends up empty.
    EXPECT_EQ(bindings.getBinding(7), -1);
    // The lane gain had only slot 130, which Note has taken back, so nothing drives the gain any
    // more.
    EXPECT_EQ(bindings.findBinding(g.model->lanes[0].gain.index), -1);
}

// --- Inputs ------------------------------------------------------------------------------

class InputRecordingTiplet : public test::FakeTiplet
{
public:
    using FakeTiplet::FakeTiplet;
    // Keeps the list it is given instead of acting on it; a null pointer therefore means that no
    // list has been offered.
    void setInputSources(std::shared_ptr<const InputConfig> sources) override { offered = std::move(sources); }
    std::shared_ptr<const InputConfig> offered;
};

// Packs each entry's bus into the upper 32 bits and its id into the lower 32, so bus 1 with id
// 0x6D61696E becomes 0x16D61696E. Casting the id to uint32_t first stops a negative one from
// overwriting the bus bits.
std::vector<std::pair<std::wstring, uint64_t>> entries(const InputConfig& config)
{
    std::vector<std::pair<std::wstring, uint64_t>> out;
    for (const InputConfigEntry& e : config.getEntries()) {
        EXPECT_TRUE(e.enabled);
        out.emplace_back(e.name, uint64_t(uint32_t(e.bus)) << 32 | uint32_t(e.id));
    }
    return out;
}

// The full list in the order it is offered; the comparisons depend on that order. Main is on bus
// 1, External on bus 0 and the bands on buses 2 to 6.
const std::vector<std::pair<std::wstring, uint64_t>> kSeven = {
    {L"Main", 0x16D61696Eull},   {L"External", 0x657874ull},  {L"Band 1", 0x2676E3030ull},
    {L"Band 2", 0x3676E3031ull}, {L"Band 3", 0x4676E3032ull}, {L"Band 4", 0x5676E3033ull},
    {L"Band 5", 0x6676E3034ull}};

TEST(GondraController, ModulesAndSelectorsAreOfferedTheInputs)
{
    Instance g;
    const std::vector<std::pair<std::wstring, uint64_t>> external = {{L"External", 0x657874ull}};
    struct Case
    {
        int lane;
        const std::vector<std::pair<std::wstring, uint64_t>>* expected;
    };
    // Only the lane before the bands is limited to External; the bands and the lane after them get
    // all seven inputs.
    for (const Case c : {Case{kPreLane, &external}, Case{2, &kSeven}, Case{0, &kSeven}, Case{kPostLane, &kSeven}}) {
        SCOPED_TRACE(c.lane);
        auto module = std::make_shared<InputRecordingTiplet>(uint16_t(10 + c.lane));
        g.model->lanes[size_t(c.lane)].modules.append(module);
        // Appending the module is enough to have the inputs offered. The assertion also guards the
        // dereference below.
        ASSERT_TRUE(module->offered);
        EXPECT_EQ(entries(*module->offered), *c.expected);
    }
    EXPECT_NE(g.controller->getLaneInputs(), g.controller->getPostFxInputs()); // two lists alike

    std::vector<SidechainSelector*> selectors = {&g.model->lfos[0].selector, &g.model->lfos[1].selector,
                                                 &g.model->envelopes[0].selector, &g.model->envelopes[1].selector};
    for (SidechainSelector* selector : selectors) {
        EXPECT_EQ(selector->getCurrent().name, L"Main");
        const auto offered = entries(*selector->getChoices());
        ASSERT_EQ(offered.size(), kSeven.size() + 1); // its own "Note On" first
        // This form of std::equal takes the length from kSeven alone, so the size check above has
        // to come first.
        EXPECT_TRUE(std::equal(kSeven.begin(), kSeven.end(), offered.begin() + 1));
    }
    // The pitch selector has no "Note On" and no bands, just the first two inputs.
    EXPECT_EQ(g.model->pitch.selector.getCurrent().name, L"Main");
    EXPECT_EQ(entries(*g.model->pitch.selector.getChoices()),
              (std::vector<std::pair<std::wstring, uint64_t>>{kSeven[0], kSeven[1]}));
}

// --- State -------------------------------------------------------------------------------

TEST(GondraController, FreshBodyLayout)
{
    Instance g;
    // The text includes its own 4-byte length, so meta.size() is the full space the metadata takes
    // in the blob.
    const std::string meta = text(g.controller->getMetaData().toString());
    const std::string host = g.save(StateBlob::hostStateMode);
    const std::string preset = g.save(StateBlob::presetMode);
    // Header, the metadata text, then in host states an empty preset name, no locations and
    // the edited byte, then the model's part.
    EXPECT_EQ(host.size(), 12 + meta.size() + 9 + 1860);
    // Presets lack the 9 bytes between the metadata and the model, and their model part is 12
    // bytes shorter as well.
    EXPECT_EQ(preset.size(), 12 + meta.size() + 1848);
    EXPECT_EQ(host.substr(12, meta.size()), meta);
    EXPECT_EQ(preset.substr(12, meta.size()), meta);
    // The eight zero bytes are the two empty counts; the edited byte after them is not compared.
    EXPECT_EQ(host.substr(12 + meta.size(), 8), std::string(8, '\0'));
}

TEST(GondraController, OlderStatesKeepMacroNamesAfterTheMetadata)
{
    Instance source;
    source.model->macros[1].value.setNormalised(0.25f, kUser);
    // An empty name and one with a character outside ASCII are included: the first must stay empty
    // and not fall back to "Macro 3", and the second is longer in bytes than in characters.
    const std::array<std::wstring, kMacroCount> names{L"Low", L"Drive", L"", L"Width\u00e9", L"5", L"6", L"7", L"8"};
    {
        Instance g;
        // 1042 is the last version with the names outside the model's body.
        std::istringstream in(olderHostState(source, 1042, names));
        ASSERT_EQ(g.controller->loadState(in, 0), LoadResult::accepted);
        for (int n = 0; n < kMacroCount; ++n) {
            EXPECT_EQ(g.model->macros[size_t(n)].persistentName.getName(), names[size_t(n)]);
            EXPECT_EQ(g.model->macros[size_t(n)].source.getName(), names[size_t(n)]);
        }
        // This value lies behind the eight names, so reading it correctly shows that the names
        // were consumed to the byte.
        EXPECT_FLOAT_EQ(g.model->macros[1].value.getNormalised(), 0.25f);
    }
    {
        // From 1043 on the model keeps the names: no strings after the metadata.
        source.model->macros[0].persistentName.setName(L"Kept", kUser);
        Instance g;
        std::istringstream in(olderHostState(source, 1043, names));
        ASSERT_EQ(g.controller->loadState(in, 0), LoadResult::accepted);
        EXPECT_EQ(g.model->macros[0].persistentName.getName(), L"Kept");
        // Had the names argument been used, this macro would be called "Drive".
        EXPECT_EQ(g.model->macros[1].persistentName.getName(), L"Macro 2");
        EXPECT_FLOAT_EQ(g.model->macros[1].value.getNormalised(), 0.25f);
    }
}

TEST(GondraController, RefusedOlderBodyLeavesNamesAlone)
{
    Instance source;
    const std::array<std::wstring, kMacroCount> names{L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"};
    std::string blob = olderHostState(source, 1042, names);
    Instance g;
    g.model->macros[0].persistentName.setName(L"Mine", kUser);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string huge = blob;
    // The third name claims far more bytes than the blob holds.
    const size_t metaLength = 4 + size_t(uint8_t(blob[12]) | uint8_t(blob[13]) << 8);
    // The first two names take 5 bytes each, a length word and one character, so the third length
    // word lies 10 bytes after the metadata. metaLength is built from the two low bytes of the
    // stored length and so holds for metadata below 65536 bytes.
    const size_t third = 12 + metaLength + 2 * 5;
    // The length is positive as an int32, so a test for negative lengths does not catch it; it has
    // to be compared with the bytes that are left.
    huge.replace(third, 4, le32(0x7FFFFFF0));
    // The first cut falls 13 bytes after the metadata: two whole names of 5 bytes, then three of
    // the four bytes of the third length.
    const Case cases[] = {
        {"cut inside the names", blob.substr(0, 12 + metaLength + 13)},
        {"a name longer than the rest", huge},
        {"cut inside the model's body", blob.substr(0, blob.size() - 7)},
    };
    // The cases share one instance, so each load also follows the refusals before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        EXPECT_NE(g.controller->loadState(in, 0), LoadResult::accepted);
        // In the last case all eight names could be read before the body broke off, and still none
        // may be applied.
        EXPECT_EQ(g.model->macros[0].persistentName.getName(), L"Mine");
        EXPECT_EQ(g.model->macros[1].persistentName.getName(), L"Macro 2");
    }
    // Names read before a refusal are not kept for the next load, which carries none of its own.
    Instance current;
    current.model->macros[0].persistentName.setName(L"Theirs", kUser);
    std::ostringstream saved;
    current.controller->saveState(saved);
    std::istringstream in(saved.str());
    ASSERT_EQ(g.controller->loadState(in, 0), LoadResult::accepted);
    EXPECT_EQ(g.model->macros[0].persistentName.getName(), L"Theirs");
    // A name left over from the refused blobs would show as "2" here.
    EXPECT_EQ(g.model->macros[1].persistentName.getName(), L"Macro 2");
}

TEST(GondraController, FormatOneHostStateHasThePathFirst)
{
    Instance source;
    source.model->macros[4].value.setNormalised(0.75f, kUser);
    // Without the globals flag, which belongs to format 4 and later.
    const std::string modelBody = modelBodyAt(*source.model, 1044, StateBlob::hostStateMode, false);
    for (const char edited : {'\0', '\1'}) {
        SCOPED_TRACE(int(edited));
        // Format 1 has no mode word: the header is the format and the version.
        const std::string blob = le32(1) + le32(1044) + text(L"/some/where/Warm Bus.preset")
                                 + text(source.controller->getMetaData().toString()) + std::string(1, edited)
                                 + modelBody;
        Instance g;
        std::istringstream in(blob);
        ASSERT_EQ(g.controller->loadState(in, 0), LoadResult::accepted);
        // The preset's name is the last part of the stored path without its extension.
        EXPECT_EQ(g.controller->getCurrentPresetFile().name, L"Warm Bus");
        EXPECT_EQ(g.controller->isPresetEdited(), edited != 0);
        EXPECT_FLOAT_EQ(g.model->macros[4].value.getNormalised(), 0.75f);
    }
}

TEST(GondraController, SplitsStayAsStoredWhileAStateLoads)
{
    // A stored state whose active splits are closer than the gap (written while nothing moved them).
    Instance source;
    // Marking a read as under way switches the spacing off, so both active splits can be set to
    // 0.5 and saved like that.
    source.model->stateReadBegins.emit(*source.model, 1u, -1);
    source.model->splits[0].setNormalised(0.5f, kUser);
    source.model->splits[1].setNormalised(0.5f, kUser);
    source.model->stateReadEnds.emit(*source.model, 1u, -1);
    const std::string preset = source.save(StateBlob::presetMode);

    Instance g;
    // The preset has this band on, so the load switches it on, a change that respaces the splits
    // when it happens outside a load.
    g.setBand(3, false);
    std::istringstream in(preset);
    ASSERT_EQ(g.controller->loadPreset(in, 0), LoadResult::accepted);
    EXPECT_FLOAT_EQ(g.model->splits[0].getNormalised(), 0.5f);
    EXPECT_FLOAT_EQ(g.model->splits[1].getNormalised(), 0.5f);
    EXPECT_NE(g.model->lanes[3].enabled.value, 0);
}

TEST(GondraController, ControllerSettings)
{
    Instance g;
    EXPECT_EQ(g.controller->getPresetBrowserMode(), 1);
    EXPECT_EQ(g.controller->getDefaultPresetLocation(), (std::vector<std::wstring>{L"factory", L"Mixing"}));
    EXPECT_EQ(g.controller->getSettingsName(), L"Gondra");
    EXPECT_FALSE(g.controller->getHostMacros());
}

TEST(GondraController, AHostingContextOtherThanTheProxyCouplesNothing)
{
    // Another product's instance as the hosting context: its model is no proxy's.
    Instance other;
    // The context holds a plain pointer to the other instance, which is declared before g and so
    // outlives it.
    HostContext c = context();
    c.hostingInstance = &other.instance;
    Instance g(c);
    EXPECT_FALSE(g.controller->getHostMacros());
    g.model->macros[1].value.setNormalised(0.5f, kUser);
    // The other product's macro has to stay at its start value of 0 while the same macro in g
    // moves.
    EXPECT_FLOAT_EQ(other.model->macros[1].value.getNormalised(), 0.0f);
}

} // namespace gondra_controller_test
