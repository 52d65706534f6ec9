/*
 * Pins down the exact order of events when commands fire, tools replace each other and keys drive
 * them. The commands of a set write to one shared log, so a single joined string shows how their
 * events interleave. The two tables run a setup, clear the log, act, and then compare the log and
 * the current command. The later tests attach the container to a UI, which it needs in order to
 * receive keys and to show the current tool's panel in an options area. Several tests destroy a
 * command or the container early to check that the survivors neither call it nor keep it alive.
 */
#include "WorkspaceTestSupport.h"

#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/workspace/CommandContainer.h"

#include <functional>

namespace corvid::test {
namespace {

// Tools A and B, one-shot X, and one-shot K that keeps the checked command, all in one
// container.
struct CommandSet
{
    // Shared by all four commands, so the relative order of events from different commands can be
    // checked.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<CommandContainer> container = std::make_shared<CommandContainer>();
    std::shared_ptr<LoggingCommand> a = std::make_shared<LoggingCommand>("A", log, true);
    std::shared_ptr<LoggingCommand> b = std::make_shared<LoggingCommand>("B", log, true);
    std::shared_ptr<LoggingCommand> x = std::make_shared<LoggingCommand>("X", log, false);
    std::shared_ptr<LoggingCommand> k = std::make_shared<LoggingCommand>("K", log, false);

    // The container must already be owned by a shared pointer here, since addCommand throws
    // std::bad_weak_ptr otherwise.
    CommandSet()
    {
        k->setKeepsCheckedCommand(true);
        for (const auto& c : {a, b, x, k})
            container->addCommand(c);
    }
    // Gives "-" when there is no current command; the tables use that as the expected value for an
    // empty container.
    std::string current() const
    {
        auto c = std::dynamic_pointer_cast<LoggingCommand>(container->getCurrentCommand());
        return c ? c->name : "-";
    }
};

// One row of the table. A null setup is skipped, and events raised by setup are cleared, so
// expectedLog covers the action alone.
struct TriggerCase
{
    const char* name;
    std::function<void(CommandSet&)> setup;
    std::function<void(CommandSet&)> action;
    std::string expectedLog;
    std::string expectedCurrent;
    bool aChecked;
};

TEST(Commands, TriggerTable)
{
    // Serves as setup and as action; the re-trigger case uses it for both.
    const auto checkA = [](CommandSet& s) { s.a->trigger(); };
    const std::vector<TriggerCase> cases = {
        {"tool from nothing", nullptr, checkA, "A:triggered A:checked A:handleTrigger", "A", true},
        {"one-shot while A checked: A off, fires, A on", checkA, [](CommandSet& s) { s.x->trigger(); },
         "A:deactivated A:unchecked A:handleDeactivate X:triggered X:handleTrigger A:triggered A:checked "
         "A:handleTrigger",
         "A", true},
        {"one-shot keeping the checked command leaves A alone", checkA, [](CommandSet& s) { s.k->trigger(); },
         "K:triggered K:handleTrigger", "A", true},
        {"tool B while A checked: A off for good, B on", checkA, [](CommandSet& s) { s.b->trigger(); },
         "A:deactivated A:unchecked A:handleDeactivate B:triggered B:checked B:handleTrigger", "B", false},
        {"re-triggering the current tool: off, then on", checkA, checkA,
         "A:deactivated A:unchecked A:handleDeactivate A:triggered A:checked A:handleTrigger", "A", true},
        {"a disabled command fires nothing", [](CommandSet& s) { s.x->setEnabled(false); },
         [](CommandSet& s) { s.x->trigger(); }, "", "-", false},
        {"a disabled tool is not checked", [](CommandSet& s) { s.a->setEnabled(false); }, checkA, "", "-", false},
        {"one-shot while A is disabled: A off for good",
         [](CommandSet& s) {
             // A has to be triggered while still enabled, since a disabled tool is not checked. X
             // then switches A off, and A cannot come back because the trigger that would restore
             // it does nothing on a disabled command.
             s.a->trigger();
             s.a->setEnabled(false);
         },
         [](CommandSet& s) { s.x->trigger(); },
         "A:deactivated A:unchecked A:handleDeactivate X:triggered X:handleTrigger", "-", false},
        {"disabling a checked tool leaves it checked", checkA, [](CommandSet& s) { s.a->setEnabled(false); },
         "A:disabled", "A", true},
        {"tool keeping the checked command re-triggered: nothing",
         [](CommandSet& s) {
             // With the flag set, A's second trigger does not switch the checked command, A
             // itself, off first. A is therefore still checked when it is triggered, and a checked
             // tool ignores that.
             s.a->setKeepsCheckedCommand(true);
             s.a->trigger();
         },
         checkA, "", "A", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each row, so no checked tool or disabled command carries over.
        CommandSet set;
        if (c.setup)
            c.setup(set);
        set.log->clear();
        c.action(set);
        EXPECT_EQ(joinLog(*set.log), c.expectedLog);
        EXPECT_EQ(set.current(), c.expectedCurrent);
        EXPECT_EQ(set.a->isChecked(), c.aChecked);
    }
}

// Switching a checked tool off before a re-trigger is the container's work. Without one, the
// second trigger finds T still checked and logs nothing, while the one-shot has no checked state
// to stop it.
TEST(Commands, WithoutContainerATooIsCheckedForGoodAndAOneShotJustFires)
{
    auto log = std::make_shared<EventLog>();
    LoggingCommand tool("T", log, true);
    LoggingCommand once("O", log, false);
    tool.trigger();
    tool.trigger();
    once.trigger();
    EXPECT_EQ(joinLog(*log), "T:triggered T:checked T:handleTrigger O:triggered O:handleTrigger");
    EXPECT_TRUE(tool.isChecked());
}

// Commands start enabled, so of the four calls only the second and the fourth change anything, and
// only those two log.
TEST(Commands, SetEnabledEmitsOnlyOnAChange)
{
    auto log = std::make_shared<EventLog>();
    LoggingCommand c("C", log, false);
    c.setEnabled(true);
    c.setEnabled(false);
    c.setEnabled(false);
    c.setEnabled(true);
    EXPECT_EQ(joinLog(*log), "C:disabled C:enabled");
}

// A container on the stack has no owning shared pointer, so addCommand throws. The checks after it
// demand that nothing was half done: no entry in the list, no subscription on the command and no
// link back to the container.
TEST(Commands, AContainerThatNoSharedPointerOwnsAddsNothing)
{
    CommandContainer loose;
    auto command = std::make_shared<Command>();
    command->setCheckable(true);
    EXPECT_THROW(loose.addCommand(command), std::bad_weak_ptr);
    EXPECT_TRUE(loose.commands().empty());
    EXPECT_EQ(command->onTriggered().connectionCount(), 0u);
    EXPECT_FALSE(command->container());
}

// The inner scope destroys the container while both commands live on, with T checked and L turned
// into a one-shot. Triggering them afterwards must run the commands' own events and nothing on the
// container's behalf.
TEST(Commands, CommandsOutlivingTheirContainerCallNothingOfIt)
{
    auto log = std::make_shared<EventLog>();
    auto tool = std::make_shared<LoggingCommand>("T", log, true);
    auto later = std::make_shared<LoggingCommand>("L", log, true);
    {
        auto container = std::make_shared<CommandContainer>();
        container->addCommand(tool);
        container->addCommand(later);
        // Made one-shot after joining: its subscriptions stay, tracked by the container.
        later->setCheckable(false);
        // Makes T the checked tool before the container goes; the log is cleared outside the
        // scope, so only the later triggers count.
        tool->trigger();
    }
    log->clear();
    tool->trigger();
    later->trigger();
    // T is still checked and, with no container, stays so.
    EXPECT_EQ(joinLog(*log), "L:triggered L:handleTrigger");
    EXPECT_TRUE(tool->isChecked());
    EXPECT_FALSE(tool->container());
}

// A container attached to a UI, with an options area in the tree and keys bound.
class CommandKeys : public UIFixture<>
{
protected:
    // The area joins the tree before the container attaches to it, and frame() then lays both out.
    CommandKeys()
    {
        area = std::make_shared<UIComponent>();
        ui->root()->addChild(area);
        set.container->attach(ui, area);
        frame();
    }
    std::shared_ptr<LoggingCommand> panelOwner() const
    {
        return std::dynamic_pointer_cast<LoggingCommand>(set.container->getCurrentCommand());
    }

    // Replaced as a whole for each row of KeyTable, so tests must reach the container through this
    // member and not through a saved pointer.
    CommandSet set;
    std::shared_ptr<UIComponent> area;
};

// One key event: handled is what keyDown or keyUp must return, and current is the expected current
// command right after it, with "-" for none.
struct KeyStep
{
    bool down;
    int key;
    bool handled;
    std::string current;
};

struct KeyCase
{
    const char* name;
    std::function<void(CommandSet&)> setup;
    std::vector<KeyStep> steps;
    std::string expectedLog;
};

TEST_F(CommandKeys, KeyTable)
{
    constexpr int keyA = 'A', keyB = 'B', keyX = 'X', unbound = 'U';
    // The last argument of bindKey makes a binding momentary. Only B's varies here; A and X are
    // plain.
    const auto bindAll = [](CommandSet& s, bool momentaryB) {
        s.container->bindKey(keyA, s.a, false);
        s.container->bindKey(keyB, s.b, momentaryB);
        s.container->bindKey(keyX, s.x, false);
    };
    const std::vector<KeyCase> cases = {
        {"unbound key: unhandled", [&](CommandSet& s) { bindAll(s, false); }, {{true, unbound, false, "-"}}, ""},
        {"bound tool: triggered and handled", [&](CommandSet& s) { bindAll(s, false); },
         {{true, keyA, true, "A"}, {false, keyA, false, "A"}}, "A:triggered A:checked A:handleTrigger"},
        {"current tool's key: no re-trigger, handled",
         [&](CommandSet& s) {
             bindAll(s, false);
             s.a->trigger();
         },
         {{true, keyA, true, "A"}}, ""},
        {"disabled command: handled, nothing runs",
         [&](CommandSet& s) {
             bindAll(s, false);
             s.x->setEnabled(false);
         },
         {{true, keyX, true, "-"}}, ""},
        {"rebinding replaces",
         [&](CommandSet& s) {
             bindAll(s, false);
             // The second binding for the same key wins, so the press fires X and A never becomes
             // current.
             s.container->bindKey(keyA, s.x, false);
         },
         {{true, keyA, true, "-"}}, "X:triggered X:handleTrigger"},
        {"momentary B over A: down B, repeats nothing, up A",
         [&](CommandSet& s) {
             // A is current first, which gives the momentary key something to return to. Repeated
             // downs while B is held add nothing to the log, and the release triggers A again with
             // its full sequence.
             bindAll(s, true);
             s.a->trigger();
         },
         {{true, keyB, true, "B"}, {true, keyB, true, "B"}, {true, keyB, true, "B"}, {false, keyB, true, "A"}},
         "A:deactivated A:unchecked A:handleDeactivate B:triggered B:checked B:handleTrigger "
         "B:deactivated B:unchecked B:handleDeactivate A:triggered A:checked A:handleTrigger"},
        {"momentary without a tool: B stays, up handled", [&](CommandSet& s) { bindAll(s, true); },
         {{true, keyB, true, "B"}, {false, keyB, true, "B"}}, "B:triggered B:checked B:handleTrigger"},
        {"tool chosen while the momentary key is held: up unhandled",
         [&](CommandSet& s) {
             // C chooses A while B's key is still down. At the release B is no longer current, so
             // there is nothing to go back from and the key is reported as unhandled.
             bindAll(s, true);
             s.container->bindKey('C', s.a, false);
         },
         {{true, keyB, true, "B"}, {true, 'C', true, "A"}, {false, keyB, false, "A"}},
         "B:triggered B:checked B:handleTrigger B:deactivated B:unchecked B:handleDeactivate A:triggered "
         "A:checked A:handleTrigger"},
        {"momentary one-shot fires on down only",
         [&](CommandSet& s) {
             // X is a one-shot and never becomes current. B is switched off, X fires and B
             // returns, all within the down event, which leaves nothing for the release to do.
             s.container->bindKey(keyX, s.x, true);
             s.b->trigger();
         },
         {{true, keyX, true, "B"}, {false, keyX, false, "B"}},
         "B:deactivated B:unchecked B:handleDeactivate X:triggered X:handleTrigger B:triggered B:checked "
         "B:handleTrigger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Detaching empties the shared area of the previous row's panel before the old set is
        // dropped; the new container then attaches to the same UI and area.
        set.container->detach();
        set = CommandSet();
        set.container->attach(ui, area);
        c.setup(set);
        // Drops the events of a setup that triggered a tool, leaving only what the keys cause.
        set.log->clear();
        for (const auto& step : c.steps) {
            const bool handled = step.down ? ui->keyDown(step.key) : ui->keyUp(step.key);
            EXPECT_EQ(handled, step.handled) << (step.down ? "down " : "up ") << char(step.key);
            EXPECT_EQ(set.current(), step.current) << (step.down ? "down " : "up ") << char(step.key);
        }
        EXPECT_EQ(joinLog(*set.log), c.expectedLog);
    }
}

// The same key is pressed during and after the capture. The second press runs X, which shows that
// the capture and not a wrong binding stopped the first.
TEST_F(CommandKeys, NothingRunsDuringAMouseCapture)
{
    set.container->bindKey(KeyCodes::Undo, set.x, false);
    auto dragged = place(ui->root(), 0, 0, 10, 10);
    frame();
    ui->captureMouse(dragged, false);
    EXPECT_FALSE(ui->keyDown(KeyCodes::Undo));
    EXPECT_TRUE(set.log->empty());
    ui->releaseMouseCapture();
    EXPECT_TRUE(ui->keyDown(KeyCodes::Undo));
    EXPECT_EQ(joinLog(*set.log), "X:triggered X:handleTrigger");
}

// The container does not keep a bound command alive. After the reset the binding is still there
// but yields no command, and the key counts as unhandled, unlike the key of a disabled command,
// which is consumed.
TEST_F(CommandKeys, ABindingOfADestroyedCommandIsIgnoredAndKept)
{
    auto gone = std::make_shared<Command>();
    set.container->bindKey(KeyCodes::Cut, gone, false);
    gone.reset();
    EXPECT_FALSE(ui->keyDown(KeyCodes::Cut));
    EXPECT_TRUE(set.container->hasBinding(KeyCodes::Cut));
    EXPECT_FALSE(set.container->boundCommand(KeyCodes::Cut));
}

TEST_F(CommandKeys, DetachedContainersTakeNoKeys)
{
    set.container->bindKey(KeyCodes::Undo, set.x, false);
    // The binding was made while attached; once detached, the container no longer sees the UI's
    // keys.
    set.container->detach();
    EXPECT_FALSE(ui->keyDown(KeyCodes::Undo));
    EXPECT_TRUE(set.log->empty());
}

TEST_F(CommandKeys, AttachShowsTheCurrentToolsPanelDetachEmptiesItReattachMakesAFreshOne)
{
    auto other = std::make_shared<UIComponent>();
    // Attaching again without a detach moves the container. The next attach, back to area, must
    // likewise empty other before the panel appears in the new place.
    set.container->attach(ui, other);
    set.a->trigger();
    ASSERT_EQ(other->children().size(), 1u);
    set.container->attach(ui, area);
    EXPECT_TRUE(other->children().empty());
    ASSERT_EQ(area->children().size(), 1u);
    // The panel's tag is compared with the number of panels A has made, so equality shows that
    // this is the newest one.
    EXPECT_EQ(area->children()[0]->tag, set.a->panelsMade);
    set.container->detach();
    EXPECT_TRUE(area->children().empty());
    // Taken before the reattach, so that the check for before + 1 proves exactly one new panel was
    // built.
    const int before = set.a->panelsMade;
    set.container->attach(ui, area);
    ASSERT_EQ(area->children().size(), 1u);
    EXPECT_EQ(set.a->panelsMade, before + 1);
    EXPECT_EQ(area->children()[0]->tag, set.a->panelsMade);
}

TEST_F(CommandKeys, TriggersRebuildThePanelAndADeactivatedToolsPanelStays)
{
    set.a->trigger();
    set.x->trigger(); // A goes off and on: a new panel
    ASSERT_EQ(area->children().size(), 1u);
    EXPECT_EQ(set.a->panelsMade, 2);
    EXPECT_EQ(area->children()[0]->tag, 2);
    // A stays checked although disabled. The next one-shot switches it off for good, so no command
    // is current, yet panel 2 stays in the area until B brings its own.
    set.a->setEnabled(false);
    set.x->trigger();
    EXPECT_EQ(set.current(), "-");
    ASSERT_EQ(area->children().size(), 1u);
    EXPECT_EQ(area->children()[0]->tag, 2);
    set.b->trigger();
    ASSERT_EQ(area->children().size(), 1u);
    EXPECT_EQ(area->children()[0], set.b->lastPanel.lock());
}

TEST_F(CommandKeys, ACommandMayDropTheContainerFromItsKey)
{
    set.container->bindKey(KeyCodes::Undo, set.x, false);
    // The handler drops the container while the container is still handling the key. The key must
    // still be reported as handled, and the next press finds no container to take it.
    set.x->onTriggered().connect([this](Command&) { set.container.reset(); });
    EXPECT_TRUE(ui->keyDown(KeyCodes::Undo));
    EXPECT_FALSE(set.container);
    EXPECT_FALSE(ui->keyDown(KeyCodes::Undo));
}

} // namespace
} // namespace corvid::test
