#include "tests/core/SyncTestProduct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvid::publishedvalues {

using namespace corvid::test;

namespace {

struct Change
{
    ParameterRawData oldRaw;
    ParameterRawData newRaw;
    int32_t mask;
};

// Records every change event of one parameter under the given mask.
struct Listener
{
    Listener(ParameterBase& p, int32_t mask)
    {
        p.onValueChanged.connect(token, [this, mask](ParameterBase&, ParameterRawData o, ParameterRawData n) {
            changes.push_back({o, n, mask});
        }, mask);
    }
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::vector<Change> changes;
};

template <typename F>
void onOtherThread(F&& f)
{
    std::thread t(std::forward<F>(f));
    t.join();
}

} // namespace

TEST(PublishedValues, HostValueOnTheUiThreadAppliesAtOnceAsHostChange)
{
    SyncInstance t;
    Listener host(t.editor->level, ParameterSource::host);
    Listener user(t.editor->level, ParameterSource::user);
    t.sync->setParameterRaw(levelIndex, toRawData(0.5f), 2);
    EXPECT_EQ(t.editor->level.getRaw(), toRawData(0.5f));
    EXPECT_EQ(host.changes.size(), 1u);
    EXPECT_TRUE(user.changes.empty());
}

TEST(PublishedValues, ValueFromAnotherThreadShowsAfterThePull)
{
    struct Case
    {
        int source;
        bool fromOtherThread;
        bool immediate;
    };
    for (const Case c : {Case{2, true, false}, Case{1, false, false}, Case{1, true, false}, Case{0, false, true},
                         Case{2, false, true}}) {
        SyncInstance t;
        const auto set = [&] { t.sync->setParameterRaw(modeIndex, toRawData(7), c.source); };
        if (c.fromOtherThread)
            onOtherThread(set);
        else
            set();
        EXPECT_EQ(t.editor->mode.getRaw() == toRawData(7), c.immediate) << c.source << c.fromOtherThread;
        t.sync->pullDspOutputs();
        EXPECT_EQ(t.editor->mode.getRaw(), toRawData(7)) << c.source << c.fromOtherThread;
    }
}

TEST(PublishedValues, OnlyTheNewestRecordedValueIsApplied)
{
    SyncInstance t;
    Listener events(t.editor->mode, -1);
    onOtherThread([&] {
        for (int v : {3, 4, 5})
            t.sync->setParameterRaw(modeIndex, toRawData(v), 2);
    });
    t.sync->applyDspOutputs();
    ASSERT_EQ(events.changes.size(), 1u);
    EXPECT_EQ(events.changes[0].newRaw, toRawData(5));

    // A pulled value equal to the current one fires nothing; neither does a pull with nothing new.
    onOtherThread([&] { t.sync->setParameterRaw(modeIndex, toRawData(5), 2); });
    t.sync->applyDspOutputs();
    t.sync->applyDspOutputs();
    EXPECT_EQ(events.changes.size(), 1u);
}

TEST(PublishedValues, PullOffTheUiThreadDoesNothing)
{
    SyncInstance t;
    onOtherThread([&] {
        t.sync->setParameterRaw(modeIndex, toRawData(9), 2);
        t.sync->pullDspOutputs();
    });
    EXPECT_EQ(t.editor->mode.getRaw(), toRawData(0));
    t.sync->pullDspOutputs();
    EXPECT_EQ(t.editor->mode.getRaw(), toRawData(9));
}

TEST(PublishedValues, OutputsReachTheEditorOncePerChange)
{
    SyncInstance t;
    DspParameterState& meter = t.dsp->state(meterIndex);
    meter.raw = toRawData(0.6f);
    meter.outputQueued = true;
    t.dsp->outputChanges.push_back(meterIndex);
    t.dsp->outputChanges.push_back(missingIndex); // a bad entry is skipped
    t.sync->publishDspOutputs();
    EXPECT_TRUE(t.dsp->outputChanges.empty());
    EXPECT_FALSE(meter.outputQueued);
    EXPECT_EQ(t.editor->meter.getRaw(), toRawData(0.0f));
    t.sync->applyDspOutputs();
    EXPECT_EQ(t.editor->meter.getRaw(), toRawData(0.6f));
}

// A block's outputs are numbered together, after what another thread recorded before the
// block: each reaches the editor, reads back until applied, and a later block's value wins.
TEST(PublishedValues, SeveralOutputsOfOneBlockAllReachTheEditor)
{
    SyncInstance t;
    onOtherThread([&] { t.sync->setParameterRaw(modeIndex, toRawData(3), 2); });
    DspParameterState& meter = t.dsp->state(meterIndex);
    DspParameterState& level = t.dsp->state(levelIndex);
    meter.raw = toRawData(0.6f);
    level.raw = toRawData(0.25f);
    for (const int i : {meterIndex, missingIndex, levelIndex})
        t.dsp->outputChanges.push_back(i);
    t.sync->publishDspOutputs();
    ParameterRawData raw = 0;
    ASSERT_TRUE(t.sync->getRecordedValue(levelIndex, raw));
    EXPECT_EQ(raw, toRawData(0.25f));
    ASSERT_TRUE(t.sync->getRecordedValue(modeIndex, raw));
    EXPECT_EQ(raw, toRawData(3));
    t.sync->applyDspOutputs();
    EXPECT_EQ(t.editor->meter.getRaw(), toRawData(0.6f));
    EXPECT_EQ(t.editor->level.getRaw(), toRawData(0.25f));
    EXPECT_EQ(t.editor->mode.getRaw(), toRawData(3));
    EXPECT_FALSE(t.sync->getRecordedValue(meterIndex, raw));

    meter.raw = toRawData(0.1f);
    t.dsp->outputChanges.push_back(meterIndex);
    t.sync->publishDspOutputs();
    t.sync->applyDspOutputs();
    EXPECT_EQ(t.editor->meter.getRaw(), toRawData(0.1f));
    EXPECT_EQ(t.editor->level.getRaw(), toRawData(0.25f));
}

TEST(PublishedValues, ModulationDisplayOffsets)
{
    SyncInstance t;
    Listener modulation(t.editor->gain, ParameterSource::modulation);
    DspParameterState& gain = t.dsp->state(gainIndex);

    // The first block after init publishes every modulated parameter.
    gain.modulationDisplayOffset = 0.2f;
    t.sync->publishDspOutputs();
    t.sync->applyDspOutputs();
    EXPECT_FLOAT_EQ(t.editor->gain.modulation, 0.2f);
    EXPECT_EQ(modulation.changes.size(), 1u);

    // Not listed as modulated by the routing: not published while the routing stands.
    gain.modulationDisplayOffset = 0.3f;
    t.sync->publishDspOutputs();
    t.sync->applyDspOutputs();
    EXPECT_FLOAT_EQ(t.editor->gain.modulation, 0.2f);

    // A rebuilt routing publishes every modulated parameter once, then the listed ones every block.
    ++t.dsp->routingGeneration;
    t.dsp->modulatedParameters.push_back(gainIndex);
    t.sync->publishDspOutputs();
    t.sync->applyDspOutputs();
    EXPECT_FLOAT_EQ(t.editor->gain.modulation, 0.3f);
    t.sync->publishDspOutputs(); // same offset: recorded, but no event
    t.sync->applyDspOutputs();
    EXPECT_EQ(modulation.changes.size(), 2u);
    gain.modulationDisplayOffset = -0.1f;
    t.sync->publishDspOutputs();
    t.sync->applyDspOutputs();
    EXPECT_FLOAT_EQ(t.editor->gain.modulation, -0.1f);
    ASSERT_EQ(modulation.changes.size(), 3u);
    EXPECT_EQ(modulation.changes[2].oldRaw, modulation.changes[2].newRaw);
}

TEST(PublishedValues, HostValueAndUserEditBeforeThePull)
{
    SyncInstance t;
    // The host sets Mode from its own thread; then the user edits it on the UI thread.
    onOtherThread([&] {
        t.sync->queueDspChange(modeIndex, toRawData(4));
        t.sync->setParameterRaw(modeIndex, toRawData(4), 2);
    });
    t.editor->mode.setRaw(toRawData(6), ParameterSource::user);
    t.sync->queueDspChange(modeIndex, toRawData(6));
    t.sync->applyPendingChanges(64);
    t.sync->applyDspOutputs();
    EXPECT_EQ(t.modeValue(), 6);
    EXPECT_EQ(t.editor->mode.getRaw(), toRawData(4));
}

TEST(PublishedValues, ConcurrentRecordsAreNeverLost)
{
    // Values recorded while the UI thread pulls: after the writers stop, one more pull
    // must bring every parameter to the last value written for it.
    SyncInstance t;
    std::atomic<bool> done{false};
    constexpr int rounds = 20000;
    std::thread audio([&] {
        DspParameterState& meter = t.dsp->state(meterIndex);
        for (int i = 1; i <= rounds; ++i) {
            meter.raw = toRawData(static_cast<float>(i) / rounds);
            t.dsp->outputChanges.push_back(meterIndex);
            t.sync->publishDspOutputs();
        }
    });
    std::thread host([&] {
        for (int i = 1; i <= rounds; ++i)
            t.sync->setParameterRaw(modeIndex, toRawData(i % 11), 2);
        t.sync->setParameterRaw(modeIndex, toRawData(10), 2);
        done = true;
    });
    while (!done)
        t.sync->applyDspOutputs();
    audio.join();
    host.join();
    t.sync->applyDspOutputs();
    EXPECT_EQ(t.editor->meter.getRaw(), toRawData(1.0f));
    EXPECT_EQ(t.editor->mode.getRaw(), toRawData(10));
}

// The UI thread follows the host's main-thread calls: whichever thread claims it becomes it
// and applies what was recorded meanwhile, unless an open editor holds it elsewhere.
TEST(PublishedValues, ClaimingMovesTheUiThreadUnlessAnEditorHoldsIt)
{
    struct Case
    {
        const char* name;
        bool editorOpen;    // held on the creating thread before the other thread claims
        bool claimMovesIt;  // the other thread is the UI thread afterwards
    };
    for (const Case c : {Case{"no editor", false, true}, Case{"editor open", true, false}}) {
        SCOPED_TRACE(c.name);
        SyncInstance t;
        if (c.editorOpen)
            t.sync->holdUiThread();
        onOtherThread([&] { t.sync->setParameterRaw(modeIndex, toRawData(7), 2); });
        bool claimed = false;
        bool uiThereAfter = false;
        ParameterRawData seen = 0;
        onOtherThread([&] {
            claimed = t.sync->claimUiThread();
            uiThereAfter = t.sync->isUiThread();
            seen = t.editor->mode.getRaw();
        });
        EXPECT_EQ(claimed, c.claimMovesIt);
        EXPECT_EQ(uiThereAfter, c.claimMovesIt);
        EXPECT_EQ(t.sync->isUiThread(), !c.claimMovesIt);
        if (c.claimMovesIt) {
            EXPECT_EQ(seen, toRawData(7)) << "applied by the claim, before anything reads";
        } else {
            // The editor's thread still applies at its own claim.
            EXPECT_TRUE(t.sync->claimUiThread());
            EXPECT_EQ(t.editor->mode.getRaw(), toRawData(7));
        }
    }
}

TEST(PublishedValues, ReleasingEveryHoldLetsClaimsMoveTheUiThreadAgain)
{
    SyncInstance t;
    t.sync->holdUiThread();
    t.sync->holdUiThread(); // a second editor on the same thread
    t.sync->releaseUiThread();
    bool claimed = true;
    onOtherThread([&] { claimed = t.sync->claimUiThread(); });
    EXPECT_FALSE(claimed);
    t.sync->releaseUiThread();
    t.sync->releaseUiThread(); // one too many changes nothing
    onOtherThread([&] { claimed = t.sync->claimUiThread(); });
    EXPECT_TRUE(claimed);
    EXPECT_FALSE(t.sync->isUiThread());
    EXPECT_TRUE(t.sync->claimUiThread()); // and back
}

TEST(PublishedValues, HoldingMakesTheEditorsThreadTheUiThreadAndApplies)
{
    SyncInstance t;
    t.sync->setParameterRaw(modeIndex, toRawData(2), 2); // on the UI thread: at once
    onOtherThread([&] { t.sync->setParameterRaw(modeIndex, toRawData(4), 2); });
    ParameterRawData seen = 0;
    onOtherThread([&] {
        t.sync->holdUiThread();
        seen = t.editor->mode.getRaw();
        t.sync->releaseUiThread();
    });
    EXPECT_EQ(seen, toRawData(4));
    EXPECT_FALSE(t.sync->isUiThread());
}

TEST(PublishedValues, RecordedValuesAnswerReadersUntilApplied)
{
    SyncInstance t;
    ParameterRawData raw = 0;
    EXPECT_FALSE(t.sync->getRecordedValue(modeIndex, raw)) << "nothing recorded yet";
    onOtherThread([&] {
        t.sync->setParameterRaw(modeIndex, toRawData(3), 2);
        t.sync->setParameterRaw(modeIndex, toRawData(6), 2);
        EXPECT_TRUE(t.sync->getRecordedValue(modeIndex, raw));
    });
    EXPECT_EQ(raw, toRawData(6));
    EXPECT_FALSE(t.sync->getRecordedValue(levelIndex, raw)) << "another parameter";
    for (const int bad : {-1, missingIndex + 100})
        EXPECT_FALSE(t.sync->getRecordedValue(bad, raw)) << bad;
    t.sync->pullDspOutputs();
    EXPECT_FALSE(t.sync->getRecordedValue(modeIndex, raw)) << "applied: the parameter answers";
    EXPECT_EQ(t.editor->mode.getRaw(), toRawData(6));
}

// A host that sets a value from its automation thread and then another on the UI thread
// must keep the second: the first, still recorded, may not land on top of it at a pull.
TEST(PublishedValues, TheLastHostValueWinsWhicheverThreadSetIt)
{
    struct Case
    {
        const char* name;
        bool recordedFirst; // the other thread sets first, the UI thread second
    };
    for (const Case c : {Case{"other thread first", true}, Case{"UI thread first", false}}) {
        SCOPED_TRACE(c.name);
        SyncInstance t;
        const auto setElsewhere = [&](int v) {
            onOtherThread([&] { t.sync->setParameterRaw(modeIndex, toRawData(v), 2); });
        };
        const auto setHere = [&](int v) { t.sync->setParameterRaw(modeIndex, toRawData(v), 2); };
        if (c.recordedFirst) {
            setElsewhere(3);
            setHere(5);
        } else {
            setHere(3);
            setElsewhere(5);
        }
        ParameterRawData raw = 0;
        const ParameterRawData seen = t.sync->getRecordedValue(modeIndex, raw) ? raw : t.editor->mode.getRaw();
        EXPECT_EQ(seen, toRawData(5)) << "read before the pull";
        t.sync->pullDspOutputs();
        EXPECT_EQ(t.editor->mode.getRaw(), toRawData(5)) << "after the pull";
    }
}

} // namespace corvid::publishedvalues
