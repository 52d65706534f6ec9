/*
 * Keeps a process-wide list of products in one constant-initialised table and forwards the static
 * ModuleRegistry calls to it. Products add themselves while statics are initialised; after that,
 * describe and create look up the slot by identifier and call the function stored there. The
 * separately built loader comes in through the exported C functions and leaves its callback in its
 * product's slot, where shimCallback can read it from other threads.
 */
#include "engine/registry/ModuleRegistry.h"

#include "engine/platform/TextUtils.h"

#include <string>

namespace corvid {

bool RegistryTable::add(int32_t id, DescribeFunction describe, CreateFunction create) noexcept
{
    // An id of 0 is what marks a slot as free, so callers must pass a non-zero one. With 0 the
    // slot would still look free and the next add would overwrite it.
    for (RegistrySlot& slot : slots_) {
        if (slot.id != 0)
            continue;
        slot.id = id;
        slot.describe = describe;
        slot.create = create;
        return true;
    }
    return false;
}

int RegistryTable::find(int32_t id) const noexcept
{
    if (id == 0)
        return -1;
    for (std::size_t i = 0; i < kRegistrySlotCount; ++i) {
        // Slots fill from the front without gaps, so the first empty one ends the search.
        if (slots_[i].id == 0)
            return -1;
        if (slots_[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

PluginDescriptor RegistryTable::describe(int32_t id, HostContext context) const
{
    const int index = find(id);
    // A product registered without a describe function is answered like an unknown one.
    if (index < 0 || slots_[index].describe == nullptr)
        return {};
    return slots_[index].describe(context);
}

PluginInstance RegistryTable::create(int32_t id, HostContext context) const
{
    const int index = find(id);
    if (index < 0 || slots_[index].create == nullptr)
        return {};
    return slots_[index].create(context);
}

ShimCallback RegistryTable::shimCallback(int32_t id) const noexcept
{
    const int index = find(id);
    return index < 0 ? nullptr : slots_[index].shimCallback.load(std::memory_order_acquire);
}

bool RegistryTable::attachShim(const char* id, ShimCallback callback) noexcept
{
    if (id == nullptr)
        return false;
    // The conversions allocate and may throw, and an exception leaving a noexcept method would end
    // the process.
    try {
        const int32_t code = stringToFourCC(widenBytes(std::string(id)));
        const int index = find(code);
        if (index < 0)
            return false;
        // Release here pairs with the acquire in shimCallback: a thread that sees the pointer also
        // sees what the loader wrote before storing it.
        slots_[index].shimCallback.store(callback, std::memory_order_release);
        return true;
    } catch (...) {
        // Only exhausted memory can get here; the loader ignores the answer anyway.
        return false;
    }
}

std::vector<int32_t> RegistryTable::ids() const
{
    std::vector<int32_t> result;
    for (const RegistrySlot& slot : slots_) {
        if (slot.id == 0)
            break;
        result.push_back(slot.id);
    }
    return result;
}

namespace {

// Filled by static initialisers in other units, so it must need no code of its own.
constinit RegistryTable registryTable;

} // namespace

bool ModuleRegistry::add(int32_t id, DescribeFunction describe, CreateFunction create) noexcept
{
    return registryTable.add(id, describe, create);
}

PluginDescriptor ModuleRegistry::describe(int32_t id, HostContext context)
{
    return registryTable.describe(id, context);
}

PluginInstance ModuleRegistry::create(int32_t id, HostContext context)
{
    return registryTable.create(id, context);
}

ShimCallback ModuleRegistry::shimCallback(int32_t id) noexcept
{
    return registryTable.shimCallback(id);
}

bool ModuleRegistry::attachShim(const char* id, ShimCallback callback) noexcept
{
    return registryTable.attachShim(id, callback);
}

std::vector<int32_t> ModuleRegistry::ids()
{
    return registryTable.ids();
}

} // namespace corvid

// C linkage keeps the symbol equal to kRegisterShimModuleSymbol, the text the loader looks up.
extern "C" bool registerShimModule(const char* id, corvid::ShimCallback callback)
{
    return corvid::ModuleRegistry::attachShim(id, callback);
}

extern "C" uintptr_t VSTPluginMain(void*)
{
    return corvid::kEngineIdentity;
}
