#pragma once

#include "engine/formats/HostEditBrackets.h"
#include "engine/formats/aax/abi/AaxAbi.h"
#include "engine/formats/aax/kit/AaxEffectParameters.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class DspProcessHandler;
class ModelSynchronizer;
class ParameterBase;
class UndoHandler;

// Holds the engine's library reference for the life of an effect-parameters object: taken
// right after the kit's base is built, given back just before it goes.
class AAXParametersModule : public aax::AAX_CEffectParameters
{
public:
    AAXParametersModule();
    ~AAXParametersModule() override;
};

// The AAX effect-parameters object of one product instance: the instance itself, the AAX
// parameter table over its host parameters with the inverted bypass, the state chunk, the
// private data of the algorithm context and the latency reports. Host calls are guarded:
// no exception leaves any of them.
class AAXParameters : public AAXParametersModule
{
public:
    // The chunk that carries the instance's saved state.
    static constexpr aax::AAX_CTypeID chunkId = aax::fourCharCode("wujd");
    static constexpr const char* chunkName = "wUj Data Chunk";

    // The object the effect's creator hands the host (one reference, the host's).
    static AAXParameters* create(int32_t productId);

    explicit AAXParameters(int32_t productId);
    ~AAXParameters() override;

    aax::AAX_Result GetMasterBypassParameter(aax::AAX_IString* id) const override;
    aax::AAX_Result UpdateParameterNormalizedValue(aax::AAX_CParamID id, double value,
                                                   aax::AAX_EUpdateSource source) override;
    aax::AAX_Result UpdateParameterNormalizedRelative(aax::AAX_CParamID id, double delta) override;
    aax::AAX_Result GenerateCoefficients() override { return aax::AAX_SUCCESS; }
    aax::AAX_Result ResetFieldData(aax::AAX_CFieldIndex field, void* data, uint32_t size) const override;
    aax::AAX_Result GetNumberOfChunks(int32_t* count) const override;
    aax::AAX_Result GetChunkIDFromIndex(int32_t index, aax::AAX_CTypeID* id) const override;
    aax::AAX_Result GetChunkSize(aax::AAX_CTypeID id, uint32_t* size) const override;
    aax::AAX_Result GetChunk(aax::AAX_CTypeID id, aax::AAX_SPlugInChunk* chunk) const override;
    aax::AAX_Result SetChunk(aax::AAX_CTypeID id, const aax::AAX_SPlugInChunk* chunk) override;
    aax::AAX_Result CompareActiveChunk(const aax::AAX_SPlugInChunk* chunk, aax::AAX_CBoolean* isEqual) const override;
    aax::AAX_Result GetNumberOfChanges(int32_t* changes) const override;
    aax::AAX_Result TimerWakeup() override;
    aax::AAX_Result EffectInit() override;

    // For the GUI object and tests.
    bool isReady() const;
    const PluginDescriptor& getDescriptor() const { return descriptor; }
    PluginInstance& getInstance() { return instance; }
    // Null before EffectInit.
    ModelSynchronizer* getSynchronizer() const { return synchronizer.get(); }
    int32_t getBypassIndex() const { return bypassIndex; }
    int32_t getReportedLatency() const { return reportedLatency; }

private:
    void dropInstance() noexcept;
    void buildParameterTable();
    void connectParameter(ParameterBase& parameter);
    // A host value, or a change of one when relative, to the model, the processor and the table.
    aax::AAX_Result applyHostValue(aax::AAX_CParamID id, double value, bool relative);
    // Host parameter by host index; null outside the host parameters.
    std::shared_ptr<ParameterBase> hostParameter(aax::AAX_CParamID id) const;
    // Writes the saved-state blob; the controller must exist.
    const std::string& writeBlob() const;
    std::shared_ptr<UndoHandler> undoHandler() const;

    int32_t productId;
    PluginDescriptor descriptor;
    PluginInstance instance;
    int32_t reportedLatency = 0;
    std::atomic<int32_t> changeCount{0};
    mutable int32_t chunkSize = 0;
    // The last save, its room kept for the next (chunk calls come one at a time, as for chunkSize).
    mutable std::string savedBlob;
    int32_t bypassIndex = -1;
    std::shared_ptr<ModelSynchronizer> synchronizer;
    std::shared_ptr<DspProcessHandler> processHandler;
    // The editor's gestures: the host's touch comes with their first change.
    HostEditBrackets hostEdits;
    // Every connection to the instance tracks this; dropping it cuts them all.
    std::shared_ptr<LifeToken> lifeToken;
};

} // namespace corvid
