// Feeds arbitrary bytes to an Audio Unit of the gain product as a saved state: as the XML file
// of a class-info dictionary (a ".aupreset" or a host's session), or as the bytes under "data"
// or "vstdata" of a dictionary that is otherwise the unit's own. A state the unit refuses must
// leave its saved state exactly as it was.

#include "engine/formats/au/AuEntry.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/formats/au/cf/CFText.h"
#include "products/gain/GainProduct.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace corvid;
using namespace corvid::au;

const bool registered =
    ModuleRegistry::add(gain::kProductId, &gain::makePluginDescriptor, &gain::createPluginInstance);

void* openUnit()
{
    void* plugIn = audioUnitFactory(gain::kProductId);
    if (!plugIn || WUJAudioUnit::open(plugIn, nullptr) != 0)
        __builtin_trap();
    return plugIn;
}

cf::CFOwned<cf::CFPropertyListRef> classInfo(void* unit)
{
    cf::CFPropertyListRef list = nullptr;
    uint32_t size = sizeof list;
    if (WUJAudioUnit::getProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &list, &size) != 0)
        __builtin_trap();
    return cf::CFOwned<cf::CFPropertyListRef>(list);
}

std::string savedBytes(void* unit)
{
    const auto info = classInfo(unit);
    const void* data = cf::CFDictionaryGetValue(static_cast<cf::CFDictionaryRef>(info.get()), cf::CFSTR("data"));
    const auto d = static_cast<cf::CFDataRef>(data);
    return std::string(reinterpret_cast<const char*>(cf::CFDataGetBytePtr(d)),
                       static_cast<size_t>(cf::CFDataGetLength(d)));
}

// The unit's own dictionary with the bytes under `key` ("data" is dropped for "vstdata").
cf::CFOwned<cf::CFMutableDictionaryRef> ownWith(void* unit, const char* key, cf::CFDataRef bytes)
{
    const auto info = classInfo(unit);
    cf::CFOwned<cf::CFMutableDictionaryRef> d(cf::CFDictionaryCreateMutable(
        nullptr, 0, &cf::kCFTypeDictionaryKeyCallBacks, &cf::kCFTypeDictionaryValueCallBacks));
    for (const char* k : {"version", "type", "subtype", "manufacturer", "name"})
        cf::CFDictionarySetValue(d.get(), cf::CFSTR(k),
                                 cf::CFDictionaryGetValue(static_cast<cf::CFDictionaryRef>(info.get()), cf::CFSTR(k)));
    cf::CFDictionarySetValue(d.get(), cf::CFSTR(key), bytes);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static void* unit = openUnit();
    if (size < 1 || !registered)
        return 0;
    const cf::CFOwned<cf::CFDataRef> bytes(cf::CFDataCreate(nullptr, data + 1, static_cast<cf::CFIndex>(size - 1)));
    cf::CFOwned<cf::CFPropertyListRef> state;
    switch (data[0] % 3) {
    case 0:
        state = cf::CFOwned<cf::CFPropertyListRef>(
            cf::CFPropertyListCreateWithData(nullptr, bytes.get(), cf::kCFPropertyListImmutable, nullptr, nullptr));
        break;
    case 1:
        state = cf::CFOwned<cf::CFPropertyListRef>(ownWith(unit, "data", bytes.get()).release());
        break;
    default:
        state = cf::CFOwned<cf::CFPropertyListRef>(ownWith(unit, "vstdata", bytes.get()).release());
        break;
    }

    const std::string before = savedBytes(unit);
    const cf::CFPropertyListRef given = state.get();
    const OSStatus status =
        WUJAudioUnit::setProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &given, sizeof given);
    if (status != 0 && savedBytes(unit) != before)
        __builtin_trap();
    return 0;
}
