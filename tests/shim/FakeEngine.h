#pragma once

#include <cstdint>

// What a stand-in engine remembers of the calls it received, so a test can see which
// file was loaded and what the loader passed on.
struct FakeEngineRecord {
    char path[4096];          // this image's own file, as the dynamic loader names it
    int registrations;        // calls of "registerShimModule"
    char registeredId[8];
    const void* callback;     // the loader's callback as received
    int vst2Calls;
    const void* vst2Argument; // last argument of the suffixed VST2 entry
    int factoryCalls;
    int earlyRegistrations;   // registrations made before the image's start-up had ended
};

using FakeEngineRecordFunction = const FakeEngineRecord* (*)();
inline constexpr const char* kFakeEngineRecordSymbol = "fakeEngineRecord";
