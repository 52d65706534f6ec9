/*
 * Checks what a SubWorkspace offers for a given set of flags, and how its commands behave once
 * they are triggered. Menu commands and key presses end in the virtual editing operations, which
 * RecordingWorkspace overrides to append to a log that the tests compare as one joined string.
 * UndoRig supplies a handler with something to undo, so the enabled states of Undo and Redo can be
 * followed through recording, undoing, replacing and detaching. The window tests add the workspace
 * to a UI root, since key handling, context popups and the current tool's header panel depend on
 * being attached there.
 */
#include "WorkspaceTestSupport.h"

#include "control/ControlTestProduct.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modulation/ParameterContextPopupHandler.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "engine/ui/workspace/MenuBar.h"
#include "engine/ui/workspace/SubWorkspace.h"
#include "engine/ui/workspace/ToolBar.h"

#include <filesystem>
#include <map>

namespace corvid::test {
namespace {

// Logs every editing operation it is asked for.
class RecordingWorkspace : public SubWorkspace
{
public:
    explicit RecordingWorkspace(unsigned flags) : SubWorkspace(flags) {}

    // Apart from undo() and redo(), these overrides log and stop without calling the base class,
    // so a test sees that the operation was requested and nothing else happens.
    void selectAll() override { calls.push_back("selectAll"); }
    void deselect() override { calls.push_back("deselect"); }
    void zoomToSelection() override { calls.push_back("zoomToSelection"); }
    void cut() override { calls.push_back("cut"); }
    void copy() override { calls.push_back("copy"); }
    void paste() override { calls.push_back("paste"); }
    void deleteSelection() override { calls.push_back("deleteSelection"); }
    void crop() override { calls.push_back("crop"); }
    void undo() override
    {
        calls.push_back("undo");
        // The base call is what drives the attached handler. Without it, triggering Undo would
        // leave the recorded operation in place, and UndoAndRedoFollowTheHandler would not see
        // Redo become enabled.
        SubWorkspace::undo();
    }
    void redo() override
    {
        calls.push_back("redo");
        SubWorkspace::redo();
    }
    void newFile() override { calls.push_back("newFile"); }
    void openFile() override { calls.push_back("openFile"); }
    void saveFile() override { calls.push_back("saveFile"); }

    // Entries are in call order. Tests clear it between phases, so that a later check covers only
    // what happened since.
    EventLog calls;
};

// "Title [Label, Label, -, Label]" for each menu, in order.
std::string describeMenus(const MenuBar& bar)
{
    std::string out;
    for (const auto& menu : bar.menus()) {
        if (!out.empty())
            out += " ";
        out += std::string(menu->title().begin(), menu->title().end()) + " [";
        bool first = true;
        // A null entry is a separator and is written as "-", so flags 5 give "Edit [Undo, Redo, -,
        // Delete]". The first marker is reset per menu so that no list starts with a comma.
        for (const auto& command : menu->commands()) {
            out += first ? "" : ", ";
            first = false;
            const std::wstring label = command ? command->getLabel() : L"-";
            // Narrows character by character, which keeps the text intact only for ASCII labels
            // such as the ones used here.
            out += std::string(label.begin(), label.end());
        }
        out += "]";
    }
    return out;
}

// One row of the flags table: the text describeMenus() must return, and the label of the command
// bound to a key code. A command with two keys appears twice in bindings.
struct FlagsCase
{
    unsigned flags;
    std::string menus;
    std::map<int, std::string> bindings;
};

// The flags are bits that add groups of commands, and a separator stands only between groups that
// are both present. Flags 10 are 8 + 2, so Crop follows the clipboard group after a separator,
// while 12 is 8 + 4 and puts Delete and Crop in one group without one.
TEST(SubWorkspaceFlags, MenusAndBindingsPerFlags)
{
    // 55 is 32 + 16 + 4 + 2 + 1, which leaves out 8, the bit for Crop. The nine keys reach eight
    // commands, because 46 and 8 both run Delete, and Zoom to selection is in the menu without a
    // key.
    const std::map<int, std::string> all55 = {{259, "Undo"}, {260, "Redo"}, {256, "Cut"}, {257, "Copy"},
                                              {255, "Paste"}, {46, "Delete"}, {8, "Delete"}, {258, "Select All"},
                                              {261, "Deselect"}};
    const std::vector<FlagsCase> cases = {
        {0, "", {}},
        {4, "Edit [Delete]", {{46, "Delete"}, {8, "Delete"}}},
        {3, "Edit [Undo, Redo, -, Cut, Copy, Paste]",
         {{259, "Undo"}, {260, "Redo"}, {256, "Cut"}, {257, "Copy"}, {255, "Paste"}}},
        {12, "Edit [Delete, Crop]", {{46, "Delete"}, {8, "Delete"}, {262, "Crop"}}},
        {5, "Edit [Undo, Redo, -, Delete]", {{259, "Undo"}, {260, "Redo"}, {46, "Delete"}, {8, "Delete"}}},
        {10, "Edit [Cut, Copy, Paste, -, Crop]", {{256, "Cut"}, {257, "Copy"}, {255, "Paste"}, {262, "Crop"}}},
        {55,
         "Edit [Undo, Redo, -, Cut, Copy, Paste, -, Delete] Select [Select All, Deselect] View [Zoom to selection]",
         all55},
        {0x1C0, "File [New, Open..., Save...]", {}},
        {0x1FF | 0x200,
         "File [New, Open..., Save...] Edit [Undo, Redo, -, Cut, Copy, Paste, -, Delete, Crop] Select [Select All, "
         "Deselect] View [Zoom to selection]",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto workspace = std::make_shared<SubWorkspace>(c.flags);
        EXPECT_EQ(describeMenus(*workspace->menuBar()), c.menus);
        // Rows with 0x200 are compared by menu text alone, so the empty binding map in that row is
        // a filler and not an expectation.
        if (c.flags & 0x200)
            continue;
        const auto& container = *workspace->commandContainer();
        EXPECT_EQ(container.bindingCount(), c.bindings.size());
        for (const auto& [key, label] : c.bindings) {
            // Starts as true so that the check below passes only if boundCommand() has written
            // false to it.
            bool momentary = true;
            auto command = container.boundCommand(key, &momentary);
            ASSERT_TRUE(command) << key;
            EXPECT_EQ(command->getLabel(), std::wstring(label.begin(), label.end())) << key;
            EXPECT_FALSE(momentary) << key;
        }
        // None of them is on the tool bar, and every one is in the container.
        EXPECT_TRUE(workspace->toolBar()->commands().empty());
        // Separators are null and add 0, so this counts real commands. Flags 5 give three (Undo,
        // Redo, Delete) although four keys are bound.
        std::size_t inMenus = 0;
        for (const auto& menu : workspace->menuBar()->menus())
            for (const auto& command : menu->commands())
                inMenus += command != nullptr;
        EXPECT_EQ(container.commands().size(), inMenus);
    }
}

TEST(SubWorkspaceFlags, StandardCommandsTextsIconsAndEnabledStates)
{
    auto workspace = std::make_shared<SubWorkspace>(0x1FF);
    struct Expected
    {
        std::wstring label, tooltip, icon;
        bool enabled, keepsChecked;
    };
    // Rows are in container order and the loops index both lists in step, so a new or moved
    // command needs its row at the same position. Zoom to selection is the only one that does not
    // keep the checked command, which is what ZoomHandsTheToolBackTheOthersLeaveIt builds on.
    const std::vector<Expected> expected = {
        {L"New", L"", L"", true, true},
        {L"Open...", L"", L"", true, true},
        {L"Save...", L"", L"", true, true},
        {L"Undo", L"", L"", false, true},
        {L"Redo", L"Redo undone action", L"", false, true},
        {L"Cut", L"Cut selection to clipboard", L"icons/cut.vec", false, true},
        {L"Copy", L"Copy selection to clipboard", L"icons/copy.vec", false, true},
        {L"Paste", L"Paste from clipboard", L"icons/paste.vec", true, true},
        {L"Delete", L"Delete selection", L"", false, true},
        {L"Crop", L"Crop to selection", L"", false, true},
        {L"Select All", L"Select all the things!", L"", true, true},
        {L"Deselect", L"Remove selection", L"", false, true},
        {L"Zoom to selection", L"Zooms to the current selection", L"", false, false},
    };
    const auto& commands = workspace->commandContainer()->commands();
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::string(expected[i].label.begin(), expected[i].label.end()));
        EXPECT_EQ(commands[i]->getLabel(), expected[i].label);
        EXPECT_EQ(commands[i]->getTooltip(), expected[i].tooltip);
        EXPECT_EQ(commands[i]->getIcon(), expected[i].icon);
        EXPECT_EQ(commands[i]->isEnabled(), expected[i].enabled);
        EXPECT_EQ(commands[i]->keepsCheckedCommand(), expected[i].keepsChecked);
        EXPECT_FALSE(commands[i]->isCheckable());
    }
    // Undo and Redo stay disabled because they depend on a handler, and none is set here.
    // Switching back must restore the initial table exactly: Paste and Select All, for example,
    // stay enabled without a selection.
    workspace->setSelectionCommandsEnabled(true);
    for (const auto& c : commands)
        EXPECT_EQ(c->isEnabled(), c->getLabel() != L"Undo" && c->getLabel() != L"Redo");
    workspace->setSelectionCommandsEnabled(false);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(commands[i]->isEnabled(), expected[i].enabled);
    // Nothing to enable without the commands.
    SubWorkspace empty(0);
    // There is no expectation to check: the call only has to cope with a workspace that created
    // none of these commands.
    empty.setSelectionCommandsEnabled(true);
}

// The table above compares icon names as text, which would still match if a file had been moved,
// so the same three names are looked up on disk here.
TEST(SubWorkspaceFlags, TheIconsAreInTheBundle)
{
    for (const wchar_t* name : {L"icons/cut.vec", L"icons/copy.vec", L"icons/paste.vec"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(CORVID_BUNDLE_RESOURCES) / name));
}

// An instance the undo handler replays on, and an operation that does nothing.
struct UndoRig
{
    // The handler is given the address of instance, so a rig has to stay where it was built.
    // Declaring instance before handler means it is destroyed after the rig has let go of the
    // handler.
    UndoRig() { handler->setContext(&instance); }
    void record()
    {
        handler->addOperation(makeLambdaOperation(L"step", [](PluginInstance&, bool) {}));
    }
    PluginInstance instance;
    std::shared_ptr<UndoHandler> handler = std::make_shared<UndoHandler>();
};

TEST(SubWorkspaceUndo, UndoAndRedoFollowTheHandler)
{
    auto workspace = std::make_shared<RecordingWorkspace>(SubWorkspace::UndoRedo);
    const auto& undo = workspace->undoCommand();
    const auto& redo = workspace->redoCommand();
    std::vector<UndoHandler*> announced;
    // Connected before the first setUndoHandler() call, so that the list compared at the end holds
    // all three changes, including the final null.
    workspace->onUndoHandlerChanged.connect([&](SubWorkspace&, UndoHandler* h) { announced.push_back(h); });

    UndoRig rig;
    workspace->setUndoHandler(rig.handler);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    rig.record();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(joinLog(workspace->calls), "undo redo");
    EXPECT_EQ(workspace->undoHandler(), rig.handler);

    UndoRig other;
    workspace->setUndoHandler(other.handler);
    EXPECT_FALSE(undo->isEnabled());
    // Undo is disabled at this point because the new handler is empty. If the old one were still
    // followed, this operation would enable it.
    rig.record(); // the replaced handler is no longer followed
    EXPECT_FALSE(undo->isEnabled());
    other.record();
    EXPECT_TRUE(undo->isEnabled());
    other.handler->clear();
    EXPECT_FALSE(undo->isEnabled());
    // Enables Undo again after clear(), so that the disabled state seen below comes from detaching
    // the handler and not from an empty history.
    other.record();
    workspace->setUndoHandler(nullptr);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(announced, (std::vector<UndoHandler*>{rig.handler.get(), other.handler.get(), nullptr}));
    other.record();
    EXPECT_FALSE(undo->isEnabled());
}

TEST(SubWorkspaceUndo, WithoutUndoCommandsOrHandlerNothingBreaks)
{
    // These flags create no Undo or Redo command, so the handler changes state while there is
    // nothing to enable or disable.
    auto workspace = std::make_shared<RecordingWorkspace>(SubWorkspace::CutCopyPaste);
    UndoRig rig;
    workspace->setUndoHandler(rig.handler);
    rig.record();
    rig.handler->undo();
    workspace->setUndoHandler(nullptr);
    // The qualified calls bypass the logging overrides and run the base versions with no handler
    // set.
    workspace->SubWorkspace::undo();
    workspace->SubWorkspace::redo();
    EXPECT_FALSE(workspace->undoCommand());
}

TEST(SubWorkspaceUndo, AHandlerOutlivingTheWorkspaceCallsNothingOfIt)
{
    UndoRig rig;
    {
        auto workspace = std::make_shared<SubWorkspace>(SubWorkspace::UndoRedo);
        workspace->setUndoHandler(rig.handler);
    }
    // The workspace was destroyed at the end of the block. Recording changes the undo state, so a
    // connection left behind would now call into a dead object.
    rig.record();
    EXPECT_TRUE(rig.handler->canUndo());
}

TEST(SubWorkspaceCommands, ZoomHandsTheToolBackTheOthersLeaveIt)
{
    // 0x3F selects the editing groups without the file commands. The operations are logged in
    // container order, which is why deleteSelection and crop come before selectAll.
    auto workspace = std::make_shared<RecordingWorkspace>(0x3F);
    workspace->setSelectionCommandsEnabled(true);
    auto log = std::make_shared<EventLog>();
    auto tool = std::make_shared<LoggingCommand>("tool", log, true);
    workspace->addCommand(nullptr, true, tool);
    tool->trigger();
    // Drops the entries from the first activation, leaving only what the other commands do to the
    // checked tool.
    log->clear();
    for (const auto& c : workspace->commandContainer()->commands())
        if (c != tool && c->getLabel() != L"Undo" && c->getLabel() != L"Redo")
            c->trigger();
    EXPECT_EQ(joinLog(workspace->calls), "cut copy paste deleteSelection crop selectAll deselect zoomToSelection");
    // One deactivation followed by one new trigger: Zoom to selection takes the check from the
    // tool and then gives it back. If another command disturbed the tool, further entries would
    // appear.
    EXPECT_EQ(joinLog(*log), "tool:deactivated tool:unchecked tool:handleDeactivate tool:triggered tool:checked "
                             "tool:handleTrigger");
    EXPECT_TRUE(tool->isChecked());
    EXPECT_EQ(workspace->toolBar()->commands(), (std::vector<std::shared_ptr<Command>>{tool}));
}

class SubWorkspaceInWindow : public UIFixture<>
{
protected:
    SubWorkspaceInWindow() : UIFixture(600, 400) {}

    // Gives the workspace the size of the fixture's window and runs a frame, so that bounds are
    // valid on return.
    std::shared_ptr<RecordingWorkspace> attach(unsigned flags)
    {
        auto workspace = std::make_shared<RecordingWorkspace>(flags);
        workspace->setFixedSize(600, 400);
        ui->root()->addChild(workspace);
        frame();
        return workspace;
    }

    BundleResources resources;
};

TEST_F(SubWorkspaceInWindow, KeysRunTheOperationsOnlyWhileInAWindow)
{
    auto workspace = std::make_shared<RecordingWorkspace>(55);
    workspace->setSelectionCommandsEnabled(true);
    UndoRig rig;
    workspace->setUndoHandler(rig.handler);
    // Leaves one operation to undo, so that the Undo key has an enabled command to run. Undoing it
    // in turn enables Redo, so these two keys have to be pressed in that order in the loop below.
    rig.record();
    EXPECT_FALSE(ui->keyDown(KeyCodes::Undo));
    EXPECT_TRUE(workspace->calls.empty());
    ui->root()->addChild(workspace);
    frame();
    for (int key : {KeyCodes::Undo, KeyCodes::Redo, KeyCodes::Cut, KeyCodes::Copy, KeyCodes::Paste,
                    KeyCodes::SelectAll, KeyCodes::Delete, KeyCodes::Backspace, SubWorkspace::deselectKeyCode})
        EXPECT_TRUE(ui->keyDown(key)) << key;
    EXPECT_EQ(joinLog(workspace->calls), "undo redo cut copy paste selectAll deleteSelection deleteSelection deselect");
    workspace->calls.clear();
    workspace->setSelectionCommandsEnabled(false);
    EXPECT_TRUE(ui->keyDown(KeyCodes::Cut)); // consumed, runs nothing
    EXPECT_FALSE(ui->keyDown('Z'));
    // An unbound key is reported as not handled, unlike the Cut key above, whose command is bound
    // but disabled.
    EXPECT_FALSE(ui->keyDown(SubWorkspace::cropKeyCode)); // no Crop with these flags
    EXPECT_TRUE(workspace->calls.empty());
    workspace->removeFromParent();
    frame();
    // Paste is still enabled without a selection, so the unhandled key shows that leaving the
    // window removed the bindings.
    EXPECT_FALSE(ui->keyDown(KeyCodes::Paste));
    EXPECT_TRUE(workspace->calls.empty());
}

TEST_F(SubWorkspaceInWindow, TheHeaderStripShowsTheCurrentToolsOptions)
{
    auto workspace = attach(55);
    auto log = std::make_shared<EventLog>();
    auto tool = std::make_shared<LoggingCommand>("tool", log, true);
    workspace->addCommand(nullptr, true, tool);
    tool->trigger();
    ASSERT_EQ(workspace->headerStrip()->children().size(), 1u);
    EXPECT_EQ(workspace->headerStrip()->children()[0], tool->lastPanel.lock());
    // Detaching empties the strip at once, without a frame. Attaching again asks the tool, which
    // is still current, for a second panel instead of reusing the first, hence the count of 2
    // below.
    workspace->removeFromParent();
    EXPECT_TRUE(workspace->headerStrip()->children().empty());
    ui->root()->addChild(workspace);
    ASSERT_EQ(workspace->headerStrip()->children().size(), 1u);
    EXPECT_EQ(tool->panelsMade, 2);
}

TEST_F(SubWorkspaceInWindow, ContextPopupsTakeTheModelGivenBeforeJoiningAWindow)
{
    auto first = std::make_shared<GainShapedModel>();
    auto second = std::make_shared<GainShapedModel>();
    auto workspace = std::make_shared<RecordingWorkspace>(55);
    workspace->setEditorModel(first);
    EXPECT_FALSE(workspace->contextPopupHandler());
    ui->root()->addChild(workspace);
    auto handler = workspace->contextPopupHandler();
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->component(), std::shared_ptr<UIComponent>(ui->root()));
    EXPECT_EQ(handler->editorModel, first);
    workspace->setEditorModel(second);
    // The handler takes its model when the workspace joins the window, so a model set later is not
    // used until the workspace has left and joined again.
    EXPECT_EQ(workspace->contextPopupHandler()->editorModel, first);
    workspace->removeFromParent();
    EXPECT_FALSE(workspace->contextPopupHandler());
    // The test still holds the old handler here, which shows that leaving the window detaches it
    // from the root as well as dropping the workspace's own reference.
    EXPECT_FALSE(handler->component());
    ui->root()->addChild(workspace);
    ASSERT_TRUE(workspace->contextPopupHandler());
    EXPECT_EQ(workspace->contextPopupHandler()->editorModel, second);
}

TEST_F(SubWorkspaceInWindow, FrameLayout)
{
    auto workspace = attach(55);
    frame();
    const Rect menu = workspace->menuBar()->boundsInWindow();
    const Rect header = workspace->headerStrip()->boundsInWindow();
    const Rect tools = workspace->toolBar()->boundsInWindow();
    const Rect content = workspace->getContentArea()->boundsInWindow();
    const Rect status = workspace->statusBar()->boundsInWindow();
    EXPECT_FLOAT_EQ(menu.top, 0);
    EXPECT_FLOAT_EQ(menu.width(), 600);
    // One unit separates the menu bar from the header strip, and another the strip from the tool
    // bar. The content begins directly at the tool bar's right edge.
    EXPECT_FLOAT_EQ(header.top, menu.bottom + 1);
    EXPECT_GE(header.height(), 30);
    EXPECT_FLOAT_EQ(tools.top, header.bottom + 1);
    EXPECT_FLOAT_EQ(content.left, tools.right);
    EXPECT_FLOAT_EQ(content.right, 600);
    EXPECT_FLOAT_EQ(status.bottom, 400);
    EXPECT_FLOAT_EQ(workspace->statusBar()->parent()->size().height, 26);
    EXPECT_TRUE(workspace->statusBar()->showScaleDropDown());
    EXPECT_EQ(workspace->menuBar()->getStyle<styles::PopupRoot>().lock(), workspace->menuBar()->parent()->children()[1]);
    // The drop-downs open over the body, right below the bar.
    auto edit = workspace->menuBar()->menus()[0];
    // With flags 55 there is no File menu, so index 0 is Edit. Its popup must start one unit below
    // the bar, the same place as the header strip, and so lies over it.
    const Rect title = edit->boundsInWindow();
    ui->mouseMoveTo(title.centerX(), title.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    ASSERT_TRUE(edit->popup());
    EXPECT_FLOAT_EQ(edit->popup()->boundsInWindow().left, title.left);
    EXPECT_FLOAT_EQ(edit->popup()->boundsInWindow().top, menu.bottom + 1);
}

} // namespace
} // namespace corvid::test
