#include "engine/core/Library.h"

#include "engine/core/FileWatcher.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsFile.h"

#include <cstdint>
#include <mutex>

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

void initGlobals()
{
    initTaskQueues();
    // On the loop of the thread that makes the first acquire.
    FileWatcher::startPolling();
    setSettingsWatchFactory([](const std::string& path, std::function<void()> changed) {
        return std::unique_ptr<SettingsWatch>(new WatchedSettingsFile(path, std::move(changed)));
    });
    initResourceRoot();
    // Services that join later start here, in this order: the colour theme
    // ("colors.conf"), the graphics library (once per process), the module factory.
}

void deinitGlobals()
{
    FileWatcher::stopPolling();
    setSettingsWatchFactory(nullptr);
    // Services that join later stop here: the font cache goes before the resources,
    // the module factory after them.
    clearResourceCache();
    deinitTaskQueues();
}

} // namespace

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

} // namespace corvid
