#pragma once

#include "engine/platform/EventSlot.h"

#include <string>

namespace corvid {

// Tells its owner when a file changes on disk. All watchers share one process-wide
// table that a 500 ms timer on the main loop polls (no thread of its own). A change
// is a different modification time (nanoseconds) or size; a path that cannot be read
// counts as time 0, so its disappearance and reappearance are changes too.
class FileWatcher {
public:
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Emitted on the polling thread with the watched path (mask -1), while the table's
    // lock is held: handlers may watch/unwatch; that takes effect from the next poll.
    EventSlot<const std::string&> changed;

    // Any thread. Replaces an earlier watch; the next poll takes it in.
    void watch(const std::string& path);
    void unwatch();
    const std::string& getPath() const { return path; }

    // Library start-up/teardown: the repeating 500 ms poll on MainLoop::current().
    static void startPolling();
    static void stopPolling();
    // A running poll moves to MainLoop::current(): a VST3 editor lends the host's run loop,
    // and while it is lent nothing runs the loop the poll was started on.
    static void followCurrentLoop();
    // One pass over the table; the timer's callback.
    static void poll();

private:
    std::string path;
};

} // namespace corvid
