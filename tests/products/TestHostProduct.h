#pragma once

// A small modular host for the module-chain tests: the gain-shaped model with two module
// lists (stored in host states and presets), a processing model with the two mirrors and a
// processor that runs the chains in series, list 0 first. It hosts modules, so inside
// another host it runs behind the host proxy. Registered with the product registry by the
// test executables that include it, and listed as a module.

#include "tests/control/ControlTestProduct.h"

#include "engine/control/Controller.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/process/Dsp.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/hostproxy/HostProxyDsp.h"

#include <array>
#include <memory>
#include <vector>

namespace corvid::test {

inline constexpr int32_t testHostId = productId("tsth");
inline constexpr int testHostListCount = 2;

inline PluginDescriptor describeTestHost(HostContext)
{
    PluginDescriptor d = GainShapedModel::makeDescriptor();
    d.id = testHostId;
    d.version = 0x10009;
    d.hostsModules = true;
    d.product = ProductInfo(L"tsth", L"Test Host", {L"Test Host"}, L"tsthpreset", 0, true);
    return d;
}

class TestHostEditorModel : public GainShapedModel
{
public:
    explicit TestHostEditorModel(HostContext context) : GainShapedModel(context.hostKind, describeTestHost(context))
    {
        for (auto& list : lists) {
            list = std::make_shared<MasterTipletList>();
            list->setRevision(2);
            list->setVersionRanges({{0, 1044, 2}});
            list->setHostContextValue(context.processorCount);
        }
    }

    std::shared_ptr<MasterTipletList> getTipletList(int i) override
    {
        return i >= 0 && i < testHostListCount ? lists[static_cast<size_t>(i)] : nullptr;
    }
    int getTipletListCount() override { return testHostListCount; }
    int32_t getPluginId() override { return testHostId; }

    std::array<std::shared_ptr<MasterTipletList>, testHostListCount> lists;
};

class TestHostDspModel : public DspModel
{
public:
    SlaveTipletList& getTipletList(int i) override
    {
        if (i < 0 || i >= testHostListCount)
            throw std::out_of_range("");
        return lists[static_cast<size_t>(i)];
    }
    int getTipletListCount() override { return testHostListCount; }
    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }

    GlobalsDspModel globals;
    DefaultsDspModel defaults;
    std::array<SlaveTipletList, testHostListCount> lists;
};

// Runs every module of list 0, then of list 1, each on its own processor of the same index,
// and tells each module the latency that precedes it.
class TestHostDsp : public Dsp
{
public:
    // `proxy`: the proxy's processor of the same index when the host runs behind it.
    TestHostDsp(TestHostDspModel* model, int index, std::shared_ptr<hostproxy::HostProxyDsp> proxy = nullptr)
        : Dsp(model), host(model), index(index), proxy(std::move(proxy))
    {
    }

    void reset() override
    {
        forEach([this](TipletInstance& m) { m.reset(index); });
    }
    void prepare(float) override {}
    void run(ProcessContext& context) override
    {
        if (firstRun)
            proxyRanFirst = proxy && !proxy->firstBlock;
        firstRun = false;
        int32_t before = 0;
        forEach([&](TipletInstance& m) {
            m.setLatencyOffset(before);
            m.applyPendingChanges(context.frames);
            m.advanceRamps(1.0f);
            m.process(context, index, context.publishOutputs);
            before += m.latency();
        });
        latency = before;
    }
    int getLatency() override { return latency; }

    // Behind the proxy: in this processor's first block, the proxy's had already run.
    bool proxyRanFirst = false;

private:
    template <typename F>
    void forEach(F&& f)
    {
        for (SlaveTipletList& list : host->lists)
            for (int k = 0; k < list.size(); ++k)
                if (TipletInstance* m = list.get(k))
                    f(*m);
    }

    TestHostDspModel* host;
    int index;
    std::shared_ptr<hostproxy::HostProxyDsp> proxy;
    bool firstRun = true;
    int latency = 0;
};

inline PluginInstance createTestHost(HostContext context)
{
    PluginInstance result;
    auto dspModel = std::make_shared<TestHostDspModel>();
    auto editorModel = std::make_shared<TestHostEditorModel>(context);
    editorModel->initialize();
    auto controller = std::make_shared<Controller>(editorModel, context);
    controller->resetToDefault();
    result.dspModel = dspModel;
    result.editorModel = editorModel;
    result.controller = controller;
    for (int i = 0; i < context.processorCount; ++i) {
        std::shared_ptr<hostproxy::HostProxyDsp> proxy;
        if (context.hostingInstance && static_cast<size_t>(i) < context.hostingInstance->dsps.size())
            proxy = std::dynamic_pointer_cast<hostproxy::HostProxyDsp>(context.hostingInstance->dsps[static_cast<size_t>(i)]);
        result.dsps.push_back(std::make_shared<TestHostDsp>(dspModel.get(), i, std::move(proxy)));
    }
    return result;
}

inline const bool testHostRegistered = ModuleRegistry::add(testHostId, &describeTestHost, &createTestHost);

} // namespace corvid::test
