#pragma once

#include "engine/core/Parameter.h"
#include "engine/platform/EventSlot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvid {

class SlaveTipletList;
class TipletInstance;
struct StateStream;

// An ordered chain of hosted modules, announcing every insertion and removal. The editor
// side (MasterTipletList, UI thread) is what the user, undo and state loading change; the
// processing side (SlaveTipletList, audio thread) follows it through the host's
// synchroniser one block later and holds the same instance objects in the same order.
//
// Stored form (module-list stream), integers little-endian:
//   int32 count N; then per module: the entry record (int32 id, int32 version, int32 name
//   length n, n bytes UTF-8), uint16 instance id, int32 blob length L and L bytes.
class TipletList
{
public:
    static constexpr int maxInstances = 256;        // in one list
    static constexpr int maxLoadedInstances = 1024; // in one state read, over all lists
    static constexpr int maxNesting = 8;            // levels of hosts inside hosts

    TipletList();
    TipletList(const TipletList&) = delete;
    TipletList& operator=(const TipletList&) = delete;
    // Releases every instance; no removed event fires.
    virtual ~TipletList();

    // Throws std::length_error when the list is full.
    virtual void append(std::shared_ptr<TipletInstance> instance);
    // Before position `index` (0..size); throws std::out_of_range outside it and
    // std::length_error when full. Without that, it neither allocates nor throws.
    virtual void insert(std::shared_ptr<TipletInstance> instance, int index);
    // Throws std::out_of_range outside 0..size−1. The event's copy keeps the instance alive
    // while it is delivered.
    void removeAt(int index);
    // The first position holding this object; nothing when absent.
    void remove(const std::shared_ptr<TipletInstance>& instance);
    // Every instance, last first.
    void clear();

    // Throws std::out_of_range outside 0..size−1.
    std::shared_ptr<TipletInstance> at(int index) const;
    // Null outside; takes no reference (the audio thread's walk).
    TipletInstance* get(int index) const noexcept
    {
        return index >= 0 && static_cast<size_t>(index) < instances.size() ? instances[static_cast<size_t>(index)].get()
                                                                           : nullptr;
    }
    int size() const noexcept { return static_cast<int>(instances.size()); }
    bool canInsertAt(int index) const noexcept
    {
        return index >= 0 && index <= size() && size() < maxInstances;
    }

    int32_t hostContextValue() const { return contextValue; }
    void setHostContextValue(int32_t value) { contextValue = value; }

    void save(StateStream& s) const;
    // Reads a stored chain and replaces the list with it. The stored form is checked and the
    // new instances are built and loaded before the list changes: a stream that is cut
    // short, breaks a limit or frames a module wrongly throws and leaves the list as it was.
    void load(StateStream& s, int loadArgument);

    EventSlot<TipletList&, std::shared_ptr<TipletInstance>, int> added;
    EventSlot<TipletList&, std::shared_ptr<TipletInstance>, int> removed;

protected:
    void insertChecked(std::shared_ptr<TipletInstance> instance, int index);

    std::vector<std::shared_ptr<TipletInstance>> instances;

private:
    int32_t contextValue = 0;
};

// The editor-side chain of one lane. Prepares every instance that enters it with its
// sample rate. UI thread only.
class MasterTipletList : public TipletList
{
public:
    using VersionRange = ParameterVersionRange; // {first version, last version, data revision}

    MasterTipletList();
    ~MasterTipletList() override;

    void append(std::shared_ptr<TipletInstance> instance) override;
    void insert(std::shared_ptr<TipletInstance> instance, int index) override;
    void prepareInstance(TipletInstance& instance);

    // Stores the rate (also when unchanged) and passes it to every instance.
    void setSampleRate(double rate);
    double getSampleRate() const { return sampleRate; }

    // The processing-side list of the same lane; only kept (its model stays alive with it).
    void setMirror(std::shared_ptr<SlaveTipletList> list) { mirror = std::move(list); }
    const std::shared_ptr<SlaveTipletList>& getMirror() const { return mirror; }
    // Which saved states carry the chain: 0 none, 1 host states, 2 host states and presets.
    void setRevision(int32_t value) { revision = value; }
    int32_t getRevision() const { return revision; }
    void setVersionRanges(std::vector<VersionRange> ranges) { versionRanges = std::move(ranges); }
    const std::vector<VersionRange>& getVersionRanges() const { return versionRanges; }

private:
    std::shared_ptr<SlaveTipletList> mirror;
    int32_t revision = 0;
    std::vector<VersionRange> versionRanges;
    double sampleRate = 1.0;
};

// The processing-side chain of one lane: changed only by the host's synchroniser on the
// audio thread, with room for the largest chain reserved, so a change there never
// allocates. Nothing queues changes into it directly.
class SlaveTipletList : public TipletList
{
public:
    SlaveTipletList();
    ~SlaveTipletList() override;

    // Kept for the hosts' per-block walk; the list has no queue of its own.
    void applyPendingChanges() noexcept {}
};

// One module-list stream read ahead and checked, before anything is built from it.
struct StoredTipletList
{
    struct Module
    {
        int32_t id = 0;
        std::wstring name;
        uint16_t instanceId = 0;
        std::string blob;
    };

    // Parses one stream at `bytes[position]`, moving `position` past it. False, with
    // `position` unchanged, when the stream is cut short, a length is negative or runs past
    // the end, the list holds more than maxInstances, the load more than `budget` (which is
    // reduced by what this list holds), a module that is fronted by the host proxy is not
    // framed as such, or the hosts nest deeper than maxNesting.
    bool parse(const std::string& bytes, size_t& position, int& budget);

    // Gives a fresh id to every module whose id is 0, above 65520 or already in `taken`,
    // and adds every id to `taken`.
    void assignInstanceIds(std::set<uint16_t>& taken);

    // Creates and loads one instance per module, in order; a module no product of this build
    // can create is kept inert. A blob a module's controller refuses leaves its defaults.
    std::vector<std::shared_ptr<TipletInstance>> build(int32_t hostContextValue, int loadArgument) const;

    std::vector<Module> modules;
};

} // namespace corvid
