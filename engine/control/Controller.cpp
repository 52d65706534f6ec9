#include "engine/control/Controller.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/platform/AuthorSetting.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/FlagScope.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ModuleRegistry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace corvid {

namespace {

constexpr size_t bankHeaderSize = 160;   // VST2 bank file header before the state
constexpr size_t programHeaderSize = 60; // VST2 program file header before the preset

uint64_t secondsNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// The names of the undo groups loads open, made once: every load opens two groups, and a
// name made from its literal per call is a heap block each time.
struct UndoGroupNames
{
    std::wstring loadDefaultPreset{L"Load default preset"};
    std::wstring loadState{L"Load state"};
    std::wstring loadPreset{L"Load preset"};
    std::wstring loadData{L"Load data"};
};

const UndoGroupNames& undoGroupNames()
{
    static const auto* const names = new UndoGroupNames; // never destroyed: loads may run at exit
    return *names;
}

// Opens an undo group when the model has an undo history and closes it on every exit.
class UndoGroupScope
{
public:
    UndoGroupScope(const EditorModel& model, const std::wstring& name) : handler(model.undoHandler.lock())
    {
        if (handler)
            handler->beginGroup(name);
    }
    ~UndoGroupScope()
    {
        if (handler)
            runGuarded([&] { handler->endGroup(); });
    }
    UndoGroupScope(const UndoGroupScope&) = delete;
    UndoGroupScope& operator=(const UndoGroupScope&) = delete;

private:
    std::shared_ptr<UndoGroupHandler> handler;
};

void writeInt32(std::ostream& out, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
    out.write(bytes, sizeof bytes);
}

// Bytes between the read position and the end, when the stream can tell.
std::optional<uint64_t> bytesLeft(std::istream& in)
{
    if (!in)
        return std::nullopt;
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1))
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.clear(in.rdstate() & ~std::ios::failbit);
    in.seekg(here);
    if (end == std::streampos(-1) || end < here || !in)
        return std::nullopt;
    return static_cast<uint64_t>(end - here);
}

// A preset's location as the browser shows it, for log lines.
std::wstring quotedLocation(const std::vector<std::wstring>& location)
{
    return L"'" + joinPath(location) + L"'";
}

void logPresetTooLarge(const std::wstring& name)
{
    logWarning(L"Preset " + name + L" is larger than " + std::to_wstring(Controller::maxPresetFileBytes)
               + L" bytes; it was not loaded");
}

// Which parameters a default pass may leave alone: those already at their default whose
// reset nobody would hear. That holds when the model's pre-change event reaches no handler
// but the controller's own slot-amount filter and that filter keeps the default as it is.
// A new instance's pass then costs a check per parameter instead of an emit per parameter.
class DefaultPassQuietCheck
{
public:
    DefaultPassQuietCheck(EditorModel& model, bool ownFilterConnected)
        : events(&model.parameterEvents), globals(ownFilterConnected ? model.getGlobals() : nullptr),
          ownHandlers(ownFilterConnected ? 1u : 0u)
    {
        handlersRan();
    }

    // Handlers may connect or disconnect: asked again after every reset that ran them.
    void handlersRan()
    {
        const auto& changing = events->valueChanging;
        onlyOwnFilter = !changing.isEmitting() && changing.connectionCount() == ownHandlers
                        && (ownHandlers == 0 || globals);
    }

    bool leavesAlone(const ParameterBase& p) const
    {
        if (!onlyOwnFilter || !(p.reportsTo(events) || p.reportsTo(nullptr)))
            return false;
        if (globals) {
            const int slot = globals->slotOf(p);
            if (slot >= 0) {
                const auto& amount = globals->slots[static_cast<size_t>(slot)].amount;
                if (&p == &amount && !(amount.defaultValue >= 0.0f))
                    return false; // the filter may rewrite this default
            }
        }
        return p.resetIsQuiet();
    }

    // Whether a reader may leave the stored `raw` unstored: the same holds for a store as for
    // a reset, asked afresh each time since the read's handlers may connect or disconnect.
    bool leavesAlone(const ParameterBase& p, ParameterRawData raw)
    {
        handlersRan();
        if (!onlyOwnFilter || !(p.reportsTo(events) || p.reportsTo(nullptr)))
            return false;
        if (globals) {
            const int slot = globals->slotOf(p);
            if (slot >= 0 && &p == &globals->slots[static_cast<size_t>(slot)].amount
                && !(fromRawData<float>(raw) >= 0.0f))
                return false; // the filter may rewrite this value
        }
        return p.storeIsQuiet(raw);
    }

private:
    const ParameterEvents* events;
    GlobalsEditorModel* globals;
    std::size_t ownHandlers;
    bool onlyOwnFilter = false;
};

// The check a state read of the model asks for every stored value.
class ReadQuietCheck final : public QuietStores
{
public:
    ReadQuietCheck(EditorModel& model, bool ownFilterConnected) : check(model, ownFilterConnected) {}

    bool leavesAlone(const ParameterBase& p, ParameterRawData raw) const override { return check.leavesAlone(p, raw); }

private:
    mutable DefaultPassQuietCheck check;
};

// Brackets every parameter `each` visits, resets those whose reset someone would notice,
// then closes the brackets.
template <typename Each>
void runDefaultPass(EditorModel& model, bool ownFilterConnected, Each& each)
{
    each([](ParameterBase& p) { p.beginGesture(); });
    DefaultPassQuietCheck quiet(model, ownFilterConnected);
    each([&](ParameterBase& p) {
        if (quiet.leavesAlone(p))
            return;
        p.resetToDefault(ParameterSource::user);
        quiet.handlersRan();
    });
    each([](ParameterBase& p) { p.endGesture(); });
}

} // namespace

// What a failed load puts back.
struct Controller::Snapshot
{
    std::vector<std::pair<ParameterBase*, ParameterRawData>> parameters; // they live as long as the model
    PresetFile preset;
    bool presetEdited = false;
    std::string keptBytes;
    bool held = false;
    PresetMetaData::Document metaData;
};

Controller::Controller(std::shared_ptr<EditorModel> model, HostContext context)
    : random(secondsNow()), editorModel(std::move(model)), lifeToken(makeLifeToken())
{
    if (!editorModel)
        throw std::invalid_argument("controller needs an editor model");

    if (context.hostKind != hostKindHosted && context.hostKind != hostKindHostedOther) {
        const int32_t id = editorModel->getPluginId();
        std::wstring moduleText;
        if (const ShimCallback callback = ModuleRegistry::shimCallback(id))
            moduleText = getModulePath(reinterpret_cast<const void*>(callback));
        else
            moduleText = L"Error: could not determine module! Plugin id: " + std::to_wstring(static_cast<uint32_t>(id));
        analytics = createAnalyticsRecord(moduleText);
    }
    hostKind = context.hostKind;

    editorModel->changed.connect(lifeToken, [this](const ModelChange& change) { onModelChanged(change); }, -1);

    // The globals' parameters are the model's own: one connection each follows all of them.
    if (GlobalsEditorModel* globals = editorModel->getGlobals()) {
        editorModel->parameterEvents.valueChanged.connect(
            lifeToken,
            [this, globals](ParameterBase& p, ParameterRawData, ParameterRawData) {
                if (&p == &globals->modulationConfigurationVersion || &p == &globals->selectedSource) {
                    updateSourceMaxedOut();
                    return;
                }
                const int slot = globals->slotOf(p);
                if (slot >= 0 && &p == &globals->slots[static_cast<size_t>(slot)].target)
                    guardSlotAmount(slot);
            },
            -1);
        editorModel->parameterEvents.valueChanging.connect(
            lifeToken,
            [this, globals](ParameterBase& p, ParameterRawData* candidate) {
                const int slot = globals->slotOf(p);
                if (slot >= 0 && &p == &globals->slots[static_cast<size_t>(slot)].amount)
                    filterSlotAmount(slot, candidate);
            },
            -1);
        filtersSlotAmounts = true;
    }
}

Controller::~Controller()
{
    lifeToken.reset();
    analytics.reset();
}

int Controller::getProgramCount()
{
    return 1;
}

void Controller::setProgram(int)
{
}

int Controller::getProgram()
{
    return 0;
}

std::shared_ptr<PresetBrowserHooks> Controller::getBrowserModel()
{
    const ProductInfo& product = editorModel->getDescriptor().product;
    // Without a browser there is nothing to keep, so no settings file is made for it.
    if (!hasPresetBrowserProvider())
        return getPresetBrowser(nullptr, product, getPresetBrowserMode());
    return getPresetBrowser(getSettings(), product, getPresetBrowserMode());
}

void Controller::randomizeParameters()
{
    AtomicBlock block(*editorModel);
    const ParameterBase* enabled = editorModel->getDefaults() ? &editorModel->getDefaults()->enabled : nullptr;
    const int count = editorModel->getHostParameterCount();
    for (int i = 0; i < count; ++i) {
        const auto p = editorModel->getHostParameter(i);
        if (!p || !p->hasMapper() || p.get() == enabled)
            continue;
        p->setNormalised(random.nextFloat(), ParameterSource::user);
    }
}

std::vector<std::wstring> Controller::getDefaultPresetLocation()
{
    return {};
}

std::wstring Controller::getParameterDisplayName(const ParameterBase& parameter)
{
    std::wstring text = parameter.name;
    for (auto component = parameter.owner.lock(); component; component = component->getParent())
        if (!component->getName().empty())
            text = component->getName() + L" > " + text;
    return text;
}

int32_t Controller::getPresetBrowserMode()
{
    return 0;
}

void Controller::loadDefaultPreset()
{
    const std::wstring id = fourCCToString(editorModel->getPluginId());
    const std::wstring bank = id + L"/defaultpresets.fxb";
    const std::wstring program = id + L"/defaultpreset.fxp";

    auto loadFrom = [&](const std::wstring& name, size_t headerSize, bool asState) {
        const std::string& bytes = Resource::get(name)->bytes;
        if (bytes.size() < headerSize)
            return false;
        std::istringstream in(bytes.substr(headerSize));
        const LoadResult result = asState ? loadState(in, 0) : loadPreset(in, 0);
        if (result != LoadResult::accepted)
            logWarning(L"Default preset " + name + L" could not be loaded; using parameter defaults");
        return result == LoadResult::accepted;
    };

    // A damaged resource falls through to the next source rather than leaving the
    // instance half set up.
    if (hostKind == hostKindVst2 && resourceExists(bank) && loadFrom(bank, bankHeaderSize, true))
        return;
    if (resourceExists(program) && loadFrom(program, programHeaderSize, false))
        return;
    resetAllParameters();
    setPresetEdited(false);
}

std::wstring Controller::getSettingsName()
{
    return editorModel->getDescriptor().product.getId();
}

void Controller::resetToDefault()
{
    metaData.fromString(L"");
    setCurrentPresetFile(PresetFile{});
    loadDefaultPreset();
    metaData.setAuthor(AuthorSetting().get());
}

void Controller::setCurrentPresetFile(const PresetFile& file)
{
    if (const auto undo = getUndoHandler(); undo && !undo->isUndoingOrRedoing()) {
        undo->addOperation(makeLambdaOperation(
            L"Change preset file", [before = currentPreset, after = file](PluginInstance& instance, bool redo) {
                if (instance.controller)
                    instance.controller->setCurrentPresetFile(redo ? after : before);
            }));
    }
    currentPreset = file;
    onPresetFileChanged.emit(*this, -1);
}

void Controller::setPresetEdited(bool value)
{
    if (value == presetEdited)
        return;
    if (const auto undo = getUndoHandler(); undo && !hostSaving && !undo->isUndoingOrRedoing()) {
        undo->addOperation(makeLambdaOperation(
            L"Edit preset", [before = presetEdited, after = value](PluginInstance& instance, bool redo) {
                if (instance.controller)
                    instance.controller->setPresetEdited(redo ? after : before);
            }));
    }
    presetEdited = value;
    onPresetEditedChanged.emit(*this, -1);
}

void Controller::clearPresetEdited()
{
    setPresetEdited(false);
}

bool Controller::loadPresetFile(std::istream& in, const PresetFile& file, int context)
{
    const std::wstring name = file.location.empty() ? L"'" + file.name + L"'" : quotedLocation(file.location);
    if (!loadPresetWithinLimit(in, name, context))
        return false;
    setCurrentPresetFile(file);
    return true;
}

bool Controller::loadPresetFromPath(const std::string& path, int context)
{
    // Read whole before anything changes: a FIFO or device is refused rather than waited on,
    // and a file too large to be a preset is refused by its size.
    std::string bytes;
    int error = 0;
    const FileRead read = readBoundedFile(path, maxPresetFileBytes, bytes, error);
    if (read == FileRead::TooLarge)
        logPresetTooLarge(L"'" + fromUtf8(path) + L"'");
    if (read != FileRead::Read)
        return false;

    PresetFile reference;
    reference.name = StateBlob::presetNameFromPath(fromUtf8(path));
    reference.location = getBrowserModel()->findLocation(path);
    std::istringstream in(std::move(bytes));
    return loadPresetFile(in, reference, context);
}

bool Controller::loadPresetWithinLimit(std::istream& in, const std::wstring& name, int context)
{
    if (!in)
        return false;
    if (const std::optional<uint64_t> size = bytesLeft(in)) {
        if (*size > maxPresetFileBytes) {
            logPresetTooLarge(name);
            return false;
        }
        return loadPreset(in, context) == LoadResult::accepted;
    }
    // A stream that cannot tell its size is read no further than the bound.
    std::string bytes;
    char chunk[16384];
    while (bytes.size() <= maxPresetFileBytes) {
        in.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
        if (!in)
            break;
    }
    if (bytes.size() > maxPresetFileBytes) {
        logPresetTooLarge(name);
        return false;
    }
    std::istringstream copy(std::move(bytes));
    return loadPreset(copy, context) == LoadResult::accepted;
}

void Controller::loadUserDefaultPreset()
{
    PresetFile node;
    // One line, whatever went wrong: a new instance must come up even when the bank or file
    // the user chose is gone or damaged.
    auto unreadable = [&node](const std::wstring& why) {
        logWarning(L"Default preset " + quotedLocation(node.location) + L" cannot be read (" + why
                   + L"); starting from the factory default");
    };
    try {
        // Most products have no default of the user's: every new instance would otherwise build
        // the browser (folders, favourites, settings reads) only to learn that.
        if (hasPresetBrowserProvider()
            && !mayHaveDefaultPreset(getSettings(), editorModel->getDescriptor().product))
            return;
        UndoGroupScope group(*editorModel, undoGroupNames().loadDefaultPreset);
        AtomicBlock block(*editorModel);
        const auto browser = getBrowserModel();
        node = browser->getDefaultPresetNode();
        if (node.location.empty())
            return;
        const auto in = browser->openInputStream(node);
        if (!in || !*in) {
            unreadable(L"it cannot be opened");
            return;
        }
        if (loadPresetWithinLimit(*in, quotedLocation(node.location), 0))
            setCurrentPresetFile(node);
    } catch (const std::exception& e) {
        unreadable(widenBytes(e.what()));
    } catch (...) {
        unreadable(L"unknown error");
    }
}

std::shared_ptr<SettingsFile> Controller::getSettings()
{
    if (!settings)
        settings = std::make_shared<SettingsFile>(getSettingsName());
    return settings;
}

bool Controller::isHoldingNewerState() const
{
    const DefaultsEditorModel* defaults = editorModel->getDefaults();
    return defaults && defaults->heldState.value != 0 && !keptBytes.empty();
}

void Controller::saveState(std::ostream& out)
{
    // A held flag without kept bytes (set from outside) would hand the host an empty
    // state; the instance's own state is written then.
    if (isHoldingNewerState()) {
        out.write(keptBytes.data(), static_cast<std::streamsize>(keptBytes.size()));
        return;
    }
    const int32_t version = editorModel->getVersion();
    writeInt32(out, StateBlob::newestKnownFormat);
    writeInt32(out, version);
    writeInt32(out, StateBlob::hostStateMode);
    StateStream s(StateBlob::newestKnownFormat, version, out, StateBlob::hostStateMode);
    writeStateBody(s);
}

void Controller::savePreset(std::ostream& out)
{
    const int32_t version = editorModel->getVersion();
    writeInt32(out, StateBlob::newestKnownFormat);
    writeInt32(out, version);
    writeInt32(out, StateBlob::presetMode);
    StateStream s(StateBlob::newestKnownFormat, version, out, StateBlob::presetMode);
    writeStateBody(s);
}

uint64_t Controller::getMaxStateSize() const
{
    return editorModel->getDescriptor().hostsModules ? StateBlob::maxModuleHostStateSize : StateBlob::maxStateSize;
}

bool Controller::fitsStateSize(std::istream& in, const wchar_t* what)
{
    const auto left = bytesLeft(in);
    if (!left || *left <= getMaxStateSize())
        return true;
    logWarning(std::wstring(what) + L" of " + std::to_wstring(*left) + L" bytes is larger than any of this product's ("
               + std::to_wstring(getMaxStateSize()) + L" bytes at most); it was not loaded");
    return false;
}

LoadResult Controller::loadState(std::istream& in, int context)
{
    UndoGroupScope group(*editorModel, undoGroupNames().loadState);
    if (!in)
        return LoadResult::error;
    if (!fitsStateSize(in, L"Instance state"))
        return LoadResult::error;

    std::string headerBytes;
    const auto header = StateBlob::readHeader(in, StateBlob::hostStateMode, headerBytes);
    if (!header) {
        logWarning(L"Instance state is shorter than its header; it was not loaded");
        return LoadResult::error;
    }
    if (header->mode != StateBlob::hostStateMode)
        return LoadResult::refused;

    if (StateBlob::isNewer(*header, editorModel->getVersion()) && !readsFormatOfItsOwn(header->formatVersion)) {
        // Held only when it can be this product's: nothing in the blob names its product.
        if (!StateBlob::isReachableVersion(*header, editorModel->getVersion())) {
            logWarning(L"Instance state claims a version this product cannot have; it was not loaded");
            return LoadResult::error;
        }
        // Kept whole, from its first byte, so every later host save returns it unchanged.
        // Read into the room the last kept state left; a failing stream leaves what was kept.
        const bool intoRoom = keptBytes.empty();
        std::string bytes;
        std::string& into = intoRoom ? keptBytes : bytes;
        bool fits = false;
        try {
            into.assign(headerBytes);
            fits = StateBlob::appendRemaining(in, into, getMaxStateSize());
        } catch (...) {
            if (intoRoom)
                keptBytes.clear();
            throw;
        }
        if (!fits) {
            if (intoRoom)
                keptBytes.clear();
            logWarning(L"Instance state of a newer version is larger than any of this product's; it was not loaded");
            return LoadResult::error;
        }
        if (!intoRoom)
            keptBytes.swap(bytes);
        setHeldState(true);
        return LoadResult::accepted;
    }

    std::unique_ptr<Snapshot> snapshot = takeSnapshot();
    StateStream s(header->formatVersion, header->stateVersion, in, header->mode);
    const LoadResult result = readGuarded(s, context, *snapshot);
    keepSnapshotRoom(std::move(snapshot));
    return result;
}

void Controller::saveHostPreset(std::ostream& out)
{
    FlagScope scope(hostSaving);
    savePreset(out);
}

LoadResult Controller::loadPreset(std::istream& in, int context)
{
    UndoGroupScope group(*editorModel, undoGroupNames().loadPreset);
    if (!in)
        return LoadResult::error;
    if (!fitsStateSize(in, L"Preset"))
        return LoadResult::error;

    std::string headerBytes;
    const auto header = StateBlob::readHeader(in, StateBlob::presetMode, headerBytes);
    if (!header) {
        logWarning(L"Preset is shorter than its header; it was not loaded");
        return LoadResult::error;
    }
    if (header->mode != StateBlob::presetMode)
        return LoadResult::refused;
    if (StateBlob::isNewer(*header, editorModel->getVersion()) && !readsFormatOfItsOwn(header->formatVersion)
        && !StateBlob::isReachableVersion(*header, editorModel->getVersion())) {
        logWarning(L"Preset claims a version this product cannot have; it was not loaded");
        return LoadResult::error;
    }

    std::unique_ptr<Snapshot> snapshot = takeSnapshot();
    StateStream s(header->formatVersion, header->stateVersion, in, StateBlob::presetMode);
    const LoadResult result = readGuarded(s, context, *snapshot);
    keepSnapshotRoom(std::move(snapshot));
    return result;
}

LoadResult Controller::readGuarded(StateStream& s, int context, const Snapshot& snapshot)
{
    // The load runs inside its own undo group: what it recorded before it failed (the edited
    // mark its resets set, for one) is taken back with the values, so it leaves no entry.
    const std::shared_ptr<UndoHandler> undo = getUndoHandler();
    const std::size_t recordedBefore = undo ? undo->groupOperationCount() : 0;
    try {
        readStateBody(s, context);
        return LoadResult::accepted;
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        logUnknownException();
    }
    runGuarded([&] { restore(snapshot); });
    if (undo)
        undo->dropGroupOperationsFrom(recordedBefore);
    logWarning(s.mode == StateBlob::presetMode ? L"Preset was not loaded; the instance is unchanged"
                                                : L"Instance state was not loaded; the instance is unchanged");
    return LoadResult::error;
}

void Controller::writeStateBody(StateStream& s)
{
    if (!s.out)
        return;
    if (getPresetBrowserMode() != 0)
        StateBlob::writeText(*s.out, metaData.toString());
    if (s.mode <= StateBlob::hostStateMode) {
        writePresetFile(s, currentPreset);
        s.out->put(presetEdited ? 1 : 0);
    }
    editorModel->writeState(s);
    if (s.mode == StateBlob::presetMode)
        setPresetEdited(false);
}

bool Controller::readsFormatOfItsOwn(int32_t) const
{
    return false;
}

void Controller::readStateBody(StateStream& s, int context)
{
    if (!s.in)
        throw StateBlobError("no input to read the state from");
    UndoGroupScope group(*editorModel, undoGroupNames().loadData);
    AtomicBlock block(*editorModel);

    // The controller's own fields are read into scratch first: a damaged text changes nothing.
    const bool withReference = s.mode <= StateBlob::hostStateMode;
    const bool referenceFirst = withReference && readsReferenceFirst(s);
    PresetFile reference;
    if (referenceFirst)
        reference = readPresetFile(s);
    std::optional<PresetMetaData::Document> metaDocument;
    if (getPresetBrowserMode() != 0) {
        PresetMetaData scratch;
        try {
            scratch.fromString(StateBlob::readText(*s.in));
        } catch (const StateBlobError&) {
            throw;
        } catch (const std::exception&) {
            throw StateBlobError("stored preset description is not readable");
        }
        metaDocument = scratch.getDocument();
    }
    readAfterMetaData(s);
    bool storedEdited = true;
    if (withReference) {
        if (!referenceFirst)
            reference = readPresetFile(s);
        if (s.formatVersion > 2)
            storedEdited = StateBlob::readByte(*s.in) != 0;
    }

    // Nothing changes before the model has found its body readable: a refused body leaves
    // values, processing and history as they were.
    class Prepare final : public BodyAccepted
    {
    public:
        Prepare(Controller& c, std::optional<PresetMetaData::Document>& metaDocument, PresetFile& reference,
                bool withReference)
            : c(c), metaDocument(metaDocument), reference(reference), withReference(withReference)
        {
        }
        void beforeApply() override
        {
            ran = true;
            // A valid host state replaces a newer one that was kept: the instance is not held
            // any more.
            if (withReference) {
                c.keptBytes.clear();
                c.setHeldState(false);
            }
            c.resetStoredParameters();
            if (metaDocument)
                c.metaData.assign(*metaDocument);
            if (withReference)
                c.currentPreset = std::move(reference);
        }
        bool ran = false;

    private:
        Controller& c;
        std::optional<PresetMetaData::Document>& metaDocument;
        PresetFile& reference;
        bool withReference;
    } prepare(*this, metaDocument, reference, withReference);

    {
        // Values the read would store unchanged, heard by nobody, are left as they are.
        ReadQuietCheck quiet(*editorModel, filtersSlotAmounts);
        struct Scope
        {
            StateStream& s;
            const QuietStores* quietBefore;
            BodyAccepted* acceptedBefore;
            ~Scope()
            {
                s.quietStores = quietBefore;
                s.bodyAccepted = acceptedBefore;
            }
        } scope{s, std::exchange(s.quietStores, &quiet), std::exchange(s.bodyAccepted, &prepare)};
        // The model's body is the rest of the blob, so a longer one (another product's) is refused.
        s.bodyEndsInput = true;
        editorModel->readState(s, context);
    }
    if (s.in->fail() || !prepare.ran)
        throw StateBlobError("the instance's model refused its stored state");

    if (withReference) {
        onPresetFileChanged.emit(*this, -1);
        if (s.formatVersion > 2)
            setPresetEdited(storedEdited);
    } else {
        setPresetEdited(false);
    }
    afterStateBody(s);
}

bool Controller::readsReferenceFirst(const StateStream&) const
{
    return false;
}

void Controller::readAfterMetaData(StateStream&)
{
}

void Controller::afterStateBody(const StateStream&)
{
}

void Controller::writePresetFile(StateStream& s, const PresetFile& file)
{
    if (!s.out)
        return;
    StateBlob::writeText(*s.out, file.name);
    writeInt32(*s.out, static_cast<int32_t>(file.location.size()));
    for (const auto& component : file.location)
        StateBlob::writeText(*s.out, component);
}

PresetFile Controller::readPresetFile(StateStream& s)
{
    if (!s.in)
        throw StateBlobError("no input to read the preset reference from");
    std::istream& in = *s.in;
    PresetFile file;
    if (s.formatVersion > 5) {
        file.name = StateBlob::readText(in);
        const auto count = static_cast<uint32_t>(StateBlob::readInt32(in));
        // Every component takes at least its 4-byte length.
        if (const auto left = bytesLeft(in); left && count > *left / 4)
            throw StateBlobError("preset location claims more components than the state holds");
        // One block for a usual location; a long one grows as its components arrive.
        file.location.reserve(std::min<uint32_t>(count, 16));
        for (uint32_t i = 0; i < count; ++i)
            file.location.push_back(StateBlob::readText(in));
    } else {
        const std::wstring path = StateBlob::readText(in);
        file.name = StateBlob::presetNameFromPath(path);
        file.location = getBrowserModel()->findLocation(toUtf8(path));
    }
    return file;
}

std::shared_ptr<UndoHandler> Controller::getUndoHandler() const
{
    return std::dynamic_pointer_cast<UndoHandler>(editorModel->undoHandler.lock());
}

void Controller::onModelChanged(const ModelChange& change)
{
    if (restoring || change.whileReadingState || presetEdited || change.editExempt
        || change.saveScope < SaveScope::preset)
        return;
    if (hostKind == hostKindHosted && change.isGlobal)
        return;
    setPresetEdited(true);
}

void Controller::updateSourceMaxedOut()
{
    GlobalsEditorModel* globals = editorModel->getGlobals();
    if (!globals)
        return;
    const ModulationSourceId selected = globals->selectedSource.value;
    bool maxedOut = false;
    if (selected.owner == ModulationOwner::self) {
        int32_t limit = 9;
        if (selected.index < 0x8000) {
            const auto source = selected.index < editorModel->getModulationSourceCount()
                ? editorModel->getModulationSource(selected.index)
                : nullptr;
            // An unknown source cannot take any target.
            limit = source ? source->getMaxTargets() : 0;
        }
        const auto used = editorModel->getModulationsFromSource(selected).size();
        maxedOut = static_cast<int64_t>(used) >= static_cast<int64_t>(limit);
    } else if (selected.owner != ModulationOwner::none) {
        return;
    }
    globals->sourceMaxedOut.setRawValue(maxedOut ? 1 : 0, ParameterSource::user);
}

void Controller::guardSlotAmount(int slot)
{
    GlobalsEditorModel* globals = editorModel->getGlobals();
    ModulationEditorModel* m = globals ? globals->getSlot(slot) : nullptr;
    if (!m || m->target.value.owner != ModulationOwner::slot)
        return;
    if (!(m->amount.value >= 0.0f))
        m->amount.setRawValue(0.0f, ParameterSource::user);
}

void Controller::filterSlotAmount(int slot, ParameterRawData* candidate)
{
    GlobalsEditorModel* globals = editorModel->getGlobals();
    ModulationEditorModel* m = globals ? globals->getSlot(slot) : nullptr;
    if (!m || !candidate || m->target.value.owner != ModulationOwner::slot)
        return;
    if (!(fromRawData<float>(*candidate) >= 0.0f))
        *candidate = toRawData(0.0f);
}

void Controller::resetStoredParameters()
{
    const bool keepGlobals = hostKind == hostKindHosted && !editorModel->getDescriptor().hostsModules;
    // Three passes over the model's own list rather than a copy of it: every load runs this.
    // The parameters live as long as the model, which this controller holds.
    const int count = editorModel->listedCount();
    auto each = [&](auto&& action) {
        for (int i = 0; i < count; ++i) {
            ParameterBase* p = editorModel->listedAt(i);
            if (!p || p->saveScope != SaveScope::preset)
                continue;
            if (keepGlobals && p->globalIndex != -1)
                continue;
            action(*p);
        }
    };
    runDefaultPass(*editorModel, filtersSlotAmounts, each);
}

void Controller::resetAllParameters()
{
    const int count = editorModel->listedCount();
    auto each = [&](auto&& action) {
        for (int i = 0; i < count; ++i)
            if (ParameterBase* p = editorModel->listedAt(i))
                action(*p);
    };
    runDefaultPass(*editorModel, filtersSlotAmounts, each);
}

void Controller::setHeldState(bool held)
{
    if (DefaultsEditorModel* defaults = editorModel->getDefaults())
        defaults->heldState.setRawValue(held ? 1 : 0, ParameterSource::user);
}

std::unique_ptr<Controller::Snapshot> Controller::takeSnapshot()
{
    // The last load's snapshot (none while a load runs, so a load within a load makes its
    // own): a product's list is some hundreds of entries, and every load takes it. Its preset
    // reference, kept bytes and metadata are copied only where they differ from the
    // instance's: they seldom change between loads, and each copy is several heap blocks.
    std::unique_ptr<Snapshot> snapshot = std::move(snapshotRoom);
    if (!snapshot)
        snapshot = std::make_unique<Snapshot>();
    snapshot->parameters.clear();
    const int count = editorModel->listedCount();
    snapshot->parameters.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        if (ParameterBase* p = editorModel->listedAt(i))
            snapshot->parameters.emplace_back(p, p->getRaw());
    if (!(snapshot->preset == currentPreset))
        snapshot->preset = currentPreset;
    snapshot->presetEdited = presetEdited;
    if (snapshot->keptBytes != keptBytes)
        snapshot->keptBytes = keptBytes;
    snapshot->held = editorModel->getDefaults() && editorModel->getDefaults()->heldState.value != 0;
    if (snapshot->metaData != metaData.getDocument())
        snapshot->metaData = metaData.getDocument();
    return snapshot;
}

void Controller::keepSnapshotRoom(std::unique_ptr<Snapshot> snapshot)
{
    if (snapshotRoom)
        return; // a load within this one kept its own
    // What the load changed is let go now rather than at the next load: kept, it would hold
    // the heap blocks of a reference or a state the instance no longer has.
    if (!(snapshot->preset == currentPreset))
        snapshot->preset = PresetFile{};
    if (snapshot->keptBytes != keptBytes)
        std::string().swap(snapshot->keptBytes);
    if (snapshot->metaData != metaData.getDocument())
        PresetMetaData::Document().swap(snapshot->metaData);
    snapshotRoom = std::move(snapshot);
}

void Controller::restore(const Snapshot& snapshot)
{
    FlagScope restoringScope(restoring);

    {
        AtomicBlock block(*editorModel);
        // A product's rule may hold a value against another one not put back yet (a threshold
        // clamped by the other): the values were in order together, so another pass settles them.
        constexpr int passes = 3;
        for (int pass = 0; pass < passes; ++pass) {
            bool settled = true;
            for (const auto& [p, raw] : snapshot.parameters) {
                if (p->getRaw() == raw)
                    continue;
                p->setRaw(raw, ParameterSource::user);
                settled = settled && p->getRaw() == raw;
            }
            if (settled)
                break;
        }
    }
    keptBytes = snapshot.keptBytes;
    setHeldState(snapshot.held);
    if (metaData.getDocument() != snapshot.metaData)
        metaData.assign(snapshot.metaData);
    if (!(currentPreset == snapshot.preset)) {
        currentPreset = snapshot.preset;
        onPresetFileChanged.emit(*this, -1);
    }
    if (presetEdited != snapshot.presetEdited) {
        presetEdited = snapshot.presetEdited;
        onPresetEditedChanged.emit(*this, -1);
    }
}

} // namespace corvid
