// The main loop on a host's VST3 run loop: calls posted from any thread run when the host
// calls in, and in modal runs, and nothing runs once the host's registrations are given up.
#include "formats/Vst3TestHost.h"
#include "platform/ScratchFolder.h"

#include "engine/core/FileWatcher.h"
#include "engine/formats/vst3/Vst3RunLoop.h"
#include "engine/platform/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test {
namespace {

using namespace std::chrono_literals;

TEST(Vst3RunLoop, PostedCallsRunInOrderWhenTheHostCallsIn)
{
    RecordingRunLoop host;
    Vst3RunLoop loop(&host);
    ASSERT_EQ(host.timers.size(), 1u);

    std::vector<int> ran;
    loop.post([&] { ran.push_back(1); });
    std::thread([&] { loop.post([&] { ran.push_back(2); }); }).join();
    EXPECT_TRUE(ran.empty()) << "nothing runs but on the host's calls";
    host.fireAll();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    host.fireAll();
    EXPECT_EQ(ran.size(), 2u) << "each call runs once";
}

TEST(Vst3RunLoop, AModalRunRunsPostedCalls)
{
    RecordingRunLoop host;
    Vst3RunLoop loop(&host);
    bool ran = false;
    // Ends the run if the posted call never comes.
    const MainLoop::TimerId guard = loop.addTimer(5s, 0ms, [&] { loop.quit(); });
    loop.post([&] {
        ran = true;
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(ran);
    loop.removeTimer(guard);
}

TEST(Vst3RunLoop, DetachedItGivesUpTheHostsRegistrations)
{
    RecordingRunLoop host;
    Vst3RunLoop loop(&host);
    bool ran = false;
    loop.post([&] { ran = true; });
    loop.detach();
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.handlers.empty());
    host.fireAll();
    EXPECT_FALSE(ran);
    loop.pump(); // whoever takes over pumps it directly
    EXPECT_TRUE(ran);
}

// A queue made before any editor (the engine's background queue is made at load) hands its
// ends to the loop current when they come: once an editor has lent the host's run loop, the
// loop before it is not pumped any more, and the ends must still arrive through the host.
TEST(Vst3RunLoop, TheEndsOfAQueueMadeBeforeComeThroughTheHostsCalls)
{
    struct Done final : Task
    {
        TaskState run() override { return TaskState::Done; }
    };
    const std::shared_ptr<MainLoop> before = MainLoop::current();
    auto engineLoop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(engineLoop);
    // As the engine's background queue: a worker starts with the first task.
    auto queue = std::make_unique<TaskQueue>(0, 1000);
    queue->setStopWhenIdle(1);
    RecordingRunLoop host;
    std::shared_ptr<void> lent = Vst3RunLoop::install(&host);
    ASSERT_NE(MainLoop::current(), engineLoop);

    auto task = std::make_shared<Done>();
    bool finished = false;
    task->finished.connect([&] { finished = true; });
    queue->add(task);
    for (int i = 0; i < 500 && !finished; ++i) {
        std::this_thread::sleep_for(10ms);
        host.fireAll();
    }
    EXPECT_TRUE(finished) << "the queue's end, through the host's calls";

    lent.reset();
    EXPECT_EQ(MainLoop::current(), engineLoop);
    queue.reset();
    MainLoop::setCurrent(before);
}

// A thread posting while editors open and close: a call posted to the loop current at that
// moment runs, whichever loop it was and however soon after it was replaced.
TEST(Vst3RunLoop, CallsPostedFromAThreadWhileLoopsChangeAllRun)
{
    const std::shared_ptr<MainLoop> before = MainLoop::current();
    auto engineLoop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(engineLoop);
    constexpr int calls = 100000;
    std::atomic<int> ran{0};
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        for (int i = 0; i < calls; ++i)
            MainLoop::postToCurrent([&] { ran.fetch_add(1); });
        posting = false;
    });
    RecordingRunLoop host;
    while (posting) {
        std::shared_ptr<void> lent = Vst3RunLoop::install(&host);
        host.fireAll();
        lent.reset();
        engineLoop->runOnce(0ms);
    }
    poster.join();
    const MainLoop::TimerId guard = engineLoop->addTimer(5s, 0ms, [&] { engineLoop->quit(); });
    const MainLoop::TimerId check = engineLoop->addTimer(1ms, 1ms, [&] {
        if (ran == calls)
            engineLoop->quit();
    });
    engineLoop->run();
    engineLoop->removeTimer(check);
    engineLoop->removeTimer(guard);
    EXPECT_EQ(ran.load(), calls) << "calls lost in a loop that was replaced";
    MainLoop::setCurrent(before);
}

// The settings files' poll is started on the loop current when the engine loads: while an
// editor lends the host's run loop it polls through the host's calls, and afterwards on the
// loop before it again, so a setting changed in another instance still arrives.
TEST(Vst3RunLoop, TheFilePollFollowsTheLoopWhileTheHostsIsLent)
{
    ScratchFolder folder;
    const std::string path = folder / "watched.conf";
    auto append = [&](const char* text) { std::ofstream(path, std::ios::app) << text; };
    append("a");

    const std::shared_ptr<MainLoop> before = MainLoop::current();
    auto engineLoop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(engineLoop);
    FileWatcher::startPolling();
    FileWatcher watcher;
    int changes = 0;
    watcher.changed.connect([&](const std::string&) { ++changes; });
    watcher.watch(path);
    FileWatcher::poll(); // takes the watch in

    RecordingRunLoop host;
    std::shared_ptr<void> lent = Vst3RunLoop::install(&host);
    append("b");
    for (int i = 0; i < 300 && changes == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        host.fireAll();
    }
    EXPECT_EQ(changes, 1) << "polled through the host's calls";

    lent.reset();
    EXPECT_TRUE(host.timers.empty());
    append("c");
    const MainLoop::TimerId guard = engineLoop->addTimer(5s, 0ms, [&] { engineLoop->quit(); });
    const MainLoop::TimerId check = engineLoop->addTimer(10ms, 10ms, [&] {
        if (changes == 2)
            engineLoop->quit();
    });
    engineLoop->run();
    engineLoop->removeTimer(check);
    engineLoop->removeTimer(guard);
    EXPECT_EQ(changes, 2) << "polled on the engine's loop again";

    watcher.unwatch();
    FileWatcher::stopPolling();
    MainLoop::setCurrent(before);
}

} // namespace
} // namespace corvid::test
