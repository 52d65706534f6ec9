#pragma once

#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/ExceptionReporting.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>

namespace corvid {

// What every unit method does around its work: find the record behind the host's pointer,
// refuse a unit that is not open, and turn any exception into a status (logged once).
template <typename Work>
au::OSStatus guardedCall(void* self, Work&& work) noexcept
{
    WUJAudioUnit* unit = WUJAudioUnit::fromSelf(self);
    if (!unit || !unit->isOpen())
        return au::kAudioUnitErr_Uninitialized;
    try {
        return work(*unit);
    } catch (const std::bad_alloc& e) {
        logException(e);
        return au::kAudio_MemFullError;
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        logUnknownException();
    }
    return au::kAudioUnitErr_CannotDoInCurrentContext;
}

// Removes the matching entries of the first `count` of a fixed table; the others keep their order.
template <typename Table, typename Match>
void removeMatching(Table& table, int32_t& count, Match matches)
{
    const auto end = std::remove_if(table.begin(), table.begin() + count, matches);
    count = static_cast<int32_t>(end - table.begin());
}

} // namespace corvid
