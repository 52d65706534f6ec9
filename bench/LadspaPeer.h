#pragma once

// An open-source LADSPA plug-in loaded as a LADSPA host loads it: the benchmarks measure ours
// beside such a peer in the same run. A peer that is not installed leaves ready() false, with
// `error` saying why, and its comparison is skipped.
#if __has_include(<ladspa.h>)
#include "bench/PluginFolders.h"

#include <ladspa.h>
#define CORVID_BENCH_HAS_LADSPA 1

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace bench {

// Where hosts look for LADSPA plug-ins: the folders of LADSPA_PATH, then the system's.
inline std::vector<std::string> ladspaFolders()
{
    return pluginFolders("LADSPA_PATH", {"/usr/lib/ladspa", "/usr/lib/x86_64-linux-gnu/ladspa"});
}

// One plug-in (found by file name and label, with the port count the caller expects) and
// `instances` instances of it: one for a stereo plug-in, one per channel for a mono one.
// Ports are set by index.
class LadspaPeer
{
public:
    LadspaPeer(const char* file, const char* label, unsigned long portCount, int instances, unsigned long rate)
    {
        for (const std::string& folder : ladspaFolders()) {
            library = ::dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library)
                break;
        }
        if (!library) {
            error = std::string(file) + " is not in the LADSPA folders";
            return;
        }
        auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(::dlsym(library, "ladspa_descriptor"));
        for (unsigned long i = 0; entry && (descriptor = entry(i)) != nullptr; ++i)
            if (std::strcmp(descriptor->Label, label) == 0 && descriptor->PortCount == portCount)
                break;
        if (!descriptor) {
            error = std::string(file) + " has no plug-in " + label + " with " + std::to_string(portCount) + " ports";
            return;
        }
        for (int i = 0; i < instances; ++i) {
            LADSPA_Handle handle = descriptor->instantiate(descriptor, rate);
            if (!handle) {
                error = std::string(label) + " refused an instance";
                return;
            }
            handles.push_back(handle);
        }
    }
    ~LadspaPeer()
    {
        for (LADSPA_Handle handle : handles) {
            if (active && descriptor->deactivate)
                descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
        if (library)
            ::dlclose(library);
    }
    LadspaPeer(const LadspaPeer&) = delete;
    LadspaPeer& operator=(const LadspaPeer&) = delete;

    bool ready() const { return error.empty(); }

    void connect(int instance, unsigned long port, float* data)
    {
        descriptor->connect_port(handles[size_t(instance)], port, data);
    }

    // After the control ports are connected.
    void activate()
    {
        if (descriptor->activate)
            for (LADSPA_Handle handle : handles)
                descriptor->activate(handle);
        active = true;
    }

    void run(int instance, unsigned long frames) { descriptor->run(handles[size_t(instance)], frames); }

    std::string error;

private:
    void* library = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
    std::vector<LADSPA_Handle> handles;
    bool active = false;
};

} // namespace bench
#endif
