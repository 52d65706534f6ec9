#pragma once

// Small products for driving the VST2 adapter in-process: the processing test product with
// a saved state, a controller and an undo history, registered under their own identifiers,
// and a host callback that records what the adapter asks of its host.

#include "core/ProcessingTestProduct.h"
#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/formats/vst2/Vst2HostExchange.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::test {

inline constexpr int32_t kPlainId = productId("Vt2a");
inline constexpr int32_t kSidechainMidiId = productId("Vt2b");
inline constexpr int32_t kFailingId = productId("Vt2c");
inline constexpr int32_t kUnknownId = productId("Vt2z");

class Vst2TestDsp : public RecordingDsp
{
public:
    using RecordingDsp::RecordingDsp;
    void process(ProcessContext& ctx) override
    {
        if (throwInProcess)
            throw std::runtime_error("processor failure");
        if (latencyInProcess >= 0)
            setLatency(latencyInProcess);
        RecordingDsp::process(ctx);
    }
    void processSilence(ProcessContext& ctx) override
    {
        if (latencyInProcess >= 0)
            setLatency(latencyInProcess);
        RecordingDsp::processSilence(ctx);
    }
    bool throwInProcess = false;
    int latencyInProcess = -1;
};

// Long names and texts, to see that the adapter cuts them to the host's buffers.
class LongFormatter : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override
    {
        return L"Level " + std::to_wstring(static_cast<int>(value * 100.0f)) + L" percent of a rather long scale";
    }
    float parse(const std::wstring& text) const override { return text.empty() ? 0.0f : 0.5f; }
};

class Vst2TestModel : public ProcessingEditorModel
{
public:
    using ProcessingEditorModel::ProcessingEditorModel;
    void readState(StateStream& s, int context) override { readEditorModelState(*this, s, context); }
    void writeState(StateStream& s) override { writeEditorModelState(*this, s); }
    std::shared_ptr<UndoHandler> ownedUndo;
};

// What the last created instance is made of, for the tests to look into.
struct LastInstance
{
    std::shared_ptr<Vst2TestModel> model;
    std::shared_ptr<Vst2TestDsp> dsp;
    std::shared_ptr<Controller> controller;
    HostContext context;
};
inline LastInstance lastInstance;

inline PluginDescriptor describeTest(int32_t id)
{
    PluginDescriptor d = processingTestDescriptor(id == kSidechainMidiId ? 2 : 0);
    d.id = id;
    d.version = 0x10009;
    d.hasMidiInput = id == kSidechainMidiId;
    d.displayName = id == kSidechainMidiId ? L"Test Sidechain" : L"Test Gain \u00e9";
    d.name = d.displayName;
    return d;
}

inline PluginInstance createTest(int32_t id, HostContext context)
{
    if (id == kFailingId)
        throw std::runtime_error("cannot build");
    auto model = std::make_shared<Vst2TestModel>(describeTest(id));
    model->initialize();
    model->gain.formatter = std::make_shared<LongFormatter>();
    model->gain.name = L"Gain with a name longer than the host buffer";
    // Every stored parameter is stored in every state version, so states round-trip.
    for (ParameterBase* p : model->complete)
        p->versionRanges = {{0, 1000000, p->saveScope}};
    auto dspModel = std::make_shared<ProcessingDspModel>();
    auto dsp = std::make_shared<Vst2TestDsp>(dspModel.get());
    PluginInstance instance;
    instance.editorModel = model;
    instance.dspModel = dspModel;
    instance.dsps.push_back(dsp);
    instance.controller = std::make_shared<Controller>(model, context);
    instance.controller->resetToDefault();
    model->ownedUndo = std::make_shared<UndoHandler>();
    model->undoHandler = model->ownedUndo;
    lastInstance = {model, dsp, instance.controller, context};
    return instance;
}

template <int32_t Id>
PluginDescriptor describeId(HostContext)
{
    return describeTest(Id);
}
template <int32_t Id>
PluginInstance createId(HostContext context)
{
    return createTest(Id, context);
}

inline const bool registered = ModuleRegistry::add(kPlainId, &describeId<kPlainId>, &createId<kPlainId>)
                               && ModuleRegistry::add(kSidechainMidiId, &describeId<kSidechainMidiId>,
                                                      &createId<kSidechainMidiId>)
                               && ModuleRegistry::add(kFailingId, &describeId<kFailingId>, &createId<kFailingId>);

struct HostCall
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// The host side: answers like a plain VST2 host unless told otherwise.
struct TestHost
{
    intptr_t version = 2400;
    std::string productString = "Test Host";
    bool confirmHostKind = false;
    bool offerTime = true;
    vst2::VstTimeInfo time{};
    std::vector<HostCall> calls;

    TestHost() { calls.reserve(4096); }

    int count(int32_t opcode) const
    {
        int n = 0;
        for (const HostCall& c : calls)
            n += c.opcode == opcode ? 1 : 0;
        return n;
    }
};
inline TestHost* currentHost = nullptr;

inline intptr_t testHostCallback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    TestHost* host = currentHost;
    if (!host)
        return 0;
    switch (opcode) {
    case vst2::audioMasterVersion:
        return host->version;
    case vst2::audioMasterGetTime:
        return host->offerTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
    case vst2::audioMasterGetProductString:
        std::memcpy(ptr, host->productString.c_str(), host->productString.size() + 1);
        break;
    case vst2::audioMasterVendorSpecific:
        if (index == vst2exchange::kHostKindQuery && host->confirmHostKind && ptr)
            *static_cast<int32_t*>(ptr) = vst2exchange::kHostKindConfirmed;
        break;
    default:
        break;
    }
    if (host->calls.size() < host->calls.capacity())
        host->calls.push_back({opcode, index, value, opt});
    return opcode == vst2::audioMasterGetProductString ? 1 : 0;
}

} // namespace corvid::test
