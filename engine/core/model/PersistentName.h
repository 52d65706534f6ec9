#pragma once

#include "engine/core/Parameter.h"
#include "engine/platform/EventSlot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

struct StateStream;

// A user-visible name that belongs to an instance's saved state (a macro's name, the name of
// a stored reference spectrum). The owning model decides from `revision` and the version
// ranges whether a blob holds it; the name itself only stores those values.
class PersistentName
{
public:
    PersistentName() = default;
    PersistentName(const PersistentName&) = delete;
    PersistentName& operator=(const PersistentName&) = delete;

    int32_t getId() const { return id; }
    void setId(int32_t newId) { id = newId; }

    const std::wstring& getName() const { return name; }
    // Fires nameChanged (record, old name, new name) under `sourceMask` when the name differs.
    void setName(const std::wstring& newName, int32_t sourceMask);

    // The highest state mode in which the name is written (0 never, 1 host state, 2 presets too).
    int32_t getRevision() const { return revision; }
    void setRevision(int32_t newRevision) { revision = newRevision; }

    const std::vector<ParameterVersionRange>& getVersionRanges() const { return versionRanges; }
    void setVersionRanges(std::vector<ParameterVersionRange> ranges) { versionRanges = std::move(ranges); }

    // The stored form: int32 byte count, then UTF-8. A corrupt or truncated entry leaves
    // the name as it was (the stream's failbit tells the caller).
    void read(StateStream& s);
    void write(StateStream& s) const;

private:
    int32_t id = -1;
    std::wstring name;

public:
    EventSlot<PersistentName&, const std::wstring&, const std::wstring&> nameChanged;

private:
    int32_t revision = 0;
    std::vector<ParameterVersionRange> versionRanges;
};

} // namespace corvid
