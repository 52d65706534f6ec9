// The edit-controller half of the VST3 instance: the parameter list the host sees, value
// and text conversions, the bypass parameter, MIDI proxies and edit reporting.
#include "engine/formats/vst3/Vst3.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

namespace corvid {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Keeps at most 127 UTF-16 units, leaving the last of the 128 places for the terminator. The limit
// counts units after conversion, not wide characters.
void copyToString128(String128 out, const std::wstring& text)
{
    const std::u16string units = toUtf16(text);
    const size_t n = std::min<size_t>(units.size(), 127);
    std::copy_n(units.data(), n, out);
    out[n] = 0;
}

// Reads up to the terminator or 128 units, whichever comes first, so an unterminated host buffer
// is not overrun. A null pointer gives empty text.
std::wstring fromString128(const TChar* text)
{
    std::u16string units;
    for (size_t i = 0; text && i < 128 && text[i]; ++i)
        units.push_back(static_cast<char16_t>(text[i]));
    return fromUtf16(units);
}

// Hosts take plain(0)..plain(1) as a parameter's range and refuse values outside it, so a
// range that falls (a ratio stored as its slope) refuses every value. Such a parameter
// reports its normalised position as its plain value instead; the normalised values hosts
// store keep their meaning.
bool reportsPosition(const RawParameterMapper& mapper)
{
    // Strictly greater: a range from 1 down to 0.25 reports positions, while one whose ends are
    // equal still goes through the mapper.
    return mapper.getMin() > mapper.getMax();
}

// The position within 0..1; NaN gives the start.
double clampedPosition(double value)
{
    // Comparisons with NaN are false, so testing for a positive value first sends NaN to 0.0 along
    // with the negatives.
    return value > 0.0 ? std::min(value, 1.0) : 0.0;
}

} // namespace

// Needs the editor model to exist. Besides connecting the events it records which parameters the
// host sees, so that onMidiParameterChange() can check an index without asking the model.
void Vst3::connectParameters()
{
    EditorModel& model = *instance.editorModel;
    const int count = model.getAnyParameterCount();
    // A negative count is raised to zero before the cast, which would otherwise turn it into a
    // huge size.
    hostVisible.assign(static_cast<size_t>(std::max(count, 0)), 0);
    for (int i = 0; i < count; ++i) {
        const ParameterBase* p = model.anyParameterAt(i);
        if (!p)
            continue;
        hostVisible[static_cast<size_t>(i)] = p->hostIndex != -1 ? 1 : 0;
    }
    // One connection per event for all parameters; only entries of the complete list (their
    // index is their identifier) are the host's.
    ParameterEvents& events = model.parameterEvents;
    EditorModel* listing = &model;
    // The host is not called yet: reportEdit() passes the beginEdit call along with the first
    // change, so the start of a gesture is only noted here.
    events.gestureBegin.connect(lifeToken, [this, listing](ParameterBase& parameter) {
        if (!loadingState && parameter.hostIndex != -1 && listing->isListed(parameter))
            hostEdits.gestureBegan(parameter.index);
    });
    // Unlike the start, the end is not held back by loadingState, so a gesture that was open when
    // loading began can still be closed with the host.
    events.gestureEnd.connect(lifeToken, [this, listing](ParameterBase& parameter) {
        if (parameter.hostIndex != -1 && listing->isListed(parameter))
            hostEdits.gestureEnded(parameter.index, [&] { endEdit(static_cast<ParamID>(parameter.index)); });
    });
    // Everything but the host's own changes and modulation display updates.
    events.valueChanged.connect(
        lifeToken,
        [this, listing](ParameterBase& parameter, ParameterRawData, ParameterRawData raw) {
            if (listing->isListed(parameter))
                reportEdit(parameter.index, parameter, raw);
        },
        ~(ParameterSource::host | ParameterSource::modulation));
    // Only listed parameters matter here, since the host knows no others. The host is asked to
    // read all titles again rather than given the new name.
    events.nameChanged.connect(lifeToken, [this, listing](ParameterBase& parameter) {
        if (listing->isListed(parameter))
            reportTitlesChanged();
    });
}

// Sends a change made on our side either to the host or straight to the processor, not both. The
// host's path carries normalised values, the direct one the raw value.
void Vst3::reportEdit(int32_t id, ParameterBase& parameter, uint32_t raw)
{
    // With no host to tell (loading, hidden, or no handler yet) the processor is told directly,
    // as the host would otherwise never send the value back.
    if (loadingState || parameter.hostIndex == -1 || !componentHandler) {
        synchronizer.queueDspChange(id, raw);
        return;
    }
    // The host sees the on/off parameter as a bypass, which is its opposite: switched on (1.0) is
    // reported as bypass 0.0.
    double v = parameter.getNormalised();
    if (id == onOffId)
        v = 1.0 - v;
    const auto tag = static_cast<ParamID>(id);
    // During a gesture the edit stays open across changes and gestureEnd closes it. A change
    // outside a gesture gets its own begin and end, as a host expects every performEdit to lie
    // between the two.
    if (parameter.gestureActive) {
        hostEdits.beforeChange(id, [&] { beginEdit(tag); });
        performEdit(tag, v);
    } else {
        beginEdit(tag);
        performEdit(tag, v);
        endEdit(tag);
    }
}

void Vst3::reportTitlesChanged()
{
    if (!loadingState && componentHandler)
        componentHandler->restartComponent(kParamTitlesChanged);
}

// Takes an identifier, which is an index into the complete parameter list, not a position in the
// host's list. The result is a plain pointer whose temporary shared owner ends with the call, so
// it is good only as long as the model keeps the parameter. Proxies and unknown identifiers give
// null.
ParameterBase* Vst3::findParameter(ParamID id)
{
    if (isProxy(id) || !instance.editorModel)
        return nullptr;
    EditorModel& model = *instance.editorModel;
    // ParamID is unsigned, so a negative count must become zero before the comparison or it would
    // let nearly every identifier through.
    if (id >= static_cast<ParamID>(std::max(model.getAnyParameterCount(), 0)))
        return nullptr;
    return model.getAnyParameter(static_cast<int>(id)).get();
}

ParameterRawData Vst3::readRaw(ParameterBase& parameter)
{
    // On the UI thread the values recorded elsewhere are applied first; on another thread
    // a value recorded there and not applied yet answers.
    synchronizer.pullDspOutputs();
    ParameterRawData raw = 0;
    // A recorded value takes precedence over the parameter's own, which may lag behind it.
    return synchronizer.getRecordedValue(parameter.index, raw) ? raw : parameter.getRaw();
}

// Follows the same precedence as readRaw(), but a recorded raw value needs the mapper to become
// normalised. Without a mapper the parameter's own normalised value answers.
float Vst3::readNormalised(ParameterBase& parameter)
{
    synchronizer.pullDspOutputs();
    ParameterRawData raw = 0;
    const std::shared_ptr<RawParameterMapper> mapper = parameter.getMapper();
    if (mapper && synchronizer.getRecordedValue(parameter.index, raw))
        return mapper->rawToNormalised(raw);
    return parameter.getNormalised();
}

// The host's parameters come first and the MIDI proxies after them; getParameterInfo() relies on
// the same order.
int32 PLUGIN_API Vst3::getParameterCount()
{
    return runGuarded(int32(0), [&] {
        if (!instance.editorModel)
            return int32(0);
        return static_cast<int32>(instance.editorModel->getHostParameterCount() + proxyCount);
    });
}

// Translates a position in the host's list into an identifier. With 10 host parameters, index 12
// is proxy 2 and gets the identifier proxyBit | 2, while index 3 gets the complete-list index of
// that parameter.
tresult PLUGIN_API Vst3::getParameterInfo(int32 index, ParameterInfo& info)
{
    return runGuarded(tresult(kInvalidArgument), [&]() -> tresult {
        // Clearing everything first matters for the proxies: they set just an identifier and a
        // title, so their flags stay zero and the host is not told they can be automated.
        info = ParameterInfo{};
        if (!instance.editorModel || index < 0)
            return kInvalidArgument;
        const int32 hostCount = instance.editorModel->getHostParameterCount();
        if (index >= hostCount + proxyCount)
            return kInvalidArgument;
        if (index >= hostCount) {
            info.id = proxyBit | static_cast<ParamID>(index - hostCount);
            copyToString128(info.title, L"MIDI");
            return kResultOk;
        }
        const std::shared_ptr<ParameterBase> p = instance.editorModel->getHostParameter(index);
        if (!p)
            return kInvalidArgument;
        const std::shared_ptr<RawParameterMapper> mapper = p->getMapper();
        info.id = static_cast<ParamID>(p->index);
        // A step count of zero tells the host that the parameter is continuous.
        info.stepCount = mapper ? mapper->getStepCount() : 0;
        // The on/off parameter is presented under a fixed title as the host's bypass control, with
        // not bypassed as its default whatever the parameter's own default is.
        if (p->index == onOffId) {
            copyToString128(info.title, L"Bypass");
            info.defaultNormalizedValue = 0.0;
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        } else {
            copyToString128(info.title, instance.controller->getParameterDisplayName(*p));
            info.defaultNormalizedValue = p->getDefaultNormalised();
            info.flags = ParameterInfo::kCanAutomate;
        }
        return kResultOk;
    });
}

ParamValue PLUGIN_API Vst3::getParamNormalized(ParamID id)
{
    return runGuarded(ParamValue(0.0), [&] {
        ParameterBase* p = findParameter(id);
        if (!p)
            return 0.0;
        const double v = readNormalised(*p);
        // Turns the on/off state into the bypass state: a stored 1.0 reads as 0.0. Each conversion
        // to or from the host must apply this same inversion, or the bypass would flip on a round
        // trip.
        return static_cast<int32_t>(id) == onOffId ? 1.0 - v : v;
    });
}

tresult PLUGIN_API Vst3::setParamNormalized(ParamID id, ParamValue value)
{
    // Proxies accept the value and drop it, as they have no parameter behind them to store it. An
    // identifier without a parameter or mapper is refused.
    return runGuarded(tresult(kInvalidArgument), [&]() -> tresult {
        if (isProxy(id))
            return kResultOk;
        ParameterBase* p = findParameter(id);
        const std::shared_ptr<RawParameterMapper> mapper = p ? p->getMapper() : nullptr;
        if (!mapper)
            return kInvalidArgument;
        // Undoes the bypass inversion before mapping, so an engaged bypass (1.0) stores the on/off
        // parameter as 0.0.
        const double v = static_cast<int32_t>(id) == onOffId ? 1.0 - value : value;
        ParameterRawData raw = 0;
        mapper->normalisedToRaw(static_cast<float>(v), &raw);
        synchronizer.setParameterRaw(static_cast<int>(id), raw, 2);
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3::getParamStringByValue(ParamID id, ParamValue value, String128 string)
{
    if (!string)
        return kInvalidArgument;
    return runGuarded(tresult(kInvalidArgument), [&]() -> tresult {
        // Set before anything can fail, so the host finds terminated, empty text on the later
        // error returns and for proxies.
        string[0] = 0;
        if (isProxy(id))
            return kResultOk;
        ParameterBase* p = findParameter(id);
        if (!p)
            return kInvalidArgument;
        // A raw value of 0 means switched off, which the host knows as bypass engaged, hence "On".
        if (static_cast<int32_t>(id) == onOffId) {
            // Describes the bypass as it is now, whatever value is asked about.
            copyToString128(string, readRaw(*p) == 0 ? L"On" : L"Off");
            return kResultOk;
        }
        const std::shared_ptr<RawParameterMapper> mapper = p->getMapper();
        const std::shared_ptr<RawParameterFormatter> formatter = p->getFormatter();
        if (!mapper || !formatter)
            return kInvalidArgument;
        ParameterRawData raw = 0;
        mapper->normalisedToRaw(static_cast<float>(value), &raw);
        copyToString128(string, formatter->formatRaw(raw));
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3::getParamValueByString(ParamID id, TChar* string, ParamValue& value)
{
    return runGuarded(tresult(kInvalidArgument), [&]() -> tresult {
        if (isProxy(id)) {
            value = 0.0;
            return kResultOk;
        }
        ParameterBase* p = findParameter(id);
        if (!p || !string)
            return kInvalidArgument;
        std::wstring text = fromString128(string);
        if (static_cast<int32_t>(id) == onOffId) {
            // Lower-casing lets "ON" and "On" match as well as "on".
            for (wchar_t& c : text)
                c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
            if (text != L"on")
                return kResultFalse;
            value = 1.0; // "On" is what the bypass shows while engaged
            return kResultOk;
        }
        const std::shared_ptr<RawParameterMapper> mapper = p->getMapper();
        const std::shared_ptr<RawParameterFormatter> formatter = p->getFormatter();
        if (!mapper || !formatter)
            return kInvalidArgument;
        ParameterRawData raw = p->getRaw(); // text that cannot be read keeps the value
        // The text is parsed into the raw form first and then normalised, so the formatter needs
        // no knowledge of the host's scale.
        formatter->parseRaw(text, &raw);
        value = mapper->rawToNormalised(raw);
        return kResultOk;
    });
}

// Falls back to the value passed in when there is no mapper, for the bypass, and when the
// conversion throws.
ParamValue PLUGIN_API Vst3::normalizedParamToPlain(ParamID id, ParamValue value)
{
    return runGuarded(value, [&] {
        ParameterBase* p = findParameter(id);
        const std::shared_ptr<RawParameterMapper> mapper = p ? p->getMapper() : nullptr;
        if (!mapper || static_cast<int32_t>(id) == onOffId)
            return value;
        // Must agree with plainParamToNormalized(): for a falling range both sides use the
        // position, so 0.3 stays 0.3 and 1.2 becomes 1.0.
        if (reportsPosition(*mapper))
            return clampedPosition(value);
        ParameterRawData raw = 0;
        // Passing through the raw form gives the plain value the parameter would really hold,
        // including any rounding its storage brings.
        mapper->normalisedToRaw(static_cast<float>(value), &raw);
        return mapper->rawToDouble(raw);
    });
}

// The inverse of normalizedParamToPlain(), with the same exceptions in the same order. A case
// added to one must be added to the other, or values would not survive the round trip.
ParamValue PLUGIN_API Vst3::plainParamToNormalized(ParamID id, ParamValue plain)
{
    return runGuarded(plain, [&] {
        ParameterBase* p = findParameter(id);
        const std::shared_ptr<RawParameterMapper> mapper = p ? p->getMapper() : nullptr;
        if (!mapper || static_cast<int32_t>(id) == onOffId)
            return plain;
        if (reportsPosition(*mapper))
            return clampedPosition(plain);
        ParameterRawData raw = 0;
        mapper->doubleToRaw(&raw, plain);
        return static_cast<double>(mapper->rawToNormalised(raw));
    });
}

// Gives each pair of channel and controller its own proxy: controller 7 on channel 2 becomes 7 + 2
// * proxyControllers, with proxyBit set. The accepted range covers the 128 MIDI controllers plus
// aftertouch (128) and pitch bend (129). The bus is ignored, so all buses share the proxies.
tresult PLUGIN_API Vst3::getMidiControllerAssignment(int32, int16 channel, CtrlNumber controller, ParamID& id)
{
    if (controller < 0 || controller > 129)
        return kResultFalse;
    id = static_cast<ParamID>(controller + channel * proxyControllers) | proxyBit;
    return kResultOk;
}

// Passes a change that arrived by MIDI to both the host, through its output queues, and the
// processor. False means the processor was not told; it is queued a change only after the host has
// accepted the point.
bool Vst3::onMidiParameterChange(int parameterIndex, float normalisedValue)
{
    IParameterChanges* changes = currentOutputChanges;
    // The bounds are checked before hostVisible is read; it is sized once in connectParameters().
    if (!changes || parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= hostVisible.size()
        || !hostVisible[static_cast<size_t>(parameterIndex)])
        return false;
    const RawParameterMapper* mapper = synchronizer.getEditorMapper(parameterIndex);
    if (!mapper)
        return false;
    const auto id = static_cast<ParamID>(parameterIndex);
    int32 queueIndex = 0;
    IParamValueQueue* queue = changes->addParameterData(id, queueIndex);
    if (!queue)
        return false;
    // Only the host's copy is inverted for the bypass. The processor's raw value below comes from
    // the value as given.
    const double hostValue = parameterIndex == onOffId ? 1.0 - normalisedValue : normalisedValue;
    int32 pointIndex = 0;
    // The point is placed at sample offset 0, the start of the block.
    if (queue->addPoint(0, hostValue, pointIndex) != kResultOk)
        return false;
    ParameterRawData raw = 0;
    mapper->normalisedToRaw(normalisedValue, &raw);
    synchronizer.queueDspChange(parameterIndex, raw);
    return true;
}

} // namespace corvid
