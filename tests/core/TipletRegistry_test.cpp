/*
 * Checks how a TipletRegistry follows the lists it watches: which ids it hands out, what an id
 * resolves to, and how long a removed instance is kept alive. The tests change a list and then
 * question the registry, so what they exercise is the way list changes reach it. A removed
 * instance stays in a kept set until nothing else holds it, and a timer tick, a later list change
 * or the registry's destruction lets it go. The fixture installs a hand-driven loop as the current
 * one, so time passes only when a test calls tick().
 */
#include "tests/core/FakeTiplet.h"

#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/platform/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace corvid {
namespace {

using test::FakeTiplet;

// A main loop whose timers fire only when the test says so.
class ManualLoop : public MainLoop
{
public:
    TimerId addTimer(std::chrono::milliseconds, std::chrono::milliseconds period, Callback callback) override
    {
        // Ids start at 1 because last is incremented first, so 0 never names a timer. The initial
        // delay is dropped, since tick() fires everything regardless of time.
        timers[++last] = {period, std::move(callback)};
        return last;
    }
    void removeTimer(TimerId id) override { timers.erase(id); }
    WatchId addWatch(int, unsigned, std::function<void(unsigned)>) override { return 0; }
    void removeWatch(WatchId) override {}
    void run() override {}
    void quit() override {}

    // Fires every timer once, as a tick of the loop would.
    void tick()
    {
        // The callbacks are copied out first because one of them may call removeTimer(), which
        // would erase from the map while it is being walked and destroy the function that is
        // running.
        std::vector<Callback> due;
        for (auto& [id, timer] : timers)
            due.push_back(timer.second);
        for (auto& call : due)
            call();
    }
    std::size_t running() const { return timers.size(); }

protected:
    void wake() noexcept override {}

private:
    std::map<TimerId, std::pair<std::chrono::milliseconds, Callback>> timers;
    TimerId last = 0;
};

class TipletRegistryTest : public ::testing::Test
{
protected:
    // Members are initialised before this body runs, so loop already exists here, and a registry
    // made inside a test finds it as the current loop.
    TipletRegistryTest() { MainLoop::setCurrent(loop); }
    ~TipletRegistryTest() override { MainLoop::setCurrent(nullptr); }

    std::shared_ptr<ManualLoop> loop = std::make_shared<ManualLoop>();
    std::shared_ptr<MasterTipletList> list = std::make_shared<MasterTipletList>();
};

TEST_F(TipletRegistryTest, AllocatesTheSmallestFreeId)
{
    TipletRegistry registry;
    registry.watchList(list);
    EXPECT_EQ(registry.allocateInstanceId(), 1);
    auto a = std::make_shared<FakeTiplet>(1);
    list->append(a);
    list->append(std::make_shared<FakeTiplet>(2));
    list->append(std::make_shared<FakeTiplet>(4));
    EXPECT_EQ(registry.allocateInstanceId(), 3);
    list->remove(a);
    EXPECT_EQ(registry.allocateInstanceId(), 1); // a kept instance's id is free again
}

TEST_F(TipletRegistryTest, WithEveryIdTakenNoneIsHandedOut)
{
    TipletRegistry registry;
    std::vector<std::shared_ptr<MasterTipletList>> lists;
    std::vector<std::shared_ptr<FakeTiplet>> all;
    // The counter is wider than the 16-bit id, so it can step past lastInstanceId and end the loop
    // even if that is the largest 16-bit value.
    for (uint32_t id = TipletInstance::firstInstanceId; id <= TipletInstance::lastInstanceId; ++id) {
        // One list takes maxInstances at most, so a full one is followed by a new list. It is
        // watched while still empty, because instances already listed are not registered.
        if (lists.empty() || lists.back()->size() == TipletList::maxInstances) {
            lists.push_back(std::make_shared<MasterTipletList>());
            registry.watchList(lists.back());
        }
        all.push_back(std::make_shared<FakeTiplet>(static_cast<uint16_t>(id), 0));
        lists.back()->append(all.back());
    }
    EXPECT_EQ(registry.allocateInstanceId(), 0);
}

TEST_F(TipletRegistryTest, RemovedInstanceResolvesEmptyAtOnceAndDiesOnceNothingElseHoldsIt)
{
    TipletRegistry registry;
    registry.watchList(list);
    auto a = std::make_shared<FakeTiplet>(5);
    list->append(a);
    EXPECT_EQ(registry.instance(5), a);
    std::shared_ptr<TipletInstance> processingSide = a; // the processing-side list's share
    std::weak_ptr<FakeTiplet> alive = a;
    list->remove(a);
    // From here the registry's kept share and processingSide are the only owners.
    a.reset();
    EXPECT_EQ(registry.instance(5), nullptr);
    EXPECT_EQ(loop->running(), 1u); // the release timer runs while something is kept
    loop->tick();
    EXPECT_FALSE(alive.expired()); // still held by the processing side
    processingSide.reset();
    EXPECT_FALSE(alive.expired()); // released on a tick, not by whoever let go last
    loop->tick();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(registry.keptCount(), 0u);
    EXPECT_EQ(loop->running(), 0u);
}

TEST_F(TipletRegistryTest, ListChangesCollectWhatNothingElseHolds)
{
    TipletRegistry registry;
    registry.watchList(list);
    auto a = std::make_shared<FakeTiplet>(5);
    std::weak_ptr<FakeTiplet> alive = a;
    list->append(a);
    list->remove(a);
    a.reset();
    list->append(std::make_shared<FakeTiplet>(6)); // a change collects without a tick
    EXPECT_TRUE(alive.expired());
}

TEST_F(TipletRegistryTest, InstancePutBackBeforeATickSurvives)
{
    TipletRegistry registry;
    registry.watchList(list);
    auto a = std::make_shared<FakeTiplet>(5);
    list->append(a);
    list->remove(a);
    list->append(a);
    std::weak_ptr<FakeTiplet> alive = a;
    // The list is an owner again, so the tick may drop the kept share without ending the instance.
    a.reset();
    loop->tick();
    EXPECT_FALSE(alive.expired());
    EXPECT_EQ(registry.keptCount(), 0u);
    EXPECT_NE(registry.instance(5), nullptr);
}

TEST_F(TipletRegistryTest, FirstMappingOfAnIdStaysAndEitherRemovalErasesIt)
{
    TipletRegistry registry;
    registry.watchList(list);
    auto first = std::make_shared<FakeTiplet>(8);
    auto second = std::make_shared<FakeTiplet>(8);
    list->append(first);
    list->append(second);
    EXPECT_EQ(registry.instance(8), first);
    // The id is erased although it resolved to first, which is still in the list.
    list->remove(second);
    EXPECT_EQ(registry.instance(8), nullptr);
}

TEST_F(TipletRegistryTest, InstancesAlreadyListedAreNotRegistered)
{
    list->append(std::make_shared<FakeTiplet>(3));
    TipletRegistry registry;
    registry.watchList(list);
    EXPECT_EQ(registry.instance(3), nullptr);
    EXPECT_TRUE(registry.liveInstances().empty());
}

TEST_F(TipletRegistryTest, DestructionDropsEveryKeptInstanceAndStopsListening)
{
    auto a = std::make_shared<FakeTiplet>(5);
    std::weak_ptr<FakeTiplet> alive = a;
    std::shared_ptr<TipletInstance> elsewhere = a;
    {
        TipletRegistry registry;
        registry.watchList(list);
        list->append(a);
        list->remove(a);
        a.reset();
    }
    EXPECT_EQ(loop->running(), 0u);
    EXPECT_EQ(elsewhere.use_count(), 1); // only the registry's share went
    // If the registry had left its listener behind, this append would call into a destroyed
    // object.
    list->append(elsewhere);            // nobody listens any more
}

} // namespace
} // namespace corvid
