/*
 * Stands in for the operating system while units are under test. When a unit asks for another
 * unit's property or audio, the call follows the handle to that unit's interface and runs the
 * method its lookup returns. Notifications reach no listener; they are copied into the global
 * auPlatform, which a test clears, lets fill and then counts. The property-list helpers turn saved
 * state into XML text and back, so a test can take it through the form a preset file has.
 */
#pragma once

// Our own Audio Unit host: it holds units by the plug-in interface a factory returned, calls
// them only through that interface and the methods its lookup hands out, cast to each
// selector's signature (AuHostedUnit.h), and plays the platform's part (unit property and render calls between
// units, listener notifications, the Component Manager's instance storage), recording what the
// units ask of it.
//
// The platform calls are defined here, outside any namespace, with the platform's names: include
// this header in one source file of a test executable only. An executable that loads the engine
// at run time must export them (ENABLE_EXPORTS), so the engine's references find them.

#include "formats/AuHostedUnit.h"

#include "engine/formats/au/abi/AudioUnitAbi.h"
#include "engine/formats/au/cf/CFText.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// What the units asked of the platform.
struct AuPlatformRecord
{
    // The room reserved here is also the limit: the notify functions stop recording at capacity,
    // so their push_back does not allocate, even when a unit notifies during a render call.
    AuPlatformRecord()
    {
        events.reserve(4096);
        parameters.reserve(4096);
    }

    std::vector<au::AudioUnitEvent> events;
    std::vector<au::AudioUnitParameter> parameters;
    std::map<au::ComponentInstance, void*> storage;

    // Clearing a vector keeps its capacity, so the limit set in the constructor stays as it was.
    // The instance storage is left alone, as it belongs to units that may still be open.
    void clear()
    {
        events.clear();
        parameters.clear();
    }

    int countEvents(au::AudioUnitEventType type) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.mEventType == type ? 1 : 0;
        return n;
    }

    int countPropertyEvents(au::AudioUnitPropertyID id) const
    {
        int n = 0;
        // The type is tested first because the argument is a union: its property part has a
        // meaning for property changes, not for parameter events.
        for (const auto& e : events)
            n += e.mEventType == au::kAudioUnitEvent_PropertyChange && e.mArgument.mProperty.mPropertyID == id ? 1 : 0;
        return n;
    }
};

// Being an inline variable, this is one object for the whole executable, shared by the tests and
// the platform functions below. Counts therefore carry over between tests until clear() is called.
inline AuPlatformRecord auPlatform;

inline cf::CFOwned<cf::CFDataRef> makeData(const std::string& bytes)
{
    return cf::CFOwned<cf::CFDataRef>(cf::CFDataCreate(nullptr, reinterpret_cast<const cf::UInt8*>(bytes.data()),
                                                       static_cast<cf::CFIndex>(bytes.size())));
}

inline cf::CFOwned<cf::CFNumberRef> makeInt(int value)
{
    return cf::CFOwned<cf::CFNumberRef>(cf::CFNumberCreate(nullptr, cf::kCFNumberIntType, &value));
}

inline std::string utf8(cf::CFStringRef text)
{
    // The room includes the terminating zero, so text of up to 511 bytes fits. Longer text gives
    // an empty string, not a shortened one, and so does null.
    char buffer[512] = {};
    return text && cf::CFStringGetCString(text, buffer, sizeof buffer, cf::kCFStringEncodingUTF8) ? buffer : "";
}

// The XML property-list text of a dictionary of numbers, strings and data, as a host writes a
// ".aupreset" file.
inline std::string toXmlPropertyList(cf::CFPropertyListRef dictionary)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for digits
    // that have no byte behind them. The one byte 'a' (0x61) makes the group 0x610000, whose
    // digits 24 and 16 give "YQ==".
    auto base64 = [&](const std::string& bytes) {
        std::string out;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            // Going through uint8_t keeps a byte above 0x7F from being sign-extended where char is
            // signed, which would overwrite the other bits of the group.
            uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
            if (i + 1 < bytes.size())
                group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size())
                group |= static_cast<uint8_t>(bytes[i + 2]);
            out += alphabet[(group >> 18) & 63];
            out += alphabet[(group >> 12) & 63];
            out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
        }
        return out;
    };
    // Each source character is looked at once and the output is not scanned again, so the '&' of
    // an inserted "&lt;" is not escaped a second time.
    auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '<')
                out += "&lt;";
            else if (c == '&')
                out += "&amp;";
            else if (c == '>')
                out += "&gt;";
            else
                out += c;
        }
        return out;
    };
    const auto d = static_cast<cf::CFDictionaryRef>(dictionary);
    const auto n = static_cast<size_t>(cf::CFDictionaryGetCount(d));
    std::vector<const void*> keys(n), values(n);
    // Fills both vectors in step, so keys[i] belongs to values[i]. The pairs are written in
    // whatever order the dictionary gives them.
    cf::CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (size_t i = 0; i < n; ++i) {
        xml += "\t<key>" + escaped(utf8(static_cast<cf::CFStringRef>(keys[i]))) + "</key>\n";
        const void* v = values[i];
        if (cf::CFGetTypeID(v) == cf::CFNumberGetTypeID()) {
            long long number = 0;
            cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(v), cf::kCFNumberLongLongType, &number);
            xml += "\t<integer>" + std::to_string(number) + "</integer>\n";
        } else if (cf::CFGetTypeID(v) == cf::CFStringGetTypeID()) {
            xml += "\t<string>" + escaped(utf8(static_cast<cf::CFStringRef>(v))) + "</string>\n";
        } else if (cf::CFGetTypeID(v) == cf::CFDataGetTypeID()) {
            xml += "\t<data>\n\t" + base64(dataBytes(v)) + "\n\t</data>\n";
        }
    }
    xml += "</dict>\n</plist>\n";
    return xml;
}

// Text the reader refuses gives an empty owner, so test the result before use. The bytes are
// needed just for the length of the call.
inline cf::CFOwned<cf::CFPropertyListRef> fromXmlPropertyList(const std::string& xml)
{
    const auto data = makeData(xml);
    return cf::CFOwned<cf::CFPropertyListRef>(
        cf::CFPropertyListCreateWithData(nullptr, data.get(), cf::kCFPropertyListImmutable, nullptr, nullptr));
}

} // namespace corvid::test

// The platform's part.
extern "C" {

// A null handle or a closed unit gets an error code instead of a call through a null interface.
// Other handles must belong to a HostedUnit, since plugInOf casts them unchecked.
corvid::au::OSStatus AudioUnitGetProperty(corvid::au::AudioUnit unit, corvid::au::AudioUnitPropertyID id,
                                          corvid::au::AudioUnitScope scope, corvid::au::AudioUnitElement element,
                                          void* outData, uint32_t* ioDataSize)
{
    auto* plugIn = corvid::test::plugInOf(unit);
    if (!plugIn)
        return corvid::au::kAudioUnitErr_Uninitialized;
    auto method =
        reinterpret_cast<corvid::au::GetPropertyMethod>(plugIn->Lookup(corvid::au::kAudioUnitGetPropertySelect));
    return method(plugIn, id, scope, element, outData, ioDataSize);
}

// This is how one unit pulls audio from another. Flags, time stamp and buffers go on as they are,
// so changes the called unit makes to flags or buffers reach the caller, along with its status.
corvid::au::OSStatus AudioUnitRender(corvid::au::AudioUnit unit, corvid::au::AudioUnitRenderActionFlags* ioActionFlags,
                                     const corvid::au::AudioTimeStamp* inTimeStamp, uint32_t inOutputBusNumber,
                                     uint32_t inNumberFrames, corvid::au::AudioBufferList* ioData)
{
    auto* plugIn = corvid::test::plugInOf(unit);
    if (!plugIn)
        return corvid::au::kAudioUnitErr_Uninitialized;
    auto method = reinterpret_cast<corvid::au::RenderMethod>(plugIn->Lookup(corvid::au::kAudioUnitRenderSelect));
    return method(plugIn, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData);
}

// Stores a copy of the event and ignores the listener and object arguments. A null event or a full
// record is passed over, and the unit still gets 0.
corvid::au::OSStatus AUEventListenerNotify(corvid::au::AUEventListenerRef, void*,
                                           const corvid::au::AudioUnitEvent* event)
{
    auto& record = corvid::test::auPlatform;
    if (event && record.events.size() < record.events.capacity())
        record.events.push_back(*event);
    return 0;
}

// Works as the event version does, with its own vector and limit, so many parameter changes cannot
// crowd out events.
corvid::au::OSStatus AUParameterListenerNotify(corvid::au::AUParameterListenerRef, void*,
                                               const corvid::au::AudioUnitParameter* parameter)
{
    auto& record = corvid::test::auPlatform;
    if (parameter && record.parameters.size() < record.parameters.capacity())
        record.parameters.push_back(*parameter);
    return 0;
}

// A later call for the same instance replaces the earlier pointer. The record does not own what it
// points to.
void SetComponentInstanceStorage(corvid::au::ComponentInstance instance, void* storage)
{
    corvid::test::auPlatform.storage[instance] = storage;
}
}
