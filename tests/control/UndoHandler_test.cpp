/*
 * Pins down how an UndoHandler records operations, replays them and announces each step, on its
 * own stacks and with hooks attached. The fixture connects listeners that append event names to
 * one shared journal, and its operations append their own "undo" or "redo" lines there, so a
 * single comparison checks both what happened and in which order. Tests usually clear the journal
 * after their setup, so that only the step being examined is compared. With hooks set, operations
 * and queries go to a mock, and groups are judged by what reaches its addOperation().
 */
#include "engine/control/UndoHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Invoke;
using ::testing::Return;

// Plays the host's side of the hooks. The event getters hand out the mock's own slots, so a test
// can emit from the host's side and count what the handler has connected. Methods without a set
// action return gmock's defaults, so canUndo() is false unless a test says otherwise.
class MockHooks : public UndoHandlerHooks
{
public:
    MOCK_METHOD(void, undo, (), (override));
    MOCK_METHOD(void, redo, (), (override));
    MOCK_METHOD(EventSlot<>&, undoRedoStartingEvent, (), (override));
    MOCK_METHOD(EventSlot<>&, undoRedoEndedEvent, (), (override));
    MOCK_METHOD(EventSlot<>&, changedEvent, (), (override));
    MOCK_METHOD(bool, canUndo, (), (override));
    MOCK_METHOD(bool, canRedo, (), (override));
    MOCK_METHOD(void, addOperation, (std::shared_ptr<Operation>), (override));
    MOCK_METHOD(bool, isUndoingOrRedoing, (), (override));

    MockHooks()
    {
        // gmock has no default value for a method that returns a reference, so without these three
        // actions a call to an event getter would fail at run time.
        ON_CALL(*this, undoRedoStartingEvent()).WillByDefault(::testing::ReturnRef(starting));
        ON_CALL(*this, undoRedoEndedEvent()).WillByDefault(::testing::ReturnRef(ended));
        ON_CALL(*this, changedEvent()).WillByDefault(::testing::ReturnRef(changed));
    }

    EventSlot<> starting, ended, changed;
};

using NiceHooks = ::testing::NiceMock<MockHooks>;

class UndoHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Undo needs an instance to run on. Without this call undo() would leave the stacks as
        // they are, as WithoutAnInstanceNothingMoves shows.
        handler->setContext(&instance);
        // Builds one listener per event. The label is captured as a pointer, which is fine for
        // string literals but would dangle for a temporary string.
        auto log = [this](const char* what) { return [this, what] { journal.push_back(what); }; };
        handler->changedEvent().connect(log("changed"));
        handler->undoRedoStartingEvent().connect(log("starting"));
        handler->undoRedoEndedEvent().connect(log("ended"));
        handler->groupBegunEvent().connect(log("begun"));
        handler->groupEndingEvent().connect(log("ending"));
        handler->groupEndedEvent().connect(log("groupEnded"));
    }

    // An operation that writes "undo <name>" / "redo <name>" to the journal and checks
    // that it runs on the instance the handler was given.
    std::shared_ptr<Operation> op(const std::string& name)
    {
        return makeLambdaOperation(std::wstring(name.begin(), name.end()),
                                   [this, name](PluginInstance& target, bool forward) {
                                       EXPECT_EQ(&target, &instance);
                                       // Operations run only when they are replayed, not when they
                                       // are added, so the handler must report replaying whenever
                                       // this body executes.
                                       EXPECT_TRUE(handler->isUndoingOrRedoing());
                                       journal.push_back((forward ? "redo " : "undo ") + name);
                                   });
    }

    // Adds operations named by the numbers first to last, both included. Inside an open group they
    // join that group instead of becoming separate entries.
    void record(int first, int last)
    {
        for (int i = first; i <= last; ++i)
            handler->addOperation(op(std::to_string(i)));
    }

    // Undoes until the handler says nothing is left and returns the number of steps. The bound
    // ends the loop after 1001 steps, so a canUndo() that stays true gives a wrong count instead
    // of a hanging test.
    int undoAll()
    {
        int n = 0;
        while (handler->canUndo() && n <= 1000) {
            handler->undo();
            ++n;
        }
        return n;
    }

    // Copies the journal in order, leaving out entries equal to the given text. It is used to drop
    // "changed" where only the order of replay matters.
    std::vector<std::string> journalWithout(const std::string& skipped) const
    {
        std::vector<std::string> out;
        for (const auto& e : journal)
            if (e != skipped)
                out.push_back(e);
        return out;
    }

    // Declared before the handler and so destroyed after it, which keeps the pointer passed to
    // setContext() valid for as long as the fixture holds the handler.
    PluginInstance instance;
    std::shared_ptr<UndoHandler> handler = std::make_shared<UndoHandler>();
    std::vector<std::string> journal;
};

// The history holds 100 entries, but the change counter ignores that limit: 101 additions give
// 101, and 100 undos bring it to 1, not 0, because the dropped entry can no longer be undone.
TEST_F(UndoHandlerTest, HundredAndFirstEntryDropsTheOldest)
{
    record(1, 101);
    EXPECT_EQ(handler->getChangeCounter(), 101);

    journal.clear();
    EXPECT_EQ(undoAll(), 100);
    const auto undone = journalWithout("changed");
    // Must stop the test on failure, since the indexes below rely on it. Each undo leaves
    // "starting", the operation and "ended", so index 1 is the first operation undone and size - 2
    // the last.
    ASSERT_GE(undone.size(), 3u);
    EXPECT_EQ(undone[1], "undo 101");
    EXPECT_EQ(undone[undone.size() - 2], "undo 2"); // the first one recorded is gone
    EXPECT_EQ(handler->getChangeCounter(), 1);
}

TEST_F(UndoHandlerTest, NewEntryAfterUndosEmptiesTheRedoStack)
{
    record(1, 100);
    for (int i = 0; i < 30; ++i)
        handler->undo();
    EXPECT_TRUE(handler->canRedo());
    handler->addOperation(op("new"));
    EXPECT_FALSE(handler->canRedo());
    // 100 recorded, 30 undone and 1 added gives 71. The 30 undone entries are lost for good, so 71
    // undos also empty the stack.
    EXPECT_EQ(handler->getChangeCounter(), 71);
    EXPECT_EQ(undoAll(), 71);
}

TEST_F(UndoHandlerTest, EveryEntryComesBackAfterUndoAndRedo)
{
    record(1, 100);
    for (int i = 0; i < 100; ++i)
        handler->undo();
    EXPECT_FALSE(handler->canUndo());
    journal.clear();
    for (int i = 0; i < 100; ++i)
        handler->redo();
    EXPECT_FALSE(handler->canRedo());
    EXPECT_EQ(handler->getChangeCounter(), 100);

    std::vector<std::string> expected;
    for (int i = 1; i <= 100; ++i)
        expected.push_back("redo " + std::to_string(i));
    std::vector<std::string> redone;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that drops the event names.
    for (const auto& e : journal)
        if (e.rfind("redo ", 0) == 0)
            redone.push_back(e);
    EXPECT_EQ(redone, expected);
    // Redo has to put each entry back on the undo stack, otherwise fewer than 100 could be undone
    // here.
    EXPECT_EQ(undoAll(), 100);
}

TEST_F(UndoHandlerTest, UndoAndRedoFireTheirEventsAroundTheOperation)
{
    handler->addOperation(op("a"));
    journal.clear();

    handler->undo();
    EXPECT_THAT(journal, ElementsAre("starting", "undo a", "ended", "changed"));
    EXPECT_FALSE(handler->isUndoingOrRedoing());

    journal.clear();
    handler->redo();
    EXPECT_THAT(journal, ElementsAre("starting", "redo a", "ended", "changed"));
    EXPECT_FALSE(handler->isUndoingOrRedoing());
}

// The replaying flag stays set until the listeners of changedEvent have run, although that event
// comes after "ended". A listener that records on a change can therefore still tell a replay from
// an edit. The probes are connected after the operation is added, so they see the undo alone.
TEST_F(UndoHandlerTest, ReplayingIsReportedDuringEveryEventOfTheStep)
{
    handler->addOperation(op("a"));
    std::vector<bool> seen;
    auto probe = [&] { seen.push_back(handler->isUndoingOrRedoing()); };
    handler->undoRedoStartingEvent().connect(probe);
    handler->undoRedoEndedEvent().connect(probe);
    handler->changedEvent().connect(probe);
    handler->undo();
    EXPECT_THAT(seen, ElementsAre(true, true, true));
    EXPECT_FALSE(handler->isUndoingOrRedoing());
}

// With nothing to replay there is no starting or ended event, yet each call still fires changed,
// and the counter doesn't go below 0.
TEST_F(UndoHandlerTest, EmptyStacksOnlyFireChanged)
{
    handler->undo();
    handler->redo();
    EXPECT_THAT(journal, ElementsAre("changed", "changed"));
    EXPECT_EQ(handler->getChangeCounter(), 0);
}

// Members are undone last to first, since a later one may build on an earlier one, and redone in
// recorded order. One starting and ended pair encloses the whole group.
TEST_F(UndoHandlerTest, CompoundUndoesBackwardsAndRedoesForwards)
{
    handler->beginGroup(L"abc");
    record(1, 3);
    handler->endGroup();
    journal.clear();

    handler->undo();
    EXPECT_THAT(journalWithout("changed"), ElementsAre("starting", "undo 3", "undo 2", "undo 1", "ended"));
    EXPECT_FALSE(handler->canUndo()); // one entry for the whole group
    journal.clear();
    handler->redo();
    EXPECT_THAT(journalWithout("changed"), ElementsAre("starting", "redo 1", "redo 2", "redo 3", "ended"));
}

// How a group commits: captured through hooks, which receive exactly what the handler
// would put on its own stack.
struct GroupCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* label;
    const wchar_t* outer;
    const wchar_t* inner; // null: no nested group
    // The first two operations are named x and y, and any further one z.
    int operations;
    const wchar_t* entryName; // null: nothing recorded
};

class GroupCommitTest : public UndoHandlerTest, public ::testing::WithParamInterface<GroupCase>
{
};

TEST_P(GroupCommitTest, RecordsOneEntryWithTheGroupsName)
{
    const GroupCase& c = GetParam();
    auto hooks = std::make_shared<NiceHooks>();
    std::vector<std::shared_ptr<Operation>> recorded;
    ON_CALL(*hooks, addOperation(_)).WillByDefault(Invoke([&](std::shared_ptr<Operation> o) {
        recorded.push_back(o);
    }));
    // Attaching hooks adds nothing to the journal, which is why the first check below can expect
    // "begun" alone.
    handler->setHooks(hooks);

    handler->beginGroup(c.outer);
    if (c.inner)
        handler->beginGroup(c.inner);
    for (int i = 0; i < c.operations; ++i)
        handler->addOperation(op(i == 0 ? "x" : i == 1 ? "y" : "z"));
    EXPECT_TRUE(recorded.empty()); // nothing leaves an open group
    if (c.inner)
        handler->endGroup();
    // Only the outermost group is announced: beginning or ending the inner one fires nothing, and
    // neither does adding to an open group.
    EXPECT_THAT(journal, ElementsAre("begun"));
    handler->endGroup();

    // An empty group still fires its ending and ended events, but not changed, as no entry was
    // made.
    if (c.entryName == nullptr) {
        EXPECT_TRUE(recorded.empty());
        EXPECT_THAT(journal, ElementsAre("begun", "ending", "groupEnded"));
    } else {
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0]->getName(), c.entryName);
        // The changed event comes after the commit and before groupEnded, so a listener of
        // groupEnded finds the entry already handed over.
        EXPECT_THAT(journal, ElementsAre("begun", "ending", "changed", "groupEnded"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupCommitTest,
    ::testing::Values(GroupCase{"OuterNameWins", L"A", L"B", 2, L"A"},
                      GroupCase{"UnnamedOuterTakesInnerName", L"", L"B", 2, L"B"},
                      GroupCase{"UnnamedJoinsMemberNames", L"", nullptr, 2, L"x y"},
                      GroupCase{"SingleOperationKeepsItsName", L"A", L"B", 1, L"x"},
                      GroupCase{"EmptyGroupRecordsNothing", L"A", L"B", 0, nullptr},
                      GroupCase{"CompoundSetName", L"", L"Set A, B, etc.", 3, L"Set A, B, etc."},
                      GroupCase{"PairSetName", L"Set A & B", nullptr, 2, L"Set A & B"}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.label); });

// Names and member names of what the hooks received, "name: a b" for a compound.
std::vector<std::string> describe(const std::vector<std::shared_ptr<Operation>>& recorded)
{
    std::vector<std::string> out;
    for (const auto& o : recorded) {
        const std::wstring name = o->getName();
        // Narrows character by character, which is right only for plain ASCII names such as those
        // used here.
        std::string text(name.begin(), name.end());
        // Tells a compound from a bare operation. A group that commits a single operation passes
        // it on unwrapped and gives "a", while two operations in an unnamed group give "a b: a b".
        if (const auto* compound = dynamic_cast<const CompoundOperation*>(o.get())) {
            text += ":";
            for (const auto& member : compound->getOperations()) {
                const std::wstring memberName = member->getName();
                text += " " + std::string(memberName.begin(), memberName.end());
            }
        }
        out.push_back(text);
    }
    return out;
}

TEST_F(UndoHandlerTest, GroupsOneAfterAnotherCommitOnlyTheirOwnOperationsAndName)
{
    // Each group's list and name are reused by the next group: one handler runs every row,
    // forwards and then backwards, and each commit holds its own operations and name only.
    struct Row
    {
        const wchar_t* outer;
        const wchar_t* inner; // null: no nested group
        int operations;
        // Must not exceed operations, because the difference is cast to an unsigned size.
        int dropped; // taken back before the group ends
        const char* expected; // null: nothing recorded
    };
    const Row rows[] = {
        {L"Load state", L"Load data", 3, 0, "Load state: a b c"},
        {L"A", nullptr, 1, 0, "a"},
        {L"", L"Inner", 2, 0, "Inner: a b"},
        {L"", nullptr, 2, 0, "a b: a b"},
        {L"Load state", L"Load data", 3, 3, nullptr},
        {L"Dropped", nullptr, 4, 2, "Dropped: a b"},
        {L"A much longer group name than the ones before it", nullptr, 2, 0,
         "A much longer group name than the ones before it: a b"},
        {L"B", L"", 0, 0, nullptr},
        {L"C", nullptr, 5, 0, "C: a b c d e"},
    };
    auto hooks = std::make_shared<NiceHooks>();
    std::vector<std::shared_ptr<Operation>> recorded;
    ON_CALL(*hooks, addOperation(_)).WillByDefault(Invoke([&](std::shared_ptr<Operation> o) {
        recorded.push_back(std::move(o));
    }));
    handler->setHooks(hooks);
    // Limits a row to five operations.
    const char* const names[] = {"a", "b", "c", "d", "e"};
    auto run = [&](const Row& row) {
        recorded.clear();
        handler->beginGroup(row.outer);
        if (row.inner)
            handler->beginGroup(row.inner);
        const std::size_t before = handler->groupOperationCount();
        for (int i = 0; i < row.operations; ++i)
            handler->addOperation(op(names[i]));
        // Cuts the tail of the open group by index. For the "Dropped" row, 4 operations with 2
        // dropped cut from before + 2, so a and b stay while c and d go. Dropping 3 of 3 leaves
        // the group empty, and nothing is recorded.
        if (row.dropped > 0)
            handler->dropGroupOperationsFrom(before + static_cast<std::size_t>(row.operations - row.dropped));
        if (row.inner)
            handler->endGroup();
        handler->endGroup();
        EXPECT_EQ(handler->groupOperationCount(), 0u);
        if (row.expected)
            EXPECT_THAT(describe(recorded), ElementsAre(row.expected));
        else
            EXPECT_TRUE(recorded.empty());
    };
    for (const Row& row : rows)
        run(row);
    // The reverse pass gives the rows different predecessors, so a leftover list or name that one
    // order hides can show in the other.
    for (auto row = std::rbegin(rows); row != std::rend(rows); ++row)
        run(*row);
}

TEST_F(UndoHandlerTest, AGroupOpenedWhileAnotherCommitsKeepsItsOwnOperationsAndName)
{
    auto hooks = std::make_shared<NiceHooks>();
    std::vector<std::shared_ptr<Operation>> recorded;
    ON_CALL(*hooks, addOperation(_)).WillByDefault(Invoke([&](std::shared_ptr<Operation> o) {
        recorded.push_back(std::move(o));
    }));
    handler->setHooks(hooks);
    bool armed = true;
    // Runs inside the commit of "Outer", before its endGroup() has returned, so a second group
    // opens and closes while the first is still finishing.
    handler->changedEvent().connect([&] {
        if (!armed)
            return;
        // Cleared before the group is opened, because that group's own commit fires changed again
        // and would otherwise start this listener over without end.
        armed = false;
        handler->beginGroup(L"Listener");
        handler->addOperation(op("p"));
        handler->addOperation(op("q"));
        handler->endGroup();
    });
    handler->beginGroup(L"Outer");
    handler->addOperation(op("x"));
    handler->addOperation(op("y"));
    handler->addOperation(op("z"));
    handler->endGroup();
    handler->beginGroup(L"Next");
    handler->addOperation(op("n"));
    handler->addOperation(op("m"));
    handler->endGroup();
    // "Outer" comes first because its operations were handed over before changed fired. "Next"
    // shows that the nested commit left nothing behind.
    EXPECT_THAT(describe(recorded), ElementsAre("Outer: x y z", "Listener: p q", "Next: n m"));
}

TEST_F(UndoHandlerTest, GroupCommitsOnTheOwnStackToo)
{
    handler->beginGroup(L"A");
    handler->beginGroup(L"B");
    record(1, 2);
    handler->endGroup();
    // Ending the inner group commits nothing. Both operations wait for the outer group and then
    // count as one change.
    EXPECT_FALSE(handler->canUndo());
    handler->endGroup();
    EXPECT_TRUE(handler->canUndo());
    EXPECT_EQ(handler->getChangeCounter(), 1);
    EXPECT_EQ(undoAll(), 1);
}

// The ending event fires while the group still accepts operations. "late" is appended behind
// "early", so it shares the entry and is undone first.
TEST_F(UndoHandlerTest, ListenerOfGroupEndingAddsToTheGroup)
{
    handler->groupEndingEvent().connect([this] { handler->addOperation(op("late")); });
    handler->beginGroup(L"G");
    handler->addOperation(op("early"));
    handler->endGroup();
    journal.clear();
    handler->undo();
    EXPECT_THAT(journalWithout("changed"), ElementsAre("starting", "undo late", "undo early", "ended"));
    EXPECT_FALSE(handler->canUndo());
}

// Both calls return without any event, unlike calls on empty stacks, which still fire changed.
TEST_F(UndoHandlerTest, UndoIsRefusedWhileAnOpenGroupHoldsAnOperation)
{
    record(1, 1);
    handler->beginGroup(L"");
    handler->addOperation(op("pending"));
    journal.clear();
    handler->undo();
    handler->redo();
    EXPECT_TRUE(journal.empty());
    handler->endGroup();
}

// What blocks undo is an operation waiting in the group, not the open group itself.
TEST_F(UndoHandlerTest, UndoRunsWhileAnOpenGroupIsStillEmpty)
{
    record(1, 1);
    handler->beginGroup(L"");
    journal.clear();
    handler->undo();
    EXPECT_THAT(journal, ElementsAre("starting", "undo 1", "ended", "changed"));
    handler->endGroup();
}

// A surplus endGroup() must not upset the nesting depth. Otherwise the next operation might not be
// recorded at once, or the next group might not be announced as outermost.
TEST_F(UndoHandlerTest, UnmatchedEndGroupFiresNothingAndLeavesNoGroupOpen)
{
    handler->endGroup();
    EXPECT_TRUE(journal.empty());
    // Still at the top level: an operation is recorded at once, a new group begins afresh.
    handler->addOperation(op("a"));
    EXPECT_TRUE(handler->canUndo());
    handler->beginGroup(L"");
    EXPECT_THAT(journal, ElementsAre("changed", "begun"));
    handler->endGroup();
}

TEST(CompoundOperation, NameOfAnUnnamedCompoundJoinsTheMembers)
{
    struct Case
    {
        std::wstring name;
        std::vector<std::wstring> members;
        std::wstring expected;
    };
    // Without a name of its own, a compound puts one space between neighbouring members, so n
    // members give n - 1 spaces even when some have no name. A given name replaces the joined one.
    const std::vector<Case> cases = {
        {L"", {L"x", L"y"}, L"x y"},
        {L"", {L"x", L"", L"z"}, L"x  z"}, // an empty member keeps its separator
        {L"", {L"", L"y"}, L" y"},
        {L"", {}, L""},
        {L"Named", {L"x", L"y"}, L"Named"},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<Operation>> members;
        for (const auto& m : c.members)
            members.push_back(makeLambdaOperation(m, [](PluginInstance&, bool) {}));
        CompoundOperation compound(c.name, members);
        EXPECT_EQ(compound.getName(), c.expected);
    }
}

TEST_F(UndoHandlerTest, ClearKeepsTheCounter)
{
    record(1, 3);
    // Moves one entry to the redo stack, so clear() has something to remove on both sides. The
    // counter is then 3 - 1 = 2 and stays there.
    handler->undo();
    journal.clear();
    handler->clear();
    EXPECT_FALSE(handler->canUndo());
    EXPECT_FALSE(handler->canRedo());
    EXPECT_EQ(handler->getChangeCounter(), 2);
    EXPECT_THAT(journal, ElementsAre("changed"));
}

// The exception reaches the caller, but the step is still closed: ended fires and the replaying
// flag is reset. The failed entry lands on neither stack, and the counter drops from 2 to 1 with
// it.
TEST_F(UndoHandlerTest, ThrowingOperationLeavesTheHistory)
{
    handler->addOperation(op("kept"));
    handler->addOperation(makeLambdaOperation(L"bad", [](PluginInstance&, bool) {
        throw std::runtime_error("failed");
    }));
    journal.clear();

    EXPECT_THROW(handler->undo(), std::runtime_error);
    EXPECT_THAT(journal, ElementsAre("starting", "ended")); // no changedEvent
    EXPECT_FALSE(handler->isUndoingOrRedoing());
    EXPECT_FALSE(handler->canRedo());
    EXPECT_EQ(handler->getChangeCounter(), 1);
    EXPECT_EQ(undoAll(), 1); // only "kept" is left
}

TEST_F(UndoHandlerTest, WithoutAnInstanceNothingMoves)
{
    // Has no context set. Its entry stays undoable and the counter keeps its value, so the refused
    // undo loses nothing.
    auto bare = std::make_shared<UndoHandler>();
    bool ran = false;
    bare->addOperation(makeLambdaOperation(L"a", [&](PluginInstance&, bool) { ran = true; }));
    bare->undo();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(bare->canUndo());
    EXPECT_FALSE(bare->canRedo());
    EXPECT_EQ(bare->getChangeCounter(), 1);
}

TEST_F(UndoHandlerTest, NullOperationIsNotRecorded)
{
    EXPECT_EQ(handler->addOperation(nullptr), nullptr);
    EXPECT_FALSE(handler->canUndo());
    EXPECT_EQ(handler->getChangeCounter(), 0);
    EXPECT_TRUE(journal.empty());
}

// What a recording caller does: it asks whether the history is replaying before it
// records, so the changes an operation makes while replayed are not recorded again.
TEST_F(UndoHandlerTest, CallerRecordingDuringReplayIsSkipped)
{
    auto recordIfEditing = [this] {
        if (!handler->isUndoingOrRedoing())
            handler->addOperation(op("echo"));
    };
    // Holds a reference to the local lambda, so this operation may be replayed only while the test
    // body runs.
    handler->addOperation(makeLambdaOperation(L"edit", [&](PluginInstance&, bool) { recordIfEditing(); }));
    handler->undo();
    // Had "echo" been recorded, it would have emptied the redo stack and left something to undo.
    EXPECT_TRUE(handler->canRedo());
    EXPECT_FALSE(handler->canUndo());
    EXPECT_EQ(handler->getChangeCounter(), 0);
}

TEST_F(UndoHandlerTest, HooksTakeTopLevelOperations)
{
    auto hooks = std::make_shared<NiceHooks>();
    EXPECT_CALL(*hooks, addOperation(_)).Times(1);
    handler->setHooks(hooks);
    EXPECT_EQ(handler->getHooks(), hooks);

    handler->addOperation(op("a"));
    // The mock emits nothing by itself, so this changed event comes from the handler. Its own
    // counter stays at 0 because the entry belongs to the hooks.
    EXPECT_THAT(journal, ElementsAre("changed"));
    EXPECT_EQ(handler->getChangeCounter(), 0);

    // The hooks must go first: while they are set, canUndo() asks the mock, whose default false
    // would say nothing about the local stack.
    handler->setHooks(nullptr);
    EXPECT_FALSE(handler->canUndo()); // the local stack was never touched
}

// The handler's own stacks are empty and idle, so each true can only come from the hooks.
TEST_F(UndoHandlerTest, HooksAnswerTheQueries)
{
    auto hooks = std::make_shared<NiceHooks>();
    EXPECT_CALL(*hooks, canUndo()).WillOnce(Return(true));
    EXPECT_CALL(*hooks, canRedo()).WillOnce(Return(true));
    EXPECT_CALL(*hooks, isUndoingOrRedoing()).WillOnce(Return(true));
    handler->setHooks(hooks);
    EXPECT_TRUE(handler->canUndo());
    EXPECT_TRUE(handler->canRedo());
    EXPECT_TRUE(handler->isUndoingOrRedoing());
}

// The handler fires the events itself around the call to the hooks. The mock's canUndo() and
// canRedo() return false by default, and the calls still get through.
TEST_F(UndoHandlerTest, HooksRunUndoAndRedoBetweenTheEvents)
{
    auto hooks = std::make_shared<NiceHooks>();
    ON_CALL(*hooks, undo()).WillByDefault(Invoke([this] { journal.push_back("hooks undo"); }));
    ON_CALL(*hooks, redo()).WillByDefault(Invoke([this] { journal.push_back("hooks redo"); }));
    handler->setHooks(hooks);
    handler->undo();
    handler->redo();
    EXPECT_THAT(journal, ElementsAre("starting", "hooks undo", "ended", "changed", "starting", "hooks redo",
                                     "ended", "changed"));
}

// Events emitted by the hooks reach the handler's own listeners. Setting other hooks must also
// disconnect the old ones, or the handler would go on reporting changes of a history it no longer
// uses.
TEST_F(UndoHandlerTest, HooksEventsAreForwardedUntilReplaced)
{
    auto first = std::make_shared<NiceHooks>();
    auto second = std::make_shared<NiceHooks>();
    handler->setHooks(first);
    first->starting.emit(-1);
    first->ended.emit(-1);
    first->changed.emit(-1);
    EXPECT_THAT(journal, ElementsAre("starting", "ended", "changed"));

    handler->setHooks(second);
    journal.clear();
    first->changed.emit(-1);
    EXPECT_TRUE(journal.empty());
    second->changed.emit(-1);
    EXPECT_THAT(journal, ElementsAre("changed"));
}

TEST(UndoHandlerLifetime, DestructionRemovesTheForwarding)
{
    auto hooks = std::make_shared<NiceHooks>();
    {
        UndoHandler handler;
        handler.setHooks(hooks);
        // Proves that a connection existed, since the zero counts after the scope would otherwise
        // also hold for a handler that never connected.
        EXPECT_EQ(hooks->changed.connectionCount(), 1u);
    }
    EXPECT_EQ(hooks->starting.connectionCount(), 0u);
    EXPECT_EQ(hooks->ended.connectionCount(), 0u);
    EXPECT_EQ(hooks->changed.connectionCount(), 0u);
    hooks->changed.emit(-1); // must not reach the destroyed handler
}

TEST_F(UndoHandlerTest, HookedGroupIsOneOperationForTheHost)
{
    auto hooks = std::make_shared<NiceHooks>();
    // Three recorded operations must arrive as a single call. The count is verified when the mock
    // is destroyed.
    EXPECT_CALL(*hooks, addOperation(_)).Times(1);
    handler->setHooks(hooks);
    handler->beginGroup(L"G");
    record(1, 3);
    handler->endGroup();
}

} // namespace
} // namespace corvid
