// What one instance of each product with a panel of its own costs to create through its VST3
// factory, the way hosts create it. Each ceiling sits a little above today's count, so that
// creation cost cannot creep back unnoticed as products, panels and models grow.
#include "platform/ScratchFolder.h"
#include "products/EntryPoints.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "support/AllocationCounter.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>

namespace corvid::instancecost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new corvid::test::ScratchSupportFolder);

struct CostCase
{
    const char* name;
    IPluginFactory* (*factory)();
    // Heap requests of creating, initialising, preparing (48 kHz, 512) and activating one
    // instance, a few above what this test measured for the row run alone (Release build,
    // `--gtest_filter='*InstanceCost*/<name>'`): alone is the highest a row shows, since in a
    // full run set-up shared with earlier tests makes it up to 30 lower. About 130 of them
    // are the instance's editor (window root, undo history and its recording connections;
    // its panel's frame, header and controls wait until a window shows it) and the undo
    // entries the set-up records before the adapter clears the history. A module frame alone
    // costs about 2,400.
    std::size_t ceiling;
};

std::ostream& operator<<(std::ostream& out, const CostCase& c)
{
    return out << c.name;
}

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

class InstanceCost : public ::testing::TestWithParam<CostCase>
{
};

} // namespace

TEST_P(InstanceCost, CreationStaysWithinItsAllocationBudget)
{
    IPluginFactory* factory = GetParam().factory();
    ASSERT_NE(factory, nullptr);
    { Instance first(*factory); } // what the process sets up once for every instance

    std::size_t allocations = 0;
    {
        corvid::test::AllocationCounter counter;
        Instance instance(*factory);
        allocations = counter.allocations();
    }
    RecordProperty("allocations", static_cast<int>(allocations));
    EXPECT_GT(allocations, 0u);
    EXPECT_LE(allocations, GetParam().ceiling) << GetParam().name << " made " << allocations << " allocations";
    factory->release();
}

INSTANTIATE_TEST_SUITE_P(ProductsWithOwnPanels, InstanceCost,
                         // Measured alone: 383, 379, 378, 417, 392, 423, 420, 420, 367, 371, 379, 362, 388, 362, 364, 362, 367,
                         // 370, 392, 364, 366, 364, 363, 362, 363 (the trance gate's 1451 parameters cost no more
                         // than the gain's 415: their names, ranges and version ranges are shared).
                         ::testing::Values(CostCase{"gain", GetPluginFactory_wtgn, 387},
                                           CostCase{"haas", GetPluginFactory_wtha, 383},
                                           CostCase{"stereo", GetPluginFactory_wtst, 382},
                                           CostCase{"compressor", GetPluginFactory_wtcp, 421},
                                           CostCase{"limiter", GetPluginFactory_wtlt, 396},
                                           CostCase{"gate", GetPluginFactory_wtgt, 427},
                                           CostCase{"transientshaper", GetPluginFactory_wttr, 424},
                                           CostCase{"dynamics", GetPluginFactory_wtot, 424},
                                           CostCase{"vocalfilter", GetPluginFactory_wtvf, 371},
                                           CostCase{"filter", GetPluginFactory_wtfi, 375},
                                           CostCase{"ladder", GetPluginFactory_wtla, 383},
                                           CostCase{"distortion", GetPluginFactory_wtdt, 366},
                                           CostCase{"phasedistortion", GetPluginFactory_wtpd, 392},
                                           CostCase{"bitcrush", GetPluginFactory_wtbc, 366},
                                           CostCase{"chorus", GetPluginFactory_wtch, 368},
                                           CostCase{"phaser", GetPluginFactory_wtph, 366},
                                           CostCase{"ensemble", GetPluginFactory_wtun, 366},
                                           CostCase{"flanger", GetPluginFactory_wtfl, 371},
                                           CostCase{"frequencyshifter", GetPluginFactory_wtfs, 371},
                                           CostCase{"torvax", GetPluginFactory_wtvx, 374},
                                           CostCase{"ringmod", GetPluginFactory_wtrm, 396},
                                           CostCase{"delay", GetPluginFactory_wtdl, 368},
                                           CostCase{"reverb", GetPluginFactory_wtrv, 370},
                                           CostCase{"dualdelay", GetPluginFactory_wtdd, 368},
                                           CostCase{"reverser", GetPluginFactory_wtrr, 368},
                                           CostCase{"resonator", GetPluginFactory_wtre, 370},
                                           CostCase{"trancegate", GetPluginFactory_wttg, 382},
                                           CostCase{"quickeq", GetPluginFactory_wtqe, 368},
                                           CostCase{"combfilter", GetPluginFactory_wtcf, 368},
                                           CostCase{"ravelon", GetPluginFactory_wrvl, 380},
                                           CostCase{"pitchshift", GetPluginFactory_wtps, 368},
                                           CostCase{"tapestop", GetPluginFactory_wtts, 368},
                                           // Its editor (the large window made only when
                                           // shown) and the first configuration's capture
                                           // (measured alone: 542).
                                           CostCase{"graphiceq", GetPluginFactory_wtge, 545},
                                           // No panel yet either; 32 sections of nine
                                           // parameters (measured alone: 484).
                                           CostCase{"parametriceq", GetPluginFactory_wpeq, 490}),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// The multiband host with its seven lanes empty (and the small host with its four): both models (544 parameters each side), the
// controller's inputs and its connections (two on every one of the 100 modulation slots), the
// parameter-list editor until it has a panel. Measured alone (sanitizer build): 1745.
INSTANTIATE_TEST_SUITE_P(ModularHosts, InstanceCost,
                         ::testing::Values(CostCase{"gondra", GetPluginFactory_wgnd, 1760},
                                           // Four lanes, the same sources; measured alone: 930.
                                           CostCase{"quenta", GetPluginFactory_wqnt, 950}),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// The multiband host's editor model alone, built and initialised as the instance factory
// does it: its 544 parameters, tables and children. Its names, ranges,
// mappers and texts are made once per process and shared, so a second model costs only its
// own members. Measured alone: 391.
TEST(EditorModelCost, MultibandHostModelStaysWithinItsAllocationBudget)
{
    HostContext context;
    context.hostKind = 1;
    context.processorCount = 1;
    auto build = [&] {
        auto model = std::make_shared<gondra::GondraEditorModel>(gondra::makePluginDescriptor(context), context);
        model->spectrum = std::make_shared<gondra::SpectrumBlock>();
        model->initialize();
        return model;
    };
    build(); // what the process sets up once for every model
    std::size_t allocations = 0;
    {
        corvid::test::AllocationCounter counter;
        auto model = build();
        allocations = counter.allocations();
    }
    RecordProperty("allocations", static_cast<int>(allocations));
    EXPECT_GT(allocations, 0u);
    EXPECT_LE(allocations, 400u);
}

} // namespace corvid::instancecost
