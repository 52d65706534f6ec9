#include "engine/ui/toolkit/DirtyFlags.h"

#include <algorithm>
#include <functional>

namespace corvid {

namespace {
// Pointers to unrelated objects are ordered by std::less, not by operator<.
constexpr std::less<const void*> before{};
} // namespace

void DirtyFlags::add(const void* key)
{
    if (all_)
        return;
    auto at = std::lower_bound(keys_.begin(), keys_.end(), key, before);
    if (at == keys_.end() || *at != key)
        keys_.insert(at, key);
}

bool DirtyFlags::contains(const void* key) const
{
    return all_ || std::binary_search(keys_.begin(), keys_.end(), key, before);
}

void DirtyFlags::clear()
{
    all_ = false;
    keys_.clear();
}

} // namespace corvid
