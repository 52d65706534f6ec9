/*
 * Exercises the editor model through the small test product: ownership and tree links, atomic
 * blocks with their undo groups, change reports, state reads, names of modulation sources and
 * targets, and hosted modules. Tests of events connect a lambda that records what arrives, then
 * act on the model and compare the record. State reads are imitated by emitting stateReadBegins
 * and stateReadEnds by hand, always as a pair, since the model counts itself as reading in
 * between.
 */
#include "tests/core/EditorModelTestProduct.h"
#include "tests/core/FakeTiplet.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace corvid::test {
namespace {

// Follows the nesting of undo groups. open rises and falls with each pair, and a commit is counted
// only when it returns to 0, so three nested groups give begun 3, ended 3 and commits 1.
class CountingUndo : public UndoGroupHandler
{
public:
    void beginGroup(const std::wstring&) override
    {
        ++begun;
        ++open;
    }
    void endGroup() override
    {
        ++ended;
        if (--open == 0)
            ++commits;
    }
    int begun = 0;
    int ended = 0;
    int open = 0;
    int commits = 0;
};

TEST(EditorModel, ListsAndTreeAreLinked)
{
    auto model = makeTestProduct();
    // The 411 are five defaults and 406 globals.
    EXPECT_EQ(model->getAnyParameterCount(), 3 + 411);
    EXPECT_EQ(model->getGlobalParameterCount(), 406);
    // Six globals come before the 100 slots of four parameters each: 6 + 99 * 4 + 3 = 405 is the
    // last parameter of the last slot.
    EXPECT_EQ(model->getGlobalParameter(405).get(), &model->globalsModel.slots[99].multiplier);

    // Handed-out pointers share the model's ownership.
    std::shared_ptr<ParameterBase> gain = model->getAnyParameter(1);
    // The weak pointer watches the model without keeping it alive, so after the reset only gain
    // can be holding it.
    std::weak_ptr<TestProductModel> weak = model;
    model.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(gain->name, L"Gain");
    // Releasing the last handed-out pointer must destroy the model; if it survived, something
    // inside would be holding a shared pointer back to it.
    gain.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(EditorModel, AttachLinksParentsRootAndParameterOwners)
{
    auto model = makeTestProduct();
    auto slot = model->globalsModel.getChild(7);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->getIndex(), 7);
    EXPECT_EQ(slot->getParent().get(), &model->globalsModel);
    EXPECT_EQ(slot->getEditorModel().get(), model.get());
    EXPECT_EQ(model->getParent(), nullptr);
    // Owners are weak links, so a parameter does not keep its component alive and has to lock the
    // link to reach it.
    EXPECT_EQ(model->globalsModel.slots[7].amount.owner.lock().get(), slot.get());
    EXPECT_EQ(model->gain.owner.lock().get(), model.get());
}

TEST(EditorModel, EveryParameterOfTheTreeKnowsItsComponentAndReportsToTheModel)
{
    // The root answers its members only as shared pointers, the sub-models also as plain
    // ones: attach must reach both alike.
    auto model = makeTestProduct();
    // Takes parameters from the root, both sub-models and the first and last slot, so that a level
    // or an end of the slot array left out by attach shows up.
    const std::pair<ParameterBase*, EditorModelComponent*> cases[] = {
        {&model->gain, model.get()},
        {&model->defaultsModel.enabled, &model->defaultsModel},
        {&model->defaultsModel.locked, &model->defaultsModel},
        {&model->globalsModel.sourceMaxedOut, &model->globalsModel},
        {&model->globalsModel.slots[0].source, &model->globalsModel.slots[0]},
        {&model->globalsModel.slots[99].multiplier, &model->globalsModel.slots[99]},
    };
    for (const auto& [parameter, component] : cases) {
        // Adds the parameter's name to a failure message, since the checks are the same for all
        // cases.
        SCOPED_TRACE(parameter->name.str());
        EXPECT_EQ(parameter->owner.lock().get(), component);
        EXPECT_TRUE(parameter->reportsTo(&model->parameterEvents));
    }
    EXPECT_EQ(model->globalsModel.slots[99].getParent().get(), &model->globalsModel);
    EXPECT_EQ(model->defaultsModel.getParent().get(), model.get());

    // A value change of a slot parameter reaches the model's events.
    int seen = 0;
    // The signal carries changes of any parameter in the tree, hence the filter on the address.
    model->parameterEvents.valueChanged.connect([&](ParameterBase& p, ParameterRawData, ParameterRawData) {
        if (&p == &model->globalsModel.slots[42].amount)
            ++seen;
    });
    model->globalsModel.slots[42].amount.setNormalised(0.75f, ParameterSource::user);
    // Exactly one: a slot lies two levels below the root, and its change must not be reported
    // again at each level.
    EXPECT_EQ(seen, 1);
}

TEST(EditorModel, UnownedModelHandsOutPointersWithoutOwnershipAndCannotInitialize)
{
    // Lives on the stack, so no shared pointer owns it.
    TestProductModel model;
    auto gain = model.getAnyParameter(1);
    EXPECT_EQ(gain.get(), &model.gain);
    // A valid address with a use count of 0 is a shared pointer that owns nothing. It must not be
    // used after the model is gone.
    EXPECT_EQ(gain.use_count(), 0);
    EXPECT_EQ(model.getEditorModel(), nullptr);
    EXPECT_THROW(model.initialize(), std::bad_weak_ptr);
}

TEST(EditorModel, NestedAtomicBlocksFireOnceAndCommitOnce)
{
    auto model = makeTestProduct();
    auto undo = std::make_shared<CountingUndo>();
    model->undoHandler = undo;
    std::vector<std::pair<std::string, int>> seen;
    // Records the depth seen by the listener as well as the event, which pins down when each event
    // fires.
    model->atomicBlockBegins.connect([&](EditorModel& m) { seen.emplace_back("begins", m.getAtomicDepth()); });
    model->atomicBlockEnding.connect([&](EditorModel& m) { seen.emplace_back("ending", m.getAtomicDepth()); });

    for (int i = 0; i < 3; ++i)
        model->beginAtomicBlock();
    EXPECT_EQ(model->getAtomicDepth(), 3);
    for (int i = 0; i < 3; ++i)
        model->endAtomicBlock();

    // Only the outermost pair fires. The beginning is announced before the depth rises from 0 to
    // 1, the ending after it has dropped back to 0.
    const std::vector<std::pair<std::string, int>> expected{{"begins", 0}, {"ending", 0}};
    EXPECT_EQ(seen, expected);
    // The undo handler, unlike the listeners, hears of every level and finds the outermost one by
    // its own counting.
    EXPECT_EQ(undo->begun, 3);
    EXPECT_EQ(undo->ended, 3);
    EXPECT_EQ(undo->commits, 1);
    EXPECT_EQ(model->getAtomicDepth(), 0);
}

TEST(EditorModel, AtomicBlockClosesWhenTheBracketedWorkThrows)
{
    auto model = makeTestProduct();
    auto undo = std::make_shared<CountingUndo>();
    model->undoHandler = undo;
    int endings = 0;
    model->atomicBlockEnding.connect([&] { ++endings; });
    // The block goes out of scope while the exception unwinds the stack, so its destructor has to
    // end the atomic block. Without that the depth would stay at 1 and later edits would never
    // close the undo group.
    EXPECT_THROW(
        {
            AtomicBlock block(*model);
            throw std::runtime_error("edit failed");
        },
        std::runtime_error);
    EXPECT_EQ(model->getAtomicDepth(), 0);
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(undo->open, 0);
}

TEST(EditorModel, AThrowingBeginHandlerLeavesNoBlockOrGroupOpen)
{
    auto model = makeTestProduct();
    auto undo = std::make_shared<CountingUndo>();
    model->undoHandler = undo;
    model->atomicBlockBegins.connect([] { throw std::runtime_error("listener failed"); });
    // The caller gets no block to end when beginning fails, so the model itself must undo whatever
    // it had already opened before passing the exception on.
    EXPECT_THROW(model->beginAtomicBlock(), std::runtime_error);
    EXPECT_EQ(model->getAtomicDepth(), 0);
    EXPECT_EQ(undo->open, 0);
}

TEST(EditorModel, UnbalancedEndIsIgnored)
{
    auto model = makeTestProduct();
    int endings = 0;
    model->atomicBlockEnding.connect([&] { ++endings; });
    // An end without a begin must not take the depth to -1, or the next begin would no longer
    // count as the outermost.
    model->endAtomicBlock();
    EXPECT_EQ(model->getAtomicDepth(), 0);
    EXPECT_EQ(endings, 0);
}

TEST(EditorModel, SampleRateFiresOnlyOnChange)
{
    auto model = makeTestProduct();
    std::vector<double> rates;
    model->sampleRateChanged.connect([&](double r) { rates.push_back(r); });
    // Reports nothing, as a new model already stands at 1.0; of the three calls only the first
    // with 48000.0 is a change.
    model->setSampleRate(1.0);
    model->setSampleRate(48000.0);
    model->setSampleRate(48000.0);
    EXPECT_EQ(rates, std::vector<double>{48000.0});
    EXPECT_EQ(model->getSampleRate(), 48000.0);
}

TEST(EditorModel, InputParameterChangesReportModelChanges)
{
    // Four values are set but three reports expected: the sources user, state and derived count as
    // model changes, host does not.
    auto model = makeTestProduct();
    std::vector<ModelChange> changes;
    model->changed.connect([&](const ModelChange& c) { changes.push_back(c); });

    model->gain.setRawValue(0.75f, ParameterSource::user);
    model->globalsModel.slots[2].amount.setRawValue(0.5f, ParameterSource::state);
    model->gain.setRawValue(0.25f, ParameterSource::host); // host automation: outside mask 14
    model->defaultsModel.minimized.setRawValue(1, ParameterSource::derived);

    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[0].isGlobal);
    EXPECT_EQ(changes[0].saveScope, 2);
    EXPECT_TRUE(changes[1].isGlobal);
    // The flag depends on an open state read, not on the source of the value: this change came
    // from ParameterSource::state, but outside a read.
    EXPECT_FALSE(changes[1].whileReadingState);
    // Minimized is saved with scope 1, whereas gain above has scope 2; the report passes on the
    // scope of the parameter that changed.
    EXPECT_EQ(changes[2].saveScope, 1);
}

TEST(EditorModel, StateReadBracketSetsReadingState)
{
    auto model = makeTestProduct();
    std::vector<bool> flags;
    model->changed.connect([&](const ModelChange& c) { flags.push_back(c.whileReadingState); });
    // The model listens to its own signal, so emitting it is enough to enter the reading state; no
    // stored bytes are needed.
    model->stateReadBegins.emit(*model, 2u);
    EXPECT_TRUE(model->isReadingState());
    model->gain.setRawValue(0.1f, ParameterSource::state);
    model->stateReadEnds.emit(*model, 2u);
    EXPECT_FALSE(model->isReadingState());
    EXPECT_EQ(flags, std::vector<bool>{true});
}

// Listeners of afterStateRead hear of the end of a read once the model has left it.
TEST(EditorModel, AfterStateReadFollowsTheEndOfTheReadingState)
{
    // The order matters to listeners that change the model in response: were the flag still set,
    // their changes would be reported as part of the read. The mode passed to the end signal must
    // arrive unchanged.
    auto model = makeTestProduct();
    std::vector<std::pair<unsigned, bool>> seen;
    model->afterStateRead.connect(
        [&](EditorModel& m, unsigned mode) { seen.emplace_back(mode, m.isReadingState()); });
    model->stateReadBegins.emit(*model, 1u);
    EXPECT_TRUE(seen.empty());
    model->stateReadEnds.emit(*model, 1u);
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, bool>>{{1u, false}}));
}

TEST(EditorModel, TargetNames)
{
    auto model = makeTestProduct();
    model->globalsModel.setName(L"Globals");
    model->globalsModel.slots[0].setName(L"Slot 1");
    // Taken from the model, so the case below stays right if parameters are added before the
    // slots.
    const uint16_t amountOfSlot0 = static_cast<uint16_t>(model->globalsModel.slots[0].amount.index);

    struct Case
    {
        ModulationTargetId id;
        std::wstring name;
    };
    const std::vector<Case> cases{
        {{0xFFFF, 1}, L"Test Gain"},               // component name differs: prefixed
        {{0xFFFF, amountOfSlot0}, L"Slot 1 Amount"},
        {{0xFFFF, 0}, L"Enabled"},                 // unnamed defaults component adds nothing
        {{0xFFFF, 9999}, L"Unknown"},
        {{0x0005, 2}, L"Unknown"},                 // no hosted module with that id
        {{0xFFFD, 150}, L"Unknown"},               // no such slot
    };
    for (const auto& c : cases)
        EXPECT_EQ(model->getModulationTargetName(c.id), c.name) << c.id.owner << ":" << c.id.index;

    model->setName(L"Gain");
    EXPECT_EQ(model->getModulationTargetName({0xFFFF, 1}), L"Gain"); // equal names: no prefix

    // An explicit entry wins over the name worked out from component and parameter.
    model->targetNames[{0xFFFF, 2}] = L"Custom";
    EXPECT_EQ(model->getModulationTargetName({0xFFFF, 2}), L"Custom");
}

TEST(EditorModel, SlotTargetNamesFollowTheSlotAndStopOnCycles)
{
    auto model = makeTestProduct();
    // The owner 0xFFFD addresses a slot by its index, and such a target takes the name of whatever
    // that slot points to, here gain through slot 3.
    model->globalsModel.slots[3].target.setRawValue({0xFFFF, 1}, ParameterSource::user);
    EXPECT_EQ(model->getModulationTargetName({0xFFFD, 3}), L"Test Gain");

    // Slot 0 targets slot 1 and slot 1 targets slot 0.
    model->globalsModel.slots[0].target.setRawValue({0xFFFD, 1}, ParameterSource::user);
    model->globalsModel.slots[1].target.setRawValue({0xFFFD, 0}, ParameterSource::user);
    // The lookup goes from slot 0 to 1 and back to 0; it has to notice the return and give up, or
    // it would never end.
    EXPECT_EQ(model->getModulationTargetName({0xFFFD, 0}), L"Unknown");
}

TEST(EditorModel, ModulationSourceNamesAndLookups)
{
    TestProductOptions options;
    options.modulationSources = 2;
    auto model = makeTestProduct(options);
    EXPECT_EQ(model->getModulationSourceName({0xFFFF, 10}), L"Source 0");
    // Renamed after initialize, so the lookup must not answer with a name kept from the setup.
    model->sources[1]->setName(L"LFO");
    EXPECT_EQ(model->getModulationSourceName({0xFFFF, 11}), L"LFO");
    // An unknown source gives an empty name, whereas an unknown target gives "Unknown".
    EXPECT_EQ(model->getModulationSourceName({0xFFFF, 1}), L"");

    model->linkedTargets[{0xFFFF, 1}] = {0xFFFF, 2};
    EXPECT_EQ(model->getLinkedTarget({0xFFFF, 1}), (ModulationTargetId{0xFFFF, 2}));
    // Links go one way: 1 leads to 2, but 2 leads nowhere and yields the default identifier.
    EXPECT_EQ(model->getLinkedTarget({0xFFFF, 2}), ModulationTargetId{});
    EXPECT_EQ(model->getDisplayTarget({0xFFFF, 1}), ModulationTargetId{});
    EXPECT_EQ(model->getModulationTarget({0xFFFF, 1}).get(), &model->gain);
    // A slot identifier names no parameter, so the result is null and callers have to check it.
    EXPECT_EQ(model->getModulationTarget({0xFFFD, 1}), nullptr);
}

TEST(EditorModel, MapsOrderByOwnerThenIndex)
{
    auto model = makeTestProduct();
    // Inserted out of order on purpose. Sorting by owner first gives a, b, c; sorting by index
    // first would give c, b, a, from the indices 0, 1 and 9.
    model->setModulationSourceName({0x0002, 1}, L"b");
    model->setModulationSourceName({0x0001, 9}, L"a");
    model->setModulationSourceName({0xFFFF, 0}, L"c");
    std::wstring order;
    for (const auto& [id, name] : model->sourceNames)
        order += name;
    EXPECT_EQ(order, L"abc");
}

TEST(EditorModel, SidechainSelectionMarksChangeAndUpdatesInputs)
{
    TestProductOptions options;
    options.withItems = true;
    auto model = makeTestProduct(options);
    std::vector<ModelChange> changes;
    int inputEvents = 0;
    model->changed.connect([&](const ModelChange& c) { changes.push_back(c); });
    model->sidechainInputsChanged.connect([&] { ++inputEvents; });

    // Selects by input number, not by position in the list of choices. One selection must give one
    // change report, with the selector's scope of 2, and one input event.
    model->selector->select(4);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].saveScope, 2);
    EXPECT_EQ(inputEvents, 1);
    EXPECT_EQ(model->getSidechainInputs(), std::set<unsigned>{4u});
}

TEST(EditorModel, HostedModuleBookkeepingRespectsStateReads)
{
    TestProductOptions options;
    options.moduleLists = 1;
    auto model = makeTestProduct(options);
    std::vector<ModelChange> changes;
    // The configuration version's own change report is global; only the model's own count here.
    model->changed.connect([&](const ModelChange& c) {
        if (!c.isGlobal)
            changes.push_back(c);
    });
    auto& version = model->globalsModel.modulationConfigurationVersion;
    MasterTipletList& list = *model->lists[0];

    // Outside a state read, adding a module raises the configuration version and sends two
    // reports, which differ only in how they affect the edited mark.
    list.append(std::make_shared<FakeTiplet>(1));
    EXPECT_EQ(version.value, 1);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].whileReadingState);  // never marks the preset edited
    EXPECT_FALSE(changes[1].whileReadingState); // this one does

    changes.clear();
    model->stateReadBegins.emit(*model, 1u);
    // During a state read the module arrives as part of the stored state, so the configuration
    // version stays at 1.
    list.append(std::make_shared<FakeTiplet>(2));
    model->stateReadEnds.emit(*model, 1u);
    EXPECT_EQ(version.value, 1);
    ASSERT_EQ(changes.size(), 2u);
    // The second report is the one that marked the preset edited before; inside a read it has to
    // carry the flag too, or loading a state would leave the preset edited.
    EXPECT_TRUE(changes[1].whileReadingState);
}

} // namespace
} // namespace corvid::test
