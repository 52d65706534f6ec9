/*
 * Checks the module catalogue and the small records that name a module in a stored chain. Expected
 * bytes are put together by hand with i32 and record, while read and written pass the same bytes
 * through a factory and a StateStream. The cases show that a factory remembers ids it does not
 * know from the records it reads, and that the catalogue's own values win for ids it does know.
 * That memory belongs to one factory object, so the tests take a new factory wherever earlier
 * reads would disturb the result.
 */
#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/registry/ProductTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Copies the integer's four bytes in the machine's own order; on a little-endian machine 1 becomes
// 01 00 00 00.
std::string i32(int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// Id, version and name length take four bytes apiece, then the name follows without a terminator:
// "Gain" gives 16 bytes.
std::string record(int32_t id, int32_t version, const std::string& name)
{
    return i32(id) + i32(version) + i32(static_cast<int32_t>(name.size())) + name;
}

TipletFactoryEntry read(TipletFactory& factory, const std::string& bytes)
{
    std::istringstream in(bytes);
    StateStream s(StateStream::currentFormatVersion, 0, in, SaveScope::hostState);
    return factory.readEntry(s);
}

std::string written(const TipletFactory& factory, int32_t id)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, 0, out, SaveScope::hostState);
    factory.writeEntry(s, id);
    return out.str();
}

// Returns -1 for a name that is not listed, which the tests use to show absence.
int position(const std::vector<TipletFactoryEntry>& entries, const std::wstring& name)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

TEST(TipletCatalogue, ListsEveryModuleProductByNameWithoutTheProxyOrTheFlagship)
{
    const auto& entries = TipletFactory::entries();
    ASSERT_EQ(entries.size(), 36u);
    // Digits sort before letters, and "Comb" comes before "Comp" at the fourth character.
    EXPECT_EQ(entries.front().name, L"3-Band EQ");
    EXPECT_EQ(entries.back().name, L"Varnick");
    EXPECT_LT(position(entries, L"Comb Filter"), position(entries, L"Compressor"));
    EXPECT_EQ(position(entries, L"Host Proxy"), -1);
    EXPECT_EQ(position(entries, L"Vandrel"), -1);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    for (const auto& e : entries) {
        EXPECT_TRUE(e.isValid()) << e.id;
        EXPECT_EQ(e.version, 0x10009) << e.id;
    }
}

TEST(TipletCatalogue, EntryRecordsReadAndWriteAsStored)
{
    const int32_t gain = productId("wtgn");
    const int32_t other = productId("qqqq");
    const int32_t another = productId("qqqr");
    struct Case
    {
        const char* name;
        std::string stored;   // records read first, in order
        int32_t id;           // then entry(id) and writeEntry(id)
        TipletFactoryEntry lastRead;
        TipletFactoryEntry entry;
        std::string write;
    };
    // With nothing read, the default entry is written as id 0, version -1 and an empty name. A
    // known id drops the stored 99 and "Loud". The record cut short has its whole id but one byte
    // of its version, and still leaves an entry with version 0 and no name.
    const std::vector<Case> cases = {
        {"unknown id, nothing read", "", another, {}, {}, i32(0) + i32(-1) + i32(0)},
        {"known id keeps the catalogue's values", record(gain, 99, "Loud"), gain, {gain, L"Gain", 0x10009},
         {gain, L"Gain", 0x10009}, record(gain, 0x10009, "Gain")},
        {"unknown id is remembered with version 0", record(other, 7, "Far"), other, {other, L"Far", 0},
         {other, L"Far", 0}, record(other, 0, "Far")},
        {"id 0 stays invalid; the later name wins", record(0, 3, "One") + record(0, 4, "Two"), 0, {0, L"Two", 0},
         {0, L"Two", 0}, record(0, 0, "Two")},
        {"empty name", record(other, 1, ""), other, {other, L"", 0}, {other, L"", 0}, record(other, 0, "")},
        {"record cut short", i32(other) + "\x01", other, {other, L"", 0}, {other, L"", 0}, record(other, 0, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipletFactory factory;
        std::istringstream in(c.stored);
        StateStream s(StateStream::currentFormatVersion, 0, in, SaveScope::hostState);
        TipletFactoryEntry last;
        // An empty stream skips the loop, so the last entry stays the default one. Several records
        // are read in turn by the same factory, which lets a later name replace an earlier one.
        while (in.peek() != std::char_traits<char>::eof())
            last = factory.readEntry(s);
        EXPECT_EQ(last, c.lastRead);
        EXPECT_EQ(factory.entry(c.id), c.entry);
        EXPECT_EQ(written(factory, c.id), c.write);
    }
    // An entry needs both a non-zero id and a version that is not negative; version 0 is enough,
    // as remembered modules have it.
    EXPECT_FALSE(TipletFactoryEntry(0, L"x", 0).isValid());
    EXPECT_FALSE(TipletFactoryEntry(gain, L"x", -1).isValid());
}

TEST(TipletCatalogue, ProcessWideFactoryIsSharedUntilReleased)
{
    auto first = TipletFactory::instance();
    EXPECT_EQ(TipletFactory::instance(), first);
    read(*first, record(productId("zzzz"), 1, "Kept"));
    TipletFactory::releaseInstance();
    auto second = TipletFactory::instance();
    // The first pointer still holds the released factory, so the two objects exist side by side
    // and their addresses must differ.
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->entry(productId("zzzz")).isValid()); // a new factory remembers nothing
    EXPECT_TRUE(first->entry(productId("zzzz")).isValid());
}

} // namespace
} // namespace corvid
