#include "engine/control/ProgramBankController.h"

#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <sstream>
#include <utility>

namespace corvid {

namespace {

constexpr std::size_t legacyNameBytes = 24;
constexpr std::size_t legacySkippedBytes = 8;
// The bank body's current-program word came with this format.
constexpr int32_t firstFormatWithProgram = 5;

void appendLittleEndian(std::string& out, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

std::wstring programLabel(int index)
{
    return L"Program " + std::to_wstring(index + 1);
}

} // namespace

int32_t ProgramBankController::BodyReader::int32()
{
    const std::string_view word = take(4);
    const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(word[static_cast<std::size_t>(i)])); };
    return static_cast<int32_t>(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
}

float ProgramBankController::BodyReader::float32()
{
    const auto bits = static_cast<uint32_t>(int32());
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string_view ProgramBankController::BodyReader::take(std::size_t count)
{
    if (count > left())
        throw StateBlobError("the state ends before the data it announces");
    const std::string_view part = bytes.substr(at, count);
    at += count;
    return part;
}

ProgramBankController::ProgramBankController(std::shared_ptr<EditorModel> model, HostContext context, int programCount,
                                             StoredMark storedMark, int32_t firstLegacy, int32_t lastLegacy)
    : Controller(std::move(model), context),
      storedMark(storedMark),
      legacyFrom(firstLegacy),
      legacyTo(lastLegacy),
      slots(static_cast<std::size_t>(std::max(programCount, 1))),
      slotEdited(slots.size(), 0)
{
}

ProgramBankController::~ProgramBankController() = default;

int ProgramBankController::getProgramCount()
{
    return getHostKind() == hostKindVst2 ? bankSize() : 1;
}

void ProgramBankController::setProgram(int program)
{
    if (getHostKind() != hostKindVst2)
        return;
    storeProgram(currentProgram);
    currentProgram = std::clamp(program, 0, bankSize() - 1);
    // A slot that cannot be read leaves the settings as they are: the switch stays harmless.
    loadProgram(currentProgram);
}

int ProgramBankController::getProgram()
{
    return currentProgram;
}

const std::string& ProgramBankController::programSlot(int index) const
{
    return slots[static_cast<std::size_t>(std::clamp(index, 0, bankSize() - 1))];
}

void ProgramBankController::storeProgram(int index)
{
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, bankSize() - 1));
    std::ostringstream out;
    writeWideString(getCurrentPresetFile().name, out);
    if (storedMark == StoredMark::kept) {
        writeProgramPreset(out);
        slotEdited[i] = isPresetEdited() ? 1 : 0;
    } else {
        // The host's kind of preset save: the edited mark clears, no undo entry is made.
        saveHostPreset(out);
    }
    slots[i] = std::move(out).str();
}

bool ProgramBankController::loadProgram(int index)
{
    const int clamped = std::clamp(index, 0, bankSize() - 1);
    const auto i = static_cast<std::size_t>(clamped);
    PresetFile file = getCurrentPresetFile();
    if (slots[i].empty()) {
        // Never stored: there is nothing to load, so the values stay and only the name goes.
        if (!file.name.empty()) {
            file.name.clear();
            setCurrentPresetFile(file);
        }
        return true;
    }
    // Read from a copy: an early layout's preset stores the current slot again while it is read.
    loadRoom.assign(slots[i]);
    ByteViewBuffer buffer(loadRoom.data(), loadRoom.size());
    std::istream in(&buffer);
    const std::string name = readString(in);
    if (!in) {
        logWarning(programLabel(clamped) + L" holds no readable name; it was not loaded");
        return false;
    }
    if (loadPreset(in, 0) != LoadResult::accepted) {
        logWarning(programLabel(clamped) + L" holds no readable preset; it was not loaded");
        return false;
    }
    file.name = fromUtf8(name);
    if (!(file == getCurrentPresetFile()))
        setCurrentPresetFile(file);
    if (slotEdited[i])
        setPresetEdited(true);
    return true;
}

void ProgramBankController::writeProgramPreset(std::ostream& out)
{
    // The bytes savePreset writes (header, then the standard preset body), without its clearing
    // of the edited mark: a copy of the current settings is no save of the user's.
    EditorModel& model = *getEditorModel();
    const int32_t version = model.getVersion();
    StateStream s(StateBlob::newestKnownFormat, version, out, StateBlob::presetMode);
    s.writeInt32(StateBlob::newestKnownFormat);
    s.writeInt32(version);
    s.writeInt32(StateBlob::presetMode);
    if (getPresetBrowserMode() != 0)
        StateBlob::writeText(out, getMetaData().toString());
    model.writeState(s);
}

void ProgramBankController::releaseKeptState()
{
    // A state of this product read in full: hosts get the instance's own state again.
    if (DefaultsEditorModel* defaults = getEditorModel()->getDefaults())
        defaults->heldState.setRawValue(0, ParameterSource::user);
}

void ProgramBankController::writeStateBody(StateStream& s)
{
    if (getHostKind() != hostKindVst2 || s.mode != StateBlob::hostStateMode || !s.out) {
        Controller::writeStateBody(s);
        return;
    }
    storeProgram(currentProgram);
    for (const std::string& slot : slots) {
        s.writeInt32(static_cast<int32_t>(slot.size()));
        s.out->write(slot.data(), static_cast<std::streamsize>(slot.size()));
    }
    s.writeInt32(currentProgram);
}

void ProgramBankController::readStateBody(StateStream& s, int context)
{
    if (!s.in)
        throw StateBlobError("no input to read the state from");
    const bool legacy = isLegacyFormat(s.formatVersion);
    const bool bank = getHostKind() == hostKindVst2 && s.mode == StateBlob::hostStateMode;
    if (!legacy && !bank) {
        Controller::readStateBody(s, context);
        return;
    }
    // The whole rest in memory: every stored length is measured against what is really there.
    bodyRoom.clear();
    if (legacy) {
        // The header reader took the word after the format word as a version; in these layouts
        // it is the first word of the body, given back from the version it became.
        appendLittleEndian(bodyRoom, s.stateVersion);
    }
    if (!StateBlob::appendRemaining(*s.in, bodyRoom, getMaxStateSize()))
        throw StateBlobError("the state is larger than any of this product's");
    BodyReader in{bodyRoom};
    if (legacy)
        readLegacyBody(in, s);
    else
        readBankBody(in, s.formatVersion);
}

void ProgramBankController::readBankBody(BodyReader& in, int32_t formatVersion)
{
    // Every slot is read into a new bank before anything changes: a body that fails leaves the
    // slots, the program and the values as they were. Every bank ever written holds all its
    // lengths, and from format 5 on the current program's word.
    std::vector<std::string> read(slots.size());
    for (std::string& slot : read) {
        const int32_t length = in.int32();
        if (length < 0)
            throw StateBlobError("a stored program has a negative length");
        slot.assign(in.take(static_cast<std::size_t>(length)));
    }
    int32_t program = currentProgram;
    if (formatVersion >= firstFormatWithProgram)
        program = std::clamp(in.int32(), 0, bankSize() - 1);
    // The bank is the whole state: a longer one is another product's.
    if (in.left() > 0)
        throw StateBlobError("the program bank is followed by data it does not hold");

    std::vector<char> editedBefore(slots.size(), 0);
    editedBefore.swap(slotEdited);
    const int32_t programBefore = currentProgram;
    slots.swap(read);
    currentProgram = program;
    if (!loadProgram(currentProgram)) {
        slots.swap(read);
        slotEdited.swap(editedBefore);
        currentProgram = programBefore;
        throw StateBlobError("the current program of the stored bank cannot be read");
    }
    releaseKeptState();
}

void ProgramBankController::readLegacyBody(BodyReader& in, const StateStream& s)
{
    const bool hostState = s.mode == StateBlob::hostStateMode;
    // What an earliest layout sets is a program of its own, stored unedited.
    const auto storeUnedited = [&](int index) {
        if (storedMark == StoredMark::kept)
            setPresetEdited(false);
        storeProgram(index);
    };
    if (getHostKind() != hostKindVst2 || !hostState) {
        readLegacyValues(in, s.formatVersion);
        storeUnedited(currentProgram);
        if (hostState)
            releaseKeptState();
        return;
    }

    // A failing record puts the bank back; the values, the name and the mark come back with
    // the load's own undoing.
    std::vector<std::string> slotsBefore = slots;
    const std::vector<char> editedBefore = slotEdited;
    const int32_t programBefore = currentProgram;
    try {
        for (int i = 0; i < bankSize(); ++i) {
            setProgram(i);
            const std::string_view field = in.take(legacyNameBytes);
            PresetFile file = getCurrentPresetFile();
            file.name = legacyProgramName(field.substr(0, std::min(field.find('\0'), field.size())));
            if (!(file == getCurrentPresetFile()))
                setCurrentPresetFile(file);
            in.take(legacySkippedBytes);
            readLegacyValues(in, s.formatVersion);
            storeUnedited(i);
        }
        setProgram(0);
    } catch (...) {
        slots.swap(slotsBefore);
        slotEdited = editedBefore;
        currentProgram = programBefore;
        throw;
    }
    releaseKeptState();
}

} // namespace corvid
