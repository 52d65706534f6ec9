/*
 * Checks the set of changed property keys. A new set counts every key as dirty without listing
 * one; clear() empties it, and from then on single keys can be added and looked up. A key is
 * nothing but an address, so the tests use locals whose values never matter.
 */
#include "engine/ui/toolkit/DirtyFlags.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

TEST(DirtyFlags, AFreshSetCountsEveryKeyAsDirty)
{
    const DirtyFlags flags;
    int anything = 0;
    EXPECT_TRUE(flags.all());
    EXPECT_TRUE(flags.any());
    EXPECT_TRUE(flags.contains(&anything));
    EXPECT_TRUE(flags.keys().empty());
}

TEST(DirtyFlags, KeysAreAddressesKeptSortedWithoutDuplicates)
{
    int a = 0, b = 0, c = 0;
    DirtyFlags flags;
    flags.clear();
    EXPECT_FALSE(flags.any());
    for (const void* key : {static_cast<const void*>(&c), static_cast<const void*>(&a), static_cast<const void*>(&b),
                            static_cast<const void*>(&a)})
        flags.add(key);
    EXPECT_EQ(flags.keys().size(), 3u);
    EXPECT_TRUE(std::is_sorted(flags.keys().begin(), flags.keys().end(), std::less<const void*>()));
    EXPECT_TRUE(flags.contains(&a));
    EXPECT_TRUE(flags.contains(&b));
    int other = 0;
    EXPECT_FALSE(flags.contains(&other));
}

TEST(DirtyFlags, TheNamedKeysAreComparedByAddressNotText)
{
    DirtyFlags flags;
    flags.clear();
    flags.add(DirtyFlags::layout);
    // An array has an address of its own, whereas an equal string literal might be merged with
    // another one and spoil the comparison.
    static const char sameText[] = "layout";
    EXPECT_TRUE(flags.contains(DirtyFlags::layout));
    EXPECT_FALSE(flags.contains(sameText));
    EXPECT_FALSE(flags.contains(DirtyFlags::bounds));
}

TEST(DirtyFlags, AddingToAnAllDirtySetKeepsItAllDirty)
{
    DirtyFlags flags;
    int a = 0;
    // The key is absorbed, not remembered: after clear() it is not dirty.
    flags.add(&a);
    EXPECT_TRUE(flags.all());
    EXPECT_TRUE(flags.keys().empty());
    flags.clear();
    EXPECT_FALSE(flags.all());
    EXPECT_FALSE(flags.contains(&a));
}

} // namespace
} // namespace corvid
