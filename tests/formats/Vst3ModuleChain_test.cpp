// A modular host run through the VST3 adapter in-process: its chains process the host's
// audio, and a new instance restores chains and output from the saved state.
#include "formats/Vst3OpenedInstance.h"
#include "formats/Vst3TestHost.h"
#include "tests/products/TestHostProduct.h"

#include "engine/core/model/TipletFactory.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One component as a DAW holds it.
struct OpenedHost : corvid::test::OpenedVst3Instance<TestHostEditorModel>
{
    OpenedHost() : corvid::test::OpenedVst3Instance<TestHostEditorModel>(testHostId) {}

    void prepare()
    {
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }

    // Runs blocks until the modules' own changes have ramped in; the gain of the last one.
    float settledGainError(float gain)
    {
        block.fillInput(0.5f, -0.25f);
        for (int i = 0; i < 3; ++i) {
            ProcessData d = block.data(64);
            EXPECT_EQ(processor->process(d), kResultOk);
        }
        return block.gainError(64, gain);
    }

    StereoBlock block{512};
};

std::shared_ptr<TipletInstance> gainModule(uint16_t id, float normalised)
{
    hosting::startHosting();
    auto module = TipletFactory::instance()->createInstance(gain::kProductId, id, 1);
    const uint32_t front[] = {0};
    module->setParameterByPath(gain::GainIndex::gain, front, normalised);
    return module;
}

TEST(Vst3ModuleChain, TwoGainModulesAtSixDecibelsGiveTwelveAndASavedStateRestoresThem)
{
    const float twelveDb = std::pow(10.0f, 12.0f / 20.0f);
    std::string saved;
    {
        OpenedHost first;
        ASSERT_TRUE(first.model);
        first.prepare();
        EXPECT_LT(first.settledGainError(1.0f), 1e-6f);
        first.model->lists[0]->append(gainModule(1, 0.6f)); // +6 dB of ±30 dB
        first.model->lists[1]->append(gainModule(2, 0.6f));
        EXPECT_LT(first.settledGainError(twelveDb), 1e-4f);
        MemoryStream s;
        ASSERT_EQ(first.component->getState(&s), kResultOk);
        saved = s.data;
    }
    OpenedHost second;
    ASSERT_TRUE(second.model);
    MemoryStream in(saved);
    ASSERT_EQ(second.component->setState(&in), kResultOk);
    ASSERT_EQ(second.model->lists[0]->size(), 1);
    ASSERT_EQ(second.model->lists[1]->size(), 1);
    EXPECT_EQ(second.model->lists[1]->at(0)->instanceId(), 2);
    second.prepare();
    EXPECT_LT(second.settledGainError(twelveDb), 1e-4f);
    MemoryStream again;
    ASSERT_EQ(second.component->getState(&again), kResultOk);
    EXPECT_EQ(again.data, saved);
}

} // namespace
} // namespace corvid::test
