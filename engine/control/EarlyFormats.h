#pragma once

#include <cstdint>

namespace corvid {

// A product's controller derives from this as well when some of its own early layouts carry
// format words that the shared rule takes for a newer version's: loads of those go to its
// readStateBody like current ones instead of being held unread.
class EarlyFormatReader
{
public:
    virtual ~EarlyFormatReader() = default;
    virtual bool readsFormatOfItsOwn(int32_t formatVersion) const = 0;
};

} // namespace corvid
