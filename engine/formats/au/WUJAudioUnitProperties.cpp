// The unit's properties: which exist, in which scopes, their sizes and writability, and what
// reading and writing each does.

#include "engine/core/model/EditorModel.h"
#include "engine/formats/au/AuGuard.h"
#include "engine/formats/au/AuViewFactory.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/formats/au/cf/CFText.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"

#include <cmath>
#include <cstring>
#include <string>

namespace corvid {

using namespace au;

namespace {

// Info, read and write requests all pass through dispatchProperty, told apart by a mode. Its first
// switch gives the property's shape, common checks then settle writability and buffer size, and a
// second switch carries out the access. Because the size query and the read share one shape, the
// size a host is told is the size a read demands. Writes change the unit's formats, buffers, input
// sources or saved state, and several of them then tell the host through notifyPropertyChanged.
// The editor model must exist before any request.
constexpr uint32_t kMaxChannels = 2;

// The two sizes differ where a write may be shorter than a read, as with the host callbacks and
// the host identifier. For a property that cannot be written, minimumWrite is never consulted and
// stays 0.
struct PropertyShape
{
    bool writable;
    uint32_t size;         // what reads report
    uint32_t minimumWrite; // the smallest a write may hand over
};

// Copies bytes instead of casting the pointer, since the host's buffer comes untyped and with no
// promise of alignment. The caller must already have checked that it holds sizeof(T) bytes.
template <typename T>
T readValue(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The type decides how many bytes reach the host, which is why callers name it when the expression
// could deduce another one. It must not exceed the size given in the property's shape.
template <typename T>
void writeValue(void* data, const T& value)
{
    std::memcpy(data, &value, sizeof value);
}

} // namespace

// Passes no data pointer, so dispatching ends once the shape is reported. The scope is therefore
// not judged here: a size may be given for a scope that a read would refuse.
OSStatus WUJAudioUnit::getPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, uint32_t* outSize, Boolean* outWritable)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) {
        return unit.dispatchProperty(Mode::info, id, scope, element, outSize, outWritable, nullptr);
    });
}

// ioSize carries the buffer's capacity in and the property's size out. With a null outData the
// call is only a size query.
OSStatus WUJAudioUnit::getProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData, uint32_t* ioSize)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) {
        return unit.dispatchProperty(Mode::read, id, scope, element, ioSize, nullptr, outData);
    });
}

OSStatus WUJAudioUnit::setProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* inData, uint32_t inSize)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) {
        uint32_t size = inSize;
        // Casting const away is sound because the branches that run in write mode only read from
        // data; a new writable property has to keep to that.
        return unit.dispatchProperty(Mode::write, id, scope, element, &size, nullptr, const_cast<void*>(inData));
    });
}

// Scopes other than input and output have no buses, so the element checks built on this count
// refuse every element there.
int32_t WUJAudioUnit::busCount(AudioUnitScope scope) const
{
    return scope == kAudioUnitScope_Input ? inputBusCount : (scope == kAudioUnitScope_Output ? outputBusCount : 0);
}

// Only what the processors take: native 32-bit float, one buffer per channel, one or two
// channels, at a rate they can be prepared for.
OSStatus WUJAudioUnit::checkStreamFormat(const AudioStreamBasicDescription& format) const
{
    if (format.mChannelsPerFrame > kMaxChannels || format.mChannelsPerFrame == 0)
        return kAudioUnitErr_InvalidPropertyValue;
    // An instrument's format must be stereo; mono passes only for effects.
    if (descriptor.isInstrument && format.mChannelsPerFrame != 2)
        return kAudioUnitErr_InvalidPropertyValue;
    const uint32_t flags = format.mFormatFlags;
    if (format.mFormatID != kAudioFormatLinearPCM || !(flags & kAudioFormatFlagIsFloat)
        || !(flags & kAudioFormatFlagIsNonInterleaved) || (flags & kAudioFormatFlagIsBigEndian)
        || format.mBitsPerChannel != 32)
        return kAudioUnitErr_FormatNotSupported;
    // The finite test is needed beside the comparison, because NaN <= 0 is false and would slip
    // through.
    if (!std::isfinite(format.mSampleRate) || format.mSampleRate <= 0.0)
        return kAudioUnitErr_InvalidPropertyValue;
    return 0;
}

// A property needs a case in both switches: the first makes it known and sizes it, the second acts
// on it. The checks between them let the second switch assume a buffer large enough for what it
// reads or writes.
OSStatus WUJAudioUnit::dispatchProperty(Mode mode, AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, uint32_t* size, Boolean* writable, void* data)
{
    EditorModel& model = *instance.editorModel;
    const auto hostParameterCount = static_cast<uint32_t>(std::max(0, model.getHostParameterCount()));

    PropertyShape shape;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ClassInfoFromDocument:
    case kAudioUnitProperty_SampleRate:
        shape = {true, 8, 8};
        break;
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioUnitProperty_PresentPreset:
        shape = {true, 16, 16};
        break;
    case kAudioUnitProperty_ParameterList:
        // Four bytes per id, so ten parameters need 40 bytes; other scopes have an empty list.
        shape = {false, scope == kAudioUnitScope_Global ? 4 * hostParameterCount : 0, 0};
        break;
    case kAudioUnitProperty_ParameterInfo:
        shape = {false, sizeof(AudioUnitParameterInfo), 0};
        break;
    case kAudioUnitProperty_StreamFormat:
        shape = {true, sizeof(AudioStreamBasicDescription), sizeof(AudioStreamBasicDescription)};
        break;
    case kAudioUnitProperty_ElementCount:
    case kAudioUnitProperty_LastRenderError:
        shape = {false, 4, 0};
        break;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_ElementName:
    case instancePointerProperty:
        shape = {false, 8, 0};
        break;
    case kAudioUnitProperty_SupportedNumChannels:
        // One channel pair takes 4 bytes, so three pairs take 12. This must match the pairs
        // written in the second switch.
        shape = {false, descriptor.isInstrument ? 4u : 12u, 0};
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        shape = {true, 4, 4};
        break;
    case kAudioUnitProperty_HostCallbacks:
        // Older hosts hand over a shorter record; the fields it does not reach stay null.
        shape = {true, sizeof(HostCallbackInfo), 0};
        break;
    case kAudioUnitProperty_CocoaUI:
        shape = {false, sizeof(AudioUnitCocoaViewInfo), 0};
        break;
    case kAudioUnitProperty_ParameterStringFromValue:
    case kAudioUnitProperty_ParameterValueFromString:
        // Marked as not writable although the host fills in part of the record: the question
        // arrives in the read buffer and the answer goes back in the same one.
        shape = {false, 24, 0};
        break;
    case kAudioUnitProperty_AUHostIdentifier:
        // Eight bytes suffice for a write because only the leading string reference is read.
        shape = {true, sizeof(AUHostIdentifier), 8};
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }

    if (writable)
        *writable = shape.writable ? 1 : 0;
    if (mode == Mode::write && !shape.writable)
        return kAudioUnitErr_PropertyNotWritable;
    if (mode == Mode::write) {
        // A short write is refused here, before any branch copies from the buffer.
        if (size && *size < shape.minimumWrite)
            return kAudioUnitErr_InvalidProperty;
    } else {
        // Never more than the host's buffer holds: a short one learns the size it needs.
        if (mode == Mode::read && data && (!size || *size < shape.size)) {
            if (size)
                *size = shape.size;
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // A larger buffer is fine and gets the true size back: a 100-byte buffer for the latency
        // reports 8.
        if (size)
            *size = shape.size;
    }
    // Info requests end here, and so do reads and writes without a buffer, which succeed without
    // touching the unit.
    if (!data)
        return 0;

    const bool global = scope == kAudioUnitScope_Global;
    const bool inputOrOutput = scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
    const bool read = mode == Mode::read;

    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ClassInfoFromDocument: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        if (read) {
            writeValue<cf::CFPropertyListRef>(data, writeClassInfo());
            return 0;
        }
        const OSStatus status =
            readClassInfo(readValue<cf::CFPropertyListRef>(data), id == kAudioUnitProperty_ClassInfoFromDocument);
        // After a restore the unit no longer stands on a numbered preset. The reset and the notice
        // happen even when readClassInfo returns an error; the host gets that status afterwards.
        presentPresetNumber = -1;
        notifyPropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
        return status;
    }

    // A bus takes its input from a connected unit or from a render callback, never both: setting
    // one clears the other, and the host hears of both changes.
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback: {
        if (scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        // The element indexes both vectors below, so each must hold at least inputBusCount
        // entries.
        if (element >= static_cast<uint32_t>(inputBusCount))
            return kAudioUnitErr_InvalidElement;
        if (read)
            return kAudioUnitErr_InvalidProperty;
        const bool connecting = id == kAudioUnitProperty_MakeConnection;
        // Has to be read before the assignments below clear the other source. If bus 0 has a
        // render callback and a connection is made, the host hears first of the connection and
        // then of the callback.
        const bool hadOther = connecting ? renderCallbacks[element].inputProc != nullptr
                                         : connections[element].sourceAudioUnit != nullptr;
        if (connecting) {
            // A record with a null source unit is stored as well, which leaves the bus with
            // neither source.
            connections[element] = readValue<AudioUnitConnection>(data);
            renderCallbacks[element] = {};
        } else {
            renderCallbacks[element] = readValue<AURenderCallbackStruct>(data);
            connections[element] = {};
        }
        notifyPropertyChanged(id, kAudioUnitScope_Input, element);
        if (hadOther)
            notifyPropertyChanged(connecting ? kAudioUnitProperty_SetRenderCallback : kAudioUnitProperty_MakeConnection,
                                  kAudioUnitScope_Input, element);
        return 0;
    }

    case kAudioUnitProperty_SampleRate: {
        if (!inputOrOutput)
            return kAudioUnitErr_InvalidScope;
        if (read) {
            writeValue<Float64>(data, model.getSampleRate());
            return 0;
        }
        const auto rate = readValue<Float64>(data);
        if (!std::isfinite(rate) || rate <= 0.0)
            return kAudioUnitErr_InvalidPropertyValue;
        // Setting the present rate again ends here, with no new preparation and no notice.
        if (rate == model.getSampleRate())
            return 0;
        // Input and output share one rate, so both formats follow whichever scope the host named.
        inputFormat.mSampleRate = rate;
        outputFormat.mSampleRate = rate;
        applySampleRate(rate);
        // Latency is reported in seconds, so it shifts with the rate even if the sample count
        // stays the same.
        notifyPropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        return 0;
    }

    case kAudioUnitProperty_ParameterList: {
        if (!global)
            return 0;
        // The ids are plain positions from 0, the same ones hostParameter accepts.
        for (uint32_t i = 0; i < hostParameterCount; ++i)
            writeValue<uint32_t>(static_cast<char*>(data) + 4 * i, i);
        return 0;
    }

    case kAudioUnitProperty_ParameterInfo: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // For this property the element carries a parameter id, not a bus number.
        const auto parameter = hostParameter(element);
        if (!parameter)
            return kAudioUnitErr_InvalidParameter;
        AudioUnitParameterInfo info;
        fillParameterInfo(*parameter, info);
        writeValue(data, info);
        return 0;
    }

    case kAudioUnitProperty_StreamFormat: {
        if (!inputOrOutput)
            return kAudioUnitErr_InvalidScope;
        // One format is kept per direction, not per bus: a format set on output bus 1 is also what
        // output bus 0 reports.
        AudioStreamBasicDescription& format = scope == kAudioUnitScope_Input ? inputFormat : outputFormat;
        if (read) {
            if (element >= static_cast<uint32_t>(busCount(scope)))
                return kAudioUnitErr_InvalidElement;
            writeValue(data, format);
            return 0;
        }
        const auto requested = readValue<AudioStreamBasicDescription>(data);
        // The format is judged before the bus, so a bad format on a bus that does not exist gets
        // the format's error. Nothing is stored until both checks pass.
        if (const OSStatus refused = checkStreamFormat(requested))
            return refused;
        if (element >= static_cast<uint32_t>(busCount(scope)))
            return kAudioUnitErr_InvalidElement;
        format = requested;
        applySampleRate(format.mSampleRate);
        notifyPropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        return 0;
    }

    case kAudioUnitProperty_ElementCount:
        writeValue<uint32_t>(data, static_cast<uint32_t>(busCount(scope)));
        return 0;

    case kAudioUnitProperty_Latency:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // Samples over rate gives seconds: 480 samples at 48000 Hz are 0.01, and at 96000 Hz
        // 0.005.
        writeValue<Float64>(data, static_cast<double>(reportedLatency) / model.getSampleRate());
        return 0;

    case kAudioUnitProperty_SupportedNumChannels: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        if (descriptor.isInstrument) {
            writeValue(data, AUChannelInfo{0, 2});
            return 0;
        }
        // Input and output channels in each pair: stereo to stereo, mono to stereo, mono to mono.
        const AUChannelInfo pairs[] = {{2, 2}, {1, 2}, {1, 1}};
        std::memcpy(data, pairs, sizeof pairs);
        return 0;
    }

    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        if (read) {
            writeValue<uint32_t>(data, maxFrames);
            return 0;
        }
        const auto frames = readValue<uint32_t>(data);
        if (frames == maxFrames)
            return 0;
        // The channel accessors multiply by maxFrames, so it must agree with the buffers: at 4096,
        // bus 1 channel 0 starts at float 8192. Should resizing throw, the old value has to return
        // before the exception travels on to the guard.
        const uint32_t previous = maxFrames;
        maxFrames = frames;
        try {
            resizeBuffers();
        } catch (...) {
            maxFrames = previous; // the buffers are as they were
            throw;
        }
        notifyPropertyChanged(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
        return 0;
    }

    case kAudioUnitProperty_LastRenderError:
        if (!global)
            return kAudioUnitErr_InvalidScope;
        writeValue<int32_t>(data, 0);
        return 0;

    case kAudioUnitProperty_FactoryPresets: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // The array is made without callbacks, so it holds bare pointers to this unit's own preset
        // records and neither copies nor retains them. They stay valid only while the unit lives
        // and factoryPresets is not changed. The local vector may go, as the array copies the
        // pointers themselves.
        std::vector<const void*> records;
        records.reserve(factoryPresets.size());
        for (const AUPreset& preset : factoryPresets)
            records.push_back(&preset);
        writeValue<cf::CFArrayRef>(
            data, cf::CFArrayCreate(nullptr, records.data(), static_cast<cf::CFIndex>(records.size()), nullptr));
        return 0;
    }

    case kAudioUnitProperty_HostCallbacks: {
        if (read)
            return kAudioUnitErr_InvalidProperty;
        // Cleared first so that no callback from an earlier, longer record survives a shorter one.
        // A record longer than the structure is cut to fit.
        hostCallbacks = {};
        std::memcpy(&hostCallbacks, data, std::min<size_t>(size ? *size : 0, sizeof hostCallbacks));
        return 0;
    }

    case kAudioUnitProperty_ElementName: {
        if (!inputOrOutput)
            return kAudioUnitErr_InvalidScope;
        if (element >= static_cast<uint32_t>(busCount(scope)))
            return kAudioUnitErr_InvalidElement;
        const bool input = scope == kAudioUnitScope_Input;
        cf::CFStringRef name;
        // Bus 0 has a fixed name; later ones are numbered by element, so input bus 1 is "Aux # 1"
        // and output bus 1 is "Aux #1".
        if (element == 0)
            name = cf::CFSTR(input ? "In" : "Out");
        else
            name = cf::toCFString((input ? L"Aux # " : L"Aux #") + std::to_wstring(element));
        writeValue(data, name);
        return 0;
    }

    case kAudioUnitProperty_CocoaUI: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        const ViewFactoryClass* factory = viewFactoryClass();
        const std::string& bundle = getPaths().bundlePath;
        // Without a view class or a bundle path there is nothing to load, so the read fails here
        // even though a size query succeeds.
        if (!factory || bundle.empty())
            return kAudioUnitErr_InvalidProperty;
        AudioUnitCocoaViewInfo info;
        info.mCocoaAUViewBundleLocation = cf::CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const cf::UInt8*>(bundle.data()), static_cast<cf::CFIndex>(bundle.size()), true);
        info.mCocoaAUViewClass[0] = cf::toCFString(factory->name);
        writeValue(data, info);
        return 0;
    }

    case kAudioUnitProperty_ParameterStringFromValue: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        // Works on a copy that is written back only on success, so a failed request leaves the
        // host's record as it was.
        auto request = readValue<AudioUnitParameterStringFromValue>(data);
        if (request.inParamID >= hostParameterCount)
            return kAudioUnitErr_InvalidParameter;
        const OSStatus status = valueToText(request);
        if (status == 0)
            writeValue(data, request);
        return status;
    }

    case kAudioUnitProperty_ParameterValueFromString: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        auto request = readValue<AudioUnitParameterValueFromString>(data);
        if (request.inParamID >= hostParameterCount)
            return kAudioUnitErr_InvalidParameter;
        // The copy's outValue reaches the host only if the conversion succeeds, as in the opposite
        // direction above.
        const OSStatus status = textToValue(request);
        if (status == 0)
            writeValue(data, request);
        return status;
    }

    case kAudioUnitProperty_PresentPreset: {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        if (read) {
            AUPreset preset;
            readPresentPreset(preset);
            writeValue(data, preset);
            return 0;
        }
        writePresentPreset(readValue<AUPreset>(data));
        return 0;
    }

    case kAudioUnitProperty_AUHostIdentifier: {
        if (read)
            return 0;
        const auto name = readValue<cf::CFStringRef>(data);
        // The type is checked before comparing, because the comparison needs a real string. The
        // flag is only ever raised here: a later, different identifier does not lower it.
        if (name && cf::CFGetTypeID(name) == cf::CFStringGetTypeID()
            && cf::CFStringCompare(name, cf::CFSTR("com.apple.logic.pro"), 0) == cf::kCFCompareEqualTo)
            logicHost = true;
        return 0;
    }

    case instancePointerProperty:
        if (!read)
            return kAudioUnitErr_PropertyNotWritable;
        // Hands out a bare pointer to the unit, with no ownership: it means something only within
        // this process and only until the unit is destroyed.
        writeValue<void*>(data, this);
        return 0;

    default:
        // Reached only by a property that has a shape above but no case in this switch.
        return kAudioUnitErr_InvalidProperty;
    }
}

} // namespace corvid
