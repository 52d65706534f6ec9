/*
 * Runs a table of MIDI slots and their integer targets through its life: read from a JSON file,
 * changed in memory, written back and read again. Most tests write a document into a temporary
 * folder, open an instance on it, act, and then compare the table, the file text, the logged
 * warnings or the number of change events. Saving and reloading are separate steps here: after a
 * save, a test fires the fake watcher for the path, and that makes the open instances load the
 * file. The last tests cover reads from a second thread and the conversion of a bare property
 * tree.
 */
#include "engine/platform/MidiBindings.h"

#include "platform/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvid {
namespace {

using boost::property_tree::ptree;
using testsupport::FakeWatches;
using testsupport::readText;
using testsupport::TempFolder;
using testsupport::WarningCapture;
using testsupport::writeText;

// Serves both as input and as the exact text a save must produce, so the four-space indent, the
// quoted numbers and the final newline all count.
const std::string exampleDocument = "{\n"
                                    "    \"bindings\": {\n"
                                    "        \"7\": \"12\",\n"
                                    "        \"128\": \"3\"\n"
                                    "    }\n"
                                    "}\n";

class MidiBindingsTest : public ::testing::Test {
protected:
    TempFolder temp;
    FakeWatches watches;
    // Built from temp, so it must stay declared after it. The name is the id that open() passes
    // plus ".conf"; if the two differed, the tests would write one file and the instance would
    // read another.
    const std::string path = temp.file("wtgn.midi.conf");

    // The handler is connected after construction, so the load made while constructing is not
    // counted in events. It captures the fixture, which outlives the bindings because the tests
    // hold those as locals.
    std::unique_ptr<MidiBindings> open()
    {
        auto bindings = std::make_unique<MidiBindings>(L"wtgn.midi", temp.folder());
        bindings->onChanged.connect([this] { ++events; });
        return bindings;
    }
    // Lists bound slots in ascending order, so results compare directly with a literal vector. The
    // test is >= 0 because 0 is a real target and a negative value means unbound.
    std::vector<int> boundSlots(const MidiBindings& bindings)
    {
        std::vector<int> slots;
        for (int slot = 0; slot < MidiBindings::slotCount; ++slot)
            if (bindings.getBinding(slot) >= 0)
                slots.push_back(slot);
        return slots;
    }

    // Shared by all instances from open(), so two instances reacting to one file change count as
    // 2. Tests set it to 0 after their set-up when earlier events would blur the count.
    int events = 0;
};

TEST_F(MidiBindingsTest, LoadsTheDocument)
{
    writeText(path, exampleDocument);
    const auto bindings = open();
    EXPECT_EQ(bindings->getBinding(7), 12);
    EXPECT_EQ(bindings->getBinding(128), 3);
    EXPECT_EQ(boundSlots(*bindings), (std::vector<int>{7, 128}));
    EXPECT_EQ(bindings->findBinding(12), 7);
    EXPECT_EQ(bindings->findBinding(3), 128);
    EXPECT_EQ(bindings->findBinding(4), -1);
    // Unbound slots read as -1, so a plain search for -1 would stop at slot 0. The lookup must
    // report that nothing was found instead.
    EXPECT_EQ(bindings->findBinding(-1), -1);
    EXPECT_EQ(bindings->getLastSource(), -1);
}

TEST_F(MidiBindingsTest, SlotsOutsideTheTableAreUnbound)
{
    writeText(path, exampleDocument);
    const auto bindings = open();
    // Slot 132 is the last valid one, so 133 is the first past the end. The two extremes would
    // expose an offset or range calculation that overflows.
    for (int slot : {-1, 133, 1000, INT_MIN, INT_MAX})
        EXPECT_EQ(bindings->getBinding(slot), -1) << slot;
}

TEST_F(MidiBindingsTest, SaveWritesTheExactDocument)
{
    const auto bindings = open();
    // Slot 128 is set before 7, yet the expected text lists 7 first: the output follows slot
    // order, not the order of the calls.
    bindings->setBinding(128, 3);
    bindings->setBinding(7, 12);
    bindings->save();
    EXPECT_EQ(readText(path), exampleDocument);
}

TEST_F(MidiBindingsTest, SaveOfEmptyTableStoresEmptyStringAndKeepsOtherMembers)
{
    writeText(path, "{\"note\": \"kept\", \"bindings\": {\"7\": \"12\"}}");
    const auto bindings = open();
    // Slot -1 takes target 12 away from whichever slot holds it. That was slot 7, the only entry,
    // so the table to be saved is empty.
    bindings->setBinding(-1, 12);
    bindings->save();
    // The property tree JSON writer prints a node without children as an empty string, not as {}.
    // The load below must therefore accept that form as an empty table. The "note" member shows
    // that a save merges into the existing document.
    EXPECT_EQ(readText(path), "{\n    \"note\": \"kept\",\n    \"bindings\": \"\"\n}\n");
    bindings->load();
    EXPECT_TRUE(boundSlots(*bindings).empty());
}

TEST_F(MidiBindingsTest, SaveIntoAFileItCannotWriteKeepsTheFileAndRaisesNothing)
{
    // Both contents are valid JSON whose root is a plain value, which leaves nowhere to add a
    // "bindings" member. The save has to give up without touching the file.
    for (const char* content : {"2", "\"just a string\""}) {
        SCOPED_TRACE(content);
        writeText(path, content);
        const auto bindings = open();
        bindings->setBinding(7, 12);
        // Created after open(), so a warning from the load cannot be mistaken for one from the
        // save.
        WarningCapture warnings;
        EXPECT_NO_THROW(bindings->save());
        EXPECT_EQ(readText(path), content);
        EXPECT_EQ(warnings.take().size(), 1u);
        EXPECT_EQ(bindings->getBinding(7), 12);
    }
}

// A file whose status cannot be read (a link to itself) makes the settings writer throw a
// filesystem error rather than its JSON one; a learned binding saved on a UI tick must not
// end the process. The table stays, the failure is logged once until a save succeeds.
TEST_F(MidiBindingsTest, SaveWhereTheFileStatusCannotBeReadKeepsTheTableAndLogsOnce)
{
    // The link target is relative to the link's own folder, so the link leads back to itself and
    // resolving it fails.
    boost::filesystem::create_symlink("wtgn.midi.conf", path);
    const auto bindings = open();
    bindings->setBinding(74, 12);
    WarningCapture warnings;
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_NO_THROW(bindings->save()) << attempt;
    EXPECT_EQ(bindings->getBinding(74), 12);
    auto logged = warnings.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(L"MIDI bindings not saved"), std::wstring::npos) << logged[0];

    // Once a save gets through, the next failure is news again.
    boost::filesystem::remove(path);
    // With the link gone this save creates a regular file. It also writes the binding made before
    // the failures, which proves that the table survived them.
    bindings->save();
    EXPECT_NE(readText(path).find("\"74\": \"12\""), std::string::npos);
    // The earlier take() has already removed the first warning, so only messages since then would
    // show up here.
    EXPECT_TRUE(warnings.take().empty());
    boost::filesystem::remove(path);
    boost::filesystem::create_symlink("wtgn.midi.conf", path);
    // Two more failures must add one warning: the successful save re-armed the log, and the first
    // of these two disarms it again.
    EXPECT_NO_THROW(bindings->save());
    EXPECT_NO_THROW(bindings->save());
    EXPECT_EQ(warnings.take().size(), 1u);
}

struct SetBindingCase {
    const char* name;
    int slot;
    int target;
    // Must be in ascending slot order, since it is compared with a list built from boundSlots().
    std::vector<std::pair<int, int>> expectedBound;  // slot, target
    int expectedEvents;
};

// A target sits on at most one slot and a slot holds one target, so one call can remove two old
// bindings. With 7 on 12 and 128 on 3, binding slot 128 to 12 frees slot 7 and pushes out target
// 3, leaving only 128 on 12, with a single event.
TEST_F(MidiBindingsTest, SetBindingRules)
{
    // A negative slot or target means unbind, and emits only if something was bound. Repeating an
    // existing binding emits although the table stays equal.
    const SetBindingCase cases[] = {
        {"rebind target to another slot", 10, 12, {{10, 12}, {128, 3}}, 1},
        {"unbind absent target", -1, 5, {{7, 12}, {128, 3}}, 0},
        {"unbind target wherever it is", -1, 12, {{128, 3}}, 1},
        {"unbind slot", 7, -1, {{128, 3}}, 1},
        {"unbind unbound slot", 8, -1, {{7, 12}, {128, 3}}, 0},
        {"same binding again still emits", 7, 12, {{7, 12}, {128, 3}}, 1},
        {"new binding", 131, 40, {{7, 12}, {128, 3}, {131, 40}}, 1},
        {"slot taken by another target", 128, 12, {{128, 12}}, 1},
        {"slot outside the table", 133, 1, {{7, 12}, {128, 3}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(path, exampleDocument);
        const auto bindings = open();
        events = 0;
        bindings->setBinding(c.slot, c.target);
        std::vector<std::pair<int, int>> bound;
        for (int slot : boundSlots(*bindings))
            bound.emplace_back(slot, bindings->getBinding(slot));
        EXPECT_EQ(bound, c.expectedBound);
        EXPECT_EQ(events, c.expectedEvents);
    }
}

TEST_F(MidiBindingsTest, SetBindingChangesOnlyMemoryUntilSaved)
{
    writeText(path, exampleDocument);
    const auto bindings = open();
    bindings->setBinding(10, 12);
    EXPECT_EQ(readText(path), exampleDocument);
    // Loading discards the unsaved move, so target 12 returns to slot 7 and slot 10 is unbound
    // again.
    bindings->load();
    EXPECT_EQ(bindings->getBinding(7), 12);
    EXPECT_EQ(bindings->getBinding(10), -1);
}

TEST_F(MidiBindingsTest, InvalidEntriesAreDroppedAndLogged)
{
    // Ten entries are invalid. Six have a bad slot: 133, -4, abc, 7x, the empty key and the one
    // too large for an int. Four have a bad target: 12abc, the oversized number, the empty string
    // and the nested object. Negative targets on slots 5 and 6 mean unbound and are not counted.
    // Surrounding spaces and a plus sign are accepted.
    writeText(path, "{\"bindings\": {"
                    "\"133\": \"1\", \"-4\": \"2\", \"abc\": \"3\", \"7x\": \"4\", \"\": \"5\", \"99999999999\": \"6\","
                    "\"1\": \"12abc\", \"2\": \"99999999999\", \"3\": \"\", \"4\": {\"x\": \"1\"}, \"5\": \"-1\","
                    "\"6\": \"-20\", \"10\": \" 11 \", \"+11\": \"+12\", \"20\": \"7\", \"20\": \"8\","
                    "\"132\": \"2147483647\"}}");
    // Must exist before open(), because the load that logs the warning happens during
    // construction.
    WarningCapture warnings;
    const auto bindings = open();
    EXPECT_EQ(boundSlots(*bindings), (std::vector<int>{10, 11, 20, 132}));
    EXPECT_EQ(bindings->getBinding(10), 11);
    EXPECT_EQ(bindings->getBinding(11), 12);
    // The key 20 occurs twice in the document; the later entry wins.
    EXPECT_EQ(bindings->getBinding(20), 8);
    EXPECT_EQ(bindings->getBinding(132), 2147483647);
    EXPECT_EQ(bindings->getBinding(5), -1);
    EXPECT_EQ(bindings->getBinding(6), -1);
    const auto logged = warnings.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(L"10 invalid"), std::wstring::npos) << logged[0];
}

TEST_F(MidiBindingsTest, MissingOrBrokenDocumentsGiveAnEmptyTable)
{
    // The first two texts fail to parse. The others parse but hold no usable entry under
    // "bindings"; array elements, for instance, get empty keys in a property tree, and an empty
    // key is no slot.
    for (const char* content : {"", "{", "[\"7\", \"12\"]", "{\"bindings\": \"\"}", "{\"bindings\": [\"1\"]}",
                                "{\"other\": {\"7\": \"12\"}}", "\"bindings\""}) {
        SCOPED_TRACE(content);
        writeText(path, content);
        const auto bindings = open();
        EXPECT_TRUE(boundSlots(*bindings).empty());
    }
    boost::filesystem::remove(path);
    EXPECT_TRUE(boundSlots(*open()).empty());
}

TEST_F(MidiBindingsTest, LoadAlwaysEmits)
{
    writeText(path, exampleDocument);
    const auto bindings = open();
    bindings->load();
    bindings->load();
    EXPECT_EQ(events, 2);
}

TEST_F(MidiBindingsTest, ASaveReloadsEveryInstanceOfTheProduct)
{
    const auto first = open();
    const auto second = open();
    // Uses the same folder but another id, hence another file, and has its own counter. A change
    // to the first file must not reach it.
    MidiBindings otherProduct(L"wtfx.midi", temp.folder());
    int otherEvents = 0;
    otherProduct.onChanged.connect([&] { ++otherEvents; });

    first->setBinding(64, 5);
    first->save();
    events = 0;
    watches.fire(path);  // what the watcher reports after the write
    // One event from each of the two instances. The one that saved reloads as well.
    EXPECT_EQ(events, 2);
    EXPECT_EQ(first->getBinding(64), 5);
    EXPECT_EQ(second->getBinding(64), 5);
    EXPECT_EQ(otherEvents, 0);
    EXPECT_EQ(otherProduct.getBinding(64), -1);
}

TEST_F(MidiBindingsTest, UnsavedBindingsLastUntilTheNextReload)
{
    const auto first = open();
    const auto second = open();
    second->setBinding(1, 9);
    first->setBinding(2, 4);
    first->save();
    watches.fire(path);
    // The save wrote only the first instance's table, so the reload replaces the second one's
    // unsaved binding of slot 1.
    EXPECT_EQ(second->getBinding(1), -1);
    EXPECT_EQ(second->getBinding(2), 4);
}

TEST_F(MidiBindingsTest, LastSourceIsStoredAsGiven)
{
    const auto bindings = open();
    // The value is not checked against the table: -1 and 140 come back unchanged.
    for (int slot : {5, 131, -1, 140}) {
        bindings->setLastSource(slot);
        EXPECT_EQ(bindings->getLastSource(), slot);
    }
}

// The audio thread reads while the main thread reloads: a binding that the reload keeps
// must never look unbound in between.
TEST_F(MidiBindingsTest, AudioThreadReadsDuringReloadsSeeOnlyRealTargets)
{
    writeText(path, exampleDocument);
    const auto bindings = open();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread audio([&] {
        while (!done) {
            if (bindings->getBinding(7) != 12)
                ++wrong;
            const int moving = bindings->getBinding(128);
            // Slot 128 alternates between 3 and 4 while the main thread works, and -1 is tolerated
            // for it. Slot 7 is the strict case, as each reload brings the same target.
            if (moving != 3 && moving != 4 && moving != -1)
                ++wrong;
            bindings->setLastSource(7);
        }
    });
    // Odd rounds change slot 128 to 4 and the load puts back 3 from the file, so the reader meets
    // real changes.
    for (int i = 0; i < 200; ++i) {
        bindings->setBinding(128, 3 + i % 2);
        bindings->load();
    }
    // Must come before the join, since the reader loops until it sees this flag.
    done = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(MidiBindingsTable, EntriesFromATree)
{
    ptree tree;
    tree.put("0", "0");
    tree.put("132", "7");
    tree.put("133", "7");
    // Starts at a value the call cannot give as a count, so the 1 below shows that it was written.
    int skipped = -1;
    const auto table = MidiBindings::tableFromTree(tree, &skipped);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[132], 7);
    EXPECT_EQ(skipped, 1);
    // All slots but 0 and 132 must be -1. Slot 0 has target 0, which counts as bound.
    EXPECT_EQ(std::count(table.begin(), table.end(), -1), MidiBindings::slotCount - 2);
}

} // namespace
} // namespace corvid
