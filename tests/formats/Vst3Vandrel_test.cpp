// The flagship through the VST3 adapter in-process: its four host parameters by identifier
// with the bypass inverted, blocks of many sizes and rates, and a state that a new instance
// gives back byte for byte.
#include "formats/Vst3OpenedInstance.h"
#include "formats/Vst3TestHost.h"
#include "support/AllocationCounter.h"

#include "engine/formats/vst3/Vst3.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "products/vandrel/VandrelContent.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid::vst3_vandrel_test {

using namespace corvid::test;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Ties the product number to its own model type, so the cast in the base finds the model.
struct OpenedVandrel : corvid::test::OpenedVst3Instance<vandrel::VandrelEditorModel>
{
    OpenedVandrel() : corvid::test::OpenedVst3Instance<vandrel::VandrelEditorModel>(vandrel::kProductId) {}
};

TEST(Vst3Vandrel, FourHostParametersWithTheBypassInverted)
{
    OpenedVandrel v;
    ASSERT_TRUE(v.model);
    ASSERT_GE(v.controller->getParameterCount(), 4);
    // The identifiers in the order the host lists them. They are not consecutive, and the third,
    // 409, is the one that must carry the bypass flag.
    const ParamID ids[] = {0, 1, 409, 416};
    for (int32 i = 0; i < 4; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(v.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, ids[i]) << i;
        EXPECT_EQ((info.flags & ParameterInfo::kIsBypass) != 0, i == 2) << i;
    }
    EXPECT_EQ(v.controller->getParamNormalized(409), 0.0);
    // Switching the product off in its own model must show as 1 on the host's side, since the host
    // sees the opposite of the switch.
    v.model->defaultsModel.enabled.setNormalised(0.0f, ParameterSource::user);
    EXPECT_EQ(v.controller->getParamNormalized(409), 1.0);
    // The other direction: a value set by the host under identifier 416 arrives in the model's
    // trim, where 0.5 stands for -6.
    ASSERT_EQ(v.controller->setParamNormalized(416, 0.5), kResultOk);
    EXPECT_EQ(v.model->trim.value, -6.0f);
}

// Blocks of 0, 1, 64, 4096 and varying sizes at four rates through the shipped configuration
// (the tests' resources hold none: it is built here as the controller builds it): finite
// output, and no allocation once running.
TEST(Vst3Vandrel, ProcessesEveryBlockSizeAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        OpenedVandrel v;
        ASSERT_TRUE(v.model);
        // Built once and shared by the passes for all four rates, while each pass opens a new
        // instance. The inner host is appended just when the chain is empty, so it is not added
        // twice.
        static const std::string dump = vandrel::makeInnerHostDump();
        if (v.model->innerChain->size() == 0)
            v.model->innerChain->append(vandrel::makeInnerHost(dump, v.model->registry->allocateInstanceId(), 1));
        v.model->midGlisk.setRawValue(1.0f, ParameterSource::user);
        ProcessSetup setup{kRealtime, kSample32, 4096, rate};
        ASSERT_EQ(v.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(v.component->setActive(true), kResultOk);
        v.processor->setProcessing(true);
        StereoBlock block(4096);
        const auto run = [&](int frames) {
            // The right channel runs one sample ahead of the left, so the two carry different
            // signals at the same peak of 0.5.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    block.in[size_t(c)][size_t(i)] = 0.5f * std::sin(0.05f * float(i + c));
            ProcessData d = block.data(frames);
            EXPECT_EQ(v.processor->process(d), kResultOk);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE(std::isfinite(block.out[size_t(c)][size_t(i)]));
        };
        // These blocks come before the counter starts, so that anything set up on first use is not
        // counted. The counted run then mixes in sizes not seen before, 129 and 512, all within
        // the announced maximum of 4096.
        for (const int frames : {0, 1, 64, 4096, 17, 333, 1000, 2})
            run(frames);
        corvid::test::AllocationCounter counter;
        for (const int frames : {64, 4096, 1, 0, 129, 512})
            run(frames);
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(v.vst3->getInstance().dspModel->getTipletList(0).size(), 1);
        v.processor->setProcessing(false);
    }
}

TEST(Vst3Vandrel, StateComesBackByteForByte)
{
    std::string saved;
    {
        OpenedVandrel first;
        ASSERT_TRUE(first.model);
        // The order matters: 0.4 is set while the first configuration is active and 0.8 after
        // switching to configuration 1. The end of the test relies on this to show that both sets
        // of values were saved.
        first.model->midGlisk.setRawValue(0.4f, ParameterSource::user);
        first.model->configuration.setRawValue(1, ParameterSource::user);
        first.model->highGlisk.setRawValue(0.8f, ParameterSource::user);
        first.model->trim.setRawValue(-2.5f, ParameterSource::user);
        saved = first.state();
    }
    OpenedVandrel second;
    ASSERT_TRUE(second.model);
    MemoryStream in(saved);
    ASSERT_EQ(second.component->setState(&in), kResultOk);
    EXPECT_EQ(second.model->configuration.value, 1);
    EXPECT_EQ(second.model->highGlisk.value, 0.8f);
    EXPECT_EQ(second.state(), saved);
    // Going back to configuration 0 must bring its own values: 0.4 from before the switch, and 0
    // for the parameter that was set to 0.8 in configuration 1 alone.
    second.model->configuration.setRawValue(0, ParameterSource::user);
    EXPECT_EQ(second.model->midGlisk.value, 0.4f);
    EXPECT_EQ(second.model->highGlisk.value, 0.0f);
}

} // namespace corvid::vst3_vandrel_test
