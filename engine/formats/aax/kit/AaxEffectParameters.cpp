/*
 * Keeps an effect's parameters, answers the host's questions about them by index or identifier,
 * and holds the host's controller and automation delegate. Initialize passes the delegate to the
 * parameter manager before EffectInit, so parameters added there receive it; Uninitialize undoes
 * this in reverse, with the host references let go last. Lookups come before the check of the
 * output pointer, so an unknown identifier is reported even when the output is null too. The chunk
 * calls form one consistent answer for an effect without chunks, and a derived class that has some
 * must override them together.
 */
#include "engine/formats/aax/kit/AaxEffectParameters.h"

#include "engine/platform/ExceptionReporting.h"

#include <cstring>

namespace corvid::aax {

// ---- parameter manager -----------------------------------------------------------------

bool AAX_CParameterManager::AddParameter(std::unique_ptr<AAX_IParameter> parameter)
{
    // The parameter is owned by this call from the start, so one refused for a taken identifier is
    // destroyed on return.
    if (!parameter || byId.count(parameter->Identifier()) != 0)
        return false;
    parameter->SetAutomationDelegate(automation);
    // The size before the push is the slot the parameter is about to fill: with two parameters
    // held, the third is recorded as 2. The identifier must be read before the move empties the
    // pointer.
    byId.emplace(parameter->Identifier(), parameters.size());
    parameters.push_back(std::move(parameter));
    return true;
}

void AAX_CParameterManager::RemoveAllParameters()
{
    // The map stores slots of the vector, so the two are emptied together. Pointers handed out
    // earlier by GetParameter or GetParameterByID are dangling after this.
    byId.clear();
    parameters.clear();
}

AAX_IParameter* AAX_CParameterManager::GetParameter(int32_t index) const
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return parameters[static_cast<size_t>(index)].get();
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID id) const
{
    // A string_view must not be built from a null pointer.
    if (!id)
        return nullptr;
    const auto found = byId.find(std::string_view(id));
    return found == byId.end() ? nullptr : parameters[found->second].get();
}

// ---- effect parameters -----------------------------------------------------------------

AAX_CEffectParameters::~AAX_CEffectParameters()
{
    releaseHost();
}

int32_t AAX_CEffectParameters::QueryInterface(const acfIID& iid, void** object)
{
    return answerQuery<AAX_IACFEffectParameters>(this, iid, IID_IAAXEffectParameters, object);
}

AAX_Result AAX_CEffectParameters::Initialize(IACFUnknown* host)
{
    // A repeated Initialize gives back the references of the earlier one before it takes new ones.
    releaseHost();
    if (host) {
        void* object = nullptr;
        if (host->QueryInterface(IID_IAAXController, &object) == kAcfOk)
            hostController = static_cast<AAX_IACFController*>(object);
        object = nullptr;
        // Neither interface is required. Without a delegate the pointer stays null, initialization
        // goes on, and TouchParameter and ReleaseParameter answer AAX_ERROR_NULL_OBJECT.
        if (host->QueryInterface(IID_IAAXAutomationDelegate, &object) == kAcfOk)
            hostAutomation = static_cast<AAX_IACFAutomationDelegate*>(object);
    }
    mParameterManager.Initialize(hostAutomation);
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
    // The parameters were given the automation delegate in AddParameter, so they go, and the
    // manager forgets it, while our reference still keeps it alive.
    mParameterManager.RemoveAllParameters();
    mParameterManager.Initialize(nullptr);
    releaseHost();
    return AAX_SUCCESS;
}

void AAX_CEffectParameters::releaseHost() noexcept
{
    if (hostController)
        hostController->Release();
    if (hostAutomation)
        hostAutomation->Release();
    // Cleared pointers let this run twice without a double release, as happens when the destructor
    // follows Uninitialize.
    hostController = nullptr;
    hostAutomation = nullptr;
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex(int32_t index, AAX_IString* id) const
{
    const AAX_IParameter* parameter = mParameterManager.GetParameter(index);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    id->Set(parameter->Identifier().c_str());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterName(AAX_CParamID id, AAX_IString* name) const
{
    return readParameter(id, name, [](const AAX_IParameter& p, AAX_IString& out) { out.Set(p.Name().c_str()); });
}

AAX_Result AAX_CEffectParameters::GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) const
{
    return readParameter(id, automatable,
                         [](const AAX_IParameter& p, AAX_CBoolean& out) { out = p.Automatable() ? 1 : 0; });
}

AAX_Result AAX_CEffectParameters::GetParameterNumberOfSteps(AAX_CParamID id, int32_t* steps) const
{
    return readParameter(id, steps, [](const AAX_IParameter& p, int32_t& out) { out = p.GetNumberOfSteps(); });
}

AAX_Result AAX_CEffectParameters::GetParameterType(AAX_CParamID id, AAX_EParameterType* type) const
{
    return readParameter(id, type, [](const AAX_IParameter& p, AAX_EParameterType& out) { out = p.GetType(); });
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) const
{
    return readParameter(id, value, [](const AAX_IParameter& p, double& out) { out = p.GetNormalizedDefaultValue(); });
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID id, double* value) const
{
    return readParameter(id, value, [](const AAX_IParameter& p, double& out) { out = p.GetNormalizedValue(); });
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(AAX_CParamID id, AAX_IString* text, int32_t maxLength) const
{
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!text)
        return AAX_ERROR_NULL_OBJECT;
    // The delegates run the engine's own formatting, which may throw.
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&] {
        // The text is built in a local string and reaches the host's string only on success, so a
        // refused or throwing conversion leaves the host's string as it was.
        AAX_CString value;
        if (!parameter->GetValueString(maxLength, &value))
            return AAX_ERROR_INVALID_PARAMETER_ID;
        text->Set(value.Get());
        return AAX_SUCCESS;
    });
}

AAX_Result AAX_CEffectParameters::GetParameterValueFromString(AAX_CParamID id, double* value,
                                                              const AAX_IString& text) const
{
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!value)
        return AAX_ERROR_NULL_OBJECT;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&] {
        // A null text is taken as empty, since a std::string cannot be built from null. Text the
        // parameter cannot convert gives the same error code as an unknown identifier.
        const AAX_CString copy(text.Get() ? text.Get() : "");
        return parameter->GetNormalizedValueFromString(copy, value) ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
    });
}

AAX_Result AAX_CEffectParameters::GetMasterBypassParameter(AAX_IString* id) const
{
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    id->Set("");
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource)
{
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->UpdateNormalizedValue(value);
    // Counts each update accepted here, whether or not the value differs from the last one;
    // GetNumberOfChanges reports the total.
    ++mNumPlugInChanges;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedRelative(AAX_CParamID id, double delta)
{
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (!parameter)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The delta is in normalized units and is added to the current value: 0.5 with a delta of 0.25
    // passes on 0.75.
    parameter->UpdateNormalizedValue(parameter->GetNormalizedValue() + delta);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, uint32_t size) const
{
    // A null or empty block is skipped and still counts as success; memset must not be given a
    // null pointer.
    if (data && size > 0)
        std::memset(data, 0, size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t, AAX_CTypeID*) const
{
    // With a count of zero no index is valid, so the output is left unwritten.
    return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID, uint32_t*) const
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID, AAX_SPlugInChunk*) const
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID, const AAX_SPlugInChunk*)
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::CompareActiveChunk(const AAX_SPlugInChunk*, AAX_CBoolean* isEqual) const
{
    // With no chunks there is nothing that could differ, so the answer is "equal". A null output
    // is accepted here, unlike in GetNumberOfChunks.
    if (isEqual)
        *isEqual = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChanges(int32_t* changes) const
{
    if (!changes)
        return AAX_ERROR_NULL_OBJECT;
    *changes = mNumPlugInChanges;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID id)
{
    return hostAutomation ? hostAutomation->PostTouchRequest(id) : AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID id)
{
    return hostAutomation ? hostAutomation->PostReleaseRequest(id) : AAX_ERROR_NULL_OBJECT;
}

} // namespace corvid::aax
