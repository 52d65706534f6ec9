// A stand-in engine with the loader-facing exports only, built in several flavours:
// CORVID_FAKE_IDENTITY_XOR spoils the probe's answer, CORVID_FAKE_NO_PROBE and
// CORVID_FAKE_NO_REGISTER leave those exports out, CORVID_FAKE_SLOW_START gives it a long
// static start-up. Its entries for the gain product
// answer this image's record, so a test can tell which copy was loaded.

#include "FakeEngine.h"

#include "engine/registry/LoaderContract.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeEngineRecord record;
// Two loaders may call in at once (the concurrent loader tests): the record's users take turns.
std::mutex recordLock;

FakeEngineRecord* ownRecord()
{
    if (record.path[0] == '\0') {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&ownRecord), &info) != 0 && info.dli_fname != nullptr)
            std::strncpy(record.path, info.dli_fname, sizeof(record.path) - 1);
    }
    return &record;
}

#ifdef CORVID_FAKE_SLOW_START
// Plain data written by the start-up, as the engine's product table is: a registration that
// ran before the start-up ended would find it unfinished.
bool startUpEnded = false;

__attribute__((constructor)) void slowStartUp()
{
    // Tells the test, through the descriptor it names, that the start-up is under way.
    if (const char* fd = std::getenv("CORVID_FAKE_START_FD")) {
        const char started = 's';
        if (::write(std::atoi(fd), &started, 1) != 1)
            std::abort();
    }
    ::usleep(300 * 1000);
    startUpEnded = true;
}
#endif

} // namespace

FAKE_EXPORT const FakeEngineRecord* fakeEngineRecord()
{
    const std::lock_guard<std::mutex> guard(recordLock);
    return ownRecord();
}

#ifndef CORVID_FAKE_NO_PROBE
FAKE_EXPORT uintptr_t VSTPluginMain(void*)
{
#ifdef CORVID_FAKE_IDENTITY_XOR
    return corvid::kEngineIdentity ^ uintptr_t{CORVID_FAKE_IDENTITY_XOR};
#else
    return corvid::kEngineIdentity;
#endif
}
#endif

#ifndef CORVID_FAKE_NO_REGISTER
FAKE_EXPORT bool registerShimModule(const char* id, int64_t (*callback)(const std::string&))
{
    const std::lock_guard<std::mutex> guard(recordLock);
    FakeEngineRecord* r = ownRecord();
    ++r->registrations;
#ifdef CORVID_FAKE_SLOW_START
    if (!startUpEnded)
        ++r->earlyRegistrations;
#endif
    std::strncpy(r->registeredId, id != nullptr ? id : "", sizeof(r->registeredId) - 1);
    r->callback = reinterpret_cast<const void*>(callback);
    return true;
}
#endif

FAKE_EXPORT const FakeEngineRecord* GetPluginFactory_wtgn()
{
    const std::lock_guard<std::mutex> guard(recordLock);
    FakeEngineRecord* r = ownRecord();
    ++r->factoryCalls;
    return r;
}

FAKE_EXPORT const FakeEngineRecord* VSTPluginMain_wtgn(void* hostCallback)
{
    const std::lock_guard<std::mutex> guard(recordLock);
    FakeEngineRecord* r = ownRecord();
    ++r->vst2Calls;
    r->vst2Argument = hostCallback;
    return r;
}
