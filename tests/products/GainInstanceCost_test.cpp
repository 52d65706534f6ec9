// What one gain instance costs to create through its VST3 factory, the way hosts create it.
// The ceiling sits a little above today's count, so that creation cost cannot creep back
// unnoticed as products and models grow.
#include "platform/ScratchFolder.h"
#include "products/EntryPoints.h"
#include "support/AllocationCounter.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new corvid::test::ScratchSupportFolder);

// Heap requests of creating, initialising, preparing (48 kHz, 512) and activating one instance.
// About 130 of them are the instance's editor (window root, undo history and its recording
// connections; its panel's controls wait until a window shows it) and the undo entries the
// set-up records before the adapter clears the history.
constexpr std::size_t allocationCeiling = 560;

struct Instance
{
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;

    explicit Instance(IPluginFactory& factory)
    {
        PClassInfo info;
        EXPECT_EQ(factory.getClassInfo(0, &info), kResultOk);
        EXPECT_EQ(factory.createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
        EXPECT_EQ(component->initialize(nullptr), kResultOk);
        EXPECT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(true), kResultOk);
    }
    ~Instance()
    {
        component->setActive(false);
        processor->release();
        component->terminate();
        component->release();
    }
};

} // namespace

TEST(GainInstanceCost, CreationStaysWithinItsAllocationBudget)
{
    IPluginFactory* factory = GetPluginFactory_wtgn();
    ASSERT_NE(factory, nullptr);
    { Instance first(*factory); } // what the process sets up once for every instance

    std::size_t allocations = 0;
    {
        corvid::test::AllocationCounter counter;
        Instance instance(*factory);
        allocations = counter.allocations();
    }
    EXPECT_GT(allocations, 0u);
    EXPECT_LE(allocations, allocationCeiling);
    factory->release();
}
