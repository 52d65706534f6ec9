/*
 * Assembles the frame of an editing workspace and wires its commands. The constructor builds the
 * widgets, then fills the menus and key bindings from a table of standard commands picked by flag
 * bits. Triggering one of these runs a member function of the workspace, while the enabled state
 * of several follows the selection or the undo handler. Key handling and the parameter context
 * popup depend on a UI, so handleAttached sets them up and handleDetached takes them down.
 */
#include "engine/ui/workspace/SubWorkspace.h"

#include "engine/control/UndoHandler.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modulation/ParameterContextPopupHandler.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/workspace/Command.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "engine/ui/workspace/MenuBar.h"
#include "engine/ui/workspace/ToolBar.h"

#include <array>
#include <initializer_list>

namespace corvid {

namespace {

// One standard command: what it shows, where it goes and what runs it.
struct StandardWorkspaceCommand
{
    // The bit of the constructor's flags that brings this entry in; entries sharing a bit come and
    // go together.
    unsigned flag;
    const wchar_t* label;
    const wchar_t* menu;
    const wchar_t* tooltip;
    const wchar_t* icon;
    // The list does not own its numbers: they live as long as the local table, so a copy of an
    // entry must not outlive it.
    std::initializer_list<int> keys;
    // The state at creation. Commands that need a selection or an undo step start disabled until
    // one is reported.
    bool enabled;
    void (SubWorkspace::*operation)();
    // Where the command is kept for later enabling and disabling; null for Paste and Select All,
    // whose state is not changed here.
    std::shared_ptr<Command> SubWorkspace::*member;
};

} // namespace

SubWorkspace::SubWorkspace(unsigned commandFlags)
{
    // The container and the frame must exist before createStandardCommands, which adds to the menu
    // bar and binds keys.
    commandContainer_ = std::make_shared<CommandContainer>();
    buildFrame();
    auto self = tracker();
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { handleAttached(ui); });
    onDetached().connect(self, [this] { handleDetached(); });
    createStandardCommands(commandFlags);
}

SubWorkspace::~SubWorkspace()
{
    // The handler is shared and may outlive the workspace, while its listener captures this.
    if (undoHandler_)
        undoHandler_->changedEvent().disconnect(undoToken_);
    if (contextPopupHandler_)
        contextPopupHandler_->detach();
}

void SubWorkspace::buildFrame()
{
    const auto textA = textStyles::medium;
    const auto textB = textStyles::normal;

    auto outer = std::make_shared<VListContainer>();
    outer->setMargins(0);
    outer->setHorizontalAlignment(Stretch);
    outer->setVerticalAlignment(Stretch);
    outer->setBackgroundColor(themePalette().control_background);

    auto body = std::make_shared<UIComponent>();
    body->setMargins(0);
    body->setHorizontalAlignment(Stretch);
    body->setVerticalAlignment(Stretch);
    body->setStyles(textA);

    menuBar_ = std::make_shared<MenuBar>();
    menuBar_->setHorizontalAlignment(Stretch);
    menuBar_->setVerticalAlignment(Start);
    menuBar_->setBackgroundColor(themePalette().main_background);
    menuBar_->setStyles(textA);
    menuBar_->setMarginBottom(1);
    // The drop-downs open over the workspace below the bar.
    menuBar_->setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(body));
    outer->addChild(menuBar_);
    outer->addChild(body);

    auto inner = std::make_shared<VListContainer>();
    inner->setMargins(0);
    inner->setSpacing(1);
    inner->setHorizontalAlignment(Stretch);
    inner->setVerticalAlignment(Stretch);
    inner->setStyles(textB);
    body->addChild(inner);

    // Also the options area of the command container, which empties it on detach and on each
    // change of tool, so other children would not last here.
    headerStrip_ = std::make_shared<UIComponent>();
    headerStrip_->setMinHeight(30);
    headerStrip_->setHorizontalAlignment(Stretch);
    headerStrip_->setBackgroundColor(themePalette().main_background);
    inner->addChild(headerStrip_);

    auto toolRow = std::make_shared<HListContainer>();
    toolRow->setMargins(0);
    toolRow->setSpacing(0);
    toolRow->setHorizontalAlignment(Stretch);
    toolRow->setVerticalAlignment(Stretch);
    toolBar_ = std::make_shared<ToolBar>(ListContainer::Column);
    toolBar_->setVerticalAlignment(Stretch);
    toolBar_->setClipChildren(true);
    toolRow->addChild(toolBar_);
    contentArea_ = std::make_shared<UIComponent>();
    contentArea_->setMargins(0);
    contentArea_->setHorizontalAlignment(Stretch);
    contentArea_->setVerticalAlignment(Stretch);
    toolRow->addChild(contentArea_);
    inner->addChild(toolRow);

    auto statusRow = std::make_shared<HListContainer>();
    statusRow->setMarginLeft(0);
    statusRow->setMarginRight(0);
    statusRow->setFixedHeight(26);
    statusRow->setHorizontalAlignment(Stretch);
    statusRow->setBackgroundColor(themePalette().main_background);
    statusBar_ = std::make_shared<StatusBar>();
    statusBar_->setStyle<styles::TextLeading>(3);
    statusBar_->setMarginLeft(0);
    statusBar_->setMarginRight(0);
    statusBar_->setMarginBottom(0);
    statusBar_->setShowScaleDropDown(true);
    // The handle may be absent.
    if (auto* handle = statusBar_->resizeHandle())
        handle->setShowScaleOverlay(false);
    statusRow->addChild(statusBar_);
    inner->addChild(statusRow);

    addChild(outer);
}

void SubWorkspace::createStandardCommands(unsigned flags)
{
    using S = SubWorkspace;
    // The order of the rows is the order of the menu entries, and the first row naming a menu
    // decides that menu's place on the bar.
    const std::array<StandardWorkspaceCommand, 13> table{{
        {NewFile, L"New", L"File", nullptr, nullptr, {}, true, &S::newFile, &S::new_},
        {OpenFile, L"Open...", L"File", nullptr, nullptr, {}, true, &S::openFile, &S::open_},
        {SaveFile, L"Save...", L"File", nullptr, nullptr, {}, true, &S::saveFile, &S::save_},
        {UndoRedo, L"Undo", L"Edit", nullptr, nullptr, {KeyCodes::Undo}, false, &S::undo, &S::undo_},
        {UndoRedo, L"Redo", L"Edit", L"Redo undone action", nullptr, {KeyCodes::Redo}, false, &S::redo, &S::redo_},
        {CutCopyPaste, L"Cut", L"Edit", L"Cut selection to clipboard", L"icons/cut.vec", {KeyCodes::Cut}, false,
         &S::cut, &S::cut_},
        {CutCopyPaste, L"Copy", L"Edit", L"Copy selection to clipboard", L"icons/copy.vec", {KeyCodes::Copy}, false,
         &S::copy, &S::copy_},
        {CutCopyPaste, L"Paste", L"Edit", L"Paste from clipboard", L"icons/paste.vec", {KeyCodes::Paste}, true,
         &S::paste, nullptr},
        {DeleteCommand, L"Delete", L"Edit", L"Delete selection", nullptr, {KeyCodes::Delete, KeyCodes::Backspace},
         false, &S::deleteSelection, &S::delete_},
        {CropCommand, L"Crop", L"Edit", L"Crop to selection", nullptr, {cropKeyCode}, false, &S::crop, &S::crop_},
        {SelectAllDeselect, L"Select All", L"Select", L"Select all the things!", nullptr, {KeyCodes::SelectAll}, true,
         &S::selectAll, nullptr},
        {SelectAllDeselect, L"Deselect", L"Select", L"Remove selection", nullptr, {deselectKeyCode}, false,
         &S::deselect, &S::deselect_},
        {ZoomToSelection, L"Zoom to selection", L"View", L"Zooms to the current selection", nullptr, {}, false,
         &S::zoomToSelection, &S::zoom_},
    }};
    const bool undoGroup = (flags & UndoRedo) != 0;
    const bool cutGroup = (flags & CutCopyPaste) != 0;
    bool deleteGroupSeparated = false;
    auto self = tracker();
    for (const auto& entry : table) {
        if ((flags & entry.flag) == 0)
            continue;
        // One separator between two groups of the "Edit" menu, only when both are present.
        if (entry.operation == &S::cut && undoGroup)
            menuBar_->addSeparator(L"Edit");
        // Undo, Delete and Crop together give Undo, Redo, separator, Delete, Crop: the flag stops
        // a second separator before Crop. Delete and Crop alone get none, as nothing stands above
        // them.
        if ((entry.flag == DeleteCommand || entry.flag == CropCommand) && !deleteGroupSeparated
            && (undoGroup || cutGroup)) {
            menuBar_->addSeparator(L"Edit");
            deleteGroupSeparated = true;
        }
        auto command = std::make_shared<Command>();
        command->setLabel(entry.label);
        // Tested because a std::wstring cannot be built from a null pointer.
        if (entry.icon)
            command->setIcon(entry.icon);
        if (entry.tooltip)
            command->setTooltip(entry.tooltip);
        command->setEnabled(entry.enabled);
        // Most entries leave the checked tool alone. Zoom to selection deactivates it, zooms and
        // then triggers it again, so the tool restarts.
        command->setKeepsCheckedCommand(entry.flag != ZoomToSelection);
        const auto operation = entry.operation;
        // The member pointer is captured by value, since the table is gone by the time the command
        // is triggered.
        command->onTriggered().connect(self, [this, operation] { (this->*operation)(); });
        // Delete gets two bindings, one for each of its keys. They hold the command weakly; the
        // container's own reference comes with addCommand below.
        for (int key : entry.keys)
            commandContainer_->bindKey(key, command, false);
        if (entry.member)
            this->*entry.member = command;
        addCommand(entry.menu, false, command);
    }
}

// A null title keeps the command off the menus. The container takes it in either case, because a
// command finds the current tool to deactivate through its container.
void SubWorkspace::addCommand(const wchar_t* menuTitle, bool onToolBar, const std::shared_ptr<Command>& command)
{
    if (menuTitle)
        menuBar_->addCommand(menuTitle, command);
    if (onToolBar)
        toolBar_->addCommand(command);
    commandContainer_->addCommand(command);
}

void SubWorkspace::setSelectionCommandsEnabled(bool enabled)
{
    // Members stay null for groups left out by the constructor's flags. Paste and Select All are
    // not listed, so they remain usable without a selection.
    for (const auto* command : {&cut_, &copy_, &delete_, &crop_, &deselect_, &zoom_})
        if (*command)
            (*command)->setEnabled(enabled);
}

void SubWorkspace::addToolBarSeparator() { toolBar_->addSeparator(); }

std::shared_ptr<UIComponent> SubWorkspace::getToolBarOptionsArea() const { return toolBar_->getOptionsArea(); }

void SubWorkspace::setUndoHandler(const std::shared_ptr<UndoHandler>& handler)
{
    // Needs the old token, so it comes before the token is replaced.
    if (undoHandler_)
        undoHandler_->changedEvent().disconnect(undoToken_);
    undoToken_ = std::make_shared<int>(0);
    undoHandler_ = handler;
    // Listeners already see the new handler, or null when it was removed, but Undo and Redo still
    // show the old state.
    onUndoHandlerChanged.emit(*this, handler.get());
    if (undoHandler_)
        undoHandler_->changedEvent().connect(undoToken_, [this] { updateUndoRedo(); });
    // The changed event tells of later changes only, so the present state is read once here;
    // without a handler both commands become disabled.
    updateUndoRedo();
}

// A workspace built without Undo and Redo may still be given a handler: nothing to update.
void SubWorkspace::updateUndoRedo()
{
    if (undo_)
        undo_->setEnabled(undoHandler_ && undoHandler_->canUndo());
    if (redo_)
        redo_->setEnabled(undoHandler_ && undoHandler_->canRedo());
}

void SubWorkspace::undo()
{
    // The local copy keeps the handler alive if a listener replaces it during the undo.
    if (auto handler = undoHandler_)
        handler->undo();
}

void SubWorkspace::redo()
{
    if (auto handler = undoHandler_)
        handler->redo();
}

void SubWorkspace::handleAttached(const std::shared_ptr<UI>& ui)
{
    // The current tool's panel reappears in the header strip here, so a workspace can be detached
    // and attached again without losing its tool.
    commandContainer_->attach(ui, headerStrip_);
    auto handler = std::make_shared<ParameterContextPopupHandler>();
    // Without a UI the popup handler gets a null root. The editor model is the one held at this
    // moment.
    handler->attach(ui ? std::shared_ptr<UIComponent>(ui->root()) : nullptr, editorModel_);
    if (contextPopupHandler_)
        contextPopupHandler_->detach();
    contextPopupHandler_ = handler;
}

void SubWorkspace::handleDetached()
{
    commandContainer_->detach();
    if (contextPopupHandler_) {
        contextPopupHandler_->detach();
        // Dropped so that the destructor does not detach it a second time; the next attach makes a
        // new one.
        contextPopupHandler_.reset();
    }
}

} // namespace corvid
