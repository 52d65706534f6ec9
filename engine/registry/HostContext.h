#pragma once

#include <cstdint>

namespace corvid {

struct PluginInstance;

// Passed by value to every create function and on to the constructors of an
// instance's models, controller, editor and processors.
struct HostContext {
    // 0 VST2, 1 VST3, 2 Audio Unit, 3 hosted inside a modular host, 5 AAX.
    int32_t hostKind = 0;
    // How many processors the create function builds (1 from every format adapter).
    int32_t processorCount = 0;
    // The host proxy's instance when this module runs behind it inside another modular host,
    // else null. Only valid during the create call: factories copy what they need and keep
    // no pointer to it.
    const PluginInstance* hostingInstance = nullptr;
};

} // namespace corvid
