/*
 * Checks the choice of a sidechain input, from the selector that offers and stores it to the
 * selection object that carries the bus to the processing side. A selector joins its own choices
 * with added ones, looks up a selected or loaded id among them, and passes the resulting bus on as
 * pending. The processing side takes it over with update. Choices may vanish or be unknown, and
 * then id and name survive while the bus falls back.
 */
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/BinaryStrings.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

using namespace corvid;

namespace {

// The fields are name, id, bus and whether the entry is offered. Here −1 serves both as the id of
// this choice and as the bus number for no input.
const InputConfigEntry off{L"Off", -1, -1, true};
const InputConfigEntry keyInput{L"INPUT 3+4", 0, 0, true};

std::shared_ptr<const InputConfig> config(std::vector<InputConfigEntry> entries)
{
    return std::make_shared<const InputConfig>(std::move(entries));
}

struct Selector : ::testing::Test
{
    SidechainSelector selector;
    std::shared_ptr<SidechainSelection> selection = std::make_shared<SidechainSelection>();
    int selectionEvents = 0;
    int choiceEvents = 0;

    // The counters are connected after setup, so they count only what a test does itself.
    void SetUp() override
    {
        selector.setup(L"Sidechain", {off}, SaveScope::preset);
        selector.onSelectionChanged.connect([this] { ++selectionEvents; });
        selector.onChoicesChanged.connect([this] { ++choiceEvents; });
    }

    // Builds the expected stored form by hand: four bytes of id, then the name as writeWideString
    // encodes it. Tests can thus store a name that differs from the offered one.
    std::string stored(int32_t id, const std::wstring& name)
    {
        std::ostringstream out;
        out.write(reinterpret_cast<const char*>(&id), 4);
        writeWideString(name, out);
        return out.str();
    }
};

TEST(SidechainSelectorStart, NewSelectorIsUnknownWithoutChoices)
{
    SidechainSelector s;
    EXPECT_EQ(s.getCurrent(), (InputConfigEntry{L"Unknown", 0, -1, false}));
    EXPECT_EQ(s.getChoices(), nullptr);
    EXPECT_EQ(s.getSaveScope(), 0);
}

TEST_F(Selector, SetupTakesTheFirstOwnChoiceSilently)
{
    SidechainSelector s;
    int events = 0;
    s.onSelectionChanged.connect([&] { ++events; });
    s.onChoicesChanged.connect([&] { ++events; });
    s.setup(L"Sidechain", {off, keyInput}, SaveScope::hostState);
    EXPECT_EQ(s.getCurrent(), off);
    EXPECT_EQ(s.getName(), L"Sidechain");
    EXPECT_EQ(s.getSaveScope(), SaveScope::hostState);
    ASSERT_NE(s.getChoices(), nullptr);
    EXPECT_EQ(s.getChoices()->getEntries().size(), 2u);
    EXPECT_EQ(events, 0);
}

TEST_F(Selector, SelectingAnOfferedChoiceTellsTheProcessingSide)
{
    selector.bindDsp(selection);
    selector.addChoices(config({keyInput}));
    selector.select(0);
    EXPECT_EQ(selector.getCurrent(), keyInput);
    // The expected 0 is the bus of keyInput, whose id happens to be 0 as well.
    EXPECT_EQ(selection->getPending(), 0);
    EXPECT_EQ(selectionEvents, 1);
}

TEST_F(Selector, ReselectingAfterChoicesChangeKeepsAnUnchangedEntry)
{
    selector.addChoices(config({keyInput}));
    selector.select(0);
    selectionEvents = 0;
    // New choices make the selector look up its current id again. Entry 0 is unchanged, so only
    // the choices event fires; the 2 below counts both addChoices calls.
    selector.addChoices(config({keyInput, {L"Extra", 7, 3, true}}));
    EXPECT_EQ(selector.getCurrent(), keyInput);
    EXPECT_EQ(selectionEvents, 0);
    EXPECT_EQ(choiceEvents, 2);
}

TEST_F(Selector, UnknownIdSelectsNoBusButKeepsTheName)
{
    selector.bindDsp(selection);
    selector.select(42);
    // Only the id changes to 42. The name of the previous choice stays, since an unknown id brings
    // none of its own.
    EXPECT_EQ(selector.getCurrent(), (InputConfigEntry{L"Off", 42, -1, false}));
    EXPECT_EQ(selection->getPending(), -1);
    EXPECT_EQ(selectionEvents, 1);
}

TEST_F(Selector, UnknownIdSelectsTheProductsUnofferedBus)
{
    selector.setUnofferedBus(1000);
    selector.bindDsp(selection);
    selector.select(42);
    EXPECT_EQ(selector.getCurrent(), (InputConfigEntry{L"Off", 42, 1000, false}));
    EXPECT_EQ(selection->getPending(), 1000);
    // The id −1 is on offer with bus −1, so the substitute bus 1000 must not be used for it.
    selector.select(-1);
    EXPECT_EQ(selector.getCurrent(), off) << "an offered id keeps its own bus";
}

TEST_F(Selector, LastEntryWithTheIdWins)
{
    selector.addChoices(config({{L"First", 5, 1, true}, {L"Second", 5, 2, false}}));
    selector.select(5);
    EXPECT_EQ(selector.getCurrent(), (InputConfigEntry{L"Second", 5, 2, false}));
}

TEST_F(Selector, AddChoicesReplacesEarlierAdditions)
{
    selector.addChoices(config({keyInput}));
    selector.addChoices(config({{L"Key Input", 0, 0, true}}));
    // The list is the selector's own choices followed by the latest additions: two entries, not
    // three.
    const auto& entries = selector.getChoices()->getEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], off);
    EXPECT_EQ(entries[1].name, L"Key Input");
}

TEST_F(Selector, LosingTheCurrentChoiceFallsBackToNoBus)
{
    selector.addChoices(config({keyInput}));
    selector.select(0);
    selectionEvents = 0;
    // An empty addition removes id 0 from the offer. The bus has to go back to −1, or the
    // processing side would keep using an input that is gone; id and name stay.
    selector.addChoices(config({}));
    EXPECT_EQ(selector.getCurrent(), (InputConfigEntry{L"INPUT 3+4", 0, -1, false}));
    EXPECT_EQ(selectionEvents, 1);
}

TEST_F(Selector, BindingHandsOverTheCurrentBus)
{
    selector.addChoices(config({keyInput}));
    selector.select(0);
    // The choice was made before the binding, so bindDsp itself must pass bus 0 on, or the
    // selection would stay at its initial −1.
    selector.bindDsp(selection);
    EXPECT_EQ(selection->getPending(), 0);
}

TEST_F(Selector, WritesIdThenName)
{
    selector.addChoices(config({keyInput}));
    selector.select(0);
    std::ostringstream out;
    StateStream s(6, 1000, out, SaveScope::preset);
    selector.write(s);
    EXPECT_EQ(out.str(), stored(0, L"INPUT 3+4"));
}

TEST_F(Selector, ReadingAnOfferedIdTakesTheOfferedEntry)
{
    selector.addChoices(config({keyInput}));
    std::istringstream in(stored(0, L"Key Input"));
    StateStream s(6, 1000, in, SaveScope::preset);
    selector.read(s);
    // The stored name differs from the offered one on purpose: a known id takes name and bus from
    // the offer.
    EXPECT_EQ(selector.getCurrent(), keyInput);
    EXPECT_EQ(selectionEvents, 1);
}

TEST_F(Selector, ReadingAnIdNotOfferedHereShowsTheStoredNameWithoutInput)
{
    selector.bindDsp(selection);
    std::istringstream in(stored(0x10002, L"Band 2 Out"));
    StateStream s(6, 1000, in, SaveScope::hostState);
    selector.read(s);
    EXPECT_EQ(selector.getCurrent(), (InputConfigEntry{L"Band 2 Out", 0x10002, -1, false}));
    EXPECT_EQ(selection->getPending(), -1);
}

TEST_F(Selector, CorruptStoredFormChangesNothing)
{
    const std::string full = stored(0, L"Name");
    // The four inputs are half an id, an id without a name, a name short of its last byte, and a
    // name length of 0x7FFFFFFF with no text behind it. The explicit lengths keep zero bytes in
    // the strings.
    for (const std::string& bytes : {std::string("\x01\x00", 2), full.substr(0, 4), full.substr(0, full.size() - 1),
                                     stored(0, L"").substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4)}) {
        std::istringstream in(bytes);
        StateStream s(6, 1000, in, SaveScope::hostState);
        selector.read(s);
        EXPECT_EQ(selector.getCurrent(), off);
        EXPECT_EQ(selectionEvents, 0);
    }
}

TEST(SidechainSelectorEarly, CallsBeforeSetupDoNotCrash)
{
    SidechainSelector s;
    s.select(3);
    EXPECT_EQ(s.getCurrent(), (InputConfigEntry{L"Unknown", 3, -1, false}));
    s.addChoices(config({keyInput}));
    s.select(0);
    EXPECT_EQ(s.getCurrent(), keyInput);
}

TEST(SidechainSelection, UpdateReportsEachChangeExactlyOnce)
{
    SidechainSelection selection;
    EXPECT_EQ(selection.getCurrent(), -1);
    EXPECT_FALSE(selection.update());
    selection.setPending(2);
    // A pending bus stays invisible to getCurrent until update takes it over. That lets the
    // processing side choose the moment of the change and learn of it once from the return value.
    EXPECT_EQ(selection.getCurrent(), -1);
    EXPECT_TRUE(selection.update());
    EXPECT_EQ(selection.getCurrent(), 2);
    EXPECT_FALSE(selection.update());
    EXPECT_FALSE(selection.update());
    selection.setPending(-1);
    EXPECT_TRUE(selection.update());
    EXPECT_EQ(selection.getCurrent(), -1);
}

TEST(SidechainSelection, UpdateAllocatesNothing)
{
    SidechainSelection selection;
    selection.setPending(1);
    test::AllocationCounter counter;
    selection.update();
    selection.update();
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
