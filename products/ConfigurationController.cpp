/*
 * Holds two configurations of a product: the active one lives in the editor model, the other waits
 * as a string of bytes in otherConfiguration. A change of the configuration parameter exchanges
 * them: the stored bytes are first read on a scratch model, then the active configuration is
 * captured, and only then are the stored ones applied. Host states carry the waiting configuration
 * along with the active one. Capturing, parsing and applying share one byte layout, so a change to
 * what is written needs the matching change in what is read. Flags such as exchanging,
 * readingState and capturing keep parameter changes made by these steps from starting another
 * switch.
 */
#include "products/ConfigurationController.h"

#include "engine/control/Operation.h"
#include "engine/control/StateBlob.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/FlagScope.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/PluginInstance.h"

#include <array>
#include <optional>
#include <sstream>
#include <vector>

namespace corvid {

namespace {

// The bytes from the read position to the end, when the stream can tell.
std::optional<uint64_t> configurationBytesLeft(std::istream& in)
{
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return std::nullopt;
    // Measured by seeking to the end and back, so the caller's read position is kept: at position
    // 12 of a 100-byte stream the answer is 88.
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || end < here)
        return std::nullopt;
    return static_cast<uint64_t>(end - here);
}

// The order here is the stored order of a modulation: captureConfiguration writes by it and
// parseConfiguration reads by it, so reordering would misread configurations already saved. The
// pointers are into the slot and last no longer than it does.
std::array<ParameterBase*, 4> slotParameters(ModulationEditorModel& slot)
{
    return {&slot.source, &slot.target, &slot.amount, &slot.multiplier};
}

} // namespace

// One modulation copied out as plain values, because parseConfiguration reads each of them through
// the same scratch slot and drops the scratch model when it returns.
struct ConfigurationController::StoredModulation
{
    ModulationSourceId source{};
    ModulationTargetId target{};
    ParameterRawData amount = 0;
    ParameterRawData multiplier = 0;
};

struct ConfigurationController::ParsedConfiguration
{
    int32_t format = 0;
    int32_t version = 0;
    // Offsets into the stored bytes. The body between them is the optional text and the model's
    // state; the header before it and the preset file, edited mark and modulations after it are
    // outside.
    std::streamoff bodyStart = 0;
    std::streamoff bodyEnd = 0;
    PresetFile preset;
    bool presetEdited = false;
    std::vector<StoredModulation> modulations;
};

ConfigurationController::ConfigurationController(std::shared_ptr<EditorModel> model, HostContext context,
                                                 ParameterBase& configuration,
                                                 std::function<std::shared_ptr<EditorModel>()> makeScratchModel)
    : ConfigurationController(std::move(model), context, configuration, std::move(makeScratchModel), Options{})
{
}

ConfigurationController::ConfigurationController(std::shared_ptr<EditorModel> model, HostContext context,
                                                 ParameterBase& configuration,
                                                 std::function<std::shared_ptr<EditorModel>()> makeScratchModel,
                                                 Options options)
    : Controller(std::move(model), context), configuration(configuration), options(std::move(options)),
      makeScratchModel(std::move(makeScratchModel))
{
    configuration.onValueChanged.connect(
        listenerToken, [this](ParameterBase&, ParameterRawData previous, ParameterRawData) {
            onConfigurationChanged(previous);
        });
    // Reading a state may set the configuration parameter too. The flag keeps that from counting
    // as a switch, which would exchange configurations in the middle of the read.
    getEditorModel()->stateReadBegins.connect(listenerToken, [this] { readingState = true; });
    getEditorModel()->stateReadEnds.connect(listenerToken, [this] { readingState = false; });
}

ConfigurationController::~ConfigurationController() = default;

void ConfigurationController::startConfigurations()
{
    // Both configurations start out equal, so a first switch has something readable to load.
    otherConfiguration = captureConfiguration();
}

int32_t ConfigurationController::getPresetBrowserMode()
{
    // The condition groups as (bodyWithoutText || !withText) ? 0 : 1. While the base class handles
    // its part of the body the answer is 0 even with withText, since the text was already written
    // or read ahead of it.
    return bodyWithoutText || !options.withText ? 0 : 1;
}

void ConfigurationController::writeStateBody(StateStream& s)
{
    if (!s.out)
        return;
    if (options.withText)
        StateBlob::writeText(*s.out, getMetaData().toString());
    // The length goes first so that the reader can find where the model's state begins; an empty
    // configuration is stored as a length of 0 with no bytes after it.
    if (s.mode <= StateBlob::hostStateMode) {
        s.writeInt32(static_cast<int32_t>(otherConfiguration.size()));
        s.out->write(otherConfiguration.data(), static_cast<std::streamsize>(otherConfiguration.size()));
    }
    if (capturing && options.keepsEditedMark) {
        // What the base writes for a preset, without clearing the edited mark.
        getEditorModel()->writeState(s);
    } else {
        FlagScope plain(bodyWithoutText);
        Controller::writeStateBody(s);
    }
    if (capturing) {
        // This tail exists only in captured configurations, not in host states or presets.
        // parseConfiguration expects the preset file first and then the mark, which versions
        // before editedMarkSince do not have.
        writePresetFile(s, getCurrentPresetFile());
        if (s.stateVersion >= options.editedMarkSince)
            s.out->put(isPresetEdited() ? 1 : 0);
    }
}

void ConfigurationController::readStateBody(StateStream& s, int context)
{
    if (!s.in)
        throw StateBlobError("no input to read the state from");
    std::istream& in = *s.in;
    // Read into scratch first: nothing of the controller changes unless the body is taken.
    const std::wstring text = options.withText ? StateBlob::readText(in) : std::wstring();
    const bool withOther = s.mode <= StateBlob::hostStateMode;
    std::string other;
    if (withOther) {
        const int32_t length = StateBlob::readInt32(in);
        if (length < 0)
            throw StateBlobError("stored configuration has a negative length");
        // Checked before the resize, so a damaged length of 2,000,000,000 with 40 bytes left is
        // refused without reserving that much memory. A stream that cannot tell its size gets past
        // this test and is caught by the count after the read.
        if (const auto left = configurationBytesLeft(in); left && static_cast<uint64_t>(length) > *left)
            throw StateBlobError("stored configuration runs past the end of the state");
        other.resize(static_cast<size_t>(length));
        in.read(other.data(), length);
        if (in.gcount() != length)
            throw StateBlobError("stored configuration ends early");
    }
    {
        // Comes after the text and the stored configuration because writeStateBody puts them in
        // that order. If the base class throws here, the metadata text and otherConfiguration keep
        // their old values.
        FlagScope plain(bodyWithoutText);
        Controller::readStateBody(s, context);
    }
    if (options.withText)
        getMetaData().fromString(text);
    if (capturing) {
        const PresetFile preset = readPresetFile(s);
        const bool edited = StateBlob::readByte(in) != 0;
        setCurrentPresetFile(preset);
        setPresetEdited(edited);
    }
    if (withOther)
        otherConfiguration = std::move(other);
}

// Layout of the result: format, version and mode, then the optional text, the model's state, the
// preset file and the edited mark, and with withModulations a count followed by that many
// modulations. The model is only read; the capturing flag makes writeStateBody add the tail.
std::string ConfigurationController::captureConfiguration()
{
    FlagScope scope(capturing);
    std::ostringstream out;
    EditorModel& model = *getEditorModel();
    const int32_t version = model.getVersion();
    StateStream s(StateStream::currentFormatVersion, version, out, StateBlob::presetMode);
    s.writeInt32(StateStream::currentFormatVersion);
    s.writeInt32(version);
    s.writeInt32(StateBlob::presetMode);
    writeStateBody(s);
    if (!options.withModulations)
        return out.str();
    GlobalsEditorModel* globals = model.getGlobals();
    // Collected before writing because the count precedes the entries. Slots whose target has
    // another owner are left out, and without globals the count is 0.
    std::vector<ModulationEditorModel*> own;
    for (int i = 0; globals && i < GlobalsEditorModel::slotCount; ++i)
        if (ModulationEditorModel* slot = globals->getSlot(i); slot && slot->target.value.owner == ModulationOwner::self)
            own.push_back(slot);
    s.writeInt32(static_cast<int32_t>(own.size()));
    for (ModulationEditorModel* slot : own)
        for (ParameterBase* p : slotParameters(*slot))
            if (p->saveScope >= StateBlob::presetMode)
                p->writeState(out);
    return out.str();
}

// The whole stored configuration read on a scratch model of the product: only one that reads
// to its end is applied to the instance.
bool ConfigurationController::parseConfiguration(const std::string& blob, ParsedConfiguration& parsed)
{
    // Damaged bytes may show as an exception or as a failed stream; both end in false. The parsed
    // values may then be half filled and must not be applied.
    try {
        std::istringstream in(blob);
        parsed.format = StateBlob::readInt32(in);
        // Only formats 2 to 999 have a mode after the version. For others nothing more is read
        // here, and the body starts right after the second number.
        parsed.version = StateBlob::readInt32(in);
        // A header of another mode holds nothing a switch could restore: refused like a
        // damaged one, so the stored configuration is kept rather than overwritten.
        if (parsed.format >= 2 && parsed.format <= 999 && StateBlob::readInt32(in) != StateBlob::presetMode)
            return false;
        if (!in)
            return false;
        // A newestVersion of 0 turns this limit off.
        if (options.newestVersion > 0 && parsed.version > options.newestVersion)
            return false;
        // Taken before the text is skipped, because readStateBody reads the text again when the
        // configuration is applied.
        parsed.bodyStart = in.tellg();
        if (options.withText)
            StateBlob::readText(in);
        const std::shared_ptr<EditorModel> scratch = makeScratchModel();
        StateStream body(parsed.format, parsed.version, in, StateBlob::presetMode);
        scratch->readState(body, 0);
        if (!in)
            return false;
        parsed.bodyEnd = in.tellg();
        parsed.preset = readPresetFile(body);
        if (!options.withModulations) {
            // The edited mark ends the capture; one cut off before it reads as edited.
            parsed.presetEdited = false;
            if (parsed.version >= options.editedMarkSince) {
                const int mark = in.get();
                parsed.presetEdited = mark == std::char_traits<char>::eof() || mark != 0;
                // Reading past the end sets both eof and fail. They are cleared so that a missing
                // mark still passes the test below, which refuses a configuration only for real
                // stream errors or for bytes left over.
                in.clear(in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
            }
            return in.good() && in.peek() == std::char_traits<char>::eof();
        }
        parsed.presetEdited = StateBlob::readByte(in) != 0;
        const int32_t count = StateBlob::readInt32(in);
        if (count < 0 || count > maxModulations)
            return false;
        // Slot 0 of the scratch model serves as the reading buffer for every stored modulation.
        // Without such a slot only a count of 0 can be accepted.
        ModulationEditorModel* slot = scratch->getGlobals() ? scratch->getGlobals()->getSlot(0) : nullptr;
        if (!slot)
            return count == 0;
        for (int32_t m = 0; m < count; ++m) {
            StoredModulation stored;
            const auto parameters = slotParameters(*slot);
            for (size_t k = 0; k < parameters.size(); ++k) {
                ParameterBase& p = *parameters[k];
                if (isStoredIn(p.versionRanges, parsed.version, StateBlob::presetMode)) {
                    if (p.saveScope >= StateBlob::presetMode)
                        p.readState(in);
                    else
                        in.ignore(4);
                } else {
                    // The slot still holds the previous modulation's values, so a parameter this
                    // version did not store would otherwise inherit them.
                    p.resetToDefault(ParameterSource::user);
                }
                if (!in)
                    return false;
            }
            stored.source = slot->source.value;
            stored.target = slot->target.value;
            stored.amount = slot->amount.getRaw();
            stored.multiplier = slot->multiplier.getRaw();
            parsed.modulations.push_back(stored);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Needs a parsed value for which parseConfiguration returned true on the same bytes, since its
// offsets are used unchecked to cut out the body.
void ConfigurationController::applyConfiguration(const std::string& blob, const ParsedConfiguration& parsed)
{
    EditorModel& model = *getEditorModel();
    {
        // The body alone, so the model's reader sees it end where the stored body ends.
        std::istringstream in(blob.substr(static_cast<size_t>(parsed.bodyStart),
                                          static_cast<size_t>(parsed.bodyEnd - parsed.bodyStart)));
        StateStream body(parsed.format, parsed.version, in, StateBlob::presetMode);
        readStateBody(body, 0);
    }
    // Set from the parsed values because capturing is off here, so readStateBody stops after the
    // model's state and does not read the tail.
    setCurrentPresetFile(parsed.preset);
    setPresetEdited(parsed.presetEdited);
    if (!options.withModulations)
        return;

    // Gathered first and removed in one call, so the slots do not change while they are being
    // walked. Modulations with another owner stay, just as the capture leaves them out.
    std::vector<std::shared_ptr<ModulationEditorModel>> own;
    if (GlobalsEditorModel* globals = model.getGlobals())
        for (int i = 0; i < GlobalsEditorModel::slotCount; ++i)
            if (ModulationEditorModel* slot = globals->getSlot(i);
                slot && slot->target.value.owner == ModulationOwner::self)
                own.push_back(std::dynamic_pointer_cast<ModulationEditorModel>(globals->getChild(i)));
    if (!own.empty())
        model.removeModulations(own);
    for (const StoredModulation& stored : parsed.modulations) {
        // A modulation the model cannot add is skipped and the rest are still applied.
        if (const auto slot = model.addModulation(stored.source, stored.target)) {
            slot->amount.setRaw(stored.amount, ParameterSource::user);
            slot->multiplier.setRaw(stored.multiplier, ParameterSource::user);
        }
    }
    model.bumpModulationConfigurationVersion();
}

void ConfigurationController::setSelectionBack(ParameterRawData previous)
{
    // Sets the parameter that onConfigurationChanged listens to, so it has to run while exchanging
    // is set; otherwise it would start a switch in the other direction.
    configuration.setRaw(previous, ParameterSource::user);
}

void ConfigurationController::onConfigurationChanged(ParameterRawData previous)
{
    // Putting back what a refused load changed is no switch by the user.
    if (exchanging || readingState || capturing || isRestoring())
        return;
    EditorModel& model = *getEditorModel();
    // During undo or redo the recorded operation puts otherConfiguration back itself; exchanging
    // here as well would swap the configurations a second time.
    const auto undo = std::dynamic_pointer_cast<UndoHandler>(model.undoHandler.lock());
    if (undo && undo->isUndoingOrRedoing())
        return;
    FlagScope scope(exchanging);
    std::shared_ptr<UndoGroupHandler> group;
    if (undo && !options.switchGroupName.empty()) {
        group = undo;
        group->beginGroup(options.switchGroupName);
    }
    // Declared after the group and the exchanging scope, so it is destroyed before them, and
    // outside the try block, so the group closes after the AtomicBlock has ended, on early returns
    // and exceptions too. The guard keeps an exception from leaving the destructor, which would
    // end the process.
    struct GroupEnd
    {
        std::shared_ptr<UndoGroupHandler>& group;
        ~GroupEnd()
        {
            if (group)
                runGuarded([&] { group->endGroup(); });
        }
    } groupEnd{group};
    try {
        AtomicBlock block(model);
        // A copy, because otherConfiguration is overwritten below before these bytes are applied.
        const std::string kept = otherConfiguration;
        ParsedConfiguration parsed;
        // An empty configuration without emptyIsActive goes on to parseConfiguration, which
        // refuses it, and the selection is set back.
        if (kept.empty() && options.emptyIsActive) {
            // Both configurations are the active one now; only the selection changed.
            std::string fresh = captureConfiguration();
            if (undo)
                undo->addOperation(makeLambdaOperation(
                    L"Switch configuration", [after = fresh](PluginInstance& instance, bool redo) {
                        // The controller is looked up from the instance at undo time instead of
                        // being captured, so the operation does not depend on this object still
                        // existing. Undo brings back the empty string, which again means "same as
                        // the active one".
                        if (auto* c = dynamic_cast<ConfigurationController*>(instance.controller.get()))
                            c->setOtherConfiguration(redo ? after : std::string());
                    }));
            otherConfiguration = std::move(fresh);
            return;
        }
        if (!parseConfiguration(kept, parsed)) {
            // Logged once per controller, however often the user tries the switch.
            if (!reportedUnreadable) {
                reportedUnreadable = true;
                logWarning(L"The stored configuration cannot be read; the active one stays");
            }
            setSelectionBack(previous);
            return;
        }
        // Captured after the stored bytes proved readable and before they are applied; any later,
        // it would record the incoming configuration instead of the outgoing one.
        std::string fresh = captureConfiguration();
        if (undo)
            undo->addOperation(makeLambdaOperation(
                L"Switch configuration", [before = kept, after = fresh](PluginInstance& instance, bool redo) {
                    if (auto* c = dynamic_cast<ConfigurationController*>(instance.controller.get()))
                        c->setOtherConfiguration(redo ? after : before);
                }));
        // With A active and B stored, this stores A and the next line makes B active; switching
        // again brings A back with the edits it had.
        otherConfiguration = std::move(fresh);
        applyConfiguration(kept, parsed);
    } catch (const std::exception& e) {
        logWarning(L"Switching the configuration failed: " + widenBytes(e.what()));
    }
}

} // namespace corvid
