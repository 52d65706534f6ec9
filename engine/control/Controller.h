#pragma once

#include "engine/control/AnalyticsHooks.h"
#include "engine/control/PresetBrowserHooks.h"
#include "engine/control/StateBlob.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/PresetMetaData.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/Random.h"
#include "engine/registry/HostContext.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corvid {

class EditorModel;
class SettingsFile;
class UndoHandler;
class UndoGroupHandler;
struct ModelChange;

// Stands between an instance's models and everything that stores or names its state:
// host state, presets, the preset reference and its edited mark, the metadata document
// and the state kept from a newer version. Products derive their own controller; the
// base is usable as it is. Main thread only; takes no lock.
class Controller : public std::enable_shared_from_this<Controller>
{
public:
    // Host kinds (HostContext::hostKind) the controller tells apart.
    static constexpr int32_t hostKindVst2 = 0;
    static constexpr int32_t hostKindHosted = 3;       // inside the maker's modular host
    static constexpr int32_t hostKindHostedOther = 4;  // treated as hosted
    // A preset is its description (the browser reads at most 1 MiB of it) and the values of
    // the product and of each module it hosts, some kilobytes each (1.2 to 1.3 kB for the
    // installed products): a chain of hundreds of modules stays far below this. Anything
    // larger is no preset, and is not read.
    static constexpr uint64_t maxPresetFileBytes = uint64_t(16) << 20;

    Controller(std::shared_ptr<EditorModel> model, HostContext context);
    virtual ~Controller();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    virtual int getProgramCount();
    virtual void setProgram(int program);
    virtual int getProgram();
    virtual std::shared_ptr<PresetBrowserHooks> getBrowserModel();
    virtual void randomizeParameters();
    // Where a module's settings panel opens the preset browser; empty in the base.
    virtual std::vector<std::wstring> getDefaultPresetLocation();
    // "Outer > Inner > Name" from the parameter's owning components.
    virtual std::wstring getParameterDisplayName(const ParameterBase& parameter);
    // Non-zero: blobs begin their body with the preset metadata text.
    virtual int32_t getPresetBrowserMode();
    virtual void loadDefaultPreset();
    // The body after the header. Throws StateBlobError (or the model's error) when the
    // body cannot be read; callers going through loadState/loadPreset get it undone.
    virtual void readStateBody(StateStream& s, int context);
    virtual void writeStateBody(StateStream& s);
    // True where an early layout of this product's own carries a format word that the shared
    // rule takes for a newer version's: loads of it go to readStateBody instead of being held.
    virtual bool readsFormatOfItsOwn(int32_t formatVersion) const;
    virtual std::wstring getSettingsName();

    void resetToDefault();
    void setCurrentPresetFile(const PresetFile& file);
    void setPresetEdited(bool value);
    void clearPresetEdited();
    // Loads the preset and, when it was accepted, makes `file` the current preset.
    // Returns whether it was accepted. A stream larger than maxPresetFileBytes is refused
    // (logged) without being read.
    bool loadPresetFile(std::istream& in, const PresetFile& file, int context);
    // Returns true when the file was opened and its preset accepted. Only a regular file
    // of at most maxPresetFileBytes is read.
    bool loadPresetFromPath(const std::string& path, int context);
    // The default preset the user chose in the browser, when there is one. One that cannot
    // be read (its bank or file gone or damaged, too large) is logged and leaves the
    // instance as it was; the choice stays, as the file may come back. Never throws.
    void loadUserDefaultPreset();
    PresetMetaData& getMetaData() { return metaData; }
    std::shared_ptr<SettingsFile> getSettings();

    // The most bytes this product's state or preset can take (StateBlob::maxStateSize); a
    // longer blob is refused before it is read or copied.
    virtual uint64_t getMaxStateSize() const;

    // Host state and preset blobs. A load that is not accepted leaves the instance
    // exactly as it was; none of them throws for bad input.
    void saveState(std::ostream& out);
    LoadResult loadState(std::istream& in, int context);
    void savePreset(std::ostream& out);
    // A host's save of the program (a preset blob it keeps in its session or file): clears
    // the edited mark as any preset save does, but it is no edit of the user's, so it adds
    // no undo entry and keeps the redo entries.
    void saveHostPreset(std::ostream& out);
    LoadResult loadPreset(std::istream& in, int context);
    void writePresetFile(StateStream& s, const PresetFile& file);
    // In the layout of the stream's format version; throws StateBlobError on bad data.
    PresetFile readPresetFile(StateStream& s);

    const PresetFile& getCurrentPresetFile() const { return currentPreset; }
    bool isPresetEdited() const { return presetEdited; }
    // The newer version's blob handed back on host saves while the instance is held.
    const std::string& getKeptState() const { return keptBytes; }
    bool isHoldingNewerState() const;
    const std::shared_ptr<EditorModel>& getEditorModel() const { return editorModel; }
    int32_t getHostKind() const { return hostKind; }

    EventSlot<Controller&> onPresetFileChanged;

private:
    PresetFile currentPreset;
    Random random;

public:
    EventSlot<Controller&> onPresetEditedChanged;

protected:
    // Hooks of readStateBody for a product's older layouts. The readers keep what they read
    // in the product's own scratch; nothing is applied before afterStateBody, which runs once
    // the model has taken its body, still inside the load's guard.
    // True when the blob's preset reference comes before the metadata text.
    virtual bool readsReferenceFirst(const StateStream& s) const;
    // Runs right after the metadata text (or where it would be).
    virtual void readAfterMetaData(StateStream& s);
    virtual void afterStateBody(const StateStream& s);
    // A refused load is putting the values it changed back.
    bool isRestoring() const { return restoring; }

private:
    struct Snapshot;

    std::shared_ptr<UndoHandler> getUndoHandler() const;
    void onModelChanged(const ModelChange& change);
    void updateSourceMaxedOut();
    void guardSlotAmount(int slot);
    void filterSlotAmount(int slot, ParameterRawData* candidate);
    void resetStoredParameters();
    void resetAllParameters();
    void setHeldState(bool held);
    // Whether the bytes left in `in` fit getMaxStateSize (or the stream cannot tell); logs
    // what was refused otherwise.
    bool fitsStateSize(std::istream& in, const wchar_t* what);
    std::unique_ptr<Snapshot> takeSnapshot();
    void keepSnapshotRoom(std::unique_ptr<Snapshot> snapshot);
    void restore(const Snapshot& snapshot);
    LoadResult readGuarded(StateStream& s, int context, const Snapshot& snapshot);
    bool loadPresetWithinLimit(std::istream& in, const std::wstring& name, int context);

    bool presetEdited = false;
    std::shared_ptr<EditorModel> editorModel;
    std::shared_ptr<SettingsFile> settings;
    int32_t hostKind = 0;
    std::string keptBytes;
    // The last load's snapshot, kept for the next load (none while a load runs): its room is
    // reused, and what still equals the instance's is not copied again.
    std::unique_ptr<Snapshot> snapshotRoom;
    PresetMetaData metaData;
    std::unique_ptr<AnalyticsRecord> analytics;
    bool restoring = false;
    bool hostSaving = false; // a host's preset save is running: its mark change is not recorded
    bool filtersSlotAmounts = false; // this controller's pre-change handler is on the model
    // Connections made in the constructor track this; it goes first, so they lapse
    // before anything else of the controller is torn down.
    std::shared_ptr<LifeToken> lifeToken;
};

} // namespace corvid
