#pragma once

namespace corvid {

// The engine's process-wide services live while it has users: every format adapter
// acquires the library in its constructor and releases it in its destructor; factory
// entry points bracket their work with the pair. The first acquire starts the
// services, the last release stops them. Any thread; each release must match an
// earlier acquire. A failed start-up throws and leaves the library unused.
void acquireGlobals();
void releaseGlobals();

namespace detail {
// Makes start-up step `step` (0-based) throw; -1 clears it. Tests only.
void failGlobalStartupStepForTesting(int step);
} // namespace detail

} // namespace corvid
