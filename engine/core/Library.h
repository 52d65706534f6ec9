#pragma once

namespace corvid {

// The engine's process-wide services live while it has users: every format adapter
// acquires the library in its constructor and releases it in its destructor; factory
// entry points bracket their work with the pair. The first acquire starts the
// services, the last release stops them. Any thread; each release must match an
// earlier acquire. A failed start-up throws and leaves the library unused.
void acquireGlobals();
void releaseGlobals();

// Start-up and teardown of the modules above the core (the hooks they plug into the
// controller), run after the core's own services and stopped before them. The engine's
// top module (products/EngineServices.cpp) defines them; a program linked without it
// gets empty steps.
void startUpperModules();
void stopUpperModules();

namespace detail {
// Makes start-up step `step` (0-based) throw; -1 clears it. Tests only.
void failGlobalStartupStepForTesting(int step);
} // namespace detail

} // namespace corvid
