#pragma once

#include "engine/core/DataStream.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/platform/EventSlot.h"
#include "engine/reference/CalcReferenceTask.h"
#include "engine/reference/ProfileFile.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class ActionButton;
class PopupHost;
class ReferenceEditorModel;
class TipletDropDown;
class UI;
class UIComponent;
class UndoHandler;

// The equaliser tools' side of the reference spectrum: the control row (source drop-down,
// Save, Record/Stop, Stereo), live recording of the side-chain input on the UI tick, the
// preview while the source list is open, the profile library and undoable replacement of
// the reference ("Edit reference"). Embedded by value in each tool that uses a reference;
// attached while the tool is active. Main thread only.
class ReferenceSpectrumHandler
{
public:
    using SidechainStream = DataStream<StereoFrame, 65536>;

    // The fixed entries of the source list, recognised by their ids.
    enum class SourceEntry { Off, Sidechain, Current, Import };
    static uint64_t entryId(SourceEntry entry);

    ReferenceSpectrumHandler();
    ~ReferenceSpectrumHandler();
    ReferenceSpectrumHandler(const ReferenceSpectrumHandler&) = delete;
    ReferenceSpectrumHandler& operator=(const ReferenceSpectrumHandler&) = delete;

    // The row the tool puts in its bar; needs an attached model.
    virtual std::shared_ptr<UIComponent> createControls();

    void attach(const std::shared_ptr<UIComponent>& anchor, const std::shared_ptr<ReferenceEditorModel>& model,
                const std::shared_ptr<SidechainStream>& sidechainStream, const std::shared_ptr<UndoHandler>& undoHandler);
    // Stores a running recording and undoes a running preview, then lets go of everything
    // attach was given.
    void detach();

    void setOffAllowed(bool allowed);
    // Whether the side-chain stream carries (mid, side) pairs instead of (left, right).
    void setMidSideInput(bool midSide) { midSideInput = midSide; }
    bool isMidSideInput() const { return midSideInput; }
    bool isPreviewing() const { return previewing; }
    bool isRecording() const { return recording; }

    void toggleRecording();
    void stopRecording();
    void beginPreview();
    void endPreview();
    void syncSelection();
    void updateRecordButton();
    // The recorder's step, run on every tick of the anchor's UI.
    void updateRecording();
    // Makes `spectrum` the stored reference named `name`, as one undo step.
    void setReference(const ReferenceSpectrum& spectrum, const std::wstring& name);
    void onSourceMenuOpening();

    // The source list.
    void rebuildSourceMenu();
    void onSourceHighlighted(const PopupMenuItem& item);
    void onSourceAboutToChange(const PopupMenuItem& item, int32_t source, bool& allow);
    void onSourceChanged(const PopupMenuItem& item, int32_t source);
    void onSourceMenuClosed();
    // "Create profile from file...": asks for a sample file and, when one was chosen, shows
    // the importer over the anchor; its result becomes the reference as one undo step.
    void openImporter();
    // The importer's popup while it is open.
    std::shared_ptr<PopupHost> importPopup() const { return importHost.lock(); }
    // The undoable change of the reference mode.
    void setMode(int32_t mode);
    void saveProfile();

    // The last failure told to the user (a profile that could not be read or saved).
    const std::wstring& lastNotice() const { return lastNotice_; }

    std::shared_ptr<TipletDropDown> sourceDropDown;
    // The profile files of the current source list; entry i has the id i + 1.
    std::vector<std::string> profilePaths;
    std::shared_ptr<ActionButton> recordButton;
    std::shared_ptr<ActionButton> saveButton;

    EventSlot<ReferenceSpectrumHandler&, bool> recordingChanged;
    EventSlot<ReferenceSpectrumHandler&, bool> previewChanged;
    EventSlot<ReferenceSpectrumHandler&, const ReferenceSpectrum&> recordingUpdated;

private:
    int32_t currentMode() const;
    // Sets "Mode" as an edit (change source user), outside any undo group of its own.
    void storeMode(int32_t mode);
    // Copies a record into the reference block and announces it.
    void writeBlock(const ReferenceSpectrum& spectrum);
    std::shared_ptr<ReferenceSpectrum> copyOfBlock() const;
    void replaceReference(const ReferenceSpectrum& spectrum, const std::wstring& name,
                          std::shared_ptr<ReferenceSpectrum> before);
    uint32_t now() const;
    // The profile of a list entry, or null (after telling the user) when it cannot be read.
    std::shared_ptr<ReferenceSpectrum> readProfileOf(const PopupMenuItem& item, bool tellUser);
    bool isProfileEntry(const PopupMenuItem& item) const;
    void notify(const std::wstring& message);

    bool recording = false;
    bool previewing = false;
    bool offAllowed = true;
    bool midSideInput = false;
    uint32_t recordStartTime = 0;
    // The block as it was when the recording began: what undoing the recording brings back.
    std::shared_ptr<ReferenceSpectrum> recordStartReference;
    std::shared_ptr<UIComponent> anchor;
    std::shared_ptr<ReferenceEditorModel> model;
    std::shared_ptr<UndoHandler> undoHandler;
    std::shared_ptr<SidechainStream> sidechainStream;
    std::weak_ptr<UI> tickingUI;
    std::shared_ptr<ReferenceSpectrum> savedReference;
    int32_t savedMode = 0;
    // Whether "Mode" records undo steps outside a preview (it records none during one).
    bool modeUndoable = true;
    // A profile read when its entry was chosen, for the change that follows.
    std::shared_ptr<ReferenceSpectrum> chosenProfile;
    uint64_t chosenProfileId = 0;
    std::wstring lastNotice_;
    std::shared_ptr<PopupHost> noticeWindow;
    std::weak_ptr<PopupHost> importHost;

    // The recorder's sums and frame buffers (~0.8 MB with the transforms' tables), made at the
    // first recording: most windows never record, and their opening need not clear them.
    struct Recorder
    {
        std::array<SpectrumAccumulator, 4> analysers; // left, right, mid, side
        // One frame of stream pairs and the four signals.
        std::array<StereoFrame, SpectrumAccumulator::kFrame> framePairs{};
        std::array<std::array<float, SpectrumAccumulator::kFrame>, 4> frameSignals{};
    };
    std::unique_ptr<Recorder> recorder;

    std::shared_ptr<LifeToken> life = makeLifeToken();
    // Ends the connections attach made.
    std::shared_ptr<LifeToken> attachment;
};

// A record button's icon and text for the state; back to its idle colours when not recording
// (a recording's alert colour is the caller's: steady or blinking).
void showRecordButtonState(ActionButton& button, bool recording);

} // namespace corvid
