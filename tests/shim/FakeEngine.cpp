// A stand-in engine with the loader-facing exports only, built in several flavours:
// CORVID_FAKE_IDENTITY_XOR spoils the probe's answer, CORVID_FAKE_NO_PROBE and
// CORVID_FAKE_NO_REGISTER leave those exports out. Its entries for the gain product
// answer this image's record, so a test can tell which copy was loaded.

#include "FakeEngine.h"

#include "engine/registry/LoaderContract.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeEngineRecord record;

FakeEngineRecord* ownRecord()
{
    if (record.path[0] == '\0') {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&ownRecord), &info) != 0 && info.dli_fname != nullptr)
            std::strncpy(record.path, info.dli_fname, sizeof(record.path) - 1);
    }
    return &record;
}

} // namespace

FAKE_EXPORT const FakeEngineRecord* fakeEngineRecord()
{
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
    FakeEngineRecord* r = ownRecord();
    ++r->registrations;
    std::strncpy(r->registeredId, id != nullptr ? id : "", sizeof(r->registeredId) - 1);
    r->callback = reinterpret_cast<const void*>(callback);
    return true;
}
#endif

FAKE_EXPORT const FakeEngineRecord* GetPluginFactory_wtgn()
{
    FakeEngineRecord* r = ownRecord();
    ++r->factoryCalls;
    return r;
}

FAKE_EXPORT const FakeEngineRecord* VSTPluginMain_wtgn(void* hostCallback)
{
    FakeEngineRecord* r = ownRecord();
    ++r->vst2Calls;
    r->vst2Argument = hostCallback;
    return r;
}
