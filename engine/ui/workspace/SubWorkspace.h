#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class Command;
class CommandContainer;
class EditorModel;
class MenuBar;
class ParameterContextPopupHandler;
class StatusBar;
class ToolBar;
class UndoHandler;

// The frame of an editing workspace: menu bar, a header strip showing the current tool's
// options, a column tool bar beside the content area, and a status bar. It creates the
// standard editing commands its flags ask for, puts them in the "File", "Edit", "Select"
// and "View" menus, binds their keys and runs one of its virtual operations for each.
// Undo and Redo follow the undo handler; while in a window, a right click on a parameter
// control opens its context popup with the workspace's editor model. Main thread only.
class SubWorkspace : public UIComponent
{
public:
    // Which standard commands to create.
    enum CommandFlags : unsigned {
        UndoRedo = 0x001,
        CutCopyPaste = 0x002,
        DeleteCommand = 0x004,
        CropCommand = 0x008,
        SelectAllDeselect = 0x010,
        ZoomToSelection = 0x020,
        NewFile = 0x040,
        OpenFile = 0x080,
        SaveFile = 0x100,
    };
    // Codes no key of this platform gives; derived workspaces may bind them elsewhere.
    static constexpr int deselectKeyCode = 261;
    static constexpr int cropKeyCode = 262;

    explicit SubWorkspace(unsigned commandFlags);
    ~SubWorkspace() override;

    // Into the named menu (none when null), onto the tool bar when asked, and always into
    // the command container.
    void addCommand(const wchar_t* menuTitle, bool onToolBar, const std::shared_ptr<Command>& command);
    // Cut, Copy, Delete, Crop, Deselect and Zoom to selection, those that exist.
    void setSelectionCommandsEnabled(bool enabled);
    std::shared_ptr<UIComponent> getContentArea() const { return contentArea_; }
    void setUndoHandler(const std::shared_ptr<UndoHandler>& handler);
    void addToolBarSeparator();
    std::shared_ptr<UIComponent> getToolBarOptionsArea() const;
    // Taken by the context popups from the next time the workspace joins a window.
    void setEditorModel(const std::shared_ptr<EditorModel>& model) { editorModel_ = model; }

    const std::shared_ptr<MenuBar>& menuBar() const { return menuBar_; }
    const std::shared_ptr<StatusBar>& statusBar() const { return statusBar_; }
    const std::shared_ptr<UndoHandler>& undoHandler() const { return undoHandler_; }
    const std::shared_ptr<ToolBar>& toolBar() const { return toolBar_; }
    const std::shared_ptr<UIComponent>& headerStrip() const { return headerStrip_; }
    const std::shared_ptr<CommandContainer>& commandContainer() const { return commandContainer_; }
    const std::shared_ptr<ParameterContextPopupHandler>& contextPopupHandler() const { return contextPopupHandler_; }
    const std::shared_ptr<EditorModel>& editorModel() const { return editorModel_; }

    // The standard commands that were created; empty for those not asked for.
    const std::shared_ptr<Command>& newCommand() const { return new_; }
    const std::shared_ptr<Command>& openCommand() const { return open_; }
    const std::shared_ptr<Command>& saveCommand() const { return save_; }
    const std::shared_ptr<Command>& undoCommand() const { return undo_; }
    const std::shared_ptr<Command>& redoCommand() const { return redo_; }
    const std::shared_ptr<Command>& cutCommand() const { return cut_; }
    const std::shared_ptr<Command>& copyCommand() const { return copy_; }
    const std::shared_ptr<Command>& deleteCommand() const { return delete_; }
    const std::shared_ptr<Command>& cropCommand() const { return crop_; }
    const std::shared_ptr<Command>& deselectCommand() const { return deselect_; }
    const std::shared_ptr<Command>& zoomCommand() const { return zoom_; }

    // With the workspace and the new handler (null when cleared).
    EventSlot<SubWorkspace&, UndoHandler*> onUndoHandlerChanged;

    // The editing operations, one per standard command; only undo and redo do something
    // here (on the undo handler, when there is one).
    virtual void selectAll() {}
    virtual void deselect() {}
    virtual void zoomToSelection() {}
    virtual void cut() {}
    virtual void copy() {}
    virtual void paste() {}
    virtual void deleteSelection() {}
    virtual void crop() {}
    virtual void undo();
    virtual void redo();
    virtual void newFile() {}
    virtual void openFile() {}
    virtual void saveFile() {}

private:
    void buildFrame();
    void createStandardCommands(unsigned flags);
    void updateUndoRedo();
    void handleAttached(const std::shared_ptr<UI>& ui);
    void handleDetached();

    std::shared_ptr<UIComponent> contentArea_;
    std::shared_ptr<ToolBar> toolBar_;
    std::shared_ptr<MenuBar> menuBar_;
    std::shared_ptr<StatusBar> statusBar_;
    std::shared_ptr<UIComponent> headerStrip_;
    std::shared_ptr<Command> new_;
    std::shared_ptr<Command> open_;
    std::shared_ptr<Command> save_;
    std::shared_ptr<Command> undo_;
    std::shared_ptr<Command> redo_;
    std::shared_ptr<Command> cut_;
    std::shared_ptr<Command> copy_;
    std::shared_ptr<Command> delete_;
    std::shared_ptr<Command> crop_;
    std::shared_ptr<Command> deselect_;
    std::shared_ptr<Command> zoom_;
    std::shared_ptr<CommandContainer> commandContainer_;
    std::shared_ptr<UndoHandler> undoHandler_;
    std::shared_ptr<ParameterContextPopupHandler> contextPopupHandler_;
    std::shared_ptr<EditorModel> editorModel_;
    // Tracks the subscription to the current undo handler; a new one per handler.
    std::shared_ptr<int> undoToken_ = std::make_shared<int>(0);
};

} // namespace corvid
