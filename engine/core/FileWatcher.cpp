#include "engine/core/FileWatcher.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/RunLoopTimer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvid {

namespace {

// Nanosecond time plus size: two writes within one second, or one that keeps the
// time but changes the length, are still seen.
struct FileStamp {
    int64_t timeNs = 0;
    int64_t size = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp readStamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    FileStamp stamp;
    stamp.timeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (stamp.timeNs <= 0)
        stamp.timeNs = 0;
    stamp.size = int64_t(st.st_size);
    return stamp;
}

struct PendingWatch {
    FileWatcher* watcher;
    FileStamp stamp;
};

struct WatchedPath {
    FileStamp stamp;
    std::vector<FileWatcher*> watchers; // null: left; removed by the next poll
};

struct WatchTable {
    // Recursive: watch() calls unwatch(), and handlers run under it.
    std::recursive_mutex watchMutex;
    std::vector<PendingWatch> pendingWatches;
    std::map<std::string, WatchedPath> watchedPaths;
    std::unique_ptr<RunLoopTimer> pollTimer;
};

WatchTable& table()
{
    // Never destroyed: watchers owned by other static objects may unwatch at exit.
    static WatchTable* instance = new WatchTable;
    return *instance;
}

} // namespace

FileWatcher::FileWatcher() = default;

FileWatcher::~FileWatcher() { unwatch(); }

void FileWatcher::watch(const std::string& newPath)
{
    WatchTable& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.watchMutex);
    unwatch();
    path = newPath;
    // Stamped now, so a change before the next poll is still reported once.
    t.pendingWatches.push_back({this, readStamp(path)});
}

void FileWatcher::unwatch()
{
    WatchTable& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.watchMutex);
    for (auto& [watchedPath, entry] : t.watchedPaths) {
        auto it = std::find(entry.watchers.begin(), entry.watchers.end(), this);
        if (it != entry.watchers.end()) {
            *it = nullptr;
            return;
        }
    }
    auto it = std::find_if(t.pendingWatches.begin(), t.pendingWatches.end(),
                           [this](const PendingWatch& p) { return p.watcher == this; });
    if (it != t.pendingWatches.end())
        t.pendingWatches.erase(it);
}

void FileWatcher::startPolling()
{
    WatchTable& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.watchMutex);
    t.pollTimer.reset();
    auto timer = std::make_unique<RunLoopTimer>();
    timer->fired.connect([] { poll(); });
    timer->start(500, true);
    t.pollTimer = std::move(timer);
}

void FileWatcher::followCurrentLoop()
{
    WatchTable& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.watchMutex);
    if (t.pollTimer)
        startPolling();
}

void FileWatcher::stopPolling()
{
    WatchTable& t = table();
    std::unique_ptr<RunLoopTimer> timer;
    std::lock_guard<std::recursive_mutex> lock(t.watchMutex);
    timer = std::move(t.pollTimer);
    timer.reset();
}

void FileWatcher::poll()
{
    WatchTable& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.watchMutex);

    for (const PendingWatch& p : t.pendingWatches) {
        // A new entry starts from the registration's stamp; an existing one keeps its own.
        auto [it, inserted] = t.watchedPaths.try_emplace(p.watcher->path);
        if (inserted)
            it->second.stamp = p.stamp;
        it->second.watchers.push_back(p.watcher);
    }
    t.pendingWatches.clear();

    for (auto& [watchedPath, entry] : t.watchedPaths) {
        const FileStamp now = readStamp(watchedPath);
        if (!(now == entry.stamp)) {
            entry.stamp = now;
            // Handlers only null entries or queue new watches, so the list keeps its
            // length while we walk it.
            for (std::size_t i = 0; i < entry.watchers.size(); ++i) {
                FileWatcher* watcher = entry.watchers[i];
                if (watcher != nullptr)
                    runGuarded([&watcher, &path = watchedPath] { watcher->changed.emit(path, -1); });
            }
        }
        std::erase(entry.watchers, nullptr);
    }
    std::erase_if(t.watchedPaths, [](const auto& item) { return item.second.watchers.empty(); });
}

} // namespace corvid
