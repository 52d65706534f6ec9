#pragma once

#include "engine/platform/TaskQueue.h"

namespace corvid {

// The one process-wide queue for background work (preset browser listings, searches,
// thumbnails). It exists from the library's start-up to its teardown.

// Start-up and teardown only (under the library's global lock).
void initTaskQueues();
void deinitTaskQueues();

// Null outside the period between initTaskQueues and deinitTaskQueues. Read without
// a lock: callers run only while a plug-in instance exists.
TaskQueue* getBackgroundTaskQueue();

} // namespace corvid
