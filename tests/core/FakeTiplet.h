/*
 * Records calls from the host in public fields that a test can inspect, while overrides of no
 * interest to the tests do nothing. In the other direction, reportLatency and selectInputs let a
 * test act as the module and notify its host. Setting a global parameter does both: it is logged,
 * and a changed value is announced.
 */
#pragma once

// A hosted module as the models, lists and synchroniser see it, without a product behind
// it: it records what its host hands it and lets a test raise its events.

#include "engine/core/ProcessContext.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/registry/ProductTable.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

class FakeTiplet : public TipletInstance
{
public:
    explicit FakeTiplet(uint16_t instanceId = 1, int parameterCount = 8) : TipletInstance(instanceId, 1)
    {
        description.id = productId("fake");
        // Sets how many offsets currentOffset and latestOffset can be asked for, 8 unless the test
        // wants another number.
        sizeModulationOffsets(parameterCount);
    }

    const PluginDescriptor& descriptor() const override { return description; }

    void applyPendingChanges(int) noexcept override {}
    void processMidi(const ProcessContext&) noexcept override {}
    void advanceRamps(float) noexcept override {}
    int process(ProcessContext&, int, bool) override { return 1; }
    void reset(int) override {}
    // Stored atomically, so one thread may set the offset while another reads it.
    void setLatencyOffset(int32_t samples) noexcept override { offset.store(samples); }
    int32_t latencyOffset() const noexcept override { return offset.load(); }

    void setSampleRate(float rate) override { sampleRates.push_back(rate); }
    void setInputSources(std::shared_ptr<const InputConfig>) override {}
    void setGlobalParameterRaw(int index, ParameterRawData raw) override
    {
        // Logs each call, repeats included, whereas the event below is raised only when the value
        // differs.
        globalsSet.emplace_back(index, raw);
        // A missing entry is created with a zero value, so a first call that passes zero raises no
        // event.
        auto& current = globals[index];
        if (current != raw) {
            // Stored before the event goes out, so a listener that sends the same value back ends
            // the exchange instead of looping.
            current = raw;
            globalParameterChanged.emit(index, raw);
        }
    }
    void setModulationSourceName(ModulationSourceId id, const std::wstring& name) override
    {
        // Index in the upper 16 bits, owner in the lower: owner 0xFFFF with index 10 becomes
        // 0x000AFFFF.
        sourceNames[(static_cast<uint32_t>(id.index) << 16) | id.owner] = name;
    }
    void beginAtomicBlock() override { ++atomicDepth; }
    void endAtomicBlock() override { --atomicDepth; }
    void clearSelectedModulationSource() override {}
    void loadDefaultPreset() override {}
    void pullDspOutputs() override {}
    void setParameterByPath(int, std::span<const uint32_t>, float) override {}
    // Hands out a pointer into blob without copying, valid only until blob changes, for instance
    // through setState.
    int getState(const char** bytes) override
    {
        *bytes = blob.data();
        return static_cast<int>(blob.size());
    }
    void setState(const char* bytes, int length, int) override { blob.assign(bytes, static_cast<size_t>(length)); }

    // Audio thread: the module's processor reported this latency.
    void reportLatency(int32_t samples) { noteLatency(samples); }
    // The module's side-chain choices changed.
    void selectInputs(std::set<int> ids)
    {
        // Updates the member first, so listeners that query the module during the event see the
        // new selection.
        inputIds = std::move(ids);
        inputSelectionChanged.emit(inputIds);
    }
    // at throws for an index out of range, and a negative one turns into a huge unsigned value, so
    // it is caught too.
    float currentOffset(int i) const { return currentOffsets.at(static_cast<size_t>(i)); }
    float latestOffset(int i) const { return latestOffsets.at(static_cast<size_t>(i)); }
    const float* offsetData() const { return currentOffsets.data(); }

    PluginDescriptor description;
    std::vector<float> sampleRates;
    std::vector<std::pair<int, ParameterRawData>> globalsSet;
    std::map<int, ParameterRawData> globals;
    std::map<uint32_t, std::wstring> sourceNames; // by raw identifier
    int atomicDepth = 0;
    std::string blob;
    std::atomic<int32_t> offset{0};
};

} // namespace corvid::test
