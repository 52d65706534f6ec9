#include "products/torvax/TorvaxController.h"

#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "products/torvax/TorvaxModels.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

namespace corvid::torvax {

namespace {

// The earliest layouts' format words: only the five sound values, normalised.
constexpr int32_t firstLegacyFormat = 1000;
constexpr int32_t lastLegacyFormat = 1003;
constexpr int32_t legacyValueCount = 5;
constexpr std::size_t legacyNameBytes = 24;
constexpr std::streamsize legacySkippedBytes = 8;
// The bank body's current-program word came with this format.
constexpr int32_t firstFormatWithProgram = 5;
// A length of unknown truth is read in steps of this size, so the string grows only with
// the bytes actually there.
constexpr std::size_t bankReadStep = 64 * 1024;

bool readBankWord(std::istream& in, uint32_t& bits)
{
    unsigned char bytes[4] = {};
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return false;
    bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
        | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// A stored int32; a word that cannot be read (the data ended) counts as `fallback`.
int32_t readBankInt(std::istream& in, int32_t fallback)
{
    uint32_t bits = 0;
    return readBankWord(in, bits) ? static_cast<int32_t>(bits) : fallback;
}

// Bytes between the read position and the end, when the stream can tell.
std::optional<uint64_t> bankBytesLeft(std::istream& in)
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

// `count` stored bytes into `into`; throws when they are not all there.
void readBankBytes(std::istream& in, std::string& into, uint64_t count)
{
    into.clear();
    while (count > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(count, bankReadStep));
        const std::size_t offset = into.size();
        into.resize(offset + step);
        if (!in.read(into.data() + offset, static_cast<std::streamsize>(step)))
            throw StateBlobError("a stored program runs past the end of the data");
        count -= step;
    }
}

std::wstring programLabel(int index)
{
    return L"Program " + std::to_wstring(index + 1);
}

} // namespace

TorvaxController::TorvaxController(std::shared_ptr<TorvaxEditorModel> model, HostContext context)
    : Controller(model, context), torvaxModel(std::move(model))
{
}

TorvaxController::~TorvaxController() = default;

int TorvaxController::getProgramCount()
{
    return getHostKind() == hostKindVst2 ? programCount : 1;
}

void TorvaxController::setProgram(int program)
{
    if (getHostKind() != hostKindVst2)
        return;
    storeProgram(currentProgram);
    currentProgram = std::clamp(program, 0, programCount - 1);
    // A place that cannot be read leaves the settings as they are: the switch stays harmless.
    loadProgram(currentProgram);
}

int TorvaxController::getProgram()
{
    return currentProgram;
}

const std::string& TorvaxController::programPlace(int index) const
{
    return places[static_cast<std::size_t>(std::clamp(index, 0, programCount - 1))];
}

void TorvaxController::storeProgram(int index)
{
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, programCount - 1));
    std::ostringstream out;
    writeWideString(getCurrentPresetFile().name, out);
    writeProgramPreset(out);
    places[i] = std::move(out).str();
    placeEdited[i] = isPresetEdited();
}

bool TorvaxController::loadProgram(int index)
{
    const int clamped = std::clamp(index, 0, programCount - 1);
    const auto i = static_cast<std::size_t>(clamped);
    PresetFile file = getCurrentPresetFile();
    if (places[i].empty()) {
        // Never stored: nothing to load, so the values stay and only the name goes.
        if (!file.name.empty()) {
            file.name.clear();
            setCurrentPresetFile(file);
        }
        return true;
    }

    // Read from a copy: a preset of an earlier layout stores the current place again while
    // it is read.
    loadRoom.assign(places[i]);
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
    if (placeEdited[i])
        setPresetEdited(true);
    return true;
}

void TorvaxController::writeProgramPreset(std::ostream& out)
{
    // The bytes savePreset writes (header, then the standard preset body), without its clearing
    // of the edited mark: a copy of the current settings is no save of the user's.
    const int32_t version = torvaxModel->getVersion();
    StateStream s(StateBlob::newestKnownFormat, version, out, StateBlob::presetMode);
    s.writeInt32(StateBlob::newestKnownFormat);
    s.writeInt32(version);
    s.writeInt32(StateBlob::presetMode);
    if (getPresetBrowserMode() != 0)
        StateBlob::writeText(out, getMetaData().toString());
    torvaxModel->writeState(s);
}

void TorvaxController::releaseKeptState()
{
    // A state of this version read in full: hosts get the instance's own state again.
    if (DefaultsEditorModel* defaults = torvaxModel->getDefaults())
        defaults->heldState.setRawValue(0, ParameterSource::user);
}

void TorvaxController::readLegacyParameters(std::istream& in)
{
    int32_t count = readBankInt(in, 0);
    count = std::max(count, 0);
    // Every value takes 4 bytes, the skipped ones too: a count the data cannot hold is no record.
    if (const auto left = bankBytesLeft(in); left && static_cast<uint64_t>(count) * 4 > *left)
        throw StateBlobError("an earlier record claims more values than the data holds");

    ParameterBase* targets[legacyValueCount] = {&torvaxModel->drive, &torvaxModel->fuzz, &torvaxModel->width,
                                                &torvaxModel->color, &torvaxModel->mix};
    AtomicBlock block(*torvaxModel);
    const int32_t used = std::min(count, legacyValueCount);
    for (int32_t k = 0; k < used; ++k) {
        uint32_t bits = 0;
        if (!readBankWord(in, bits))
            return;
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        targets[k]->setNormalised(value, ParameterSource::user);
    }
    // Values past the fifth are no parameter of this product; the next record follows them.
    if (count > legacyValueCount)
        in.ignore(static_cast<std::streamsize>(count - legacyValueCount) * 4);
}

void TorvaxController::writeStateBody(StateStream& s)
{
    if (getHostKind() != hostKindVst2 || s.mode != StateBlob::hostStateMode || !s.out) {
        Controller::writeStateBody(s);
        return;
    }
    storeProgram(currentProgram);
    for (const std::string& place : places) {
        s.writeInt32(static_cast<int32_t>(place.size()));
        s.out->write(place.data(), static_cast<std::streamsize>(place.size()));
    }
    s.writeInt32(currentProgram);
}

void TorvaxController::readStateBody(StateStream& s, int context)
{
    if (!s.in)
        throw StateBlobError("no input to read the state from");
    if (s.formatVersion >= firstLegacyFormat && s.formatVersion <= lastLegacyFormat) {
        readLegacyBody(s);
        return;
    }
    if (getHostKind() != hostKindVst2 || s.mode != StateBlob::hostStateMode) {
        Controller::readStateBody(s, context);
        return;
    }
    readBankBody(s);
}

void TorvaxController::readBankBody(StateStream& s)
{
    std::istream& in = *s.in;
    // Every length is checked and every place read before anything changes: a body that
    // fails leaves the places, the program and the values as they were.
    Places read;
    for (std::string& place : read) {
        // Every bank ever written holds all eleven lengths: one cut off is a damaged bank, and
        // taking it as empty would wipe the places.
        uint32_t bits = 0;
        if (!readBankWord(in, bits))
            throw StateBlobError("the program bank ends before its eleventh program");
        const auto length = static_cast<int32_t>(bits);
        if (length < 0)
            throw StateBlobError("a stored program has a negative length");
        if (const auto left = bankBytesLeft(in); left && static_cast<uint64_t>(length) > *left)
            throw StateBlobError("a stored program runs past the end of the data");
        readBankBytes(in, place, static_cast<uint64_t>(length));
    }
    int32_t program = currentProgram;
    if (s.formatVersion >= firstFormatWithProgram) {
        // No word keeps the current program; part of one is a damaged bank.
        if (const auto left = bankBytesLeft(in); left && *left > 0 && *left < sizeof(uint32_t))
            throw StateBlobError("the program bank's current program is cut short");
        program = std::clamp(readBankInt(in, currentProgram), 0, programCount - 1);
    }
    // The bank is the rest of the state: a longer one is another product's.
    if (const auto left = bankBytesLeft(in); left && *left > 0)
        throw StateBlobError("the program bank is followed by data it does not hold");

    const std::array<bool, programCount> editedBefore = placeEdited;
    const int32_t programBefore = currentProgram;
    places.swap(read);
    placeEdited.fill(false);
    currentProgram = program;
    if (!loadProgram(currentProgram)) {
        places.swap(read);
        placeEdited = editedBefore;
        currentProgram = programBefore;
        throw StateBlobError("the current program of the stored bank cannot be read");
    }
    releaseKeptState();
}

void TorvaxController::readLegacyBody(StateStream& s)
{
    std::istream& in = *s.in;
    // The header took the word after the format word: the layout starts right after the
    // format word.
    in.clear();
    in.seekg(-4, std::ios::cur);
    if (!in)
        throw StateBlobError("an earlier layout cannot be read from its start");
    const bool hostState = s.mode == StateBlob::hostStateMode;

    if (getHostKind() != hostKindVst2 || !hostState) {
        readLegacyParameters(in);
        setPresetEdited(false);
        storeProgram(currentProgram);
        if (hostState)
            releaseKeptState();
        return;
    }

    // Failing records put the bank back; the values, name and mark come back with the load's own
    // undoing.
    Places placesBefore = places;
    const std::array<bool, programCount> editedBefore = placeEdited;
    const int32_t programBefore = currentProgram;
    try {
        for (int i = 0; i < programCount; ++i) {
            setProgram(i);
            char field[legacyNameBytes] = {};
            in.read(field, static_cast<std::streamsize>(legacyNameBytes));
            const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
            PresetFile file = getCurrentPresetFile();
            // The field's text ends at its first zero byte.
            file.name = fromUtf8(std::string(field, strnlen(field, got)));
            if (!(file == getCurrentPresetFile()))
                setCurrentPresetFile(file);
            in.ignore(legacySkippedBytes);
            readLegacyParameters(in);
            setPresetEdited(false);
            storeProgram(currentProgram);
        }
        setProgram(0);
    } catch (...) {
        places.swap(placesBefore);
        placeEdited = editedBefore;
        currentProgram = programBefore;
        throw;
    }
    releaseKeptState();
}

} // namespace corvid::torvax
