// The entry points a host finds in one product's loader. Compiled once for every product;
// each loader links it with its own settings (a small generated C file, see
// shim/CMakeLists.txt). Every call is passed to the engine's entry point of the same name
// suffixed with the product identifier.

#include "shim/EngineLoader.h"

#include <dlfcn.h>

// One product's settings, defined by its generated file.
extern "C" {
extern const char corvidShimProductId[5]; // four characters
extern const char corvidShimSupportFolder[];
extern const char corvidShimEngineName[];
extern const char corvidShimLoadError[];
}

#define CORVID_SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace corvid::shim;

constexpr ShimSettings kSettings{corvidShimProductId, corvidShimSupportFolder, corvidShimEngineName,
                                 corvidShimEngineName, corvidShimLoadError};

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
        const SuffixedName name("VSTPluginMain_xxxx", corvidShimProductId);
        if (auto entry = engineEntry<void* (*)(void*)>(name.c_str()))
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
        const SuffixedName name("GetPluginFactory_xxxx", corvidShimProductId);
        if (auto entry = engineEntry<void* (*)()>(name.c_str()))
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
