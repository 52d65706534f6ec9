#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvid {

class TipletInstance;
struct StateStream;

// One module of the catalogue, and the record that stands before a module in a module
// list's stream: int32 id, int32 packed version, int32 name length and the UTF-8 name.
struct TipletFactoryEntry
{
    int32_t id = 0;       // four-character identifier, first character in the top byte
    int32_t version = -1; // a.b.c packed as in PluginDescriptor; −1 marks the empty entry
    std::wstring name;    // the product's short name

    TipletFactoryEntry() = default;
    TipletFactoryEntry(int32_t id, std::wstring name, int32_t version);

    bool isValid() const { return id != 0 && version >= 0; }
    // The catalogue order: names naturally and case-insensitively, then ids.
    bool operator<(const TipletFactoryEntry& other) const;
    bool operator==(const TipletFactoryEntry&) const = default;
};

// The process-wide catalogue of products a modular host may hold, and the one place that
// creates hosted instances. The catalogue is built from the product registry on first use
// and never changes; entries read for ids it lacks are remembered per factory object.
// Every operation is safe from any thread.
class TipletFactory : public std::enable_shared_from_this<TipletFactory>
{
public:
    // The host kind of an instance inside a modular host, and the hidden host proxy.
    static constexpr int32_t hostedKind = 3;
    static constexpr int32_t proxyModuleId = 0x70726F78; // "prox"

    // Builds a working hosted instance, or returns empty when the module cannot be created.
    using CreateFunction = std::shared_ptr<TipletInstance> (*)(int32_t moduleId, uint16_t instanceId,
                                                              int32_t hostContextValue);

    // The process-wide factory, created on first call.
    static std::shared_ptr<TipletFactory> instance();
    // Drops the process-wide reference; the next instance() makes a new factory.
    static void releaseInstance();
    // The hosting layer installs its builder at library start-up; null removes it.
    static void setCreateFunction(CreateFunction create) noexcept;

    // The catalogue, sorted; built once per process.
    static const std::vector<TipletFactoryEntry>& entries();
    // The catalogue entry with this id, else the remembered one, else the empty entry.
    TipletFactoryEntry entry(int32_t id) const;

    // Reads one entry record. A known id gives the catalogue's (or remembered) entry; any
    // other id is remembered as {id, 0, name as read}. A record cut short reads as zeros.
    TipletFactoryEntry readEntry(StateStream& s);
    // The same for a record already read: the stored version is not used.
    TipletFactoryEntry resolveEntry(int32_t id, const std::wstring& storedName);
    // Writes the record of entry(id): an id nobody knows writes {0, −1, empty name}.
    void writeEntry(StateStream& s, int32_t id) const;
    static void writeEntryRecord(StateStream& s, const TipletFactoryEntry& entry);

    // A new hosted instance with exactly these values; empty for an id no product registered
    // or one whose product cannot build an instance.
    std::shared_ptr<TipletInstance> createInstance(int32_t moduleId, uint16_t instanceId, int32_t hostContextValue);

private:
    static std::vector<TipletFactoryEntry> buildEntries();

    mutable std::mutex rememberedMutex;
    std::map<int32_t, TipletFactoryEntry> remembered;
};

} // namespace corvid
