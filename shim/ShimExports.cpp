// The entry points a host finds in one product's loader. Built once per product with
// the product's settings; every call is passed to the engine's entry point of the same
// name suffixed with the product identifier.

#include "shim/EngineLoader.h"

#include <dlfcn.h>

#if !defined(CORVID_SHIM_PRODUCT_ID) || !defined(CORVID_SHIM_SUPPORT_FOLDER) || \
    !defined(CORVID_SHIM_ENGINE_NAME) || !defined(CORVID_SHIM_LOAD_ERROR)
#error "a loader build needs its product settings"
#endif

#define CORVID_SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace corvid::shim;

static_assert(sizeof(CORVID_SHIM_PRODUCT_ID) == 5, "product identifiers have four characters");

constexpr ShimSettings kSettings{CORVID_SHIM_PRODUCT_ID, CORVID_SHIM_SUPPORT_FOLDER, CORVID_SHIM_ENGINE_NAME,
                                 CORVID_SHIM_ENGINE_NAME, CORVID_SHIM_LOAD_ERROR};

constexpr SuffixedName kVst2Entry("VSTPluginMain_xxxx", CORVID_SHIM_PRODUCT_ID);
constexpr SuffixedName kVst3Entry("GetPluginFactory_xxxx", CORVID_SHIM_PRODUCT_ID);

constinit EngineGuard engineGuard;

// The engine's function of that name, or null when the engine is unusable or lacks it.
// Looked up on every call: only the engine handle is kept.
template <typename Function>
Function engineEntry(const char* name)
{
    void* engine = engineGuard.engine(kSettings);
    return engine != nullptr ? reinterpret_cast<Function>(::dlsym(engine, name)) : nullptr;
}

} // namespace

// VST2: takes the host callback, answers the effect record.
CORVID_SHIM_EXPORT void* VSTPluginMain(void* hostCallback)
{
    try {
        if (auto entry = engineEntry<void* (*)(void*)>(kVst2Entry.c_str()))
            return entry(hostCallback);
    } catch (...) {
        // Only exhausted memory while finding the engine; the next call tries again.
    }
    return nullptr;
}

// VST3: answers the plug-in factory, which belongs to the engine.
CORVID_SHIM_EXPORT void* GetPluginFactory()
{
    try {
        if (auto entry = engineEntry<void* (*)()>(kVst3Entry.c_str()))
            return entry();
    } catch (...) {
    }
    return nullptr;
}

// VST3 module entry and exit on Linux: accepted without loading or unloading the engine.
CORVID_SHIM_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    return true;
}

CORVID_SHIM_EXPORT bool ModuleExit()
{
    return true;
}
