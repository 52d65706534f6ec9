// The lane model of a module chain: items, moving within and between lanes, duplicating
// with modulations, removing with modulations, adding from the selector, the add icons
// and the item components' look and requests.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "core/EditorModelTestProduct.h"
#include "core/FakeTiplet.h"

#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/ui/modules/TipletSelector.h"
#include "engine/ui/modules/UITipletLaneModel.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::FakeTiplet;
using test::TestProductModel;

constexpr int32_t kUnavailableModule = 0x6E6F6E65; // "none"

// Takes the place of the module factory. One id yields null, which lets a test see how the lane
// deals with a module that cannot be created; other ids give a fake that reports the requested id
// in its descriptor. The last argument is ignored.
std::shared_ptr<TipletInstance> makeFakeTiplet(int32_t moduleId, uint16_t instanceId, int32_t)
{
    if (moduleId == kUnavailableModule)
        return {};
    auto fake = std::make_shared<FakeTiplet>(instanceId);
    fake->description.id = moduleId;
    return fake;
}

// Writes begins and ends into one flat list, so their order shows which groups are nested. A group
// without a name is logged as "begin " with the trailing space, which the expectations repeat.
class UndoLog : public UndoGroupHandler
{
public:
    void beginGroup(const std::wstring& name) override { log.push_back(L"begin " + name); }
    void endGroup() override { log.push_back(L"end"); }
    std::vector<std::wstring> log;
};

// A module's lane component as the lane model sees it.
class FakeLaneItem : public UIComponent, public TipletLaneItem
{
public:
    explicit FakeLaneItem(std::shared_ptr<TipletInstance> instance) : instance(std::move(instance)) {}
    bool isActive() const override { return active; }
    // Counts calls and not changes of value, so a test can notice when the lane sets a state the
    // item already has.
    void setActive(bool on) override
    {
        active = on;
        ++activeChanges;
    }
    std::shared_ptr<TipletInstance> laneInstance() const override { return instance; }
    // Returned by reference: the lane connects to the very slot that the test later emits on.
    EventSlot<float, float>& laneDragRequested() override { return dragRequested; }
    EventSlot<>& laneRemoveRequested() override { return removeRequested; }

    std::shared_ptr<TipletInstance> instance;
    bool active = false;
    int activeChanges = 0;
    EventSlot<float, float> dragRequested;
    EventSlot<> removeRequested;
};

// Two lanes work on two module lists of one model and share one switch, which is what moving and
// duplicating between lanes needs. The factories set here are shared by the whole process, so the
// destructor has to put them back even for tests that replaced them again.
class ModuleLaneModel : public ::testing::Test
{
protected:
    ModuleLaneModel()
    {
        TipletFactory::setCreateFunction(makeFakeTiplet);
        // Returns items that a test can inspect and steer, without building a real module
        // component.
        UITipletLaneModel::itemFactory() = [](const std::shared_ptr<TipletInstance>& instance,
                                              const std::shared_ptr<EditorModel>&) {
            return std::make_shared<FakeLaneItem>(instance);
        };
        host->undoHandler = undo;
        laneSwitch->setup(L"Enabled", 1, std::make_shared<BoolMapper>(), nullptr, false, L"", false, 1, 2, true);
        lane = UITipletLaneModel::make(host, host->getTipletList(0), laneSwitch);
        other = UITipletLaneModel::make(host, host->getTipletList(1), laneSwitch);
        // Connected after both lanes exist, so the counters start with the first change a test
        // makes.
        lane->onItemListChanged().connect([this] { ++laneChanges; });
        other->onItemListChanged().connect([this] { ++otherChanges; });
    }
    ~ModuleLaneModel() override
    {
        TipletFactory::setCreateFunction(nullptr);
        // The process's defaults back for the tests that follow.
        UITipletLaneModel::itemFactory() = &UITipletLaneModel::makeDefaultItem;
        // Needed because SelectorChoiceAddsAtItsIndex leaves behind a selector factory that refers
        // to local variables of that test.
        TipletSelector::install();
    }

    // Modules with instance ids 1, 2, ... appended to a lane.
    std::vector<std::shared_ptr<TipletInstance>> fill(UITipletLaneModel& model, int count)
    {
        std::vector<std::shared_ptr<TipletInstance>> added;
        for (int i = 0; i < count; ++i) {
            // The ids come from the registry of the shared model, so modules in the two lanes do
            // not collide.
            auto instance = makeFakeTiplet(0x61626364, host->registry->allocateInstanceId(), 0);
            // Goes straight to the list and past the lane model, so filling a lane is not one of
            // the steps under test. The lane still hears of each append and reports it.
            model.list()->append(instance);
            added.push_back(instance);
        }
        return added;
    }
    // Gives raw pointers, so comparing two lists compares identity: a copy with equal contents
    // would not pass for the moved module.
    std::vector<TipletInstance*> order(UITipletLaneModel& model)
    {
        std::vector<TipletInstance*> items;
        for (int i = 0; i < model.getItemCount(); ++i)
            items.push_back(static_cast<TipletInstance*>(model.getItem(i).get()));
        return items;
    }

    // The number of lists matters: the constructor builds one lane on list 0 and the other on list
    // 1.
    std::shared_ptr<TestProductModel> host =
        test::makeTestProduct({.hostsModules = true, .modulationSources = 4, .moduleLists = 2});
    std::shared_ptr<UndoLog> undo = std::make_shared<UndoLog>();
    std::shared_ptr<Parameter<bool, false>> laneSwitch = std::make_shared<Parameter<bool, false>>();
    std::shared_ptr<UITipletLaneModel> lane;
    std::shared_ptr<UITipletLaneModel> other;
    // Counts list change reports and also rises while lanes are being filled, so tests that
    // measure a single step reset it first.
    int laneChanges = 0;
    int otherChanges = 0;
};

TEST_F(ModuleLaneModel, ItemsAreTheListsInstances)
{
    auto added = fill(*lane, 3);
    // One report for each append, not one for the batch.
    EXPECT_EQ(laneChanges, 3);
    EXPECT_EQ(lane->getItemCount(), 3);
    EXPECT_EQ(lane->getItem(1), added[1]);
    EXPECT_EQ(lane->indexOf(added[2]), 2);
    // An object that is not in the list gives -1, whatever its real type.
    EXPECT_EQ(lane->indexOf(std::make_shared<int>(0)), -1);
    EXPECT_EQ(std::wstring(lane->itemTypeName()), L"tiplet");
    EXPECT_EQ(lane->addIconMargins(), (Insets{0, 0, 4, 0}));
    // The argument chooses between the low form of 23 units and the tall one of 87, the height at
    // which the icon's pixels are checked below.
    EXPECT_EQ(lane->createAddIcon(true)->fixedSize().height, 23);
    EXPECT_EQ(lane->createAddIcon(false)->fixedSize().height, 87);
    EXPECT_EQ(lane->createAddIcon(false)->horizontalAlignment(), UIComponent::Stretch);

    int states = 0;
    lane->onItemStateChanged().connect([&] { ++states; });
    laneSwitch->setRawValue(0, ParameterSource::user);
    EXPECT_EQ(states, 1);
    // A model that is gone hears nothing more.
    auto list = lane->list();
    // The list is held locally and outlives the lane. Changing the switch and the list afterwards
    // would call into a destroyed object if the lane had left its connections behind, so getting
    // through both lines is the check.
    lane.reset();
    laneSwitch->setRawValue(1, ParameterSource::user);
    list->removeAt(0);
}

TEST_F(ModuleLaneModel, MoveWithinTheLaneCountsTheOldPlace)
{
    // The drop index refers to the list before the move. Taking item 1 to index 3 first leaves a
    // gap, so it ends up at position 2: 0, 2, 1, 3. Moving item 3 to index 1 needs no such
    // correction. Index 4, one past the end, puts item 0 last.
    struct Case
    {
        int from, dropIndex;
        std::vector<int> after; // old positions in new order
    } cases[] = {{1, 3, {0, 2, 1, 3}}, {3, 1, {0, 3, 1, 2}}, {0, 4, {1, 2, 3, 0}}};
    for (const auto& c : cases) {
        lane->list()->clear();
        auto added = fill(*lane, 4);
        // Drops the entries made so far, so the comparison below covers the move alone: one
        // unnamed group.
        undo->log.clear();
        lane->moveItem(lane, added[size_t(c.from)], c.dropIndex);
        std::vector<TipletInstance*> expected;
        for (int i : c.after)
            expected.push_back(added[size_t(i)].get());
        EXPECT_EQ(order(*lane), expected) << c.from << " to " << c.dropIndex;
        EXPECT_EQ(undo->log, (std::vector<std::wstring>{L"begin ", L"end"}));
    }
}

TEST_F(ModuleLaneModel, MoveBetweenLanesKeepsTheInstance)
{
    auto left = fill(*lane, 2);
    auto right = fill(*other, 1);
    laneChanges = otherChanges = 0;
    const uint16_t id = left[0]->instanceId();
    // Called on the receiving lane, with the lane of origin as the first argument.
    other->moveItem(lane, left[0], 0);
    EXPECT_EQ(order(*lane), (std::vector<TipletInstance*>{left[1].get()}));
    EXPECT_EQ(order(*other), (std::vector<TipletInstance*>{left[0].get(), right[0].get()}));
    // Modulations find their target by instance id, so a move that changed the id would cut them
    // off.
    EXPECT_EQ(left[0]->instanceId(), id);
    EXPECT_EQ(laneChanges, 1);
    EXPECT_EQ(otherChanges, 1);
}

// A duplicate gets a new id, so the modulations have to be created again with that id as target.
// The two here differ in source, target and amount, which exposes a copy that mixes them up.
TEST_F(ModuleLaneModel, DuplicateCopiesStateAndModulations)
{
    auto added = fill(*lane, 2);
    auto& original = static_cast<FakeTiplet&>(*added[1]);
    original.blob = "module state";
    const uint16_t id = original.instanceId();
    auto first = host->addModulation({ModulationOwner::self, 1}, {id, 3});
    auto second = host->addModulation({ModulationOwner::self, 2}, {id, 5});
    ASSERT_TRUE(first && second);
    first->amount.setRawValue(0.25f, ParameterSource::user);
    second->amount.setRawValue(-0.5f, ParameterSource::user);
    // Set on one of the two, so the copy is shown to carry the multiplier along with the amount.
    second->multiplier.setRawValue(3.0f, ParameterSource::user);
    undo->log.clear();

    other->duplicateItem(lane, added[1], 0);
    ASSERT_EQ(other->getItemCount(), 1);
    auto copy = std::static_pointer_cast<FakeTiplet>(other->getItem(0));
    // Sharing the id would make both modules the target of the same modulations.
    EXPECT_NE(copy->instanceId(), id);
    EXPECT_EQ(copy->blob, "module state");
    EXPECT_EQ(lane->getItemCount(), 2);
    auto copied = host->getModulationsToInstance(*copy);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0]->source.value, (ModulationSourceId{ModulationOwner::self, 1}));
    // The instance part of the target now names the copy, while the second part, 3, is kept.
    EXPECT_EQ(copied[0]->target.value, (ModulationTargetId{copy->instanceId(), 3}));
    EXPECT_FLOAT_EQ(copied[0]->amount.value, 0.25f);
    EXPECT_EQ(copied[1]->source.value, (ModulationSourceId{ModulationOwner::self, 2}));
    EXPECT_EQ(copied[1]->target.value, (ModulationTargetId{copy->instanceId(), 5}));
    EXPECT_FLOAT_EQ(copied[1]->amount.value, -0.5f);
    EXPECT_FLOAT_EQ(copied[1]->multiplier.value, 3.0f);
    // The original keeps its two, so they were copied and not moved.
    EXPECT_EQ(host->getModulationsToInstance(original).size(), 2u);
    EXPECT_EQ(undo->log.front(), L"begin ");
    // Only the outer entries are compared, because the model may open groups of its own in
    // between.
    EXPECT_EQ(undo->log.back(), L"end");
}

TEST_F(ModuleLaneModel, RemoveTakesTheModulationsWithIt)
{
    auto added = fill(*lane, 2);
    const uint16_t id = added[0]->instanceId();
    auto onModule = host->addModulation({ModulationOwner::self, 1}, {id, 3});
    ASSERT_TRUE(onModule);
    // Targets the slot of the first modulation instead of a module. Once that one goes, this one
    // has nothing left to act on, so the removal has to follow the chain.
    auto onSlot = host->addModulation({ModulationOwner::self, 2}, {ModulationOwner::slot, uint16_t(onModule->getIndex())});
    // Has the same source as the first but belongs to the other module, so it must survive.
    auto elsewhere = host->addModulation({ModulationOwner::self, 1}, {added[1]->instanceId(), 3});
    ASSERT_TRUE(onSlot && elsewhere);
    const int version = host->globalsModel.modulationConfigurationVersion.value;
    int atomicBlocks = 0;
    host->atomicBlockBegins.connect([&] { ++atomicBlocks; });
    undo->log.clear();

    lane->removeTipletAt(0);
    EXPECT_EQ(order(*lane), (std::vector<TipletInstance*>{added[1].get()}));
    EXPECT_EQ(host->globalsModel.activeModulations.value, 1);
    EXPECT_EQ(host->getModulationsToInstance(*added[1]).size(), 1u);
    // Each removed slot counts, and the removal itself once more.
    EXPECT_EQ(host->globalsModel.modulationConfigurationVersion.value, version + 3);
    // The chain of removals is wrapped in one block instead of one for each modulation.
    EXPECT_EQ(atomicBlocks, 1);
    // One undo step: the model's own groups nest inside it.
    ASSERT_FALSE(undo->log.empty());
    EXPECT_EQ(undo->log.front(), L"begin ");
    EXPECT_EQ(undo->log.back(), L"end");
    // Twice the number of ends equals the length of the log, so each begin has its end.
    EXPECT_EQ(std::count(undo->log.begin(), undo->log.end(), L"end") * 2, long(undo->log.size()));

    // A request for a module no longer there is ignored.
    lane->removeTipletAt(5);
    EXPECT_EQ(lane->getItemCount(), 1);

    // Without modulations the version rises by one.
    host->removeModulationAt(0);
    EXPECT_EQ(host->globalsModel.activeModulations.value, 0);
    lane->list()->append(makeFakeTiplet(0x61626364, 40, 0));
    // Read after the append, so whatever the append did to the version is left out of the
    // comparison.
    const int appended = host->globalsModel.modulationConfigurationVersion.value;
    lane->removeTipletAt(1);
    // The list's own removal does not count; the lane model's step does.
    EXPECT_EQ(host->globalsModel.modulationConfigurationVersion.value, appended + 1);
}

TEST_F(ModuleLaneModel, SelectorChoiceAddsAtItsIndex)
{
    fill(*lane, 3);
    Point placed{-1, -1};
    // Holds the callback so that the test can choose later, as a user would with the selector
    // open.
    std::function<void(int32_t)> choose;
    // Captures the test's variables by reference and records where the selector was asked to
    // appear, which must be the position of the click.
    UITipletLaneModel::selectorFactory() = [&](const std::shared_ptr<TipletRegistry>& registry, Point at,
                                               std::function<void(int32_t)> chosen) {
        EXPECT_EQ(registry, host->registry);
        placed = at;
        choose = std::move(chosen);
        return std::make_shared<UIComponent>();
    };
    const bool keys[3] = {false, false, false};
    MouseEvent click(MouseEvent::Up, 0, 0, keys, nullptr, false, 40, 120, 0, 0);
    ASSERT_TRUE(lane->createSelector(2, click));
    EXPECT_EQ(placed, (Point{40, 120}));
    lane->list()->removeAt(0); // the list changes while the selector is open
    undo->log.clear();
    choose(0x78797A77);
    // Three modules minus the removed one leaves two. The remembered index 2 is then the end of
    // the list, and the new module lands there.
    ASSERT_EQ(lane->getItemCount(), 3);
    auto added = std::static_pointer_cast<TipletInstance>(lane->getItem(2));
    EXPECT_EQ(added->descriptor().id, 0x78797A77);
    // The new module must also be known to the registry under its id, not just stand in the list.
    EXPECT_EQ(host->registry->instance(added->instanceId()), added);
    EXPECT_EQ(undo->log, (std::vector<std::wstring>{L"begin Load default preset", L"end"}));

    // The factory gives null for this id, and the lane has to stay as it was.
    lane->addTipletAt(kUnavailableModule, 0);
    EXPECT_EQ(lane->getItemCount(), 3);
}

// At the limit the request is dropped with a single log entry, and the list neither grows nor
// loses a module to make room.
TEST_F(ModuleLaneModel, FullLaneAddsNothing)
{
    fill(*lane, TipletList::maxInstances);
    test::LogCapture log;
    lane->addTipletAt(0x78797A77, 0);
    EXPECT_EQ(lane->getItemCount(), TipletList::maxInstances);
    EXPECT_EQ(log.taken().size(), 1u);
}

TEST_F(ModuleLaneModel, ItemComponentsFollowTheLaneSwitch)
{
    auto added = fill(*lane, 2);
    // The flag is false for an item that stands in the lane and true for the copy that follows the
    // pointer during a drag.
    auto component = lane->createItemComponent(added[0], false);
    auto* item = dynamic_cast<FakeLaneItem*>(component.get());
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->active);
    EXPECT_EQ(component->margins().bottom, 4);
    EXPECT_EQ(component->shadowSize(), 0);

    laneSwitch->setRawValue(0, ParameterSource::user);
    lane->updateItemComponent(component);
    EXPECT_FALSE(item->active);
    // A second update with the switch unchanged must not reach the item again, so the call count
    // stays put.
    const int changes = item->activeChanges;
    lane->updateItemComponent(component);
    EXPECT_EQ(item->activeChanges, changes);

    auto dragCopy = lane->createItemComponent(added[0], true);
    // The switch is still at 0 here, yet the dragged copy is shown active, and its shadow of 6
    // lifts it off the lane.
    EXPECT_TRUE(dynamic_cast<FakeLaneItem&>(*dragCopy).active);
    EXPECT_EQ(dragCopy->shadowSize(), 6);
}

TEST_F(ModuleLaneModel, ItemRequestsReachTheLane)
{
    auto added = fill(*lane, 2);
    auto component = lane->createItemComponent(added[1], false);
    auto& item = dynamic_cast<FakeLaneItem&>(*component);
    std::vector<std::pair<void*, Point>> drags;
    lane->onItemDragRequested().connect([&](std::shared_ptr<void> dragged, MouseEvent& press) {
        EXPECT_EQ(press.type(), MouseEvent::Down);
        EXPECT_EQ(press.button(), 0);
        drags.emplace_back(dragged.get(), press.position());
    });
    // Without a window there is no pointer position from which to build a press, so the request
    // ends here.
    item.dragRequested.emit(3, 4); // not in a window: nothing
    EXPECT_TRUE(drags.empty());

    test::ManualClock clock;
    auto ui = test::makeUI(clock, 300, 300);
    ui->root()->addChild(component);
    ui->mouseMoveTo(30, 40);
    item.dragRequested.emit(3, 4);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].first, added[1].get());
    // The position comes from the window's pointer at (30, 40), not from the (3, 4) that the item
    // sent.
    EXPECT_EQ(drags[0].second, (Point{30, 40}));

    item.removeRequested.emit();
    EXPECT_EQ(order(*lane), (std::vector<TipletInstance*>{added[0].get()}));
    // The component outlives its module here. The lane looks the instance up, does not find it,
    // and must not remove the remaining module in its place.
    item.removeRequested.emit(); // already gone
    EXPECT_EQ(lane->getItemCount(), 1);
}

TEST_F(ModuleLaneModel, DefaultItemIsTheModulesProxyJoinedToTheLane)
{
    // Undoes the fixture's choice of item for this test, so that the real proxy is created.
    UITipletLaneModel::itemFactory() = &UITipletLaneModel::makeDefaultItem;
    auto added = fill(*lane, 2);
    auto proxy = std::dynamic_pointer_cast<UITipletProxy>(lane->createItemComponent(added[1], false));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->instance(), added[1]);
    EXPECT_TRUE(proxy->active);

    laneSwitch->setRawValue(0, ParameterSource::user);
    // The proxy learns of the switch through this call, as the fake items do.
    lane->updateItemComponent(proxy);
    EXPECT_FALSE(proxy->active);

    proxy->requestRemove(); // as the module's own remove button does
    EXPECT_EQ(order(*lane), (std::vector<TipletInstance*>{added[0].get()}));
}

TEST(AddTipletIconPixels, DashedTileWithAModuleSketch)
{
    test::BundleResources resources;
    test::ManualClock clock;
    auto ui = test::makeUI(clock, 200, 100);
    auto icon = std::make_shared<AddTipletIcon>();
    icon->setFixedSize(157, 87);
    ui->root()->addChild(icon);
    auto surface = test::renderAll(*ui);
    const uint32_t main = themePalette().main_background;
    // The ink fills the icon's 157 by 87 exactly: nothing is drawn outside it, and its outline
    // reaches all four edges.
    EXPECT_EQ(test::inkBounds(*surface, IRect::makeWH(200, 100)), (IRect{0, 0, 157, 87}));
    EXPECT_EQ(surface->pixel(11, 11), main);        // the panel's icon
    // The three points lie 47 apart, at 31, 78 and 125. Comparing them with one another checks the
    // spacing without fixing a colour.
    EXPECT_EQ(surface->pixel(31, 58), surface->pixel(78, 58)); // the knobs repeat every 47
    EXPECT_EQ(surface->pixel(31, 58), surface->pixel(125, 58));
    // The title bar is a mix, so it must equal neither of the two colours it is made from. The
    // knob's cap is then compared with it to show that both use the same mix.
    EXPECT_NE(surface->pixel(50, 11), main);        // the title bar, two thirds to the panel colour
    EXPECT_NE(surface->pixel(50, 11), themePalette().panel_background);
    EXPECT_EQ(surface->pixel(50, 11), surface->pixel(31, 63)); // the same mix on the knob's cap
}

} // namespace
} // namespace corvid
