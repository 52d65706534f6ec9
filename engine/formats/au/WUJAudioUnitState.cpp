// The unit's saved state (the class-info dictionary around the controller's blob), its factory
// presets and its present preset.

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/formats/au/cf/CFDataBytes.h"
#include "engine/formats/au/cf/CFText.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace corvid {

using namespace au;

namespace {

// The header of a VST 2 program file in front of the blob of a "vstdata" entry.
constexpr cf::CFIndex kVstProgramHeaderSize = 60;
// No preset file of ours comes near this; anything larger is not read at all.
constexpr std::streamoff kMaxPresetFileSize = 64 << 20;

// The class info's keys, looked up once: the constants live as long as the process.
struct ClassInfoKeys
{
    cf::CFStringRef version = cf::CFSTR("version");
    cf::CFStringRef type = cf::CFSTR("type");
    cf::CFStringRef subtype = cf::CFSTR("subtype");
    cf::CFStringRef manufacturer = cf::CFSTR("manufacturer");
    cf::CFStringRef name = cf::CFSTR("name");
    cf::CFStringRef data = cf::CFSTR("data");
    cf::CFStringRef vstData = cf::CFSTR("vstdata");
};

const ClassInfoKeys& keys()
{
    static const ClassInfoKeys made;
    return made;
}

cf::CFOwned<cf::CFNumberRef> makeNumber(int value)
{
    return cf::CFOwned<cf::CFNumberRef>(cf::CFNumberCreate(nullptr, cf::kCFNumberIntType, &value));
}

// True when the entry is a number that converts to exactly `expected` as a C int.
bool hasNumber(cf::CFDictionaryRef dictionary, cf::CFStringRef key, int expected)
{
    const void* value = cf::CFDictionaryGetValue(dictionary, key);
    if (!value || cf::CFGetTypeID(value) != cf::CFNumberGetTypeID())
        return false;
    int number = 0;
    return cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(value), cf::kCFNumberIntType, &number)
           && number == expected;
}

cf::CFDataRef dataEntry(cf::CFDictionaryRef dictionary, cf::CFStringRef key)
{
    const void* value = cf::CFDictionaryGetValue(dictionary, key);
    return value && cf::CFGetTypeID(value) == cf::CFDataGetTypeID() ? static_cast<cf::CFDataRef>(value) : nullptr;
}

int32_t readWord(std::string_view bytes, size_t at)
{
    int32_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

// The blob's mode: the third word when the first is a format version (2 to 999), otherwise
// the blob has no mode word and is a preset.
int32_t peekStateHeader(std::string_view blob)
{
    constexpr int32_t presetMode = 2;
    if (blob.size() < 12)
        return presetMode;
    const int32_t first = readWord(blob, 0);
    return first >= 2 && first <= 999 ? readWord(blob, 8) : presetMode;
}

// The dictionary of a ".aupreset" file, or null (missing, too large, or no such property list).
cf::CFOwned<cf::CFPropertyListRef> readPropertyListFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxPresetFileSize)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return {};
    const cf::CFOwned<cf::CFDataRef> data(cf::CFDataCreate(
        nullptr, reinterpret_cast<const cf::UInt8*>(bytes.data()), static_cast<cf::CFIndex>(bytes.size())));
    return cf::CFOwned<cf::CFPropertyListRef>(
        cf::CFPropertyListCreateWithData(nullptr, data.get(), cf::kCFPropertyListImmutable, nullptr, nullptr));
}

} // namespace

int32_t WUJAudioUnit::unitType() const
{
    if (descriptor.isInstrument)
        return static_cast<int32_t>(kAudioUnitType_MusicDevice);
    return static_cast<int32_t>(descriptor.hasMidiInput ? kAudioUnitType_MusicEffect : kAudioUnitType_Effect);
}

cf::CFMutableDictionaryRef WUJAudioUnit::writeClassInfo()
{
    // The stream starts with the room the last save took, so it does not grow step by step,
    // and its bytes become the data object's own.
    std::string room;
    room.reserve(lastSavedStateSize);
    std::ostringstream out(std::move(room));
    instance.controller->saveState(out);
    std::string blob = std::move(out).str();
    lastSavedStateSize = blob.size();

    constexpr cf::CFIndex entryCount = 6;
    cf::CFOwned<cf::CFMutableDictionaryRef> dictionary(cf::CFDictionaryCreateMutable(
        nullptr, entryCount, &cf::kCFTypeDictionaryKeyCallBacks, &cf::kCFTypeDictionaryValueCallBacks));
    // The same four numbers in every save: made once, shared by every dictionary (a number
    // never changes).
    if (!classInfoNumbers.front())
        classInfoNumbers = {makeNumber(1), makeNumber(unitType()), makeNumber(descriptor.id), makeNumber(manufacturer)};
    const ClassInfoKeys& key = keys();
    const cf::CFStringRef numberKeys[] = {key.version, key.type, key.subtype, key.manufacturer};
    for (size_t i = 0; i < classInfoNumbers.size(); ++i)
        cf::CFDictionarySetValue(dictionary.get(), numberKeys[i], classInfoNumbers[i].get());
    // The name as well, until the preset's name changes.
    const std::wstring& presetName = instance.controller->getCurrentPresetFile().name;
    if (!savedName || savedNameText != presetName) {
        savedName = cf::CFOwned<cf::CFStringRef>(cf::toCFString(presetName));
        savedNameText = presetName;
    }
    cf::CFDictionarySetValue(dictionary.get(), key.name, savedName.get());
    const cf::CFOwned<cf::CFDataRef> data(cf::CFDataCreateTakingBytes(std::move(blob)));
    cf::CFDictionarySetValue(dictionary.get(), key.data, data.get());
    return dictionary.release();
}

OSStatus WUJAudioUnit::readClassInfo(cf::CFPropertyListRef list, bool fromDocument)
{
    if (!list || cf::CFGetTypeID(list) != cf::CFDictionaryGetTypeID())
        return kAudioUnitErr_FormatNotSupported;
    const auto dictionary = static_cast<cf::CFDictionaryRef>(list);
    const ClassInfoKeys& key = keys();
    if (!hasNumber(dictionary, key.version, 1) || !hasNumber(dictionary, key.type, unitType())
        || !hasNumber(dictionary, key.subtype, descriptor.id) || !hasNumber(dictionary, key.manufacturer, manufacturer))
        return kAudioUnitErr_FormatNotSupported;

    // The blob is read where it lies, in the host's data object.
    std::string_view blob;
    bool fromVstData = false;
    if (const cf::CFDataRef data = dataEntry(dictionary, key.data)) {
        blob = {reinterpret_cast<const char*>(cf::CFDataGetBytePtr(data)),
                static_cast<size_t>(cf::CFDataGetLength(data))};
    } else if (const cf::CFDataRef vstData = dataEntry(dictionary, key.vstData)) {
        // Shorter than its program-file header: there is no blob in it at all.
        const cf::CFIndex length = cf::CFDataGetLength(vstData);
        if (length < kVstProgramHeaderSize)
            return kAudioUnitErr_FormatNotSupported;
        blob = {reinterpret_cast<const char*>(cf::CFDataGetBytePtr(vstData)) + kVstProgramHeaderSize,
                static_cast<size_t>(length - kVstProgramHeaderSize)};
        fromVstData = true;
    } else {
        return kAudioUnitErr_FormatNotSupported;
    }

    const int32_t mode = peekStateHeader(blob);
    ByteViewBuffer bytes(blob.data(), blob.size());
    std::istream in(&bytes);
    const LoadResult result =
        mode == 2 ? instance.controller->loadPreset(in, 0) : instance.controller->loadState(in, 0);
    // A blob the controller refused left the instance, and its undo history, as they were.
    if (result != LoadResult::accepted)
        return kAudioUnitErr_FormatNotSupported;

    if (fromVstData && logicHost && fromDocument)
        if (DefaultsEditorModel* defaults = instance.editorModel->getDefaults())
            defaults->lowPrecisionWorkaround.setRawValue(1, ParameterSource::state);
    clearUndoHistory();
    return 0;
}

void WUJAudioUnit::readPresentPreset(AUPreset& preset)
{
    preset.presetNumber = presentPresetNumber;
    preset.presetName = cf::toCFString(instance.controller->getCurrentPresetFile().name);
}

void WUJAudioUnit::writePresentPreset(const AUPreset& preset)
{
    PresetFile file = instance.controller->getCurrentPresetFile();
    file.name = cf::fromCFString(preset.presetName);
    instance.controller->setCurrentPresetFile(file);
    presentPresetNumber = preset.presetNumber;

    if (preset.presetNumber >= 0 && preset.presetNumber < static_cast<int32_t>(factoryPresets.size())) {
        const std::wstring name = cf::fromCFString(factoryPresets[static_cast<size_t>(preset.presetNumber)].presetName);
        const std::string path =
            getResourcesFolder() + "/" + toUtf8(fourCCToString(descriptor.id)) + "/" + toUtf8(name) + ".aupreset";
        // A preset file that is missing or no class-info dictionary loads nothing.
        const auto dictionary = readPropertyListFile(path);
        if (dictionary)
            readClassInfo(dictionary.get(), false);
    }
    notifyPropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
}

} // namespace corvid
