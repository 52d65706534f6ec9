/*
 * Tests RegistryTable on tables of its own, so filling one up or adding made-up ids leaves the
 * shared registry alone. Products are added with small describe and create functions whose results
 * show which entry answered. Together the tests fix the limit of 100 entries, the treatment of
 * duplicates and empty tables, and what is kept or passed on per entry.
 */
#include "engine/registry/ModuleRegistry.h"

#include "engine/registry/ProductTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvid {
namespace {

// The slot number travels in the processor count so each describe function can be told apart.
PluginDescriptor describeBySlot(HostContext context)
{
    PluginDescriptor d;
    d.stateVersion = context.processorCount;
    return d;
}

// Answers -1, which describeBySlot cannot give for the counts used here, so a -1 would reveal that
// the wrong entry was asked.
PluginDescriptor describeOther(HostContext)
{
    PluginDescriptor d;
    d.stateVersion = -1;
    return d;
}

PluginInstance createNothing(HostContext) { return {}; }

int64_t callback(const std::string&) { return 0; }

TEST(RegistryTable, FullTableRefusesTheNextProductAndKeepsItsEntries)
{
    auto table = std::make_unique<RegistryTable>();
    for (int32_t i = 1; i <= 100; ++i)
        ASSERT_TRUE(table->add(i, &describeBySlot, &createNothing)) << i;

    EXPECT_FALSE(table->add(101, &describeOther, &createNothing));
    // Id 1 is already present, but a full table refuses it as well, and the entry it has must
    // stay.
    EXPECT_FALSE(table->add(1, &describeOther, &createNothing));

    const auto ids = table->ids();
    ASSERT_EQ(ids.size(), 100u);
    for (int32_t i = 1; i <= 100; ++i) {
        EXPECT_EQ(ids[i - 1], i);
        EXPECT_EQ(table->describe(i, HostContext{0, i}).stateVersion, i);
    }
    EXPECT_EQ(table->describe(101, HostContext{}), PluginDescriptor{});
}

TEST(RegistryTable, DuplicateTakesAnotherSlotButLookupsFindTheFirst)
{
    RegistryTable table;
    const int32_t id = productId("dupe");
    ASSERT_TRUE(table.add(id, &describeBySlot, &createNothing));
    ASSERT_TRUE(table.add(id, &describeOther, &createNothing));

    EXPECT_EQ(table.ids(), (std::vector<int32_t>{id, id}));
    // The first entry echoes the processor count 7; the second would have answered -1.
    EXPECT_EQ(table.describe(id, HostContext{0, 7}).stateVersion, 7);
}

TEST(RegistryTable, EmptyTableAnswersNothing)
{
    RegistryTable table;
    EXPECT_TRUE(table.ids().empty());
    EXPECT_EQ(table.describe(productId("wtgn"), HostContext{}), PluginDescriptor{});
    EXPECT_TRUE(table.create(productId("wtgn"), HostContext{1, 1}).dsps.empty());
    EXPECT_EQ(table.shimCallback(productId("wtgn")), nullptr);
    EXPECT_FALSE(table.attachShim("wtgn", &callback));
}

TEST(RegistryTable, ShimIsKeptPerSlot)
{
    RegistryTable table;
    ASSERT_TRUE(table.add(productId("abcd"), &describeBySlot, &createNothing));
    ASSERT_TRUE(table.add(productId("efgh"), &describeBySlot, &createNothing));

    // The second product is used on purpose: a callback stored in the first slot regardless of id
    // would fail both checks below.
    EXPECT_TRUE(table.attachShim("efgh", &callback));
    EXPECT_EQ(table.shimCallback(productId("efgh")), &callback);
    EXPECT_EQ(table.shimCallback(productId("abcd")), nullptr);
}

TEST(RegistryTable, CreatePassesTheHostContextOn)
{
    // Static, because a lambda passed as a plain function pointer cannot capture a local variable.
    static HostContext seen;
    RegistryTable table;
    ASSERT_TRUE(table.add(
        productId("ctxt"), &describeBySlot, [](HostContext context) {
            seen = context;
            return PluginInstance{};
        }));

    // Only its address matters: the create function must receive this very pointer.
    const PluginInstance proxy;
    table.create(productId("ctxt"), HostContext{3, 4, &proxy});
    EXPECT_EQ(seen.hostKind, 3);
    EXPECT_EQ(seen.processorCount, 4);
    EXPECT_EQ(seen.hostingInstance, &proxy);
}

} // namespace
} // namespace corvid
