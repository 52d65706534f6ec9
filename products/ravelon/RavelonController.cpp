#include "products/ravelon/RavelonController.h"

#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "products/ravelon/RavelonModels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <sstream>
#include <utility>

namespace corvid::ravelon {

namespace {

constexpr std::size_t legacyNameBytes = 24;
constexpr std::size_t legacySkippedBytes = 8;
constexpr int32_t legacyValueCount = 3;
// The first layout kept Amount as 32^v sections; later ones as n / 32.
constexpr float legacyAmountExponent = 3.4657359f; // ln 32
constexpr float legacyAmountStep = 0.033333335f;   // 1/30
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

int32_t RavelonController::Reader::int32()
{
    const std::string_view word = take(4);
    const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(word[static_cast<std::size_t>(i)])); };
    return static_cast<int32_t>(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
}

float RavelonController::Reader::float32()
{
    const auto bits = static_cast<uint32_t>(int32());
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string_view RavelonController::Reader::take(std::size_t count)
{
    if (count > left())
        throw StateBlobError("the state ends before the data it announces");
    const std::string_view part = bytes.substr(at, count);
    at += count;
    return part;
}

RavelonController::RavelonController(std::shared_ptr<RavelonEditorModel> model, HostContext context)
    : Controller(model, context), ravelonModel(std::move(model))
{
}

RavelonController::~RavelonController() = default;

int RavelonController::getProgramCount()
{
    return getHostKind() == hostKindVst2 ? programCount : 1;
}

void RavelonController::setProgram(int program)
{
    if (getHostKind() != hostKindVst2)
        return;
    storeProgram(currentProgram);
    currentProgram = std::clamp(program, 0, programCount - 1);
    // A slot that cannot be read leaves the settings as they are: the switch stays harmless.
    loadProgram(currentProgram);
}

int RavelonController::getProgram()
{
    return currentProgram;
}

bool RavelonController::readsFormatOfItsOwn(int32_t formatVersion) const
{
    return formatVersion >= firstLegacyFormat && formatVersion <= lastLegacyFormat;
}

const std::string& RavelonController::programSlot(int index) const
{
    return slots[static_cast<std::size_t>(std::clamp(index, 0, programCount - 1))];
}

void RavelonController::storeProgram(int index)
{
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, programCount - 1));
    std::ostringstream out;
    writeWideString(getCurrentPresetFile().name, out);
    // The host's kind of preset save: the edited mark clears, no undo entry is made.
    saveHostPreset(out);
    slots[i] = std::move(out).str();
}

bool RavelonController::loadProgram(int index)
{
    const int clamped = std::clamp(index, 0, programCount - 1);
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
    return true;
}

void RavelonController::releaseKeptState()
{
    // A state of this product read in full: hosts get the instance's own state again.
    if (DefaultsEditorModel* defaults = ravelonModel->getDefaults())
        defaults->heldState.setRawValue(0, ParameterSource::user);
}

void RavelonController::readLegacyValues(Reader& in, int32_t formatVersion)
{
    const int32_t count = in.int32();
    if (count <= 0)
        return;
    // Every value takes 4 bytes, the ones past the third too: a count the data cannot hold is
    // no record, and the rest is skipped so that the next program starts where it should.
    if (static_cast<uint64_t>(count) * 4 > in.left())
        throw StateBlobError("an early record claims more values than the data holds");
    ParameterBase* targets[legacyValueCount] = {&ravelonModel->amount, &ravelonModel->frequency,
                                                &ravelonModel->pinch};
    const int32_t used = std::min(count, legacyValueCount);
    for (int32_t k = 0; k < used; ++k) {
        float value = in.float32();
        // A damaged value changes nothing.
        if (!std::isfinite(value))
            continue;
        if (k == 0 && formatVersion <= firstLegacyFormat) {
            // 32^v sections, rounded; clamped first so the count stays within 1 to 32.
            const float v = std::clamp(value, 0.0f, 1.0f);
            const auto sections = static_cast<int32_t>(std::exp(v * legacyAmountExponent) + 0.5f);
            value = static_cast<float>(sections - 1) * legacyAmountStep;
        }
        targets[k]->setNormalised(value, ParameterSource::user);
    }
    in.take(static_cast<std::size_t>(count - used) * 4);
}

void RavelonController::writeStateBody(StateStream& s)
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

void RavelonController::readStateBody(StateStream& s, int context)
{
    if (!s.in)
        throw StateBlobError("no input to read the state from");
    const bool legacy = readsFormatOfItsOwn(s.formatVersion);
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
    Reader in{bodyRoom};
    if (legacy)
        readLegacyBody(in, s);
    else
        readBankBody(in, s.formatVersion);
}

void RavelonController::readBankBody(Reader& in, int32_t formatVersion)
{
    // Every slot is read into a new bank before anything changes: a body that fails leaves the
    // slots, the program and the values as they were.
    Slots read;
    for (std::string& slot : read) {
        const int32_t length = in.int32();
        if (length < 0)
            throw StateBlobError("a stored program has a negative length");
        slot.assign(in.take(static_cast<std::size_t>(length)));
    }
    int32_t program = currentProgram;
    if (formatVersion >= firstFormatWithProgram)
        program = std::clamp(in.int32(), 0, programCount - 1);
    // The bank is the whole state: a longer one is another product's.
    if (in.left() > 0)
        throw StateBlobError("the program bank is followed by data it does not hold");

    const int32_t programBefore = currentProgram;
    slots.swap(read);
    currentProgram = program;
    if (!loadProgram(currentProgram)) {
        slots.swap(read);
        currentProgram = programBefore;
        throw StateBlobError("the current program of the stored bank cannot be read");
    }
    releaseKeptState();
}

void RavelonController::readLegacyBody(Reader& in, const StateStream& s)
{
    const bool hostState = s.mode == StateBlob::hostStateMode;
    if (getHostKind() != hostKindVst2 || !hostState) {
        readLegacyValues(in, s.formatVersion);
        storeProgram(currentProgram);
        if (hostState)
            releaseKeptState();
        return;
    }

    // A failing record puts the bank back; the values and the name come back with the load's
    // own undoing.
    Slots slotsBefore = slots;
    const int32_t programBefore = currentProgram;
    try {
        for (int i = 0; i < programCount; ++i) {
            setProgram(i);
            const std::string_view field = in.take(legacyNameBytes);
            // One character a byte, ending at the first zero byte.
            std::wstring name;
            for (char c : field) {
                if (c == 0)
                    break;
                name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
            }
            PresetFile file = getCurrentPresetFile();
            file.name = std::move(name);
            if (!(file == getCurrentPresetFile()))
                setCurrentPresetFile(file);
            in.take(legacySkippedBytes);
            readLegacyValues(in, s.formatVersion);
            storeProgram(i);
        }
        setProgram(0);
    } catch (...) {
        slots.swap(slotsBefore);
        currentProgram = programBefore;
        throw;
    }
    releaseKeptState();
}

} // namespace corvid::ravelon
