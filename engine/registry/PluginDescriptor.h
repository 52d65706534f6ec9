#pragma once

#include "engine/registry/ProductInfo.h"

#include <array>
#include <cstdint>

namespace corvid {

// What hosts and the rest of the engine know about a product before an instance
// exists. The default value stands for "no such product".
struct PluginDescriptor {
    const wchar_t* name = nullptr;        // static storage, not owned
    const wchar_t* displayName = nullptr; // static storage, not owned
    int32_t id = 0;                       // four-character identifier
    int32_t stateVersion = 0;
    uint32_t version = 0; // major << 16 | minor << 8 | patch
    bool isInstrument = false;
    bool hostsModules = false;
    bool hasMidiInput = false;
    int32_t sidechainChannels = 0;
    int32_t auxOutputChannels = 0;
    int32_t aaxCategory = 0;
    // VST3 class identifier: its 16 bytes are these words in order, each most
    // significant byte first.
    std::array<uint32_t, 4> classId{};
    ProductInfo product;

    bool operator==(const PluginDescriptor&) const = default;
};

} // namespace corvid
