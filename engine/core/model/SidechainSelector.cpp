/*
 * Holds the current side-chain choice and passes its bus to the processing side. After setup,
 * changes of choice, including loaded ones and refreshed lists, go through select, which stores
 * the bus in the bound SidechainSelection before it fires onSelectionChanged.
 */
#include "engine/core/model/SidechainSelector.h"

#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/BinaryStrings.h"

namespace corvid {

SidechainSelector::SidechainSelector() : current{L"Unknown", 0, -1, false}
{
}

void SidechainSelector::setup(const std::wstring& newName, const std::vector<InputConfigEntry>& entries,
                              int32_t newSaveScope)
{
    name = newName;
    ownChoices = std::make_shared<const InputConfig>(entries);
    // With no entries the current choice stays as it was, at first the "Unknown" placeholder.
    if (!entries.empty())
        current = entries.front();
    choices = ownChoices;
    saveScope = newSaveScope;
}

void SidechainSelector::addChoices(std::shared_ptr<const InputConfig> extra)
{
    std::vector<InputConfigEntry> all;
    if (ownChoices)
        all = ownChoices->getEntries();
    if (extra)
        all.insert(all.end(), extra->getEntries().begin(), extra->getEntries().end());
    choices = std::make_shared<const InputConfig>(std::move(all));
    // The same id may now stand for another entry, so it is looked up again, before listeners hear
    // of the new list.
    select(current.id);
    onChoicesChanged.emit(*this, -1);
}

void SidechainSelector::select(int32_t id)
{
    InputConfigEntry candidate{current.name, id, unofferedBus, false};
    if (choices) {
        // The loop runs on after a match, so an extra choice overrides an own one with the same
        // id.
        for (const InputConfigEntry& entry : choices->getEntries())
            if (entry.id == id)
                candidate = entry;
    }
    // Compares whole entries: an unchanged id with a new bus still counts as a change.
    if (candidate == current)
        return;
    current = std::move(candidate);
    if (selection)
        selection->setPending(current.bus);
    onSelectionChanged.emit(*this, -1);
}

void SidechainSelector::bindDsp(std::shared_ptr<SidechainSelection> newSelection)
{
    selection = std::move(newSelection);
    // A newly bound side gets the bus at once instead of waiting for the next change.
    if (selection)
        selection->setPending(current.bus);
}

void SidechainSelector::read(StateStream& s)
{
    int32_t id = 0;
    if (!s.in || !s.readInt32(id))
        return;
    std::wstring storedName = readWideString(*s.in);
    if (s.in->fail())
        return;
    // Set before select, which keeps the current name when nobody offers the id.
    current.name = std::move(storedName);
    select(id);
}

void SidechainSelector::write(StateStream& s) const
{
    if (!s.out)
        return;
    s.writeInt32(current.id);
    writeWideString(current.name, *s.out);
}

} // namespace corvid
