#include "engine/core/Library.h"

#include "engine/core/FileWatcher.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsFile.h"

#include <cstdint>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace corvid {

namespace {

// Recursive so that a start-up step may itself acquire the library. Built on first
// use, so an acquire during another unit's static initialisation finds it ready.
std::recursive_mutex& globalsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

int64_t globalUsers = 0; // guarded by globalsMutex()

// Lets every settings file hear about changes other instances write to it.
class WatchedSettingsFile : public SettingsWatch {
public:
    WatchedSettingsFile(const std::string& path, std::function<void()> changed)
    {
        watcher.changed.connect([changed = std::move(changed)](const std::string&) { changed(); });
        watcher.watch(path);
    }
    ~WatchedSettingsFile() override { watcher.unwatch(); }

private:
    FileWatcher watcher;
};

// The services in start-up order; teardown runs them backwards. Services that join
// later slot in here: the colour theme ("colors.conf") and the graphics library after
// the resources.
struct GlobalService {
    void (*start)();
    void (*stop)();
};

void startSettingsWatch()
{
    setSettingsWatchFactory([](const std::string& path, std::function<void()> changed) {
        return std::unique_ptr<SettingsWatch>(new WatchedSettingsFile(path, std::move(changed)));
    });
}

void stopSettingsWatch()
{
    setSettingsWatchFactory(nullptr);
}

// Through wrappers: the steps are weak symbols, whose addresses are no constants.
void startUpper()
{
    startUpperModules();
}

void stopUpper()
{
    stopUpperModules();
}

// The module factory exists before any instance is made; the next first user gets a new one.
void startModuleFactory()
{
    TipletFactory::instance();
}

void stopModuleFactory()
{
    TipletFactory::releaseInstance();
}

constexpr GlobalService kServices[] = {
    {initTaskQueues, deinitTaskQueues},
    // On the loop of the thread that makes the first acquire.
    {FileWatcher::startPolling, FileWatcher::stopPolling},
    {startSettingsWatch, stopSettingsWatch},
    {initResourceRoot, clearResourceCache},
    {startUpper, stopUpper},
    {startModuleFactory, stopModuleFactory},
};
constexpr int kServiceCount = static_cast<int>(std::size(kServices));

int failingStartStep = -1; // guarded by globalsMutex(); tests only

void stopServices(int count)
{
    while (count > 0)
        runGuarded([&] { kServices[--count].stop(); });
}

// A step that throws stops the steps already started, so the next acquire begins
// from a clean slate.
void initGlobals()
{
    int started = 0;
    try {
        for (; started < kServiceCount; ++started) {
            if (started == failingStartStep)
                throw std::runtime_error("start-up step failed");
            kServices[started].start();
        }
    } catch (...) {
        stopServices(started);
        throw;
    }
}

void deinitGlobals()
{
    stopServices(kServiceCount);
}

} // namespace

// Weak, so that the engine's top module replaces them at link time: the core cannot
// name the modules above it, and no static initialiser has to register them.
__attribute__((weak, noinline)) void startUpperModules()
{
}

__attribute__((weak, noinline)) void stopUpperModules()
{
}

void acquireGlobals()
{
    std::lock_guard<std::recursive_mutex> lock(globalsMutex());
    if (globalUsers == 0)
        initGlobals(); // an exception leaves the count at 0; the next acquire retries
    ++globalUsers;
}

void releaseGlobals()
{
    std::lock_guard<std::recursive_mutex> lock(globalsMutex());
    if (globalUsers <= 0)
        return; // unmatched release: nothing to tear down
    if (--globalUsers == 0)
        deinitGlobals();
}

namespace detail {

void failGlobalStartupStepForTesting(int step)
{
    std::lock_guard<std::recursive_mutex> lock(globalsMutex());
    failingStartStep = step;
}

} // namespace detail

} // namespace corvid
