/*
 * Ties one product instance to an AAX host and keeps the model, the processor and the host's
 * parameter table in step. EffectInit creates the instance, fills the table, then connects the
 * model's parameters. After that, host values come in through applyHostValue, while other edits go
 * out through the onValueChanged slot, which leaves out host values so that they do not bounce
 * back. Table ids are host indexes in decimal, and the bypass entry is the model's enabled switch
 * inverted in both directions. dropInstance undoes the build, on failure as well as at the end.
 */
#include "engine/formats/aax/AAXParameters.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/formats/aax/AaxParameterDelegates.h"
#include "engine/formats/aax/AaxRegistration.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"
#include "engine/registry/ModuleRegistry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <typeinfo>

namespace corvid {

using namespace aax;

namespace {

// A host parameter identifier read as a standard decimal conversion does: leading zeros and
// a sign are taken, reading stops at the first character that is not a digit.
bool parseIdentifier(AAX_CParamID text, int32_t& index)
{
    if (!text)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good identifier.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text without leading digits leaves end at text and fails, while "12x" gives 12. The int32_t
    // limits matter where long has 64 bits: 4294967296 would otherwise be cut to 0 and name the
    // first parameter.
    if (end == text || errno == ERANGE || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max())
        return false;
    index = static_cast<int32_t>(value);
    return true;
}

// The AAX parameter of one host parameter of value type T, or null when it cannot be shown.
template <typename T>
std::unique_ptr<AAX_IParameter> makeParameter(const ParameterBase& parameter, const std::string& id,
                                              const std::string& name, bool bypass)
{
    // The cast fails when the parameter holds another type than T; the null result makes
    // buildParameterTable leave it out.
    const auto* typed = dynamic_cast<const detail::ParameterImpl<T>*>(&parameter);
    if (!typed || !typed->mapper)
        return nullptr;
    // The bypass entry starts at 0, not bypassed, because the model's default counts the opposite
    // way round.
    const T defaultValue = bypass ? T{} : typed->defaultValue;
    auto published = std::make_unique<AAX_CParameter<T>>(id, name, defaultValue, MapperWrapper<T>(typed->mapper),
                                                         FormatterWrapper<T>(typed->formatter), true);
    if constexpr (std::is_integral_v<T>) {
        // A falling range has as many values as a rising one.
        const int64_t span = static_cast<int64_t>(typed->mapper->max) - static_cast<int64_t>(typed->mapper->min);
        // Both ends count: 0 to 3 has span 3 and 4 steps, and 3 to 0 has span -3 and also 4. The
        // subtraction is done in 64 bits because the span of a full int32_t range would overflow
        // 32.
        published->SetNumberOfSteps(static_cast<int32_t>((span < 0 ? -span : span) + 1));
        published->SetType(AAX_eParameterType_Discrete);
    } else {
        published->SetType(AAX_eParameterType_Continuous);
    }
    return published;
}

} // namespace

AAXParametersModule::AAXParametersModule()
{
    acquireGlobals();
}

AAXParametersModule::~AAXParametersModule()
{
    // A base destructor runs after the derived members are destroyed, so the instance goes while
    // the library reference is still held.
    releaseGlobals();
}

AAXParameters* AAXParameters::create(int32_t productId)
{
    return new AAXParameters(productId);
}

// No instance exists yet; EffectInit builds it, and isReady() is false until then.
AAXParameters::AAXParameters(int32_t productId) : productId(productId), lifeToken(makeLifeToken()) {}

AAXParameters::~AAXParameters()
{
    // Destroying the members alone would not clear the undo handler's context, which points at
    // this object's instance.
    runGuarded([&] { dropInstance(); });
}

// Also works on an empty or half-built object, so EffectInit can call it first and on failure. The
// token is replaced, not just released, so that the next connections have a live one to track.
void AAXParameters::dropInstance() noexcept
{
    // Connections first, then the processing side, then the instance it worked on.
    lifeToken = makeLifeToken();
    processHandler.reset();
    synchronizer.reset();
    // Must come before the instance is cleared, since undoHandler() finds the handler through its
    // editor model.
    if (const auto undo = undoHandler())
        undo->setContext(nullptr);
    instance = PluginInstance{};
    descriptor = PluginDescriptor{};
}

bool AAXParameters::isReady() const
{
    return instance.editorModel && instance.dspModel && instance.controller && !instance.dsps.empty()
           && instance.dsps.front() && synchronizer && processHandler;
}

// The model's reference has to be locked, so the result is null when the handler is gone or has
// another type; callers check for it.
std::shared_ptr<UndoHandler> AAXParameters::undoHandler() const
{
    if (!instance.editorModel)
        return nullptr;
    return std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock());
}

AAX_Result AAXParameters::EffectInit()
{
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&]() -> AAX_Result {
        dropInstance();
        try {
            descriptor = ModuleRegistry::describe(productId, HostContext{kAaxHostKind, 0, 0});
            instance = ModuleRegistry::create(productId, HostContext{kAaxHostKind, 1, 0});
            ensureParameterListEditor(instance, kAaxHostKind);
            // A product without a working instance: nothing could be shown or processed.
            if (!instance.editorModel || !instance.dspModel || !instance.controller || instance.dsps.empty()
                || !instance.dsps.front()) {
                dropInstance();
                return AAX_ERROR_NULL_OBJECT;
            }
            if (const auto undo = undoHandler())
                undo->setContext(&instance);
            // GetChunk compares its blob with the length stored by GetChunkSize, so a length asked
            // of an earlier instance must not carry over.
            changeCount = 0;
            chunkSize = 0;

            EditorModel& model = *instance.editorModel;
            Dsp& dsp = *instance.dsps.front();
            // Stands when there is no host controller or it gives no usable rate, so prepare gets
            // a finite, positive number either way.
            float rate = 1.0f;
            if (AAX_IACFController* host = Controller()) {
                float asked = 0.0f;
                // A rate the processors cannot be prepared for would poison every filter.
                if (host->GetSampleRate(&asked) == AAX_SUCCESS && std::isfinite(asked) && asked > 0.0f)
                    rate = asked;
            }
            model.setSampleRate(static_cast<double>(rate));
            dsp.prepare(rate);

            const DefaultsEditorModel* defaults = model.getDefaults();
            // Needed before the table is built. At -1 no table index matches, so nothing is
            // published as bypass or inverted.
            bypassIndex = defaults ? defaults->enabled.hostIndex : -1;
            buildParameterTable();
            // Parameters unknown to the host are connected too, because their changes must still
            // reach the processor.
            for (int i = 0, n = model.getAnyParameterCount(); i < n; ++i)
                if (const auto parameter = model.getAnyParameter(i))
                    connectParameter(*parameter);

            synchronizer = std::make_shared<ModelSynchronizer>();
            synchronizer->init(instance.editorModel, instance.dspModel, nullptr);

            warmUp(dsp);
            // Read after prepare and warmUp, so it belongs to the processor as it will run.
            // TimerWakeup compares later values with this one.
            reportedLatency = dsp.getLatency();
            if (AAX_IACFController* host = Controller())
                host->SetSignalLatency(reportedLatency);

            // ResetFieldData gives the host the raw addresses of this object and the synchronizer;
            // both stay put until dropInstance.
            processHandler = std::make_shared<DspProcessHandler>();

            // Connected late, so changes raised while the instance was being built are not
            // counted; those raised by the preset load below are.
            model.changed.connect(lifeToken, [this] { ++changeCount; });

            // Follows the connections, so values it changes can pass through the slots. Clearing
            // the history afterwards keeps an undo from going back behind the loaded preset.
            instance.controller->loadUserDefaultPreset();
            if (const auto undo = undoHandler())
                undo->clear();
            return AAX_SUCCESS;
        } catch (...) {
            // Leave nothing half-built for the calls that follow.
            dropInstance();
            throw;
        }
    });
}

// A parameter of another type, or one makeParameter turns down, gets no entry, and the others keep
// their ids: without parameter 1 the ids run 0, 2, 3.
void AAXParameters::buildParameterTable()
{
    EditorModel& model = *instance.editorModel;
    corvid::Controller& controller = *instance.controller;
    for (int i = 0, n = model.getHostParameterCount(); i < n; ++i) {
        const std::shared_ptr<ParameterBase> parameter = model.getHostParameter(i);
        if (!parameter)
            continue;
        const std::string id = std::to_string(i);
        std::unique_ptr<AAX_IParameter> published;
        if (i == bypassIndex) {
            published = makeParameter<int32_t>(*parameter, id, "Bypass", true);
        } else if (parameter->isOfType(typeid(int32_t))) {
            published =
                makeParameter<int32_t>(*parameter, id, toUtf8(controller.getParameterDisplayName(*parameter)), false);
        } else if (parameter->isOfType(typeid(float))) {
            published =
                makeParameter<float>(*parameter, id, toUtf8(controller.getParameterDisplayName(*parameter)), false);
        }
        if (published)
            mParameterManager.AddParameter(std::move(published));
    }
}

void AAXParameters::connectParameter(ParameterBase& parameter)
{
    parameter.onGestureBegin.connect(lifeToken, [this](ParameterBase& p) {
        if (p.hostIndex != -1)
            hostEdits.gestureBegan(p.hostIndex);
    });
    parameter.onGestureEnd.connect(lifeToken, [this](ParameterBase& p) {
        // The release is passed as a callback, so hostEdits decides whether the host hears of it.
        if (p.hostIndex != -1)
            hostEdits.gestureEnded(p.hostIndex, [&] { ReleaseParameter(std::to_string(p.hostIndex).c_str()); });
    });
    parameter.onNameChanged.connect(lifeToken, [this](ParameterBase& p) {
        if (p.hostIndex == -1)
            return;
        // Null for a host parameter that buildParameterTable left out.
        if (AAX_IParameter* published = mParameterManager.GetParameterByID(std::to_string(p.hostIndex).c_str()))
            published->SetName(toUtf8(instance.controller->getParameterDisplayName(p)));
    });
    // Every source but the host's own values and modulation display updates.
    parameter.onValueChanged.connect(
        lifeToken,
        [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
            // What the parameter holds now: a value corrected inside its own change (a band
            // split held below the next) was changed again before this slot runs.
            if (synchronizer)
                synchronizer->queueDspChange(p.index, p.getRaw());
            // Leaves only after the change was queued: the processor needs it even when the host
            // has no such parameter.
            if (p.hostIndex == -1)
                return;
            // The touch has to precede SetNormalizedValue, so that the host receives the value
            // inside an edit.
            hostEdits.beforeChange(p.hostIndex, [&] { TouchParameter(std::to_string(p.hostIndex).c_str()); });
            if (AAX_IParameter* published = mParameterManager.GetParameterByID(std::to_string(p.hostIndex).c_str())) {
                const double value = p.getNormalised();
                // An enabled switch at 1.0 is published as bypass 0.0.
                published->SetNormalizedValue(p.hostIndex == bypassIndex ? 1.0 - value : value);
            }
        },
        ~(ParameterSource::host | ParameterSource::modulation));
}

std::shared_ptr<ParameterBase> AAXParameters::hostParameter(AAX_CParamID id) const
{
    // Negative ids are refused here, among them the "-1" that GetMasterBypassParameter gives when
    // there is no bypass.
    int32_t index = -1;
    if (!instance.editorModel || !parseIdentifier(id, index) || index < 0
        || index >= instance.editorModel->getHostParameterCount())
        return nullptr;
    return instance.editorModel->getHostParameter(index);
}

AAX_Result AAXParameters::GetMasterBypassParameter(AAX_IString* id) const
{
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&] {
        id->Set(std::to_string(bypassIndex).c_str());
        return AAX_SUCCESS;
    });
}

// Queues the value for the processor itself, because the onValueChanged slot leaves out host
// values.
AAX_Result AAXParameters::applyHostValue(AAX_CParamID id, double value, bool relative)
{
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&]() -> AAX_Result {
        const std::shared_ptr<ParameterBase> parameter = hostParameter(id);
        const std::shared_ptr<RawParameterMapper> mapper = parameter ? parameter->getMapper() : nullptr;
        // An unknown id and an instance not yet built both end here.
        if (!mapper || !synchronizer)
            return AAX_ERROR_INVALID_PARAMETER_ID;
        // The host's bypass is the product's on/off switch turned over.
        const bool bypass = parameter->hostIndex == bypassIndex;
        double modelValue = bypass ? 1.0 - value : value;
        double hostValue = value;
        if (relative) {
            const double current = parameter->getNormalised();
            // With the product on, current is 1.0; a bypass change of +1.0 gives model value 0.0
            // and host value 1.0. An ordinary parameter at 0.5 changed by +0.25 gives 0.75 for
            // both.
            modelValue = bypass ? current - value : current + value;
            hostValue = bypass ? 1.0 - modelValue : modelValue;
        }
        ParameterRawData raw = 0;
        mapper->normalisedToRaw(static_cast<float>(modelValue), &raw);
        synchronizer->queueDspChange(parameter->index, raw);
        synchronizer->setParameterRaw(parameter->index, raw, 2);
        // The host already knows this value, so it is stored with the update call and not with
        // SetNormalizedValue, which the editor path uses to announce one.
        if (AAX_IParameter* published = mParameterManager.GetParameterByID(id))
            published->UpdateNormalizedValue(hostValue);
        if (!relative)
            ++changeCount;
        return AAX_SUCCESS;
    });
}

AAX_Result AAXParameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource)
{
    return applyHostValue(id, value, false);
}

AAX_Result AAXParameters::UpdateParameterNormalizedRelative(AAX_CParamID id, double delta)
{
    return applyHostValue(id, delta, true);
}

// Relaxed order is enough because the count stands alone: no other data is read on the strength of
// it.
AAX_Result AAXParameters::GetNumberOfChanges(int32_t* changes) const
{
    if (!changes)
        return AAX_ERROR_NULL_OBJECT;
    *changes = changeCount.load(std::memory_order_relaxed);
    return AAX_SUCCESS;
}

} // namespace corvid
