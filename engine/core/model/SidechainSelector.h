#pragma once

#include "engine/core/Parameter.h"
#include "engine/platform/EventSlot.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class SidechainSelection;
struct StateStream;

// One choice of side-chain input as the user sees it.
struct InputConfigEntry
{
    std::wstring name;
    int32_t id = 0;  // stored and selected by this
    int32_t bus = -1; // the side-chain bus the processing reads, -1 for none
    bool enabled = false;

    friend bool operator==(const InputConfigEntry&, const InputConfigEntry&) = default;
};

// An immutable list of choices, shared between selectors and their owners.
class InputConfig
{
public:
    InputConfig() = default;
    explicit InputConfig(std::vector<InputConfigEntry> entries) : entries(std::move(entries)) {}

    const std::vector<InputConfigEntry>& getEntries() const { return entries; }

private:
    const std::vector<InputConfigEntry> entries{};
};

// The editor side of a product's key input: the offered choices, the current one and its
// saved form. Main thread only; the processing side learns the bus through its bound
// SidechainSelection.
class SidechainSelector
{
public:
    SidechainSelector();
    SidechainSelector(const SidechainSelector&) = delete;
    SidechainSelector& operator=(const SidechainSelector&) = delete;

    // Runs first (the product's editor model does it): the own choices, the first of which
    // becomes current. Fires nothing and does not tell the processing side.
    void setup(const std::wstring& name, const std::vector<InputConfigEntry>& entries, int32_t saveScope);
    // Offers the own choices followed by `extra`; replaces what an earlier call added.
    void addChoices(std::shared_ptr<const InputConfig> extra);
    // Picks the last choice with this id; an id nobody offers keeps the current name and
    // selects the unoffered bus (-1, no bus, unless the product sets another).
    void select(int32_t id);
    // The bus an id nobody offers selects: for a product whose -1 is a choice of its own, a
    // bus no host feeds, which reads as silence.
    void setUnofferedBus(int32_t bus) { unofferedBus = bus; }
    void bindDsp(std::shared_ptr<SidechainSelection> selection);

    // Stored form: int32 id, then the name (int32 byte count, UTF-8). A truncated or corrupt
    // entry changes nothing.
    void read(StateStream& s);
    void write(StateStream& s) const;

    int32_t getSaveScope() const { return saveScope; }
    void setVersionRanges(std::vector<ParameterVersionRange> ranges) { versionRanges = std::move(ranges); }
    const std::vector<ParameterVersionRange>& getVersionRanges() const { return versionRanges; }

    const InputConfigEntry& getCurrent() const { return current; }
    const std::shared_ptr<const InputConfig>& getChoices() const { return choices; }
    const std::wstring& getName() const { return name; }

    EventSlot<SidechainSelector&> onSelectionChanged;
    EventSlot<SidechainSelector&> onChoicesChanged;

private:
    InputConfigEntry current;
    std::shared_ptr<const InputConfig> choices;
    std::shared_ptr<const InputConfig> ownChoices;
    std::wstring name;
    std::shared_ptr<SidechainSelection> selection;
    int32_t saveScope = 0;
    int32_t unofferedBus = -1;
    std::vector<ParameterVersionRange> versionRanges;
};

} // namespace corvid
