// The reference source list of ReferenceSpectrumHandler: its entries, live preview of the
// highlighted entry, applying a choice, the undoable mode change and saving profiles.
#include "engine/reference/editor/ReferenceSpectrumHandler.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/FileChooser.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "engine/reference/editor/ReferenceSampleImporter.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/NoticeWindow.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <cstring>

namespace corvid {

namespace {

PopupMenuItem entry(const std::wstring& label, uint64_t id)
{
    PopupMenuItem item;
    item.setLabel(label);
    item.setId(id);
    return item;
}

PopupMenuItem spacer()
{
    PopupMenuItem item;
    item.setSeparator(true);
    return item;
}

std::wstring fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

const wchar_t* readFailure(ProfileReadStatus status)
{
    switch (status) {
    case ProfileReadStatus::Missing: return L"the file could not be opened";
    case ProfileReadStatus::WrongTag: return L"it is not a spectrum profile";
    case ProfileReadStatus::WrongVersion: return L"it was written by a version that is not supported";
    case ProfileReadStatus::Short: return L"the file is incomplete";
    case ProfileReadStatus::NotAFile: return L"it is not a file";
    case ProfileReadStatus::Ok: break;
    }
    return L"";
}

// A value of 0 means the failing call left no system error behind, so the fallback speaks instead.
// That works only because saveProfile clears errno before it writes.
std::wstring systemReason(int error, const wchar_t* fallback)
{
    return error != 0 ? fromUtf8(std::strerror(error)) : std::wstring(fallback);
}

} // namespace

// Builds the list and profilePaths together, since the id of a profile entry is its position in
// profilePaths plus one. Ids from an earlier build must therefore not be looked up once this has
// run.
void ReferenceSpectrumHandler::rebuildSourceMenu()
{
    if (!sourceDropDown)
        return;
    profilePaths.clear();
    std::vector<PopupMenuItem> items;
    if (offAllowed)
        items.push_back(entry(L"Off", entryId(SourceEntry::Off)));
    items.push_back(entry(L"Sidechain", entryId(SourceEntry::Sidechain)));
    if (model && !model->referenceName->getName().empty())
        items.push_back(entry(model->referenceName->getName(), entryId(SourceEntry::Current)));
    items.push_back(spacer());
    // Factory first, so its profiles take the lower ids.
    PopupMenuItem factory = entry(L"Factory profiles", 0);
    factory.setChildren(listProfiles(getFactoryProfileFolder(), profilePaths));
    items.push_back(std::move(factory));
    PopupMenuItem user = entry(L"User profiles", 0);
    user.setChildren(listProfiles(getUserProfileFolder(), profilePaths));
    items.push_back(std::move(user));
    items.push_back(spacer());
    items.push_back(entry(L"Create profile from file...", entryId(SourceEntry::Import)));
    sourceDropDown->setItems(items);
}

// Profile ids run from 1 to the number of paths: with three paths, 3 passes because 2 < 3, and 4
// fails. The fixed entries use addresses as ids, far beyond the length of such a list.
bool ReferenceSpectrumHandler::isProfileEntry(const PopupMenuItem& item) const
{
    return item.id() - 1 < profilePaths.size(); // id 0 wraps to the largest number
}

// Returns null both for an entry that is no profile and for a file that could not be read; the
// user is told only of the second, and only with tellUser. Highlighting passes false, so moving
// through the list raises no notices.
std::shared_ptr<ReferenceSpectrum> ReferenceSpectrumHandler::readProfileOf(const PopupMenuItem& item, bool tellUser)
{
    if (!isProfileEntry(item))
        return nullptr;
    const std::string& path = profilePaths[size_t(item.id() - 1)];
    auto read = std::make_unique<SpectrumProfileRead>(readSpectrumProfile(path));
    if (read->status != ProfileReadStatus::Ok) {
        // Installing the zeros of a failed read would silently empty the reference.
        if (tellUser)
            notify(L"The profile \"" + fileNameOf(path) + L"\" could not be loaded: " + readFailure(read->status) +
                   L".");
        return nullptr;
    }
    return std::make_shared<ReferenceSpectrum>(read->record);
}

// Shows the highlighted entry by writing mode and block directly, with no undo group or operation.
// beginPreview has kept the state to return to and endPreview puts it back, so what is written
// during a preview does not outlast it.
void ReferenceSpectrumHandler::onSourceHighlighted(const PopupMenuItem& item)
{
    if (!model)
        return;
    const uint64_t id = item.id();
    if (id == entryId(SourceEntry::Off) || id == entryId(SourceEntry::Import)) {
        storeMode(ReferenceConstants::off);
    } else if (id == entryId(SourceEntry::Sidechain)) {
        storeMode(ReferenceConstants::sidechain);
    } else if (id == entryId(SourceEntry::Current)) {
        // A profile highlighted earlier may have overwritten the block, so the kept reference goes
        // back in before the mode is set to it.
        if (savedReference)
            writeBlock(*savedReference);
        storeMode(ReferenceConstants::stored);
    } else if (isProfileEntry(item)) {
        if (const auto profile = readProfileOf(item, false)) {
            storeMode(ReferenceConstants::stored);
            writeBlock(*profile);
        } else {
            // Nothing to show: the reference as it was before the list opened.
            if (savedReference)
                writeBlock(*savedReference);
            // Outside a preview savedMode may be left over from an earlier one, so the mode then
            // stays as it is.
            storeMode(previewing ? savedMode : currentMode());
        }
    } else {
        storeMode(ReferenceConstants::stored);
    }
}

// Runs before the drop-down takes the new entry and can refuse it through allow. Ending the
// preview first puts the real mode and reference back, so the undo state taken later by
// replaceReference is not a previewed profile. A profile is read here and not in onSourceChanged
// because a failed read can still be refused at this point; the result waits in chosenProfile.
void ReferenceSpectrumHandler::onSourceAboutToChange(const PopupMenuItem& item, int32_t source, bool& allow)
{
    stopRecording();
    endPreview();
    chosenProfile.reset();
    if (item.id() == entryId(SourceEntry::Import)) {
        // The shown entry stays; the importer makes the reference once the user confirms it.
        allow = false;
        openImporter();
        return;
    }
    if (source != TipletDropDown::ByProgram && isProfileEntry(item)) {
        chosenProfile = readProfileOf(item, true);
        if (!chosenProfile) {
            allow = false;
            return;
        }
        chosenProfileId = item.id();
    }
}

// Applies the accepted entry: the fixed ones change only the mode, while a profile goes through
// setReference, which replaces name, mode and spectrum. A selection made by program loads no file.
void ReferenceSpectrumHandler::onSourceChanged(const PopupMenuItem& item, int32_t source)
{
    const uint64_t id = item.id();
    if (id == entryId(SourceEntry::Off)) {
        setMode(ReferenceConstants::off);
    } else if (id == entryId(SourceEntry::Sidechain)) {
        setMode(ReferenceConstants::sidechain);
    } else if (id == entryId(SourceEntry::Current)) {
        setMode(ReferenceConstants::stored);
    } else if (source != TipletDropDown::ByProgram && isProfileEntry(item)) {
        std::shared_ptr<ReferenceSpectrum> profile = std::move(chosenProfile);
        // Uses the spectrum read before the change; if there is none, or it belongs to another id,
        // the file is read again.
        if (!profile || chosenProfileId != id)
            profile = readProfileOf(item, true);
        if (profile)
            setReference(*profile, item.label());
    }
    chosenProfile.reset();
    syncSelection();
}

void ReferenceSpectrumHandler::openImporter()
{
    if (!model || !anchor)
        return;
    auto importer = std::make_shared<ReferenceSampleImporter>();
    // Tracked by the attachment: a result that arrives after the tool let go goes nowhere.
    importer->onReferenceCreated().connect(attachment, [this](const ReferenceSpectrum& record, const std::wstring& name) {
        setReference(record, name);
    });
    NativeView owner = 0;
    if (const auto ui = anchor->ui())
        if (const auto window = ui->window())
            owner = window->getNativeView();
    if (!importer->openFile(owner))
        return;
    // Not closed by a press beside it: a stray click must not throw away a long load.
    importHost = showPopup(anchor, importer, 0, 0x80000000u);
}

// endPreview does nothing once the preview is over, so it does not matter whether the choice or
// the closing arrives first.
void ReferenceSpectrumHandler::onSourceMenuClosed() { endPreview(); }

// Changes the mode as one undo group. An unchanged mode returns early, so no empty group is made,
// and during undo or redo the value is stored without a group, as that change is itself part of a
// replay.
void ReferenceSpectrumHandler::setMode(int32_t mode)
{
    if (!model || currentMode() == mode)
        return;
    const std::shared_ptr<UndoHandler> undo = undoHandler;
    if (undo && undo->isUndoingOrRedoing()) {
        storeMode(mode);
        return;
    }
    if (undo)
        undo->beginGroup(L"");
    try {
        storeMode(mode);
    } catch (...) {
        // A group left open would take in later edits, so it is closed before the exception goes
        // on to the caller.
        if (undo)
            runGuarded([&] { undo->endGroup(); });
        throw;
    }
    if (undo)
        undo->endGroup();
}

// Writes the block to a file the user picks, then gives the reference the display name of that
// file. A folder that cannot be made or a failed write ends in a notice; a cancelled chooser ends
// it silently.
void ReferenceSpectrumHandler::saveProfile()
{
    if (!model)
        return;
    const std::string folder = getUserProfileFolder();
    boost::system::error_code error;
    boost::filesystem::create_directories(folder, error);
    if (error || !boost::filesystem::is_directory(folder)) {
        notify(L"The profile folder \"" + fromUtf8(folder) + L"\" could not be created: " +
               (error ? fromUtf8(error.message()) : std::wstring(L"a file of that name is in the way")) + L".");
        return;
    }
    NativeView owner = 0;
    if (anchor)
        if (const auto ui = anchor->ui())
            if (const auto window = ui->window())
                owner = window->getNativeView();
    // The choosers here add no extension of their own: the proposal carries it.
    const boost::filesystem::path chosen =
        chooseFile(L"Save Profile", true, {FileTypeFilter{L"Spectrum Profile Files", {L"eqprofile"}}}, folder,
                   profileFileProposal(model->referenceName->getName()), owner, "");
    if (chosen.empty())
        return;
    std::string path = chosen.string();
    // A typed "Warm" becomes "Warm.eqprofile"; a name that already has an extension is kept as it
    // is.
    if (!chosen.has_extension())
        path += ".eqprofile";

    const std::shared_ptr<ReferenceSpectrum> payload = copyOfBlock();
    // Library calls set errno on failure but do not clear it on success, so an old value could
    // pass for the reason of this failure.
    errno = 0;
    if (!writeSpectrumProfile(*payload, path)) {
        notify(L"The profile \"" + fileNameOf(path) + L"\" could not be saved: " +
               systemReason(errno, L"the file could not be written") + L".");
        return;
    }
    setReference(*payload, profileDisplayName(path));
    syncSelection();
}

void ReferenceSpectrumHandler::notify(const std::wstring& message)
{
    lastNotice_ = message;
    // Logged too: without a window (a tool not shown) the notice has nowhere to appear.
    logWarning(message);
    const std::shared_ptr<UI> ui = anchor ? anchor->ui() : nullptr;
    if (!ui)
        return;
    auto column = std::make_shared<VListContainer>();
    auto text = std::make_shared<Label>();
    // The message can hold file names, whose characters must not be read as markup.
    text->setMarkup(false);
    text->setText(message);
    column->addChild(text);
    auto close = std::make_shared<TextButton>();
    close->setText(L"OK");
    close->setHorizontalAlignment(UIComponent::End);
    column->addChild(close);
    auto panel = makeNoticePanel(column);
    // The button sits inside the panel, so a strong pointer in its handler would form a cycle that
    // keeps both alive.
    const std::weak_ptr<UIComponent> weakPanel = panel;
    close->clickHandler.onClick.connect(close, [weakPanel] {
        if (auto p = weakPanel.lock())
            p->removeFromParent();
    });
    noticeWindow = showNoticeWindow(ui, panel, L"Spectrum profile");
}

} // namespace corvid
