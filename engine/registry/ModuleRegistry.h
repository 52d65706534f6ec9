#pragma once

#include "engine/registry/HostContext.h"
#include "engine/registry/LoaderContract.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvid {

using DescribeFunction = PluginDescriptor (*)(HostContext context);
using CreateFunction = PluginInstance (*)(HostContext context);

inline constexpr std::size_t kRegistrySlotCount = 100;

struct RegistrySlot {
    int32_t id = 0; // 0: empty
    DescribeFunction describe = nullptr;
    CreateFunction create = nullptr;
    // Written once by the loader while it loads the engine; read from any thread.
    std::atomic<ShimCallback> shimCallback{nullptr};
};

// A fixed table of product slots that fill from the front and are never cleared.
// Constant-initialisable, so a global one is valid before any static initialiser runs.
class RegistryTable {
public:
    constexpr RegistryTable() = default;
    RegistryTable(const RegistryTable&) = delete;
    RegistryTable& operator=(const RegistryTable&) = delete;

    // False when every slot is taken. Duplicates take a further slot; lookups find the first.
    bool add(int32_t id, DescribeFunction describe, CreateFunction create) noexcept;
    // The default descriptor for an unknown identifier.
    PluginDescriptor describe(int32_t id, HostContext context) const;
    // An empty instance for an unknown identifier; a product's own failure propagates.
    PluginInstance create(int32_t id, HostContext context) const;
    ShimCallback shimCallback(int32_t id) const noexcept;
    // True when the four-character text names a registered product.
    bool attachShim(const char* id, ShimCallback callback) noexcept;
    std::vector<int32_t> ids() const;

private:
    // Slot index of the first entry with this identifier, or -1.
    int find(int32_t id) const noexcept;

    RegistrySlot slots_[kRegistrySlotCount];
};

// The process-wide catalogue of products. No locks: products register during static
// initialisation, before any host call; afterwards only the loader's callback is written.
class ModuleRegistry {
public:
    ModuleRegistry() = delete;

    static bool add(int32_t id, DescribeFunction describe, CreateFunction create) noexcept;
    static PluginDescriptor describe(int32_t id, HostContext context);
    static PluginInstance create(int32_t id, HostContext context);
    static ShimCallback shimCallback(int32_t id) noexcept;
    static bool attachShim(const char* id, ShimCallback callback) noexcept;
    static std::vector<int32_t> ids();
};

} // namespace corvid

extern "C" {
// The loader attaches its callback to its own product's slot.
__attribute__((visibility("default"))) bool registerShimModule(const char* id,
                                                               corvid::ShimCallback callback);
// Identity probe: ignores its argument, returns kEngineIdentity.
__attribute__((visibility("default"))) uintptr_t VSTPluginMain(void* ignored);
}
