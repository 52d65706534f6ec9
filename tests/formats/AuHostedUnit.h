/*
 * Drives one Audio Unit through its plug-in interface the way a host does. HostedUnit keeps a heap
 * record whose address serves as the unit's instance handle, and plugInOf goes from such a handle
 * back to the interface. The calls after open look a method up by its selector and pass the
 * interface itself as the first argument. A unit is constructed, opened, used and closed in that
 * order; after close the interface pointer is null and the forwarding calls must not be made. The
 * free helpers build audio buffer lists and read or edit saved-state dictionaries.
 */
#pragma once

// A unit held by the plug-in interface a factory returned, called only through that interface
// and the methods its lookup hands out, cast to each selector's signature; and the saved
// state's entries. The platform's part of the host is in AuTestHost.h (one source file of an
// executable); this part may be included anywhere.

#include "engine/formats/au/abi/AudioUnitAbi.h"
#include "engine/formats/au/cf/CFText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// The host's record of one unit: the handle it gives the unit at open leads to the unit's
// plug-in interface, as the platform's instance handles do.
struct HostedUnitHandle
{
    // This has to stay the first member: the handle given out is the address of this field, and
    // plugInOf casts that address back to the whole struct.
    au::ComponentInstanceRecord record{};
    au::AudioComponentPlugInInterface* plugIn = nullptr;
};

// Gives null for a null handle and for a unit that has been closed. The cast checks nothing, so
// the handle must come from HostedUnit::unit().
inline au::AudioComponentPlugInInterface* plugInOf(au::AudioUnit unit)
{
    return unit ? reinterpret_cast<HostedUnitHandle*>(unit)->plugIn : nullptr;
}

// One unit, driven as a host drives it.
class HostedUnit
{
public:
    // The factory's result may be null here; valid() tells, and open() and the forwarding calls
    // need it to be true. From now on this object is the one that calls Close on the interface.
    explicit HostedUnit(void* plugIn) : handle(std::make_unique<HostedUnitHandle>())
    {
        handle->plugIn = static_cast<au::AudioComponentPlugInInterface*>(plugIn);
    }
    // Close is sent even when open() was never called or failed, as it depends on the interface
    // pointer alone.
    ~HostedUnit() { close(); }
    // A copy would lead to a second Close on the same interface. Deleting the copy also leaves the
    // class without a move.
    HostedUnit(const HostedUnit&) = delete;
    HostedUnit& operator=(const HostedUnit&) = delete;

    bool valid() const { return handle->plugIn != nullptr; }
    au::AudioUnit unit() const { return &handle->record; }
    au::AudioComponentPlugInInterface* plugIn() const { return handle->plugIn; }

    au::OSStatus open() { return plugIn()->Open(plugIn(), unit()); }
    // The pointer is cleared after Close returns, so the handle still leads to the interface while
    // the unit closes. A second call, such as the destructor's after an explicit close, does
    // nothing.
    void close()
    {
        if (handle->plugIn)
            handle->plugIn->Close(handle->plugIn);
        handle->plugIn = nullptr;
    }

    // The cast is unchecked: Method must be the signature that belongs to the selector. The
    // helpers below call the result at once, so they need a unit that provides the selector; a
    // test can call this directly to compare the lookup's result with null.
    template <typename Method>
    Method method(int16_t selector) const
    {
        return reinterpret_cast<Method>(plugIn()->Lookup(selector));
    }

    au::OSStatus initialize() { return method<au::InitializeMethod>(au::kAudioUnitInitializeSelect)(plugIn()); }
    au::OSStatus uninitialize() { return method<au::UninitializeMethod>(au::kAudioUnitUninitializeSelect)(plugIn()); }
    au::OSStatus reset(au::AudioUnitScope scope, au::AudioUnitElement element)
    {
        return method<au::ResetMethod>(au::kAudioUnitResetSelect)(plugIn(), scope, element);
    }

    au::OSStatus info(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                      uint32_t* size, au::Boolean* writable)
    {
        return method<au::GetPropertyInfoMethod>(au::kAudioUnitGetPropertyInfoSelect)(plugIn(), id, scope, element,
                                                                                      size, writable);
    }
    // On entry size holds the room at data, and on return the number of bytes the unit reports.
    au::OSStatus getRaw(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                        void* data, uint32_t* size)
    {
        return method<au::GetPropertyMethod>(au::kAudioUnitGetPropertySelect)(plugIn(), id, scope, element, data,
                                                                              size);
    }
    au::OSStatus setRaw(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                        const void* data, uint32_t size)
    {
        return method<au::SetPropertyMethod>(au::kAudioUnitSetPropertySelect)(plugIn(), id, scope, element, data,
                                                                              size);
    }
    // Offers exactly sizeof(T) bytes and drops the size the unit writes back; use getRaw when that
    // size matters.
    template <typename T>
    au::OSStatus get(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element, T& value)
    {
        uint32_t size = sizeof value;
        return getRaw(id, scope, element, &value, &size);
    }
    // T is deduced from the argument and fixes the byte count, so it must be the property's own
    // type: a sample rate passed as float would send 4 bytes where the property takes a double's
    // 8.
    template <typename T>
    au::OSStatus set(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element,
                     const T& value)
    {
        return setRaw(id, scope, element, &value, sizeof value);
    }

    au::OSStatus getParameter(au::AudioUnitParameterID id, float& value, au::AudioUnitScope scope = 0)
    {
        return method<au::GetParameterMethod>(au::kAudioUnitGetParameterSelect)(plugIn(), id, scope, 0, &value);
    }
    // The last argument is the offset in frames, so the change applies from the start of the
    // buffer.
    au::OSStatus setParameter(au::AudioUnitParameterID id, float value, au::AudioUnitScope scope = 0)
    {
        return method<au::SetParameterMethod>(au::kAudioUnitSetParameterSelect)(plugIn(), id, scope, 0, value, 0);
    }
    au::OSStatus schedule(const std::vector<au::AudioUnitParameterEvent>& events)
    {
        return method<au::ScheduleParametersMethod>(au::kAudioUnitScheduleParametersSelect)(
            plugIn(), events.data(), static_cast<uint32_t>(events.size()));
    }
    au::OSStatus addListener(au::AudioUnitPropertyID id, au::AudioUnitPropertyListenerProc proc, void* userData)
    {
        return method<au::AddPropertyListenerMethod>(au::kAudioUnitAddPropertyListenerSelect)(plugIn(), id, proc,
                                                                                              userData);
    }
    // Names the listener by property and procedure alone; the overload below also matches the user
    // data, which tells apart two registrations of one procedure.
    au::OSStatus removeListener(au::AudioUnitPropertyID id, au::AudioUnitPropertyListenerProc proc)
    {
        return method<au::RemovePropertyListenerMethod>(au::kAudioUnitRemovePropertyListenerSelect)(plugIn(), id,
                                                                                                    proc);
    }
    au::OSStatus removeListener(au::AudioUnitPropertyID id, au::AudioUnitPropertyListenerProc proc, void* userData)
    {
        return method<au::RemovePropertyListenerWithUserDataMethod>(
            au::kAudioUnitRemovePropertyListenerWithUserDataSelect)(plugIn(), id, proc, userData);
    }
    au::OSStatus render(au::AudioUnitRenderActionFlags* flags, double sampleTime, uint32_t bus, uint32_t frames,
                        au::AudioBufferList* buffers)
    {
        au::AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        // Flag 1 marks the sample time as valid; the other time fields stay zero and unmarked.
        time.mFlags = 1;
        return method<au::RenderMethod>(au::kAudioUnitRenderSelect)(plugIn(), flags, &time, bus, frames, buffers);
    }
    au::OSStatus addRenderNotify(au::AURenderCallback proc, void* userData)
    {
        return method<au::RenderNotifyMethod>(au::kAudioUnitAddRenderNotifySelect)(plugIn(), proc, userData);
    }
    au::OSStatus removeRenderNotify(au::AURenderCallback proc, void* userData)
    {
        return method<au::RenderNotifyMethod>(au::kAudioUnitRemoveRenderNotifySelect)(plugIn(), proc, userData);
    }
    au::OSStatus midi(uint32_t status, uint32_t data1, uint32_t data2, uint32_t offset = 0)
    {
        return method<au::MIDIEventMethod>(au::kMusicDeviceMIDIEventSelect)(plugIn(), status, data1, data2, offset);
    }

    // The unit's saved state as the host stores it (the host owns the dictionary).
    cf::CFOwned<cf::CFPropertyListRef> classInfo(au::AudioUnitPropertyID id = au::kAudioUnitProperty_ClassInfo)
    {
        cf::CFPropertyListRef list = nullptr;
        if (get(id, au::kAudioUnitScope_Global, 0, list) != 0)
            return {};
        // The unit hands over a reference with the property, and the owner releases it. A failed
        // read has returned an empty owner above.
        return cf::CFOwned<cf::CFPropertyListRef>(list);
    }
    // What is sent is the address of the reference, sized as one pointer, not the dictionary's
    // contents. The caller keeps its own reference.
    au::OSStatus restore(cf::CFPropertyListRef list, au::AudioUnitPropertyID id = au::kAudioUnitProperty_ClassInfo)
    {
        return set(id, au::kAudioUnitScope_Global, 0, list);
    }

private:
    std::unique_ptr<HostedUnitHandle> handle;
};

// A dictionary value by key, or null.
inline const void* entry(cf::CFPropertyListRef dictionary, const char* key)
{
    return cf::CFDictionaryGetValue(static_cast<cf::CFDictionaryRef>(dictionary), cf::CFSTR(key));
}

// Null, an object of another type and empty data all give an empty string. The length is passed
// along, so zero bytes inside the data are kept.
inline std::string dataBytes(const void* data)
{
    if (!data || cf::CFGetTypeID(data) != cf::CFDataGetTypeID())
        return {};
    const auto d = static_cast<cf::CFDataRef>(data);
    return std::string(reinterpret_cast<const char*>(cf::CFDataGetBytePtr(d)),
                       static_cast<size_t>(cf::CFDataGetLength(d)));
}

// A host buffer list of `count` buffers over its own storage, one channel each.
class HostBuffers
{
public:
    HostBuffers(uint32_t count, uint32_t frames) : storage(count, std::vector<float>(frames, 0.0f))
    {
        // The list type already contains one buffer, so 3 buffers need room for 2 more. The test
        // for zero keeps the unsigned count - 1 from wrapping round to 4294967295.
        bytes.resize(sizeof(au::AudioBufferList) + sizeof(au::AudioBuffer) * (count > 0 ? count - 1 : 0));
        list()->mNumberBuffers = count;
        // Each entry holds channels, size in bytes and address: 512 frames give 2048 bytes. The
        // addresses point into storage, so own(i) may be written but must not be resized.
        for (uint32_t i = 0; i < count; ++i)
            buffer(i) = {1, static_cast<uint32_t>(frames * sizeof(float)), storage[i].data()};
    }

    au::AudioBufferList* list() { return reinterpret_cast<au::AudioBufferList*>(bytes.data()); }
    au::AudioBuffer& buffer(uint32_t i) { return list()->mBuffers[i]; }
    // Reads through the list's pointer, which a unit may have set to its own memory while
    // rendering; own(i) is the host's storage whatever the list says.
    const float* samples(uint32_t i) { return static_cast<const float*>(buffer(i).mData); }
    std::vector<float>& own(uint32_t i) { return storage[i]; }

private:
    std::vector<std::vector<float>> storage;
    std::vector<unsigned char> bytes;
};

// A copy of a class-info dictionary with one entry replaced (value null: removed).
inline cf::CFOwned<cf::CFMutableDictionaryRef> withEntry(cf::CFPropertyListRef dictionary, const char* key,
                                                         const void* value)
{
    cf::CFOwned<cf::CFMutableDictionaryRef> copy(cf::CFDictionaryCreateMutable(
        nullptr, 0, &cf::kCFTypeDictionaryKeyCallBacks, &cf::kCFTypeDictionaryValueCallBacks));
    const auto d = static_cast<cf::CFDictionaryRef>(dictionary);
    const auto n = static_cast<size_t>(cf::CFDictionaryGetCount(d));
    // The keys and values fetched here are borrowed from the source dictionary, which must outlive
    // the loop; the copy takes its own references through its callbacks.
    std::vector<const void*> keys(n), values(n);
    cf::CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    // The named entry is left out first and added back below if there is a value. From {a, b}, key
    // b with null gives {a}, and key c with a value gives {a, b, c}.
    for (size_t i = 0; i < n; ++i)
        if (!cf::CFEqual(keys[i], cf::CFSTR(key)))
            cf::CFDictionarySetValue(copy.get(), keys[i], values[i]);
    if (value)
        cf::CFDictionarySetValue(copy.get(), cf::CFSTR(key), value);
    return copy;
}

} // namespace corvid::test
