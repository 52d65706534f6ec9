// The unit's parameters as the host sees them (normalised 0 to 1, the "Enabled" switch shown
// inverted as "Bypass"), their descriptions and texts, and the host's property listeners.

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/formats/au/AuGuard.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/formats/au/cf/CFText.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace corvid {

using namespace au;

namespace {

// Host parameter calls enter through static methods that run their work inside guardedCall,
// resolve the id with hostParameter and then read or change the value. Writes from setParameter
// and scheduleParameters meet in applyHostValue, which feeds the processing side and the model;
// reads take the model's value on the UI thread and the rawValues array elsewhere. Descriptions
// and text conversions apply the same bypass inversion, so number, default and text agree.
// Listeners sit in a fixed array whose first propertyListenerCount entries are in use.
constexpr size_t kCNameSize = sizeof(AudioUnitParameterInfo::name);

} // namespace

// The host's id is a position from 0 to the model's count less one, not the parameter's own index;
// an id beyond that gives null, which callers turn into an invalid-parameter status. The editor
// model is dereferenced unchecked, so the unit must be open.
std::shared_ptr<ParameterBase> WUJAudioUnit::hostParameter(AudioUnitParameterID id) const
{
    EditorModel& model = *instance.editorModel;
    // Clamping first matters: a negative count cast to unsigned would become huge and let every id
    // through.
    if (id >= static_cast<uint32_t>(std::max(0, model.getHostParameterCount())))
        return nullptr;
    return model.getHostParameter(static_cast<int>(id));
}

// A bypassIndex of -1 means there is no such switch; without that test a parameter whose own index
// is -1 would match it.
bool WUJAudioUnit::isBypass(const ParameterBase& parameter) const
{
    return bypassIndex != -1 && parameter.index == bypassIndex;
}

// Turns a host value into raw form and hands the same raw value to both the processing queue and
// the model, marked as a user change. A missing mapper or a NaN or infinite value is dropped
// silently, so callers still answer success.
void WUJAudioUnit::applyHostValue(ParameterBase& parameter, float value)
{
    const auto mapper = parameter.getMapper();
    if (!mapper || !std::isfinite(value))
        return;
    // The host's 1 (bypassed) becomes 0 on the underlying switch, and its 0 becomes 1.
    const float v = isBypass(parameter) ? 1.0f - value : value;
    ParameterRawData raw{};
    mapper->normalisedToRaw(v, &raw);
    synchronizer.queueDspChange(parameter.index, raw);
    synchronizer.setParameterRaw(parameter.index, raw, ParameterSource::user);
}

void WUJAudioUnit::fillParameterInfo(ParameterBase& parameter, AudioUnitParameterInfo& info)
{
    // The clearing also terminates the C name: both copies below leave out the zero byte and rely
    // on it being there.
    std::memset(&info, 0, sizeof info);
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.unit = kAudioUnitParameterUnit_Generic;
    info.clumpID = 0;
    info.defaultValue = parameter.getDefaultNormalised();
    // Every name is made for this request: the host releases it.
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable
                 | kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_ValuesHaveStrings
                 | kAudioUnitParameterFlag_CFNameRelease;
    // High resolution is announced unless the defaults model exists and its workaround value is
    // non-zero.
    const DefaultsEditorModel* defaults = instance.editorModel->getDefaults();
    if (!defaults || defaults->lowPrecisionWorkaround.value == 0)
        info.flags |= kAudioUnitParameterFlag_IsHighResolution;

    if (isBypass(parameter)) {
        info.cfNameString = cf::toCFString(L"Bypass");
        // A switch that is on by default (1) is thus described as a bypass that is off by default
        // (0).
        info.defaultValue = 1.0f - info.defaultValue;
        std::memcpy(info.name, "Bypass", 6);
        return;
    }
    const std::wstring displayName = instance.controller->getParameterDisplayName(parameter);
    info.cfNameString = cf::toCFString(displayName);
    const std::string utf8 = toUtf8(displayName);
    // At most one byte less than the array is copied, so a long name is cut and the last byte
    // stays zero.
    std::memcpy(info.name, utf8.data(), std::min(utf8.size(), kCNameSize - 1));
}

OSStatus WUJAudioUnit::valueToText(AudioUnitParameterStringFromValue& request)
{
    const auto parameter = hostParameter(request.inParamID);
    if (!parameter)
        return kAudioUnitErr_InvalidParameter;
    // Without a value the parameter's present one is meant.
    float value = 0.0f;
    if (request.inValue)
        value = *request.inValue;
    else
        value = isBypass(*parameter) ? 1.0f - parameter->getNormalised() : parameter->getNormalised();

    if (isBypass(*parameter)) {
        // The text names the state of the underlying switch, not of the bypass: 1 reads "Off", 0
        // reads "On", and exactly 0.5 still reads "On". textToValue must keep the same pairing.
        request.outString = cf::toCFString(value > 0.5f ? L"Off" : L"On");
        return 0;
    }
    const auto mapper = parameter->getMapper();
    const auto formatter = parameter->getFormatter();
    if (!mapper || !formatter)
        return kAudioUnitErr_Uninitialized;
    ParameterRawData raw{};
    mapper->normalisedToRaw(value, &raw);
    request.outString = cf::toCFString(formatter->formatRaw(raw));
    return 0;
}

OSStatus WUJAudioUnit::textToValue(AudioUnitParameterValueFromString& request)
{
    const auto parameter = hostParameter(request.inParamID);
    if (!parameter)
        return kAudioUnitErr_InvalidParameter;
    const std::wstring text = cf::fromCFString(request.inString);
    if (isBypass(*parameter)) {
        // Case is ignored, so "ON" gives 0; any other text, an empty one included, counts as
        // bypassed and gives 1.
        request.outValue = toLower(text) == L"on" ? 0.0f : 1.0f;
        return 0;
    }
    const auto mapper = parameter->getMapper();
    const auto formatter = parameter->getFormatter();
    if (!mapper || !formatter)
        return kAudioUnitErr_Uninitialized;
    // A text that the formatter cannot read keeps the current value.
    ParameterRawData raw = parameter->getRaw();
    // The raw value starts as the present one because the parser may leave it untouched.
    formatter->parseRaw(text, &raw);
    request.outValue = mapper->rawToNormalised(raw);
    return 0;
}

// Usable from any thread, with a different source for each: the model belongs to the UI thread, so
// other threads must not read it for the value. The element is ignored.
OSStatus WUJAudioUnit::getParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                    AudioUnitElement, AudioUnitParameterValue* outValue)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        const auto parameter = unit.hostParameter(id);
        if (!parameter)
            return kAudioUnitErr_InvalidParameter;
        if (!outValue)
            return kAudioUnitErr_InvalidPropertyValue;
        // Off the UI thread this zero stands when there is no mapper or the index lies outside
        // rawValues; a bypass then reads as 1 after the inversion.
        float value = 0.0f;
        if (unit.synchronizer.isUiThread()) {
            value = parameter->getNormalised();
        } else if (const auto mapper = parameter->getMapper();
                   mapper && parameter->index >= 0 && static_cast<size_t>(parameter->index) < unit.rawValues.size()) {
            // Off the UI thread: the value last handed to the processing side.
            auto& word = unit.rawValues[static_cast<size_t>(parameter->index)];
            // The atomic load keeps the word from being read half written; relaxed order is enough
            // because no other data is read on the strength of it.
            value = mapper->rawToNormalised(std::atomic_ref<ParameterRawData>(word).load(std::memory_order_relaxed));
        }
        *outValue = unit.isBypass(*parameter) ? 1.0f - value : value;
        return 0;
    });
}

// Element and buffer offset are ignored, so a value is not placed at a sample within the block.
OSStatus WUJAudioUnit::setParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                    AudioUnitParameterValue value, uint32_t)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        const auto parameter = unit.hostParameter(id);
        if (!parameter)
            return kAudioUnitErr_InvalidParameter;
        unit.applyHostValue(*parameter, value);
        return 0;
    });
}

OSStatus WUJAudioUnit::scheduleParameters(void* self, const AudioUnitParameterEvent* events, uint32_t count)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        // A null list is accepted when the count is zero.
        if (!events && count > 0)
            return kAudioUnitErr_InvalidPropertyValue;
        // Events before a refused one stay applied; every value counts from the next block.
        for (uint32_t i = 0; i < count; ++i) {
            const AudioUnitParameterEvent& event = events[i];
            if (event.scope != kAudioUnitScope_Global)
                return kAudioUnitErr_InvalidScope;
            // Stricter than setParameter, which takes any element.
            if (event.element != 0)
                return kAudioUnitErr_InvalidElement;
            const auto parameter = unit.hostParameter(event.parameter);
            if (!parameter)
                return kAudioUnitErr_InvalidParameter;
            // Other event types go through the same checks but change no value.
            if (event.eventType == kParameterEvent_Immediate)
                unit.applyHostValue(*parameter, event.eventValues.immediate.value);
        }
        return 0;
    });
}

// ---- property listeners

OSStatus WUJAudioUnit::addPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                           void* userData)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        // The array never grows: with 256 entries in use the next request is refused. The same
        // listener added twice takes two entries.
        if (unit.propertyListenerCount >= maxListeners)
            return kAudio_MemFullError;
        unit.propertyListeners[static_cast<size_t>(unit.propertyListenerCount++)] = {id, proc, userData};
        return 0;
    });
}

// Matches on property and procedure alone, so registrations that differ only in user data all
// qualify. Finding none is still a success.
OSStatus WUJAudioUnit::removePropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        removeMatching(unit.propertyListeners, unit.propertyListenerCount,
                       [&](const PropertyListener& l) { return l.id == id && l.proc == proc; });
        return 0;
    });
}

// The narrower removal: the user data must match too, which lets one procedure serve several
// clients and drop just one of them.
OSStatus WUJAudioUnit::removePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                          AudioUnitPropertyListenerProc proc, void* userData)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        removeMatching(unit.propertyListeners, unit.propertyListenerCount, [&](const PropertyListener& l) {
            return l.id == id && l.proc == proc && l.userData == userData;
        });
        return 0;
    });
}

} // namespace corvid
