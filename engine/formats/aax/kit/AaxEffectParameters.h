#pragma once

#include "engine/formats/aax/abi/AaxAbi.h"
#include "engine/formats/aax/kit/AaxKit.h"
#include "engine/formats/aax/kit/AaxParameterKit.h"

#include <cstdint>

namespace corvid::aax {

// The base of an effect-parameters object: the ACF object the host creates through the
// effect's creator, its parameters, the host's controller and automation of this instance,
// and the default answers of every host call. Derived classes override what they handle.
class AAX_CEffectParameters : public AAX_IACFEffectParameters, public CACFUnknown
{
public:
    AAX_CEffectParameters() = default;
    ~AAX_CEffectParameters() override;

    int32_t QueryInterface(const acfIID& iid, void** object) override;
    uint32_t AddRef() override { return addReference(); }
    uint32_t Release() override { return releaseReference(); }

    // Takes the host's controller and automation, then runs EffectInit.
    AAX_Result Initialize(IACFUnknown* controller) override;
    AAX_Result Uninitialize() override;
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    AAX_Result GetNumberOfParameters(int32_t* count) const override;
    AAX_Result GetParameterIDFromIndex(int32_t index, AAX_IString* id) const override;
    AAX_Result GetParameterName(AAX_CParamID id, AAX_IString* name) const override;
    AAX_Result GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) const override;
    AAX_Result GetParameterNumberOfSteps(AAX_CParamID id, int32_t* steps) const override;
    AAX_Result GetParameterType(AAX_CParamID id, AAX_EParameterType* type) const override;
    AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) const override;
    AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const override;
    AAX_Result GetParameterValueString(AAX_CParamID id, AAX_IString* text, int32_t maxLength) const override;
    AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString& text) const override;
    AAX_Result GetMasterBypassParameter(AAX_IString* id) const override;

    AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource source) override;
    AAX_Result UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) override;
    AAX_Result GenerateCoefficients() override { return AAX_SUCCESS; }
    // Fills the block with zeros.
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const override;

    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) const override;
    AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) override;
    AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;
    AAX_Result GetNumberOfChanges(int32_t* changes) const override;
    AAX_Result TimerWakeup() override { return AAX_SUCCESS; }

    // The host's controller of this instance; null before Initialize and after Uninitialize.
    AAX_IACFController* Controller() const noexcept { return hostController; }
    AAX_IACFAutomationDelegate* AutomationDelegate() const noexcept { return hostAutomation; }
    AAX_Result TouchParameter(AAX_CParamID id);
    AAX_Result ReleaseParameter(AAX_CParamID id);

protected:
    AAX_CParameterManager mParameterManager;
    int32_t mNumPlugInChanges = 0;

private:
    void releaseHost() noexcept;

    // Answers a host's question about one parameter: an unknown identifier or no place for
    // the answer is an error, otherwise `read` fills the answer.
    template <typename Out, typename Read>
    AAX_Result readParameter(AAX_CParamID id, Out* out, Read&& read) const
    {
        const AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
        if (!parameter)
            return AAX_ERROR_INVALID_PARAMETER_ID;
        if (!out)
            return AAX_ERROR_NULL_OBJECT;
        read(*parameter, *out);
        return AAX_SUCCESS;
    }

    AAX_IACFController* hostController = nullptr;
    AAX_IACFAutomationDelegate* hostAutomation = nullptr;
};

} // namespace corvid::aax
