/*
 * Exercises the module list in its plain, editor-side and processing-side forms, then its saved
 * form, and finally the latency and modulation offset behaviour of a single module. Streams are
 * composed byte by byte with ListBytes, so the format is checked against fixed bytes and not
 * merely against the list's own writer. A Recorder attached after a list has been filled logs the
 * changes that follow, which lets a test compare the order and position of the signals as well as
 * the final content. Unknown module ids stand in wherever a stream needs modules without a real
 * implementation behind them.
 */
#include "tests/core/EditorModelTestProduct.h"
#include "tests/core/FakeTiplet.h"
#include "tests/support/AllocationCounter.h"

#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/registry/ProductTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

using test::AllocationCounter;
using test::FakeTiplet;

// Little-endian module-list streams made by hand.
class ListBytes
{
public:
    // The value is made unsigned before shifting, so negative lengths have a well-defined byte
    // pattern: -4 becomes FC FF FF FF, lowest byte first.
    ListBytes& i32(int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
        return *this;
    }
    ListBytes& u16(uint16_t value)
    {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
        return *this;
    }
    // The length prefix counts bytes, not characters, and no terminator follows. Because the size
    // comes from the string, text may contain zero bytes.
    ListBytes& text(const std::string& s)
    {
        i32(static_cast<int32_t>(s.size()));
        bytes += s;
        return *this;
    }
    // One module: entry record, instance id and framed blob.
    ListBytes& module(int32_t id, int32_t version, const std::string& name, uint16_t instanceId, const std::string& blob)
    {
        return i32(id).i32(version).text(name).u16(instanceId).text(blob);
    }
    std::string bytes;
};

// Compared member by member, with the instance by address, so two different modules with the same
// id do not count as equal.
struct Event
{
    bool added;
    TipletInstance* instance;
    int index;
    bool operator==(const Event&) const = default;
};

// The handlers capture this, so a recorder must not be copied or moved while its list can still
// signal. Connecting after the list is filled keeps the setup out of the log.
class Recorder
{
public:
    explicit Recorder(TipletList& list)
    {
        list.added.connect(
            [this](TipletList&, std::shared_ptr<TipletInstance> i, int at) { events.push_back({true, i.get(), at}); });
        list.removed.connect(
            [this](TipletList&, std::shared_ptr<TipletInstance> i, int at) { events.push_back({false, i.get(), at}); });
    }
    std::vector<Event> events;
};

// Writes with the host state scope and the same format and product versions that load uses, so the
// output of one can be fed to the other.
std::string save(const TipletList& list)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, 1002, out, SaveScope::hostState);
    list.save(s);
    return out.str();
}

void load(TipletList& list, const std::string& bytes)
{
    std::istringstream in(bytes);
    StateStream s(StateStream::currentFormatVersion, 1002, in, SaveScope::hostState);
    list.load(s, 0);
}

std::vector<uint16_t> ids(const TipletList& list)
{
    std::vector<uint16_t> result;
    for (int i = 0; i < list.size(); ++i)
        result.push_back(list.at(i)->instanceId());
    return result;
}

constexpr int32_t otherBuild = productId("xtrn"); // a module no product of this build makes

TEST(TipletList, InsertionsAndRemovalsAnnounceTheirPositions)
{
    // The modules outlive every case, because the expected events and contents refer to them by
    // raw pointer.
    auto a = std::make_shared<FakeTiplet>(1);
    auto b = std::make_shared<FakeTiplet>(2);
    auto c = std::make_shared<FakeTiplet>(3);
    struct Case
    {
        const char* name;
        std::vector<std::shared_ptr<FakeTiplet>> before;
        // A plain function pointer is enough because the lambdas capture nothing; the module to
        // act on arrives through the vector, whose first element is a in every case.
        void (*change)(TipletList&, const std::vector<std::shared_ptr<FakeTiplet>>&);
        std::vector<Event> events;
        std::vector<TipletInstance*> after;
    };
    const std::vector<Case> cases = {
        {"append to empty", {}, [](TipletList& l, const auto& m) { l.append(m[0]); }, {{true, a.get(), 0}}, {a.get()}},
        {"insert at the front", {b, c}, [](TipletList& l, const auto& m) { l.insert(m[0], 0); },
         {{true, a.get(), 0}}, {a.get(), b.get(), c.get()}},
        {"clear goes last first", {a, b, c}, [](TipletList& l, const auto&) { l.clear(); },
         {{false, c.get(), 2}, {false, b.get(), 1}, {false, a.get(), 0}}, {}},
        {"remove a doubled instance", {a, b, a}, [](TipletList& l, const auto& m) { l.remove(m[0]); },
         {{false, a.get(), 0}}, {b.get(), a.get()}},
        {"remove an absent instance", {b}, [](TipletList& l, const auto& m) { l.remove(m[0]); }, {}, {b.get()}},
    };
    // Every case gets a new list, filled before the recorder connects, so events holds nothing but
    // the effect of change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TipletList list;
        for (const auto& m : c.before)
            list.append(m);
        Recorder recorder(list);
        c.change(list, {a});
        EXPECT_EQ(recorder.events, c.events);
        std::vector<TipletInstance*> after;
        for (int i = 0; i < list.size(); ++i)
            after.push_back(list.get(i));
        EXPECT_EQ(after, c.after);
    }
}

TEST(TipletList, PositionsOutsideTheListAndAFullListAreRefused)
{
    TipletList list;
    auto m = std::make_shared<FakeTiplet>();
    // An insertion may go anywhere from 0 to the current size, so an empty list accepts 0 and
    // refuses 1. Removal needs an existing entry, so even 0 fails.
    EXPECT_THROW(list.insert(m, 1), std::out_of_range);
    EXPECT_THROW(list.insert(m, -1), std::out_of_range);
    EXPECT_THROW(list.removeAt(0), std::out_of_range);
    // One module fills every place, which works because a list does not refuse duplicates.
    for (int i = 0; i < TipletList::maxInstances; ++i)
        list.append(m);
    // Even a valid position is refused once the list is full. The exception then is length_error,
    // which separates a lack of room from a bad position.
    EXPECT_FALSE(list.canInsertAt(0));
    EXPECT_THROW(list.append(m), std::length_error);
    EXPECT_EQ(list.size(), TipletList::maxInstances);
}

TEST(TipletList, EditorSideAppliesItsSampleRateToEveryEntrantAndOnEverySet)
{
    MasterTipletList list;
    auto a = std::make_shared<FakeTiplet>(1);
    auto b = std::make_shared<FakeTiplet>(2);
    list.append(a);
    list.setSampleRate(48000.0);
    list.insert(b, 0);
    list.setSampleRate(48000.0); // unchanged: still passed on
    // The first entry is the rate the list had before any was set, 1.0, passed on when a was
    // appended. b entered after the rate had been set, so it begins at 48000 and has one entry
    // fewer.
    EXPECT_EQ(a->sampleRates, (std::vector<float>{1.0f, 48000.0f, 48000.0f}));
    EXPECT_EQ(b->sampleRates, (std::vector<float>{48000.0f, 48000.0f}));
}

TEST(TipletList, ProcessingSideRoomIsReservedSoChangesThereNeverAllocate)
{
    SlaveTipletList list;
    auto m = std::make_shared<FakeTiplet>();
    // The shared pointers are built before counting starts, and the loop moves them into the list,
    // so an allocation counted below would come from the list itself. m keeps the module alive
    // throughout, so removal does not destroy it.
    std::vector<std::shared_ptr<TipletInstance>> handed(TipletList::maxInstances, m);
    AllocationCounter counter;
    // Inserting at the front is the hardest case, since every existing entry has to shift within
    // the reserved room.
    for (auto& instance : handed)
        list.insert(std::move(instance), 0);
    list.removeAt(3);
    list.applyPendingChanges(); // nothing queued, nothing changes
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(list.size(), TipletList::maxInstances - 1);
}

TEST(TipletListStream, EmptyChainIsACountOfZeroAndLoadingItClearsTheList)
{
    TipletList list;
    // The count is a four-byte integer, so an empty list is four zero bytes. The length is given
    // explicitly because a literal would end at its first zero.
    EXPECT_EQ(save(list), std::string(4, '\0'));
    list.append(std::make_shared<FakeTiplet>(4));
    Recorder recorder(list);
    load(list, std::string(4, '\0'));
    EXPECT_EQ(list.size(), 0);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_FALSE(recorder.events[0].added);
}

TEST(TipletListStream, ModulesOfAnotherBuildAreKeptAndWrittenBackUnchanged)
{
    // Version 7 is not kept: an unknown entry reads (and writes back) as version 0.
    const std::string stored = ListBytes()
                                   .i32(2)
                                   .module(otherBuild, 7, "Elsewhere", 17, std::string("\x01\x00\xff", 3))
                                   .module(otherBuild, 7, "Elsewhere", 5, "")
                                   .bytes;
    const std::string expected = ListBytes()
                                     .i32(2)
                                     .module(otherBuild, 0, "Elsewhere", 17, std::string("\x01\x00\xff", 3))
                                     .module(otherBuild, 0, "Elsewhere", 5, "")
                                     .bytes;
    TipletList list;
    load(list, stored);
    ASSERT_EQ(list.size(), 2);
    // Instance ids survive the load as stored, neither renumbered nor sorted.
    EXPECT_EQ(ids(list), (std::vector<uint16_t>{17, 5}));
    EXPECT_EQ(list.at(0)->descriptor().id, otherBuild);
    EXPECT_EQ(save(list), expected);

    // An inert module passes audio untouched and sleeps never.
    ProcessContext context;
    EXPECT_EQ(list.at(0)->process(context, 0, true), 1);
}

TEST(TipletListStream, StoredIdsThatWouldCollideGetFreshOnes)
{
    struct Case
    {
        std::vector<uint16_t> stored;
        std::vector<uint16_t> loaded;
    };
    // A stored id is kept when it is usable and not yet taken; otherwise the module gets the
    // lowest free one. In the first case 0 and 65521 are unusable and become 1 and 2, the first 3
    // stays, and the second 3 becomes 4. The next case shows 65520 still being kept.
    const std::vector<Case> cases = {
        {{0, 65521, 3, 3}, {1, 2, 3, 4}},
        {{65520, 1, 65535}, {65520, 1, 2}},
        {{2, 2, 2}, {2, 1, 3}},
    };
    for (const Case& c : cases) {
        ListBytes bytes;
        bytes.i32(static_cast<int32_t>(c.stored.size()));
        for (uint16_t id : c.stored)
            bytes.module(otherBuild, 0, "X", id, "");
        TipletList list;
        load(list, bytes.bytes);
        EXPECT_EQ(ids(list), c.loaded);
    }
}

TEST(TipletListStream, CorruptStreamIsRefusedWithTheListAsItWas)
{
    // A complete module record without a leading count, so a case can put a count of its own in
    // front of it.
    const std::string good = ListBytes().module(otherBuild, 0, "Mod", 1, "abc").bytes;
    // Each stream breaks off, or carries an impossible number, one field further into the record,
    // so every read has to be checked and not just the first.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no count", "\x01\x00"},
        {"count beyond the modules", ListBytes().i32(2).bytes + good},
        {"more modules than a list holds", ListBytes().i32(TipletList::maxInstances + 1).bytes},
        {"negative name length", ListBytes().i32(1).i32(otherBuild).i32(0).i32(-1).bytes},
        {"name past the end", ListBytes().i32(1).i32(otherBuild).i32(0).i32(50).bytes + "ab"},
        {"no instance id", ListBytes().i32(1).i32(otherBuild).i32(0).text("Mod").bytes + "\x01"},
        {"negative blob length", ListBytes().i32(1).i32(otherBuild).i32(0).text("Mod").u16(1).i32(-4).bytes},
        {"blob past the end", ListBytes().i32(1).i32(otherBuild).i32(0).text("Mod").u16(1).i32(9).bytes + "abc"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TipletList list;
        auto kept = std::make_shared<FakeTiplet>(9);
        list.append(kept);
        Recorder recorder(list);
        // The whole stream has to be read successfully before the list is changed. The empty event
        // log proves this more strictly than the content does, as it also rules out a list that
        // was cleared and then restored.
        EXPECT_THROW(load(list, bytes), std::runtime_error);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.get(0), kept.get());
        EXPECT_TRUE(recorder.events.empty());
    }
}

TEST(TipletListStream, ReaderStopsAtTheEndOfItsListAndLeavesTheRestInTheStream)
{
    // The extra text follows the blob directly. A reader that takes a single byte too many would
    // swallow its first letter.
    const std::string bytes = ListBytes().i32(1).module(otherBuild, 0, "Mod", 3, "abc").bytes + "tail";
    std::istringstream in(bytes);
    StateStream s(StateStream::currentFormatVersion, 1002, in, SaveScope::hostState);
    TipletList list;
    list.load(s, 0);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "tail");
}

TEST(StoredTipletList, LoadBudgetCoversEveryListOfOneRead)
{
    // Three modules with empty blobs, the smallest input that can go over a budget of two.
    ListBytes bytes;
    bytes.i32(3);
    for (int i = 0; i < 3; ++i)
        bytes.module(otherBuild, 0, "M", static_cast<uint16_t>(i + 1), "");
    struct Case
    {
        int budget;
        bool accepted;
        int left;
    };
    // The budget is passed by reference and falls by the modules read, so several lists can draw
    // on the same one. Three from 3 leaves 0. With 2 the parse is refused, and both budget and
    // position stay as they were, so nothing is half consumed.
    for (const Case& c : {Case{3, true, 0}, Case{2, false, 2}, Case{TipletList::maxLoadedInstances, true, 1021}}) {
        StoredTipletList stored;
        std::size_t position = 0;
        int budget = c.budget;
        EXPECT_EQ(stored.parse(bytes.bytes, position, budget), c.accepted) << c.budget;
        EXPECT_EQ(budget, c.left);
        EXPECT_EQ(position, c.accepted ? bytes.bytes.size() : 0u);
    }
}

TEST(TipletListStream, SavedChainGatingFollowsRevisionModeAndVersionRanges)
{
    // Written tells whether the chain reached the stream, cleared whether the reader lost the
    // module it held before, and read whether the stored module took its place. These are separate
    // because a reader can clear its list without receiving anything.
    struct Case
    {
        const char* name;
        int32_t revision;
        ParameterVersionRange range;
        int32_t mode;
        bool written;
        bool cleared;
        bool read;
    };
    const std::vector<Case> cases = {
        {"revision 2, range 2, host state", 2, {0, 1044, 2}, SaveScope::hostState, true, true, true},
        {"revision 2, range 2, preset", 2, {0, 1044, 2}, SaveScope::preset, true, true, true},
        {"revision 2, range 1, host state", 2, {0, 1044, 1}, SaveScope::hostState, true, true, true},
        // The ranges keep it out of presets, so no preset carries it.
        {"revision 2, range 1, preset", 2, {0, 1044, 1}, SaveScope::preset, false, true, false},
        {"revision 0, host state", 0, {0, 1044, 2}, SaveScope::hostState, false, false, false},
        {"revision 0, preset", 0, {0, 1044, 2}, SaveScope::preset, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestProductOptions options;
        options.moduleLists = 1;
        auto writer = test::makeTestProduct(options);
        auto reader = test::makeTestProduct(options);
        // Instance id 7 and the text "blob" are the marks the checks look for later, one in the
        // loaded list and the other in the written bytes.
        auto stored = std::make_shared<InertTipletInstance>(TipletFactoryEntry(otherBuild, L"Mod", 0), 7, 1);
        stored->setState("blob", 4, 0);
        writer->lists[0]->append(stored);
        auto present = std::make_shared<FakeTiplet>(3);
        reader->lists[0]->append(present);
        // Both sides get the same revision and ranges, because writer and reader decide separately
        // whether the chain is in the stream.
        for (auto* model : {writer.get(), reader.get()}) {
            model->lists[0]->setRevision(c.revision);
            model->lists[0]->setVersionRanges({c.range});
        }

        std::ostringstream out;
        StateStream ws(StateStream::currentFormatVersion, test::TestProductModel::version, out, c.mode);
        writer->writeState(ws);
        EXPECT_EQ(out.str().find("blob") != std::string::npos, c.written);

        std::istringstream in(out.str());
        StateStream rs(StateStream::currentFormatVersion, test::TestProductModel::version, in, c.mode);
        reader->readState(rs, 0);
        MasterTipletList& list = *reader->lists[0];
        // Compared by address, so a newly made module could not pass for the one that was there
        // before the load.
        const bool holdsPresent = list.size() == 1 && list.get(0) == present.get();
        const bool holdsStored = list.size() == 1 && list.get(0)->instanceId() == 7;
        EXPECT_EQ(!holdsPresent, c.cleared);
        EXPECT_EQ(holdsStored, c.read);
    }
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

TEST(TipletInstanceFace, LatencyChangeFiresOnceAndIsCollectedOnce)
{
    test::FakeTiplet module;
    int fired = 0;
    module.latencyChanged.connect([&] { ++fired; });
    // The second report repeats the value and must not fire, since the signal stands for a change
    // and not for a report.
    module.reportLatency(32);
    module.reportLatency(32);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(module.latency(), 32);
    // Taking the change also resets it, so a second call gives false until the latency changes
    // again.
    EXPECT_TRUE(module.takeLatencyChange());
    EXPECT_FALSE(module.takeLatencyChange());
    // Going back to 0 is a change from 32 and fires like any other.
    module.reportLatency(0);
    EXPECT_EQ(fired, 2);
}

TEST(TipletInstanceFace, OffsetsOutsideTheModulesParametersAreIgnored)
{
    // Four parameters, so 3 is the last valid index, and 4 and -1 are the nearest invalid ones on
    // either side.
    test::FakeTiplet module(1, 4);
    module.setModulationOffsets(3, 0.25f, 0.5f);
    module.setModulationOffsets(4, 1.0f, 1.0f);
    module.setModulationOffsets(-1, 1.0f, 1.0f);
    EXPECT_EQ(module.currentOffset(3), 0.25f);
    EXPECT_EQ(module.latestOffset(3), 0.5f);
    // Parameter 0 was never addressed, so a value here would mean that a refused index had landed
    // on another parameter.
    EXPECT_EQ(module.currentOffset(0), 0.0f);
}

} // namespace
} // namespace corvid
