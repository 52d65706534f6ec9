/*
 * Copies, looks up and merges style entries by key, where copying and merging turn the source's
 * effective values into local ones while inheriting leaves local values in force.
 */
#include "engine/ui/toolkit/StyleCollection.h"

namespace corvid {

StyleCollection& StyleCollection::operator=(const StyleCollection& other)
{
    // Self-assignment must be skipped: the copy would turn inherited values into local ones.
    if (this != &other) {
        StyleCollection copy(other);
        entries_ = std::move(copy.entries_);
    }
    return *this;
}

const StyleCollection::StyleValue* StyleCollection::find(const std::type_info& key) const
{
    auto found = entries_.find(&key);
    return found == entries_.end() ? nullptr : found->second.get();
}

StyleCollection::StyleValue* StyleCollection::find(const std::type_info& key)
{
    auto found = entries_.find(&key);
    return found == entries_.end() ? nullptr : found->second.get();
}

bool StyleCollection::merge(const StyleCollection& other)
{
    bool changed = false;
    for (const auto& [key, value] : other.entries_) {
        auto& slot = entries_[key];
        if (!slot) {
            slot = value->clone(false);
            changed = true;
        } else if (slot->assignFrom(*value)) {
            changed = true;
        }
    }
    return changed;
}

bool StyleCollection::inheritEntry(const StyleValue& value)
{
    auto& slot = entries_[&value.keyType()];
    if (!slot) {
        slot = value.clone(true);
        return true;
    }
    // A local value still wins here: the inherited one is stored, but the result is false.
    return slot->inheritFrom(value);
}

} // namespace corvid
