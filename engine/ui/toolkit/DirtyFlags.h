#pragma once

#include <vector>

namespace corvid {

// The property keys of a component changed since its last validation. A key is an
// address compared as an address: one of the two constants below, the type identity
// of a style key (`&typeid(Key)`), or the address of the member whose change it marks.
// A fresh set counts every key as dirty.
class DirtyFlags
{
public:
    // The two named keys; pass these constants, never a literal of the same text.
    static constexpr char layout[] = "layout";
    static constexpr char bounds[] = "bounds";

    DirtyFlags() = default;

    // Nothing when every key is dirty already; else inserts the key unless present.
    void add(const void* key);
    bool contains(const void* key) const;
    bool any() const { return all_ || !keys_.empty(); }
    bool all() const { return all_; }
    // Empty; the storage stays for the next keys.
    void clear();

    // The keys held, ascending by address (empty when every key counts as dirty).
    const std::vector<const void*>& keys() const { return keys_; }

private:
    bool all_ = true;
    std::vector<const void*> keys_;
};

} // namespace corvid
