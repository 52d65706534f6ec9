/*
 * Checks the tables that say, for each parameter position of a product, in which state versions
 * and in which kind of blob its value is stored. A table maps a position to a list number and the
 * list to its version ranges, and isStoredIn() judges such ranges for one version and mode. The
 * tests first check the structure of all tables, then compare chosen products position by position
 * with runs written out by hand, and last probe the lookups with unknown products, stray positions
 * and a second thread. Products are written as four-character texts, which id() and text() convert
 * to and from the integer codes the lookups take.
 */
#include "engine/core/model/VersionTables.h"

#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>
#include <set>
#include <string>
#include <thread>

namespace corvid {
namespace {

// Copies exactly four characters and a terminator, so the text must have at least four; any
// further ones are ignored.
int32_t id(const std::string& text)
{
    char buffer[5] = {text[0], text[1], text[2], text[3], 0};
    return productId(buffer);
}

// The inverse of id(), highest byte first: 0x77746370 gives 0x77, 0x74, 0x63 and 0x70 in turn,
// which reads "wtcp". The cast to unsigned keeps the shift free of sign bits.
std::string text(int32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    return out;
}

// Positions and list counts of every product that uses the shared scheme.
const std::map<std::string, std::pair<int32_t, std::size_t>> kExpected = {
    {"wtcp", {420, 6}}, {"wtps", {417, 7}}, {"wtqe", {416, 5}}, {"wtvx", {424, 6}}, {"wtch", {417, 5}},
    {"wtst", {416, 7}}, {"wtfi", {416, 6}}, {"wtpd", {417, 5}}, {"wtlt", {418, 6}}, {"wrvl", {415, 5}},
    {"wtbc", {418, 6}}, {"VnDl", {419, 6}}, {"wtgt", {422, 5}}, {"wtfl", {422, 5}}, {"wttg", {1451, 6}},
    {"wtvf", {418, 5}}, {"wtun", {416, 5}}, {"wttr", {419, 5}}, {"wtla", {417, 5}}, {"wtot", {423, 5}},
    {"wtcf", {415, 5}}, {"wtgn", {415, 6}}, {"wtha", {413, 5}}, {"wtre", {416, 5}}, {"wtdd", {418, 3}},
    {"wtdl", {421, 6}}, {"wtrm", {417, 6}}, {"wtrr", {418, 6}}, {"wtts", {419, 6}}, {"wtfs", {412, 5}},
    {"wtph", {417, 5}}, {"wtge", {490, 10}}, {"wtdt", {417, 5}}, {"wtrv", {417, 5}}, {"wgnd", {544, 10}},
    {"wpeq", {718, 11}}, {"wqnt", {517, 6}},
};

TEST(VersionTables, EveryTableExpandsToItsCountAndNamesOnlyItsOwnLists)
{
    std::set<int32_t> seen;
    for (const auto& table : getParameterVersionTables()) {
        // Collected in a set so that two tables for one product show up below as a set smaller
        // than the table vector.
        seen.insert(table.getProductId());
        EXPECT_EQ(static_cast<int32_t>(table.getIndexes().size()), table.getPositionCount());
        // An index outside the lists would make a later lookup read past their end, so these two
        // checks are assertions that stop the test.
        for (int32_t list : table.getIndexes()) {
            ASSERT_GE(list, 0);
            ASSERT_LT(static_cast<std::size_t>(list), table.getLists().size());
        }
        // A list holds one range or is empty, and an empty list marks a position that is never
        // stored. The run-by-run tests below rely on this when they look at ranges[0] alone.
        for (const auto& list : table.getLists())
            EXPECT_LE(list.size(), 1u);
    }
    EXPECT_EQ(seen.size(), getParameterVersionTables().size()); // one table per product

    for (const auto& [text, expected] : kExpected) {
        SCOPED_TRACE(text);
        const ParameterVersionTable* table = findParameterVersionTable(id(text));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getPositionCount(), expected.first);
        EXPECT_EQ(table->getIndexes().size(), static_cast<std::size_t>(expected.first));
        EXPECT_EQ(table->getLists().size(), expected.second);
    }
    // Every expected product was found above and no product has two tables, so equal counts also
    // prove that there is no table kExpected does not name.
    EXPECT_EQ(getParameterVersionTables().size(), kExpected.size());
}

// Ranges end at the product's current state version, except those of parameters that
// later versions stopped storing and the version-0-only ranges.
// An optional trailing entry is one the table reads at each version it names (in host states at
// least), so a body of such a version may lack it; marks in position order.
TEST(VersionTables, OptionalTrailingEntriesAreStoredWhereTheyAreOptional)
{
    for (const auto& table : getParameterVersionTables()) {
        SCOPED_TRACE(text(table.getProductId()));
        // Starts below the first valid position, so an entry at position 0 passes the strict
        // comparison. Equal positions fail it, which rules out duplicates as well as disorder.
        int32_t previous = -1;
        for (const OptionalTrailingEntry& entry : table.getOptionalTrailing()) {
            EXPECT_GT(entry.position, previous);
            previous = entry.position;
            // Probing both ends is enough: a list has at most one range, so if it covers the first
            // and the last version it covers those between. Mode 1 is host state.
            for (int32_t v : {entry.fromVersion, entry.toVersion})
                EXPECT_TRUE(isStoredIn(table.getRanges(entry.position), v, 1)) << entry.position << " at " << v;
        }
    }
}

TEST(VersionTables, RangesEndAtTheProductsStateVersion)
{
    // Keyed by product and list number, not by position; the value is the last version the list's
    // range reaches. For example, list 1 of wtcp must end at 1003 whatever state version the
    // product has now. A product that raises its state version needs its other ranges extended
    // along with it, or this test fails.
    const std::map<std::pair<std::string, int>, int32_t> exceptions = {
        {{"wtcp", 1}, 1003}, {{"wtst", 1}, 1003}, {{"wtlt", 1}, 1003}, {{"wttg", 1}, 1003},
        {{"wtgn", 1}, 1003}, {{"wtvx", 2}, 1004}, {{"wtpd", 4}, 0},
        {{"wgnd", 1}, 1001}, {{"wgnd", 3}, 1002},
    };
    for (const auto& table : getParameterVersionTables()) {
        // The product table is the source of the current state version, so a version table without
        // a row there could not be judged.
        const ProductRow* row = findProductRow(table.getProductId());
        ASSERT_NE(row, nullptr);
        const std::string name = text(table.getProductId());
        for (std::size_t i = 0; i < table.getLists().size(); ++i) {
            SCOPED_TRACE(name + " list " + std::to_string(i));
            for (const auto& range : table.getLists()[i]) {
                // Empty lists never get here, so a list without ranges needs no entry among the
                // exceptions.
                auto found = exceptions.find({name, static_cast<int>(i)});
                EXPECT_EQ(range.toVersion, found != exceptions.end() ? found->second : row->stateVersion);
                EXPECT_LE(range.fromVersion, range.toVersion);
                EXPECT_TRUE(range.saveScope == 1 || range.saveScope == 2);
            }
        }
    }
}

TEST(VersionTables, GroupsAndRunsLandOnTheirPositions)
{
    struct Case
    {
        const char* product;
        int32_t position;
        int32_t list;
    };
    // The positions sit on both sides of the places where the list number changes, where an
    // expansion that is off by one would show. In wtge, position 407 still has list 1, 408 has
    // list 2, 443 is back on list 1, and 444 and 445 have lists 3 and 4.
    const Case cases[] = {
        {"wtqe", 9, 1},    {"wtqe", 10, 0},   {"wtqe", 13, 1},   {"wtqe", 406, 0}, {"wtqe", 409, 1},
        {"wtqe", 410, 0},  {"wtqe", 411, 2},  {"wtqe", 415, 4},  {"wttg", 8, 1},   {"wttg", 1041, 0},
        {"wttg", 1042, 2}, {"wttg", 1450, 5}, {"wtgn", 0, 0},    {"wtgn", 2, 1},   {"wtgn", 3, 1},
        {"wtgn", 4, 0},    {"wtgn", 5, 2},    {"wtgn", 413, 5},  {"wtgn", 414, 5}, {"wtge", 488, 9},
        {"wtge", 489, 9},  {"wtge", 445, 4},  {"wtge", 444, 3},  {"wtge", 443, 1},  {"wtge", 407, 1},
        {"wtge", 408, 2},  {"VnDl", 418, 1},  {"VnDl", 416, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.position));
        const ParameterVersionTable* table = findParameterVersionTable(id(c.product));
        ASSERT_NE(table, nullptr);
        // at() throws on a position beyond the indexes, so a table that is too short fails the
        // test instead of reading stray memory.
        EXPECT_EQ(table->getIndexes().at(static_cast<std::size_t>(c.position)), c.list);
        // Compares addresses, not contents: getRanges() must return a reference into the table's
        // own lists, so equal contents in another list or a copy would fail.
        EXPECT_EQ(&table->getRanges(c.position), &table->getLists()[static_cast<std::size_t>(c.list)]);
    }
}

// The multiband host's positions, run by run: each run's single range, or none.
TEST(VersionTables, MultibandHostPositionsCarryTheirRanges)
{
    struct Run
    {
        int32_t first;
        int32_t last;
        std::optional<ParameterVersionRange> range;
    };
    // Both start at version 0 and differ in where they end. A read-out was stored up to 1001 and
    // is absent from 1002 on, while the others run to 1044.
    const ParameterVersionRange always{0, 1044, 2}, readOut{0, 1001, 2};
    std::vector<Run> runs = {{0, 3, always}, {4, 4, readOut}, {5, 5, always}};
    for (int32_t lane = 0; lane < 7; ++lane) {
        // Lanes are eight positions apart. The last one, lane 6, starts at 6 + 48 = 54 and ends
        // with its level at 61, so the macros follow at 62.
        const int32_t first = 6 + 8 * lane;
        runs.push_back({first, first + 6, always});       // Enabled .. Solo
        runs.push_back({first + 7, first + 7, readOut});  // VU Level
    }
    runs.push_back({62, 69, always}); // macros
    for (int32_t source = 0; source < 4; ++source) {
        // Sources are ten positions apart. Source 3 starts at 100 and its level is at 109, which
        // is why the remaining runs begin at 110.
        const int32_t first = 70 + 10 * source;
        runs.push_back({first, first + 8, always});
        runs.push_back({first + 9, first + 9, readOut}); // Input Level
    }
    const std::vector<Run> rest = {
        {110, 121, always},                       // wheels, MIDI sources, Active modulations
        {122, 124, std::nullopt},                 // selection and highlights
        {125, 424, always},                       // slot triples
        {425, 425, ParameterVersionRange{1001, 1002, 2}},
        {426, 426, std::nullopt},                 // configuration version
        {427, 427, ParameterVersionRange{1003, 1044, 2}},
        {428, 428, ParameterVersionRange{1009, 1044, 1}},
        {429, 528, std::nullopt},                 // multipliers
        {529, 533, ParameterVersionRange{1009, 1044, 2}},
        {534, 534, std::nullopt},
        {535, 535, ParameterVersionRange{1013, 1044, 1}},
        {536, 536, ParameterVersionRange{1033, 1044, 1}},
        {537, 538, std::nullopt},
        {539, 539, ParameterVersionRange{1042, 1044, 2}},
        {540, 543, std::nullopt},
    };
    runs.insert(runs.end(), rest.begin(), rest.end());

    // The first position no run has covered yet. It turns the hand-written runs into a complete
    // description: none may overlap, leave a gap or stop early.
    int32_t next = 0;
    for (const Run& run : runs) {
        // A gap or overlap is a mistake in the runs themselves, and everything after it would be
        // compared with the wrong positions, so the test stops here.
        ASSERT_EQ(run.first, next);
        for (int32_t p = run.first; p <= run.last; ++p) {
            const auto& ranges = getParameterVersionRanges(id("wgnd"), p);
            // A run without a range demands an empty result. The continue is needed because
            // ranges[0] does not exist then.
            if (!run.range) {
                EXPECT_TRUE(ranges.empty()) << p;
                continue;
            }
            // Has to be an assertion, since the next lines index the first element.
            ASSERT_EQ(ranges.size(), 1u) << p;
            EXPECT_EQ(ranges[0].fromVersion, run.range->fromVersion) << p;
            EXPECT_EQ(ranges[0].toVersion, run.range->toVersion) << p;
            EXPECT_EQ(ranges[0].saveScope, run.range->saveScope) << p;
        }
        next = run.last + 1;
    }
    // 544 is also the position count in kExpected, so the runs reach the last position, 543, and
    // the first one past it yields no ranges.
    EXPECT_EQ(next, 544);
    EXPECT_TRUE(getParameterVersionRanges(id("wgnd"), 544).empty());
}

// The small modular host's positions, run by run: each run's single range, or none.
TEST(VersionTables, SmallHostPositionsCarryTheirRanges)
{
    struct Run
    {
        int32_t first;
        int32_t last;
        std::optional<ParameterVersionRange> range;
    };
    // Unlike the multiband host, this product never stored its level read-outs, so they appear
    // below as runs without a range and not as a range that ends early.
    const ParameterVersionRange always{0, 1038, 2};
    std::vector<Run> runs = {
        {0, 0, std::nullopt},  // latency readout
        {1, 3, always},        // routing switches
        {4, 4, std::nullopt},  // configuration version
        {5, 5, always},        // active modulations
        {6, 8, std::nullopt},  // selection and highlights
        {9, 308, always},      // slot triples
        {309, 309, always},    // enabled
        {310, 310, std::nullopt},
    };
    for (int32_t lane = 0; lane < 4; ++lane) {
        // Lane 3 starts at 311 + 24 = 335 and its level is at 342, directly before the macros at
        // 343.
        const int32_t first = 311 + 8 * lane;
        runs.push_back({first, first + 6, always});            // Enabled .. Solo
        runs.push_back({first + 7, first + 7, std::nullopt}); // VU Level
    }
    runs.push_back({343, 350, always}); // macros
    for (int32_t source = 0; source < 4; ++source) {
        // Source 3 starts at 351 + 30 = 381 and ends at 390, so the remaining runs pick up at 391.
        const int32_t first = 351 + 10 * source;
        runs.push_back({first, first + 8, always});
        runs.push_back({first + 9, first + 9, std::nullopt}); // Input Level
    }
    const std::vector<Run> rest = {
        {391, 401, always},       // wheels and MIDI sources
        {402, 501, std::nullopt}, // multipliers
        {502, 506, ParameterVersionRange{1003, 1038, 2}},
        {507, 507, std::nullopt},
        {508, 508, ParameterVersionRange{1007, 1038, 1}},
        {509, 509, ParameterVersionRange{1027, 1038, 1}},
        {510, 511, std::nullopt},
        {512, 512, ParameterVersionRange{1036, 1038, 2}},
        {513, 516, std::nullopt},
    };
    runs.insert(runs.end(), rest.begin(), rest.end());

    int32_t next = 0;
    for (const Run& run : runs) {
        // The same completeness rule as for the multiband host: runs must join without gap or
        // overlap, here from 0 to 516.
        ASSERT_EQ(run.first, next);
        for (int32_t p = run.first; p <= run.last; ++p) {
            const auto& ranges = getParameterVersionRanges(id("wqnt"), p);
            if (!run.range) {
                EXPECT_TRUE(ranges.empty()) << p;
                continue;
            }
            ASSERT_EQ(ranges.size(), 1u) << p;
            EXPECT_EQ(ranges[0].fromVersion, run.range->fromVersion) << p;
            EXPECT_EQ(ranges[0].toVersion, run.range->toVersion) << p;
            EXPECT_EQ(ranges[0].saveScope, run.range->saveScope) << p;
        }
        next = run.last + 1;
    }
    EXPECT_EQ(next, 517);
    EXPECT_TRUE(getParameterVersionRanges(id("wqnt"), 517).empty());
}

// The parametric equaliser's positions, run by run, as its releases added them.
TEST(VersionTables, ParametricEqPositionsCarryTheirRanges)
{
    struct Run
    {
        int32_t first;
        int32_t last;
        std::optional<ParameterVersionRange> range;
    };
    // Every range of this product ends at 1021, so a run only has to name its first version and
    // its scope. With a new state version this one number changes for all of them.
    const auto from = [](int32_t version, int32_t scope) { return ParameterVersionRange{version, 1021, scope}; };
    std::vector<Run> runs = {
        {0, 0, from(0, 2)},      // Oversample
        {1, 1, std::nullopt},    // configuration version
        {2, 2, from(0, 2)},      // Active modulations
        {3, 5, std::nullopt},    // selection and highlights
    };
    for (int32_t slot = 0; slot < 100; ++slot) {
        // Slots are four positions apart. Slot 99 starts at 6 + 396 = 402 and its multiplier is at
        // 405, so the fixed part begins at 406.
        const int32_t first = 6 + 4 * slot;
        runs.push_back({first, first + 2, from(0, 2)});            // source, target, amount
        runs.push_back({first + 3, first + 3, std::nullopt});      // multiplier
    }
    // The long runs follow from the section size. Positions 409 to 472 are 64, eight for each of
    // the first eight sections. Positions 482 to 706 are 225: one Gain, eight Stereo values for
    // the first sections, and 24 further sections of nine, their Stereo included. The late Stereo
    // values sit behind the older positions, which therefore keep their numbers.
    const std::vector<Run> rest = {
        {406, 406, from(0, 2)},      // Enabled
        {407, 407, std::nullopt},    // empty
        {408, 408, from(0, 1)},      // Minimized
        {409, 472, from(0, 2)},      // sections 1 to 8 without Stereo
        {473, 473, from(1001, 2)},   // Mix
        {474, 477, std::nullopt},    // meters
        {478, 478, from(1001, 2)},   // EQ Mode
        {479, 481, from(1001, 1)},   // Falloff, Spectrum, Configuration
        {482, 706, from(1001, 2)},   // Gain, the first sections' Stereo, sections 9 to 32
        {707, 707, from(1002, 1)},   // reference Mode
        {708, 708, from(1003, 1)},   // reference Stereo
        {709, 709, from(1011, 1)},   // low-precision workaround
        {710, 711, std::nullopt},    // first Locked, source maxed out
        {712, 712, from(1019, 2)},   // second Locked
        {713, 713, from(1020, 2)},   // Offset
        {714, 717, from(1021, 1)},   // view ranges
    };
    runs.insert(runs.end(), rest.begin(), rest.end());

    int32_t next = 0;
    for (const Run& run : runs) {
        ASSERT_EQ(run.first, next);
        for (int32_t p = run.first; p <= run.last; ++p) {
            const auto& ranges = getParameterVersionRanges(id("wpeq"), p);
            if (!run.range) {
                EXPECT_TRUE(ranges.empty()) << p;
                continue;
            }
            ASSERT_EQ(ranges.size(), 1u) << p;
            EXPECT_EQ(ranges[0].fromVersion, run.range->fromVersion) << p;
            EXPECT_EQ(ranges[0].toVersion, run.range->toVersion) << p;
            EXPECT_EQ(ranges[0].saveScope, run.range->saveScope) << p;
        }
        next = run.last + 1;
    }
    // 718 is the number of positions in kExpected, and a lookup at that number is already outside
    // the table.
    EXPECT_EQ(next, 718);
    EXPECT_TRUE(getParameterVersionRanges(id("wpeq"), 718).empty());
}

TEST(VersionTables, BlobsHoldWhatTheRangesSay)
{
    struct Case
    {
        const char* product;
        int32_t position;
        int32_t stateVersion;
        int32_t mode; // 1 host state, 2 preset file
        bool stored;
    };
    // Cases come in pairs that differ in one input, so each shows which input decides. Position 2
    // of wtgn is stored at 1003 and not at 1004, so the last version of a range is included.
    // Position 410 at 1030 is stored in host state but not in a preset file, so the mode counts as
    // well as the version.
    const Case cases[] = {
        {"wtgn", 0, 1003, 2, true},   // list 0
        {"wtgn", 2, 1003, 2, true},   // list 1 up to 1003
        {"wtgn", 2, 1004, 1, false},  // ... and no longer after it
        {"wtgn", 413, 1038, 2, true}, // list 5 from 1038 in presets
        {"wtgn", 413, 1037, 2, false},
        {"wtgn", 410, 1030, 1, true}, // list 4: host state only
        {"wtgn", 410, 1030, 2, false},
        {"wtgn", 5, 0, 1, false}, // list 2: never stored
        {"wtgn", 5, 1039, 1, false},
        {"wtpd", 416, 0, 2, true}, // [0-0]: only blobs of state version 0
        {"wtpd", 416, 1, 2, false},
        {"wtge", 488, 1023, 1, true}, // the view's range: host state of 1023 only
        {"wtge", 489, 1023, 1, true},
        {"wtge", 488, 1023, 2, false},
        {"wtge", 489, 1022, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.position) + " v"
                     + std::to_string(c.stateVersion) + " mode " + std::to_string(c.mode));
        // Joins the two halves, position to ranges and ranges to answer. A position that is never
        // stored gives an empty list, and isStoredIn() must answer false for it at any version, as
        // the cases at 0 and 1039 check.
        EXPECT_EQ(isStoredIn(getParameterVersionRanges(id(c.product), c.position), c.stateVersion, c.mode),
                  c.stored);
    }
}

TEST(VersionTables, ProductsWithoutATableAndStrayPositionsGetNoRanges)
{
    // Two different reasons for having no table: "prox" has a row in the product table, while
    // "none" is just an unknown code. Both must give an empty list and not fail.
    for (const char* product : {"prox", "none"}) {
        EXPECT_EQ(findParameterVersionTable(id(product)), nullptr) << product;
        EXPECT_TRUE(getParameterVersionRanges(id(product), 0).empty()) << product;
    }
    // Every other product of the table has one.
    const std::set<std::string> ownRanges = {"prox"};
    // Compares two truth values, so it fails both when a product lacks its table and when one
    // listed in ownRanges has gained one.
    for (const ProductRow& row : kProductTable)
        EXPECT_EQ(findParameterVersionTable(row.id) != nullptr, ownRanges.count(text(row.id)) == 0) << text(row.id);

    // wtgn has 415 positions, so 414 is the last valid one, and -1 and 415 are its nearest
    // neighbours outside.
    EXPECT_TRUE(getParameterVersionRanges(id("wtgn"), -1).empty());
    EXPECT_TRUE(getParameterVersionRanges(id("wtgn"), 415).empty());
    EXPECT_FALSE(getParameterVersionRanges(id("wtgn"), 414).empty());
}

TEST(VersionTables, BuiltOnceAtLoadAndSharedByEveryThread)
{
    const auto* here = &getParameterVersionTables();
    const std::vector<ParameterVersionTable>* there = nullptr;
    std::size_t allocationsThere = 0;
    // A fresh thread would expose tables kept per thread or built lazily, either as a different
    // address or as allocations. The join comes before the results are read, so the plain
    // variables need no lock.
    std::thread([&] {
        test::AllocationCounter counter;
        there = &getParameterVersionTables();
        (void)getParameterVersionRanges(id("wtcp"), 0);
        allocationsThere = counter.allocations();
    }).join();
    EXPECT_EQ(there, here);
    EXPECT_EQ(allocationsThere, 0u); // nothing is built on first use
    // Positions 0 and 1 of wtcp use the same list, so both lookups return the very same object.
    EXPECT_EQ(&getParameterVersionRanges(id("wtcp"), 0), &getParameterVersionRanges(id("wtcp"), 1));
}

} // namespace
} // namespace corvid
