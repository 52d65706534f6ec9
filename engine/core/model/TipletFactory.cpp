/*
 * Keeps a name-sorted catalogue of the registered products that may be hosted, and creates hosted
 * instances through a builder installed from outside. The catalogue is built once per process,
 * while ids it lacks are remembered in the shared factory object. Reading a record goes from
 * readEntry() to resolveEntry(), which asks entry() first. Until setCreateFunction() has installed
 * a builder, createInstance() returns empty.
 */
#include "engine/core/model/TipletFactory.h"

#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

#include <algorithm>
#include <atomic>

namespace corvid {

namespace {

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TipletFactory>& sharedFactory()
{
    static std::shared_ptr<TipletFactory> factory;
    return factory;
}

std::atomic<TipletFactory::CreateFunction> installedCreate{nullptr};

} // namespace

// Ties the header's hexadecimal constant to its text form, so the two cannot drift apart.
static_assert(TipletFactory::proxyModuleId == productId("prox"));

TipletFactoryEntry::TipletFactoryEntry(int32_t id, std::wstring name, int32_t version)
    : id(id), version(version), name(std::move(name))
{
}

bool TipletFactoryEntry::operator<(const TipletFactoryEntry& other) const
{
    const int order = compareNatural(name, other.name);
    if (order != 0)
        return order < 0;
    return id < other.id;
}

std::shared_ptr<TipletFactory> TipletFactory::instance()
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    auto& factory = sharedFactory();
    if (!factory)
        factory = std::make_shared<TipletFactory>();
    return factory;
}

void TipletFactory::releaseInstance()
{
    // Swapping empties the shared slot: other holders keep the old object, while the next
    // instance() starts one with nothing remembered.
    std::shared_ptr<TipletFactory> last;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        last.swap(sharedFactory());
    }
    // Released outside the lock: the last holder may be this call.
}

void TipletFactory::setCreateFunction(CreateFunction create) noexcept
{
    installedCreate.store(create, std::memory_order_release);
}

std::vector<TipletFactoryEntry> TipletFactory::buildEntries()
{
    std::vector<TipletFactoryEntry> table;
    for (const int32_t id : ModuleRegistry::ids()) {
        if (id == proxyModuleId)
            continue;
        PluginDescriptor d;
        try {
            d = ModuleRegistry::describe(id, HostContext{hostedKind, 0, nullptr});
        } catch (const std::exception& e) {
            // A product that cannot describe itself is no module; the others still are.
            logException(e);
            continue;
        }
        if (d.id == 0 || !d.product.isListedAsModule())
            continue;
        table.emplace_back(stringToFourCC(d.product.getId()), d.product.getName(), static_cast<int32_t>(d.version));
    }
    std::sort(table.begin(), table.end());
    return table;
}

// A function-local static is initialised once even when several threads arrive together, so the
// table is read without a lock. A product registered after the first call does not appear.
const std::vector<TipletFactoryEntry>& TipletFactory::entries()
{
    // Products register while the engine loads, before anyone asks.
    static const std::vector<TipletFactoryEntry> table = buildEntries();
    return table;
}

// The search is linear because the table is sorted by name, not id. Only the remembered map needs
// the lock.
TipletFactoryEntry TipletFactory::entry(int32_t id) const
{
    for (const TipletFactoryEntry& e : entries())
        if (e.id == id)
            return e;
    std::lock_guard<std::mutex> lock(rememberedMutex);
    const auto it = remembered.find(id);
    return it != remembered.end() ? it->second : TipletFactoryEntry{};
}

TipletFactoryEntry TipletFactory::resolveEntry(int32_t id, const std::wstring& storedName)
{
    // Must run before the lock below: entry() takes rememberedMutex itself, and that mutex is not
    // recursive.
    TipletFactoryEntry result = entry(id);
    if (result.isValid())
        return result;
    // Version 0 makes the entry valid for a nonzero id, so later calls find it and keep its name.
    // An entry with id 0 is never valid, and each call replaces its remembered name.
    result = TipletFactoryEntry(id, storedName, 0);
    std::lock_guard<std::mutex> lock(rememberedMutex);
    remembered[id] = result;
    return result;
}

TipletFactoryEntry TipletFactory::readEntry(StateStream& s)
{
    int32_t id = 0;
    int32_t version = 0;
    if (!s.readInt32(id))
        id = 0;
    // Read to move the stream on to the name; the value itself is dropped.
    if (!s.readInt32(version))
        version = 0;
    const std::wstring name = s.in ? readWideString(*s.in) : std::wstring();
    return resolveEntry(id, name);
}

void TipletFactory::writeEntry(StateStream& s, int32_t id) const
{
    writeEntryRecord(s, entry(id));
}

void TipletFactory::writeEntryRecord(StateStream& s, const TipletFactoryEntry& e)
{
    if (!s.out)
        return;
    s.writeInt32(e.id);
    s.writeInt32(e.version);
    writeWideString(e.name, *s.out);
}

std::shared_ptr<TipletInstance> TipletFactory::createInstance(int32_t moduleId, uint16_t instanceId,
                                                              int32_t hostContextValue)
{
    const CreateFunction create = installedCreate.load(std::memory_order_acquire);
    if (!create)
        return {};
    return create(moduleId, instanceId, hostContextValue);
}

} // namespace corvid
