// The small modular host while the UI thread edits it: modules inserted and removed, routing
// switches, lanes switched on and off and modules of other latencies, while the audio thread
// processes through the synchroniser. Run under ThreadSanitizer (label "threads").
#include "tests/products/LatencyModule.h"
#include "tests/products/QuentaStandIn.h"

#include "engine/core/sync/ModelSynchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace corvid;
using namespace corvid::quenta;

namespace {

TEST(SmallHostThreads, EditsWhileTheAudioThreadProcesses)
{
    PluginInstance instance = test::createQuentaStandIn(HostContext{1, 1, nullptr});
    auto editor = std::dynamic_pointer_cast<test::QuentaStandInEditorModel>(instance.editorModel);
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    instance.dspModel->setSampleRate(48000.0f);
    instance.dsps[0]->prepare(48000.0f);

    // The two atomics are how the threads pace each other: done ends the audio loop, and blocks
    // counts finished blocks so that the editing loop can wait for progress.
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    // A plain bool is enough because only the audio thread touches it until join(), which orders
    // its writes before the final read.
    bool finite = true;
    std::thread audio([&] {
        float left[64], right[64];
        while (!done.load()) {
            for (int i = 0; i < 64; ++i)
                left[i] = right[i] = 0.25f * std::sin(0.01f * float(i + 64 * blocks.load()));
            ProcessContext context;
            context.main = StereoBuffer(left, right);
            context.frames = 64;
            context.publishOutputs = true;
            // Queued changes are taken in at the block boundary, before run(), on the thread that
            // processes.
            sync.applyPendingChanges(64);
            instance.dsps[0]->run(context);
            for (int i = 0; i < 64; ++i)
                finite = finite && std::isfinite(left[i]);
            ++blocks;
        }
    });

    // Holds a reference to each module, so removeAt() never drops the last one while the audio
    // thread is running.
    std::vector<std::shared_ptr<test::LatencyModule>> made;
    for (int round = 0; round < 60; ++round) {
        const int lane = round % kLaneCount;
        // Latencies cycle through 0, 8, 16, 24 and 32, so consecutive rounds always differ.
        auto module = std::make_shared<test::LatencyModule>(8 * (round % 5), 0.9f, uint16_t(200 + round));
        made.push_back(module);
        editor->lists[static_cast<size_t>(lane)]->append(module);
        sync.queueDspChange(switchIndex(round % kSwitchCount), toRawData(int32_t{round % 2}));
        sync.queueDspChange(laneIndex((round + 1) % kLaneCount, LaneParameter::enabled), toRawData(int32_t{round % 3 != 0}));
        sync.queueDspChange(laneIndex(lane, LaneParameter::mute), toRawData(int32_t{round % 4 == 0}));
        // Every third round drops the oldest module, but never the only one in the lane.
        if (round % 3 == 2 && editor->lists[static_cast<size_t>(lane)]->size() > 1)
            editor->lists[static_cast<size_t>(lane)]->removeAt(0);
        // A block already under way may count as the first of the three, so at least two blocks
        // start after this round's edits.
        const int target = blocks.load() + 3;
        while (blocks.load() < target) {
            // The outputs reach the editor on this, the UI, thread.
            sync.pullDspOutputs();
            sync.applyDspOutputs();
            std::this_thread::yield();
        }
    }
    done = true;
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(instance.dsps[0]->getLatency(), 0);
}

} // namespace
