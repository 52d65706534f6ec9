#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/ParameterRawData.h"
#include "engine/core/model/PresetMetaData.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/modulation/ParameterContextPopupHandler.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvid {

class Controller;
class EditorModel;
class MasterTipletList;
class MetaModePayload;
class ModulationAreaEvent;
class ParameterBase;
class PersistentName;
class PopupHost;
class TipletInstance;
class TipletList;
class UI;
class UIComponent;
class UndoHandler;
class WindowSizeHandler;

// The UI-side controller of one plug-in instance: it owns the instance's window root and
// undo history, whether or not a window is open, and turns the user's edits into undo
// entries. Every edit of one input event, and every parameter gesture from its first
// begin to its last end, becomes one entry; host automation, values pulled from the
// processor and the history's own replays are never recorded. Owned by a shared pointer
// (the instance factory's `PluginInstance::editor`). Main thread only.
class Editor
{
public:
    Editor(std::shared_ptr<Controller> controller, int32_t hostKind);
    virtual ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // A panel asks for another size or a refresh: the editor only passes the request on.
    virtual void requestResize(float width, float height);
    virtual void requestRefresh();
    // The VST2 adapter lets the window follow the display's scale only when this is true.
    virtual bool supportsDpiScaling();
    // The panel's header was pressed at (x, y), or its remove button clicked: passed on as
    // the editor's own events, to which a modular host's side of a hosted module listens.
    void headerPressed(float x, float y);
    void requestRemove();

    // Registers a further window of the instance (the main window is registered by the
    // constructor), so its input is grouped for undo, its focus relayed and it takes part
    // in modulation assignment (connectModulationArea).
    void addWindow(const std::shared_ptr<UI>& window);
    // A window takes part in modulation assignment: it enters and leaves the modulation meta
    // mode with the others, ending the mode there ends it everywhere, and the controls
    // inside it that take modulation are listed in `modulationAreas`. Once per window.
    void connectModulationArea(const std::shared_ptr<UI>& window);
    // Whether the main window is assigning a modulation source.
    bool isModulationMetaModeActive() const;

    const ParameterContextPopupHandler& getContextPopupHandler() const { return contextPopupHandler; }
    ParameterContextPopupHandler& getContextPopupHandler() { return contextPopupHandler; }
    std::shared_ptr<Controller> getController() const { return controller; }
    std::shared_ptr<UndoHandler> getUndoHandler() const { return undoHandler; }
    int32_t getHostKind() const { return hostKind; }
    // Expires when the editor starts going: what holds the editor by plain pointer (a panel
    // it owns, which may outlive it) checks this first.
    std::weak_ptr<LifeToken> lifetime() const { return life; }

    // Whether the window shows the product's module frame (its header and settings row), as
    // the module panels' windows do; a window with a view of its own, or a parameter list,
    // has none.
    virtual bool windowShowsModuleFrame() const { return false; }

    // Kept for the editor's life; an empty one releases the previous handler.
    void setWindowSizeHandler(std::shared_ptr<WindowSizeHandler> handler);
    // What sizes and scales the main window (the views size it through it for the host);
    // empty when its size is fixed.
    virtual std::shared_ptr<WindowSizeHandler> getWindowSizeHandler() const { return windowSizeHandler; }

    // Records "Add tiplet": what is needed to remove the module at `position` of `list` again
    // or to re-create it there with the state it has now. Nothing while the history replays,
    // nor for a list that is not one of the instance's.
    void addTipletUndoEntry(TipletList& list, const std::shared_ptr<TipletInstance>& instance, int position,
                            bool removed);

    // The root controller of the main window; created by the constructor, never replaced.
    std::shared_ptr<UI> ui;
    EventSlot<Editor&, float, float> onResizeRequested;
    EventSlot<Editor&> onRefreshRequested;
    EventSlot<float, float> onHeaderPressed;
    EventSlot<> onRemoveRequested;
    // One of the editor's windows, or the editor of one of its hosted modules, gained the
    // keyboard focus; the selections of the other hosted modules are cleared first.
    EventSlot<> onFocusGained;
    // The selected modulation source changed; the hosted modules of the editor's lists have
    // cleared their own selections before it fires.
    EventSlot<> selectionChanged;

    // A control of one of the editor's windows that takes modulation, as it announced itself.
    struct ModulationAreaEntry
    {
        ModulationTargetId target;
        float anchorX = 0.5f;
        float anchorY = 1.0f;
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        bool vertical = false;
        // The control that announced the target first.
        std::weak_ptr<UIComponent> component;
    };
    // One entry per target, in the order of their first announcement.
    std::vector<ModulationAreaEntry> modulationAreas;

    struct ParameterChange
    {
        int32_t index = -1;
        ParameterRawData oldRaw = 0;
        ParameterRawData newRaw = 0;
    };
    struct NameChange
    {
        int32_t id = -1;
        std::wstring oldName;
        std::wstring newName;
    };

private:
    void onInputBegins();
    void onInputEnds();
    void onWindowFocusGained();
    void onSelectedSourceChanged();
    void onMetaModeEnded(const std::shared_ptr<MetaModePayload>& payload);
    void endModulationMetaModes();
    void onModulationAreaEvent(ModulationAreaEvent& event);
    void clearHostedSourceSelections(const TipletInstance* except);
    void onTipletFocusGained(TipletInstance& instance);
    void onParameterGestureBegin(ParameterBase& parameter);
    void onParameterGestureEnd(ParameterBase& parameter);
    void onParameterValueChanged(ParameterBase& parameter, ParameterRawData oldRaw, ParameterRawData newRaw);
    void onModulationRoutingChanged(ParameterBase& parameter);
    void onNameChanged(PersistentName& name, const std::wstring& oldName, const std::wstring& newName);
    void onTipletAdded(TipletList& list, std::shared_ptr<TipletInstance> instance, int position);
    void onTipletRemoved(TipletList& list, std::shared_ptr<TipletInstance> instance, int position);
    void onMetaDataChanged();
    void onUndoRedoStarting();
    void onUndoRedoEnded();
    void onAtomicBlockEnding();
    // Opens the version-mismatch dialog over the main window while the instance holds a
    // newer version's state; one at a time.
    void offerVersionMismatchDialog();
    bool isReplaying() const;
    // Whether the editor records this parameter's changes at all.
    bool recordsParameter(ParameterBase& parameter) const;
    template <typename F>
    void forEachHostedInstance(F&& f);

    // Every connection the editor makes is tracked by this token, so it lapses with the
    // editor; the destructor lets it go first.
    std::shared_ptr<LifeToken> life = makeLifeToken();
    // Every window that takes part in modulation assignment, the main window first; only grows.
    std::vector<std::weak_ptr<UI>> windows;
    std::shared_ptr<Controller> controller;
    std::shared_ptr<EditorModel> editorModel;
    int32_t hostKind = 0;
    std::shared_ptr<UndoHandler> undoHandler;
    // The parameters changed since the block began, by parameter index: flat tables rather
    // than a tree, since a state load changes every stored parameter (hundreds) in one block.
    // They keep their room between blocks, so recording allocates only the first time.
    std::vector<ParameterChange> parameterChanges; // valid where changeRecorded is set
    std::vector<uint8_t> changeRecorded;
    std::vector<int32_t> touchedParameters; // in the order first changed
    std::map<int32_t, NameChange> nameChanges;
    // The parameters with an open gesture, by index, and how many there are.
    std::vector<uint8_t> gestureOpen;
    int32_t openGestureCount = 0;
    bool modulationRoutingChanged = false;
    bool undoBracketOpen = false;
    // The hosted module whose focus is clearing this editor's selection: it keeps its own.
    const TipletInstance* focusedSelectionKeeper = nullptr;
    PresetMetaData metaDataSnapshot;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler;
    // Opens the parameter context popup for right clicks in the main window; unattached
    // inside the modular host, whose own handler gets them.
    ParameterContextPopupHandler contextPopupHandler;
    std::weak_ptr<PopupHost> versionMismatchDialog;
};

} // namespace corvid
