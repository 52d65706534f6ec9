#include "tests/core/FakeTiplet.h"
#include "tests/core/SyncTestProduct.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/platform/Logger.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using namespace corvid;
using namespace corvid::test;

namespace {

ParameterRawData rawOf(float v) { return toRawData(v); }
ParameterRawData rawOf(int32_t v) { return toRawData(v); }

// Exceptions thrown anywhere in this process, caught or not: the audio thread's path must
// throw none at all, not even ones it catches itself.
std::atomic<int> thrown{0};

// Collects what reaches the log while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(owner, [this](int, const wchar_t* message) {
            std::lock_guard<std::mutex> hold(linesMutex);
            lines.emplace_back(message);
        });
        // Lines of earlier tests may still be on their way: start after a marker of our own.
        logInfo(L"log capture starts");
        count(L"log capture starts");
        std::lock_guard<std::mutex> hold(linesMutex);
        lines.clear();
    }
    ~LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(owner);
    }

    // Lines containing `text`, after waiting up to two seconds for the first (the log
    // thread delivers them).
    int count(const std::wstring& text)
    {
        for (int wait = 0; wait < 200; ++wait) {
            int n = 0;
            {
                std::lock_guard<std::mutex> hold(linesMutex);
                for (const std::wstring& line : lines)
                    n += line.find(text) != std::wstring::npos ? 1 : 0;
            }
            if (n > 0)
                return n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

private:
    std::mutex linesMutex;
    std::vector<std::wstring> lines;
    std::shared_ptr<int> owner = std::make_shared<int>();
};

// A stand-in module: only its identity matters to the lists.
std::shared_ptr<FakeTiplet> module() { return std::make_shared<FakeTiplet>(); }

// The instances of processing-side list `i`, in order.
std::vector<TipletInstance*> contents(SyncTestDsp& dsp, int i)
{
    std::vector<TipletInstance*> result;
    for (int k = 0; k < dsp.getTipletList(i).size(); ++k)
        result.push_back(dsp.getTipletList(i).get(k));
    return result;
}

} // namespace

// Counts every throw, then hands it on to the runtime's own.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
    thrown.fetch_add(1, std::memory_order_relaxed);
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    next(object, type, destroy);
    std::abort(); // the runtime's throw never returns
}
} // namespace __cxxabiv1

TEST(ModelSynchronizer, InitAppliesEveryEditorValueAtOnce)
{
    auto editor = std::make_shared<SyncTestEditor>();
    editor->initialize();
    editor->gain.setRaw(rawOf(4.0f), 0);
    editor->mode.setRaw(rawOf(7), 0);
    editor->enabled.setRaw(rawOf(0), 0);
    auto dsp = std::make_shared<SyncTestDsp>();
    std::array<ParameterRawData, syncParameterCount> raw{};
    ModelSynchronizer sync;
    sync.init(editor, dsp, raw.data());

    // The ramped gain is finished at its target, not left at its start.
    EXPECT_EQ(dsp->states[gainIndex].raw, rawOf(4.0f));
    EXPECT_FLOAT_EQ(dsp->states[gainIndex].base, 0.4f);
    EXPECT_EQ(dsp->states[modeIndex].raw, rawOf(7));
    EXPECT_EQ(dsp->states[enabledIndex].raw, rawOf(0));
    EXPECT_EQ(raw[gainIndex], rawOf(4.0f));
    EXPECT_EQ(raw[modeIndex], rawOf(7));
    EXPECT_EQ(sync.getQueueCount(), 1);
}

TEST(ModelSynchronizer, InitValueThatMustWaitHoldsBackOnlyWhatFollowsItInItsQueue)
{
    auto editor = std::make_shared<SyncTestEditor>();
    editor->initialize();
    editor->gain.setRaw(rawOf(4.0f), 0);
    editor->level.setRaw(rawOf(0.5f), 0);
    editor->mode.setRaw(rawOf(7), 0); // enabled stays at its default, 1
    auto dsp = std::make_shared<SyncTestDsp>(2);
    int32_t levelLag = 64;
    dsp->states[levelIndex].delay = &levelLag;
    ModelSynchronizer sync;
    sync.init(editor, dsp);

    EXPECT_EQ(dsp->states[gainIndex].raw, rawOf(4.0f)); // ahead of the waiting one
    EXPECT_EQ(dsp->states[levelIndex].raw, rawOf(0.0f));
    EXPECT_EQ(dsp->states[enabledIndex].raw, rawOf(0)); // behind it in queue 0: not yet
    EXPECT_EQ(dsp->states[modeIndex].raw, rawOf(7));    // queue 1 does not wait

    sync.applyPendingChanges(63);
    sync.advanceRamps(1.0f);
    EXPECT_EQ(dsp->states[enabledIndex].raw, rawOf(0));
    sync.applyPendingChanges(1);
    sync.advanceRamps(1.0f);
    EXPECT_EQ(dsp->states[levelIndex].raw, rawOf(0.5f));
    EXPECT_EQ(dsp->states[enabledIndex].raw, rawOf(1));
}

TEST(ModelSynchronizer, ChangeWaitsForTheNextBlock)
{
    SyncInstance t;
    EXPECT_TRUE(t.sync->queueDspChange(modeIndex, rawOf(5)));
    EXPECT_EQ(t.modeValue(), 0);
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), 5);
}

TEST(ModelSynchronizer, IndicesWithoutAProcessingParameterAreRefused)
{
    SyncInstance t(1, true);
    EXPECT_FALSE(t.sync->queueDspChange(missingIndex, 1));
    EXPECT_FALSE(t.sync->queueDspChange(-1, 1));
    EXPECT_FALSE(t.sync->queueDspChange(syncParameterCount, 1));
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.sync->getFailedMessageCount(), 0);
}

TEST(ModelSynchronizer, RampedChangeMovesLinearlyAcrossTheBlock)
{
    SyncInstance t;
    t.sync->queueDspChange(gainIndex, rawOf(10.0f));
    t.sync->applyPendingChanges(128);
    struct Step
    {
        float position;
        float gain;
    };
    for (const Step step : {Step{0.25f, 2.5f}, Step{0.5f, 5.0f}, Step{0.75f, 7.5f}, Step{1.0f, 10.0f}}) {
        t.sync->advanceRamps(step.position);
        EXPECT_FLOAT_EQ(t.gainValue(), step.gain) << step.position;
        EXPECT_FLOAT_EQ(t.dsp->states[gainIndex].base, step.gain / 10.0f);
    }
    // The next block has no ramp: the value stays.
    t.sync->applyPendingChanges(128);
    t.sync->advanceRamps(0.5f);
    EXPECT_FLOAT_EQ(t.gainValue(), 10.0f);
}

TEST(ModelSynchronizer, ModulatedRampKeepsTheOffset)
{
    SyncInstance t;
    t.dsp->states[gainIndex].modulationOffset = 0.25f;
    t.sync->queueDspChange(gainIndex, rawOf(5.0f));
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(1.0f);
    EXPECT_FLOAT_EQ(t.dsp->states[gainIndex].base, 0.5f);
    EXPECT_FLOAT_EQ(t.dsp->states[gainIndex].normalised, 0.75f);
    EXPECT_EQ(t.dsp->states[gainIndex].baseRaw, rawOf(5.0f));
    EXPECT_FLOAT_EQ(t.gainValue(), 7.5f);
}

TEST(ModelSynchronizer, LaterChangeOfARampedParameterWinsFromTheBlockStart)
{
    SyncInstance t;
    t.sync->queueDspChange(levelIndex, rawOf(0.8f));
    t.sync->queueDspChange(levelIndex, rawOf(0.4f));
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(0.5f);
    EXPECT_FLOAT_EQ(t.levelValue(), 0.2f);
    t.sync->advanceRamps(1.0f);
    EXPECT_FLOAT_EQ(t.levelValue(), 0.4f);
}

TEST(ModelSynchronizer, RampOfAZeroFrameBlockIsNotLost)
{
    SyncInstance t;
    t.sync->queueDspChange(levelIndex, rawOf(1.0f));
    t.sync->applyPendingChanges(0); // no sub-block follows
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(0.5f);
    EXPECT_FLOAT_EQ(t.levelValue(), 0.5f);
    t.sync->advanceRamps(1.0f);
    EXPECT_FLOAT_EQ(t.levelValue(), 1.0f);
}

TEST(ModelSynchronizer, RampCutShortEndsOnItsTargetAtTheNextBlock)
{
    SyncInstance t;
    t.sync->queueDspChange(levelIndex, rawOf(1.0f));
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(0.5f);
    t.sync->applyPendingChanges(64);
    EXPECT_FLOAT_EQ(t.levelValue(), 1.0f);
}

TEST(ModelSynchronizer, DelayPostponesAChangeBySamples)
{
    struct Case
    {
        int32_t parameterLag;
        int32_t modelDelay;
        unsigned block;
        int blocksUntilApplied;
    };
    for (const Case c : {Case{256, 0, 128, 2}, Case{0, 256, 128, 2}, Case{128, 128, 128, 2}, Case{0, 0, 128, 1},
                         Case{1, 0, 128, 1}, Case{129, 0, 128, 2}}) {
        SyncInstance t;
        t.sync->applyPendingChanges(1000);
        t.dsp->lag = c.parameterLag;
        t.dsp->delay = c.modelDelay;
        t.sync->queueDspChange(modeIndex, rawOf(9));
        int blocks = 0;
        while (t.modeValue() != 9 && blocks < 10) {
            t.sync->applyPendingChanges(c.block);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocksUntilApplied) << c.parameterLag << " " << c.modelDelay;
    }
}

TEST(ModelSynchronizer, StampsStayComparableAcrossTheClockWrap)
{
    SyncInstance t;
    t.sync->applyPendingChanges(0xFFFFFF00u); // 256 samples before the low 32 bits wrap
    t.dsp->lag = 512;
    t.sync->queueDspChange(modeIndex, rawOf(3));
    t.sync->applyPendingChanges(256);
    EXPECT_EQ(t.modeValue(), 0);
    t.sync->applyPendingChanges(255);
    EXPECT_EQ(t.modeValue(), 0);
    t.sync->applyPendingChanges(1);
    EXPECT_EQ(t.modeValue(), 3);
}

TEST(ModelSynchronizer, ChangeNotYetDueHoldsBackItsQueueOnly)
{
    SyncInstance t(2);
    t.dsp->states[modeIndex].queue = 0; // same queue as level
    t.dsp->lag = 256;
    t.sync->queueDspChange(modeIndex, rawOf(4));
    t.dsp->lag = 0;
    t.sync->queueDspChange(enabledIndex, rawOf(0));
    t.sync->applyPendingChanges(128);
    EXPECT_EQ(t.modeValue(), 0);
    EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(1)); // behind the waiting change
    t.sync->applyPendingChanges(128);
    EXPECT_EQ(t.modeValue(), 4);
    EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(0));

    // A waiting change on queue 0 does not hold back queue 1.
    t.dsp->states[modeIndex].queue = 1;
    t.dsp->lag = 256;
    t.sync->queueDspChange(enabledIndex, rawOf(1));
    t.dsp->lag = 0;
    t.sync->queueDspChange(modeIndex, rawOf(6));
    t.sync->applyPendingChanges(128);
    EXPECT_EQ(t.modeValue(), 6);
    EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(0));
}

// After a stretch of blocks with nothing posted (the blocks that look at no queue), every
// way a change comes in still lands, in the block it would have landed in.
TEST(ModelSynchronizer, QuietBlocksStillTakeWhateverIsPostedNext)
{
    struct Case
    {
        const char* name;
        std::function<void(SyncInstance&)> post;
        int blocksUntilApplied; // blocks of 64 frames until Mode reads 7
    };
    const auto change = [](SyncInstance& t) { t.sync->queueDspChange(modeIndex, rawOf(7)); };
    const Case cases[] = {
        {"a change", change, 1},
        {"a change due two blocks later", [&](SyncInstance& t) {
             t.dsp->lag = 100;
             change(t);
             t.dsp->lag = 0;
         }, 2},
        {"a change queued on another thread", [&](SyncInstance& t) { std::thread(change, std::ref(t)).join(); }, 1},
        {"a change past a full queue", [](SyncInstance& t) {
             for (int i = 0; i < ModelSynchronizer::queueCapacity; ++i)
                 t.sync->queueDspChange(modeIndex, rawOf(i % 2));
             t.sync->queueDspChange(modeIndex, rawOf(7)); // to the overflow slot
         }, 1},
        {"a change in an atomic block", [&](SyncInstance& t) {
             t.editor->beginAtomicBlock();
             change(t);
             t.editor->endAtomicBlock();
         }, 1},
        {"a change held behind an atomic block that ends later", [&](SyncInstance& t) {
             t.editor->beginAtomicBlock();
             std::thread(change, std::ref(t)).join(); // queued behind the block's barrier
             t.sync->applyPendingChanges(64);
             EXPECT_EQ(t.modeValue(), 0);
             t.editor->endAtomicBlock(); // posts nothing: the barrier opens
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncInstance t(2);
        for (int i = 0; i < 4; ++i)
            t.sync->applyPendingChanges(64);
        c.post(t);
        int blocks = 0;
        while (t.modeValue() != 7 && blocks < 10) {
            t.sync->applyPendingChanges(64);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocksUntilApplied);
        // A later change after more quiet blocks lands too.
        for (int i = 0; i < 3; ++i)
            t.sync->applyPendingChanges(64);
        t.sync->queueDspChange(modeIndex, rawOf(3));
        t.sync->applyPendingChanges(64);
        EXPECT_EQ(t.modeValue(), 3);
    }
}

// A module added after quiet blocks reaches the processing list at the next block.
TEST(ModelSynchronizer, QuietBlocksStillTakeAStructureChange)
{
    SyncInstance t;
    t.dsp->addLists(1);
    for (int i = 0; i < 4; ++i)
        t.sync->applyPendingChanges(64);
    auto a = module();
    t.sync->onTipletAdded(0, a, 0);
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(contents(*t.dsp, 0), std::vector<TipletInstance*>{a.get()});
    EXPECT_EQ(t.dsp->structureRevision, 1);
}

TEST(ModelSynchronizer, AtomicBlockBetweenHostBlocksArrivesWhole)
{
    SyncInstance t(2);
    t.editor->beginAtomicBlock();
    t.sync->queueDspChange(modeIndex, rawOf(2));
    t.sync->queueDspChange(levelIndex, rawOf(0.5f));
    t.editor->endAtomicBlock();
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(1.0f);
    EXPECT_EQ(t.modeValue(), 2);
    EXPECT_FLOAT_EQ(t.levelValue(), 0.5f);
}

TEST(ModelSynchronizer, OpenAtomicBlockHoldsOnlyWhatWasQueuedInsideIt)
{
    SyncInstance t(2);
    t.sync->queueDspChange(enabledIndex, rawOf(0));
    t.editor->beginAtomicBlock();
    t.sync->queueDspChange(modeIndex, rawOf(8)); // queue 1
    t.sync->queueDspChange(enabledIndex, rawOf(1));
    for (int block = 0; block < 3; ++block) {
        t.sync->applyPendingChanges(64);
        EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(0));
        EXPECT_EQ(t.modeValue(), 0);
    }
    t.editor->endAtomicBlock();
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(1));
    EXPECT_EQ(t.modeValue(), 8);
}

TEST(ModelSynchronizer, NestedAtomicBlocksMakeOneBarrier)
{
    SyncInstance t;
    t.editor->beginAtomicBlock();
    t.sync->queueDspChange(modeIndex, rawOf(1));
    t.editor->beginAtomicBlock();
    t.sync->queueDspChange(modeIndex, rawOf(2));
    t.editor->endAtomicBlock();
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), 0); // the inner end releases nothing
    t.editor->endAtomicBlock();
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), 2);
    // One barrier was passed: a new block needs a new end.
    t.editor->beginAtomicBlock();
    t.sync->queueDspChange(modeIndex, rawOf(3));
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), 2);
    t.editor->endAtomicBlock();
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), 3);
}

TEST(ModelSynchronizer, StampsInsideAnAtomicBlockUseTheFrozenClock)
{
    SyncInstance t;
    t.dsp->lag = 100;
    t.editor->beginAtomicBlock();
    t.sync->applyPendingChanges(1000); // the clock runs on while the block is open
    t.sync->queueDspChange(modeIndex, rawOf(5)); // stamped 0 + 100
    t.editor->endAtomicBlock();
    t.sync->applyPendingChanges(1);
    EXPECT_EQ(t.modeValue(), 5);
}

// A state load and host changes around it. A load runs on the UI thread as an atomic block in
// which the editor model's values change (and the format adapter queues each change); the
// host sets the controller side (recorded off the UI thread) and the processor side (queued)
// from a thread of its own. Whatever the order, the processing side ends where the editor
// model does: a change made before the load is superseded by it, one made while it runs or
// after it lands on top of it.
namespace {

enum class Step
{
    hostRecords,  // the controller side: recorded for the UI thread
    hostQueues,   // the processor side
    uiPulls,      // the UI thread applies what was recorded (a host call it claims, an editor tick)
    loadBegins,
    loadStores,   // the load sets the parameter, and the adapter queues the change
    loadEnds,
    block,        // the audio thread's next host block
};

struct LoadOrder
{
    const char* name;
    std::vector<std::pair<Step, int32_t>> steps;
    int32_t expected; // in the editor model and on the processing side
    bool clampAboveFour = false; // a rule of the parameter moves values above 4 down to 4

    friend void PrintTo(const LoadOrder& order, std::ostream* out) { *out << order.name; }
};

using S = Step;

const LoadOrder kLoadOrders[] = {
    {"ChangeBeforeTheLoadIsSuperseded",
     {{S::hostRecords, 5}, {S::hostQueues, 5}, {S::uiPulls, 0}, {S::loadBegins, 0}, {S::loadStores, 2},
      {S::loadEnds, 0}, {S::block, 0}},
     2},
    // The load stores over a change made while it ran; the block comes after the load.
    {"ChangeWhileTheLoadRunsLandsOnTop",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::hostRecords, 5}, {S::hostQueues, 5}, {S::loadStores, 2},
      {S::loadEnds, 0}, {S::block, 0}},
     5},
    {"ChangeWhileTheLoadRunsLandsOnTopWhenTheBlockComesDuringTheLoad",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::hostRecords, 5}, {S::hostQueues, 5}, {S::block, 0},
      {S::loadStores, 2}, {S::loadEnds, 0}, {S::block, 0}},
     5},
    {"ChangeQueuedBeforeTheLoadAndRecordedWhileItRunsLandsOnTop",
     {{S::hostQueues, 5}, {S::uiPulls, 0}, {S::loadBegins, 0}, {S::hostRecords, 5}, {S::loadStores, 2},
      {S::loadEnds, 0}, {S::block, 0}},
     5},
    // A host call that queues, then records, straddling the load's end.
    {"ChangeQueuedWhileTheLoadRunsAndRecordedAfterItLandsOnTop",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::hostQueues, 5}, {S::loadStores, 2}, {S::loadEnds, 0},
      {S::hostRecords, 5}, {S::block, 0}},
     5},
    // A host call that queues before the load begins and records after it has ended: the
    // editor model gets the host's value last, so the processing side must too.
    {"ChangeQueuedBeforeTheLoadAndRecordedAfterItLandsOnTop",
     {{S::uiPulls, 0}, {S::hostQueues, 5}, {S::loadBegins, 0}, {S::loadStores, 2}, {S::loadEnds, 0},
      {S::hostRecords, 5}, {S::block, 0}},
     5},
    // A pull inside the load (a host call the UI thread answers) would land the host's value
    // under the load's later store: it waits for the load's end.
    {"PullInsideTheLoadWaitsForItsEnd",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::loadStores, 0}, {S::hostQueues, 5}, {S::hostRecords, 5},
      {S::uiPulls, 0}, {S::loadStores, 2}, {S::loadEnds, 0}, {S::block, 0}},
     5},
    {"ChangeAfterTheLoadIsAppliedAfterIt",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::loadStores, 2}, {S::loadEnds, 0}, {S::hostRecords, 5},
      {S::hostQueues, 5}, {S::block, 0}},
     5},
    {"ChangeAfterTheLoadWinsWhenTheBlockComesDuringTheLoad",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::loadStores, 2}, {S::block, 0}, {S::loadEnds, 0},
      {S::hostRecords, 5}, {S::hostQueues, 5}, {S::block, 0}},
     5},
    // What the parameter makes of a host value is what the processing side gets.
    {"HostValueArrivesAsTheParameterTookIt",
     {{S::uiPulls, 0}, {S::loadBegins, 0}, {S::hostRecords, 9}, {S::hostQueues, 9}, {S::loadStores, 2},
      {S::loadEnds, 0}, {S::block, 0}},
     4, true},
};

// Runs `call` on a thread of the host's own and waits for it.
void onHostThread(const std::function<void()>& call)
{
    std::thread host(call);
    host.join();
}

class ModelSynchronizerLoads : public ::testing::TestWithParam<LoadOrder>
{
};

} // namespace

TEST_P(ModelSynchronizerLoads, ProcessingEndsWhereTheEditorModelDoes)
{
    const LoadOrder& order = GetParam();
    SyncInstance t;
    std::shared_ptr<int> rules = std::make_shared<int>();
    if (order.clampAboveFour)
        t.editor->mode.onValueChanging.connect(rules, [](ParameterBase&, ParameterRawData* proposed) {
            *proposed = rawOf(std::min(fromRawData<int32_t>(*proposed), int32_t{4}));
        });
    for (const auto& [step, stepValue] : order.steps) {
        const ParameterRawData value = rawOf(stepValue);
        switch (step) {
        case S::hostRecords:
            onHostThread([&] { t.sync->setParameterRaw(modeIndex, value, 2); });
            break;
        case S::hostQueues:
            onHostThread([&] { t.sync->queueDspChange(modeIndex, value); });
            break;
        case S::uiPulls:
            t.sync->applyDspOutputs();
            break;
        case S::loadBegins:
            t.editor->beginAtomicBlock();
            break;
        case S::loadStores:
            t.editor->mode.setRaw(value, ParameterSource::state);
            t.sync->queueDspChange(modeIndex, t.editor->mode.getRaw());
            break;
        case S::loadEnds:
            t.editor->endAtomicBlock();
            break;
        case S::block:
            t.sync->applyPendingChanges(64);
            break;
        }
    }
    t.sync->applyDspOutputs();
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(fromRawData<int32_t>(t.editor->mode.getRaw()), order.expected) << "editor model";
    EXPECT_EQ(t.modeValue(), order.expected) << "processing side";
}

INSTANTIATE_TEST_SUITE_P(Orders, ModelSynchronizerLoads, ::testing::ValuesIn(kLoadOrders),
                         [](const ::testing::TestParamInfo<LoadOrder>& info) { return std::string(info.param.name); });

TEST(ModelSynchronizer, RampMadeInABlockOfNoFramesAfterABlockWithoutRampsStillArrives)
{
    SyncInstance t;
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(1.0f); // a whole block with nothing to ramp
    t.sync->queueDspChange(gainIndex, rawOf(8.0f));
    t.sync->applyPendingChanges(0); // the ramp is made, but no sub-block moves it
    t.sync->applyPendingChanges(64);
    t.sync->advanceRamps(1.0f);
    EXPECT_EQ(t.gainValue(), 8.0f);
}

TEST(ModelSynchronizer, FullQueueNeverLeavesAParameterStale)
{
    SyncInstance t;
    const int changes = ModelSynchronizer::queueCapacity + 500;
    for (int i = 0; i < changes; ++i)
        EXPECT_TRUE(t.sync->queueDspChange(modeIndex, rawOf(i % 11)));
    t.sync->queueDspChange(enabledIndex, rawOf(0)); // also past the full queue
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), (changes - 1) % 11);
    EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(0));

    // The overflow path is drained: later changes go through the queue again, in order.
    t.sync->queueDspChange(modeIndex, rawOf(4));
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.modeValue(), 4);
}

TEST(ModelSynchronizer, FullQueueKeepsStructureChangesInOrder)
{
    SyncInstance t;
    t.dsp->addLists(1);
    for (int i = 0; i < ModelSynchronizer::queueCapacity; ++i)
        t.sync->queueDspChange(enabledIndex, rawOf(i % 2));
    auto a = module();
    auto b = module();
    t.sync->onTipletAdded(0, a, 0);
    t.sync->onTipletAdded(0, b, 1);
    t.sync->onTipletRemoved(0, a, 0);
    t.sync->applyPendingChanges(64); // empties the queue; the backlog is still on the UI side
    EXPECT_EQ(t.dsp->structureRevision, 0);
    t.sync->applyDspOutputs();       // the UI side hands the backlog over
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(contents(*t.dsp, 0), std::vector<TipletInstance*>{b.get()});
    EXPECT_EQ(t.dsp->structureRevision, 3);
    // A latency change seen in one block counts at the start of the next.
    b->reportLatency(32);
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.dsp->structureRevision, 4);
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.dsp->structureRevision, 4);
    EXPECT_EQ(t.sync->getFailedMessageCount(), 0);
}

// Every latency mark is counted once, in the block after it was set, by the synchroniser
// whose list holds the module; marks elsewhere in the process count nothing here, and a
// module may bring a mark set before it joined.
TEST(ModelSynchronizer, LatencyMarksAreCountedOnceWhereTheModuleIs)
{
    SyncInstance here, there;
    here.dsp->addLists(2);
    there.dsp->addLists(1);
    auto a = module(), b = module(), c = module(), far = module();
    here.sync->onTipletAdded(0, a, 0);
    here.sync->onTipletAdded(1, b, 0);
    there.sync->onTipletAdded(0, far, 0);
    here.sync->applyPendingChanges(64);
    there.sync->applyPendingChanges(64);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        int countedHere;
        int countedThere;
    };
    const Step steps[] = {
        {"nothing moves", [] {}, 0, 0},
        {"first list's module", [&] { a->reportLatency(10); }, 1, 0},
        {"counted once", [] {}, 0, 0},
        {"second list's module", [&] { b->reportLatency(3); }, 1, 0},
        {"the same value again", [&] { b->reportLatency(3); }, 0, 0},
        {"two changes of one module in a block", [&] { a->reportLatency(1); a->reportLatency(2); }, 1, 0},
        {"both modules", [&] { a->reportLatency(5); b->reportLatency(6); }, 2, 0},
        {"another synchroniser's module", [&] { far->reportLatency(7); }, 0, 1},
        {"a module in no list yet", [&] { c->reportLatency(9); }, 0, 0},
        {"it joins with that mark", [&] { here.sync->onTipletAdded(0, c, 1); }, 2, 0},
        {"held", [] {}, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int32_t hereBefore = here.dsp->structureRevision;
        const int32_t thereBefore = there.dsp->structureRevision;
        step.change();
        // The other synchroniser looks first: it takes no mark of this one's modules.
        there.sync->applyPendingChanges(64);
        here.sync->applyPendingChanges(64);
        EXPECT_EQ(here.dsp->structureRevision - hereBefore, step.countedHere);
        EXPECT_EQ(there.dsp->structureRevision - thereBefore, step.countedThere);
    }
}

TEST(ModelSynchronizer, ModuleAddedAndRemovedBeforeABlockPassesThroughInOneCall)
{
    SyncInstance t;
    t.dsp->addLists(2);
    auto a = module();
    std::weak_ptr<FakeTiplet> alive = a;
    t.sync->onTipletAdded(1, a, 0);
    t.sync->onTipletRemoved(1, a, 0);
    a.reset();
    EXPECT_FALSE(alive.expired()); // the message holds the module
    t.sync->applyPendingChanges(64);
    EXPECT_TRUE(contents(*t.dsp, 1).empty());
    EXPECT_EQ(t.dsp->structureRevision, 2);
    EXPECT_TRUE(alive.expired());
}

TEST(ModelSynchronizer, InsertedModuleIsMovedInAndItsMessageFreedOnTheUiThread)
{
    SyncInstance t;
    t.dsp->addLists(1);
    auto a = module();
    t.sync->onTipletAdded(0, a, 0);
    EXPECT_EQ(a.use_count(), 2); // the caller and the message
    std::size_t allocations = 1;
    std::size_t frees = 1;
    std::thread audio([&] {
        AllocationCounter counter;
        t.sync->applyPendingChanges(64);
        allocations = counter.allocations();
        frees = counter.deallocations();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(a.use_count(), 2); // the caller and the processing-side list: the message gave its share up
    EXPECT_EQ(contents(*t.dsp, 0), std::vector<TipletInstance*>{a.get()});
}

TEST(ModelSynchronizer, MessageThatFailsIsDroppedOnceAndDoesNotBlockItsQueue)
{
    struct Case
    {
        const char* name;
        bool withLists;
        void (*send)(ModelSynchronizer&, std::shared_ptr<TipletInstance>);
    };
    const Case cases[] = {
        {"insert without lists", false, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance> m) { s.onTipletAdded(0, m, 0); }},
        {"remove without lists", false, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance> m) { s.onTipletRemoved(0, m, 0); }},
        {"insert into a missing list", true, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance> m) { s.onTipletAdded(5, m, 0); }},
        {"insert into a negative list", true, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance> m) { s.onTipletAdded(-1, m, 0); }},
        {"insert beyond the list", true, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance> m) { s.onTipletAdded(0, m, 2); }},
        {"remove beyond the list", true, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance> m) { s.onTipletRemoved(0, m, 3); }},
        {"bad sample slot", false, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance>) { s.onSampleChanged(3, SampleData()); }},
        {"negative sample slot", false, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance>) { s.onSampleChanged(-1, SampleData()); }},
        {"object slot", false, [](ModelSynchronizer& s, std::shared_ptr<TipletInstance>) { s.onObjectChanged(0, std::make_shared<int>(1)); }},
    };
    for (const Case& c : cases) {
        SyncInstance t;
        if (c.withLists)
            t.dsp->addLists(1);
        auto owner = module();
        std::weak_ptr<FakeTiplet> alive = owner;
        c.send(*t.sync, owner);
        owner.reset();
        t.sync->queueDspChange(modeIndex, rawOf(6));
        const int thrownBefore = thrown.load();
        t.sync->applyPendingChanges(64);
        EXPECT_EQ(thrown.load(), thrownBefore) << c.name; // not even one caught inside
        EXPECT_EQ(t.sync->getFailedMessageCount(), 1) << c.name;
        EXPECT_EQ(t.modeValue(), 6) << c.name;
        EXPECT_EQ(t.dsp->structureRevision, 0) << c.name;
        t.sync->applyPendingChanges(64);
        EXPECT_EQ(t.sync->getFailedMessageCount(), 1) << c.name; // not tried again
        t.sync->applyDspOutputs();
        EXPECT_TRUE(alive.expired()) << c.name;
    }
}

TEST(ModelSynchronizer, UiThreadLogsDroppedMessagesOnce)
{
    LogCapture log;
    SyncInstance t;
    t.sync->onTipletAdded(0, module(), 0);
    t.sync->onTipletRemoved(0, module(), 0);
    t.sync->applyPendingChanges(64);
    t.sync->applyDspOutputs();
    t.sync->applyDspOutputs(); // nothing new: no second line
    t.sync->onTipletRemoved(0, module(), 0);
    t.sync->applyPendingChanges(64);
    t.sync->applyDspOutputs();
    EXPECT_EQ(log.count(L"Dropped 1 change(s)"), 1); // the last line: every earlier one is in
    EXPECT_EQ(log.count(L"Dropped 2 change(s)"), 1);
}

TEST(ModelSynchronizer, SampleArrivesAsADeepCopy)
{
    SyncInstance t;
    SampleData source(4, SampleData::allocateSamples(4, 1), 1, 48000.0f);
    source.samples[2] = 0.5f;
    t.sync->onSampleChanged(0, source);
    source.samples[2] = -1.0f;
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.dsp->sample.frameCount, 4);
    EXPECT_EQ(t.dsp->sample.sampleRate, 48000.0f);
    EXPECT_EQ(t.dsp->sample.sampleAt(0, 2), 0.5f);
    EXPECT_EQ(t.dsp->structureRevision, 1);
}

TEST(ModelSynchronizer, DestructionFreesWhatIsStillQueued)
{
    auto editor = std::make_shared<SyncTestEditor>();
    editor->initialize();
    auto dsp = std::make_shared<SyncTestDsp>();
    auto owner = module();
    auto object = std::make_shared<int>(1);
    std::weak_ptr<FakeTiplet> moduleAlive = owner;
    std::weak_ptr<int> objectAlive = object;
    {
        ModelSynchronizer sync;
        sync.init(editor, dsp);
        sync.onTipletAdded(0, owner, 0);
        sync.onObjectChanged(0, object);
        sync.onSampleChanged(0, SampleData(8, SampleData::allocateSamples(8, 2), 2, 44100.0f));
        owner.reset();
        object.reset();
    }
    EXPECT_TRUE(moduleAlive.expired());
    EXPECT_TRUE(objectAlive.expired());
    // The editor's events no longer reach the synchroniser.
    editor->beginAtomicBlock();
    editor->endAtomicBlock();
}

TEST(ModelSynchronizer, ProcessingPathAllocatesNothing)
{
    SyncInstance t(2);
    std::size_t allocations = 1;
    std::thread audio([&] {
        auto block = [&](int k) {
            for (int i = 0; i < 1000; ++i)
                t.sync->queueDspChange(i % 4, i % 2 ? rawOf(0.25f * (k % 4)) : rawOf(k % 2));
            t.sync->applyPendingChanges(256);
            for (int s = 1; s <= 4; ++s)
                t.sync->advanceRamps(0.25f * s);
            t.dsp->outputChanges.push_back(meterIndex);
            t.sync->publishDspOutputs();
        };
        block(0); // warm-up
        AllocationCounter counter;
        for (int k = 1; k < 8; ++k)
            block(k);
        allocations = counter.allocations();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
}

TEST(ModelSynchronizer, ProducersOnManyThreadsWhileTheAudioThreadApplies)
{
    SyncInstance t(2);
    t.dsp->addLists(1);
    auto hosted = module();
    t.sync->onTipletAdded(0, hosted, 0);
    std::atomic<int> producersDone{0};
    constexpr int producers = 3;
    constexpr int perProducer = 20000;
    std::thread audio([&] {
        while (producersDone.load() < producers) {
            t.sync->applyPendingChanges(64);
            t.sync->advanceRamps(1.0f);
            hosted->reportLatency(hosted->latency() + 1);
        }
        t.sync->applyPendingChanges(64);
        t.sync->advanceRamps(1.0f);
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            const int index = p == 0 ? modeIndex : p == 1 ? levelIndex : enabledIndex;
            for (int i = 0; i < perProducer; ++i) {
                const ParameterRawData raw = p == 0 ? rawOf((i + 1) % 11) : p == 1 ? rawOf((i % 100) / 100.0f) : rawOf(i % 2);
                t.sync->queueDspChange(index, raw);
            }
            const ParameterRawData last = p == 0 ? rawOf(10) : p == 1 ? rawOf(0.75f) : rawOf(1);
            t.sync->queueDspChange(index, last);
            ++producersDone;
        });
    }
    for (auto& th : threads)
        th.join();
    audio.join();
    EXPECT_EQ(t.modeValue(), 10);
    EXPECT_FLOAT_EQ(t.levelValue(), 0.75f);
    EXPECT_EQ(t.dsp->states[enabledIndex].raw, rawOf(1));
}

namespace corvid::test {
namespace {

std::vector<TipletInstance*> editorContents(SyncInstance& t, int i)
{
    std::vector<TipletInstance*> result;
    for (int k = 0; k < t.editor->lists[static_cast<size_t>(i)]->size(); ++k)
        result.push_back(t.editor->lists[static_cast<size_t>(i)]->get(k));
    return result;
}

std::vector<TipletInstance*> processingContents(SyncInstance& t, int i)
{
    std::vector<TipletInstance*> result;
    for (int k = 0; k < t.dsp->getTipletList(i).size(); ++k)
        result.push_back(t.dsp->getTipletList(i).get(k));
    return result;
}

// Runs one block's list changes on a thread of its own, counting its heap traffic.
std::pair<std::size_t, std::size_t> applyOnAudioThread(SyncInstance& t)
{
    std::pair<std::size_t, std::size_t> counted{1, 1};
    std::thread audio([&] {
        AllocationCounter counter;
        t.sync->applyPendingChanges(64);
        counted = {counter.allocations(), counter.deallocations()};
    });
    audio.join();
    return counted;
}

TEST(ModelSynchronizerModules, ProcessingSideFollowsTheEditorListsAtTheNextBlockWithoutHeapTraffic)
{
    SyncInstance t(1, false, 2);
    std::vector<std::shared_ptr<FakeTiplet>> modules;
    for (int i = 0; i < 20; ++i) {
        modules.push_back(std::make_shared<FakeTiplet>(static_cast<uint16_t>(i + 1)));
        t.editor->lists[0]->append(modules.back());
    }
    EXPECT_TRUE(processingContents(t, 0).empty());
    EXPECT_EQ(applyOnAudioThread(t), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(processingContents(t, 0), editorContents(t, 0));

    // Removals, insertions and a move between lists in one block.
    t.editor->lists[0]->removeAt(3);
    t.editor->lists[0]->remove(modules[10]);
    t.editor->lists[1]->insert(modules[10], 0);
    t.editor->lists[0]->insert(std::make_shared<FakeTiplet>(30), 0);
    t.editor->lists[0]->clear();
    t.editor->lists[0]->append(modules[3]);
    modules.clear();
    EXPECT_EQ(applyOnAudioThread(t), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(processingContents(t, 0), editorContents(t, 0));
    EXPECT_EQ(processingContents(t, 1), editorContents(t, 1));
    EXPECT_EQ(t.sync->getFailedMessageCount(), 0);
}

TEST(ModelSynchronizerModules, ListChangesLoadsAndLatencyWhileTheAudioThreadRuns)
{
    SyncInstance t(1, false, 2);
    // A stored chain of three modules (kept inert: no product builds them here).
    std::string stored;
    {
        TipletList source;
        for (uint16_t id = 1; id <= 3; ++id)
            source.append(std::make_shared<InertTipletInstance>(TipletFactoryEntry(0x71717171, L"Q", 0), id, 1));
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, 1, out, SaveScope::hostState);
        source.save(s);
        stored = out.str();
    }

    std::atomic<bool> done{false};
    std::thread audio([&] {
        ProcessContext context;
        int32_t latency = 0;
        while (!done.load()) {
            t.sync->applyPendingChanges(64);
            for (int i = 0; i < t.dsp->getTipletListCount(); ++i) {
                SlaveTipletList& list = t.dsp->getTipletList(i);
                for (int k = 0; k < list.size(); ++k) {
                    TipletInstance* m = list.get(k);
                    m->process(context, 0, true);
                    if (auto* fake = dynamic_cast<FakeTiplet*>(m))
                        fake->reportLatency(++latency % 7);
                }
            }
        }
    });
    for (int round = 0; round < 300; ++round) {
        auto a = std::make_shared<FakeTiplet>(static_cast<uint16_t>(100 + round % 50));
        t.editor->lists[0]->append(a);
        t.editor->lists[1]->insert(std::make_shared<FakeTiplet>(200), 0);
        if (round % 3 == 0) {
            std::istringstream in(stored);
            StateStream s(StateStream::currentFormatVersion, 1, in, SaveScope::hostState);
            t.editor->lists[1]->load(s, 0);
        }
        t.editor->lists[0]->remove(a);
        if (t.editor->lists[1]->size() > 8)
            t.editor->lists[1]->clear();
        t.sync->applyDspOutputs();
        t.editor->registry->collectGarbage();
    }
    done.store(true);
    audio.join();
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(processingContents(t, 0), editorContents(t, 0));
    EXPECT_EQ(processingContents(t, 1), editorContents(t, 1));
    EXPECT_EQ(t.sync->getFailedMessageCount(), 0);
}

} // namespace
} // namespace corvid::test
