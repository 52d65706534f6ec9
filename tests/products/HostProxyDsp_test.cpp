/*
 * Drives the proxy's processor with an editor model, a processing model and a synchroniser wired
 * together, and checks that audio leaves unchanged while parameters, routing, bypass and the
 * external input still take effect. FrontEnd builds that chain: an edit on the editor model is
 * queued in the synchroniser and takes effect when a later block is processed. One test calls the
 * processor's run directly so that it can hand in its own modulation values, and another counts
 * heap activity around the blocks alone.
 */
#include "support/AllocationCounter.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/hostproxy/HostProxyDsp.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/hostproxy/HostProxyProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <stdexcept>
#include <vector>

namespace corvid::hostproxy {
namespace {

// A proxy driven as its hosted module instance drives it: through the process front end.
struct FrontEnd
{
    FrontEnd()
    {
        // Host kind 3, one processor, no hosting instance. The dsps.at(0) below needs that one
        // processor and throws if there is none.
        instance = createPluginInstance(HostContext{3, 1, 0});
        descriptor = makePluginDescriptor(HostContext{});
        model = std::dynamic_pointer_cast<HostProxyEditorModel>(instance.editorModel);
        dspModel = dynamic_cast<HostProxyDspModel*>(instance.dspModel.get());
        dsp = dynamic_cast<HostProxyDsp*>(instance.dsps.at(0).get());
        // The synchroniser gets both models before the handlers that queue into it are connected.
        // The null check in the loop is needed because getAnyParameter returns nothing at
        // HostProxyIndex::unusedDefault.
        sync.init(instance.editorModel, instance.dspModel);
        // As the hosted module instance does for its front: editor changes go to the processor.
        for (int i = 0; i < model->getAnyParameterCount(); ++i)
            if (const auto p = model->getAnyParameter(i))
                p->onValueChanged.connect(
                    token, [this](ParameterBase& changed, ParameterRawData, ParameterRawData raw) {
                        // The lambda holds a pointer to this FrontEnd, so the object must stay
                        // where it was constructed; a copy or move would leave the connection
                        // pointing at the old one.
                        sync.queueDspChange(changed.index, raw);
                    },
                    -1);
        handler.reset();
        dsp->prepare(48000.0f);
    }

    // Runs `frames` of random input; returns whether the output equals the input bit for bit.
    bool passesThrough(int frames)
    {
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::vector<float> inL(static_cast<size_t>(frames)), inR(static_cast<size_t>(frames));
        for (size_t i = 0; i < inL.size(); ++i) {
            inL[i] = sample(random);
            inR[i] = sample(random);
        }
        // Filled with 9, which lies outside the input range of -1 to 1, so a sample that was not
        // written cannot compare equal by chance.
        std::vector<float> outL(inL.size(), 9.0f), outR(inR.size(), 9.0f);
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {outL.data(), outR.data()};
        handler.process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, inputs, outputs, frames, 48000.0f,
                        false, nullptr);
        return outL == inL && outR == inR;
    }

    PluginInstance instance;
    PluginDescriptor descriptor;
    std::shared_ptr<HostProxyEditorModel> model;
    // Both raw pointers refer to objects that instance owns, so they are valid only while instance
    // keeps them.
    HostProxyDspModel* dspModel = nullptr;
    HostProxyDsp* dsp = nullptr;
    ModelSynchronizer sync;
    DspProcessHandler handler;
    std::mt19937 random{23};
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Off and crossfading both disable the proxy. They differ in whether the fade is played out before
// the measured block or begins inside it.
enum class Enabled
{
    on,
    off,
    crossfading,
};

struct PassCase
{
    Enabled enabled;
    int frames;
};

TEST(HostProxyDsp, EveryBlockPassesThroughBitExact)
{
    std::vector<PassCase> cases;
    for (Enabled e : {Enabled::on, Enabled::off, Enabled::crossfading})
        for (int frames : {1, 64, 500, 4096})
            cases.push_back({e, frames});
    for (const PassCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enabled " << static_cast<int>(c.enabled) << ", " << c.frames << " frames");
        FrontEnd f;
        ASSERT_TRUE(f.passesThrough(64));
        if (c.enabled != Enabled::on) {
            f.model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
            if (c.enabled == Enabled::off)
                ASSERT_TRUE(f.passesThrough(2048)); // the whole fade
        }
        // Read after the edit but before the next block: for the crossfading case it must still be
        // 0, since the queued change has not been processed yet.
        const float fadeBefore = f.dsp->bypassAmount;
        EXPECT_TRUE(f.passesThrough(c.frames));
        switch (c.enabled) {
        case Enabled::on: EXPECT_EQ(f.dsp->bypassAmount, 0.0f); break;
        case Enabled::off: EXPECT_EQ(f.dsp->bypassAmount, 1.0f); break;
        // Only a lower bound is checked, because how far the fade gets depends on the frame count;
        // even the one-frame block has to move it.
        case Enabled::crossfading:
            EXPECT_EQ(fadeBefore, 0.0f);
            EXPECT_GT(f.dsp->bypassAmount, 0.0f);
            break;
        }
    }
}

TEST(HostProxyDsp, NoLatencyAShortTailAndNoModuleLists)
{
    FrontEnd f;
    EXPECT_EQ(f.dsp->getLatency(), 0);
    EXPECT_EQ(f.dsp->getTailLength(2.0), 64);
    EXPECT_EQ(f.dspModel->getTipletListCount(), 0);
    // A plain try block rather than EXPECT_THROW, because the message of the exception is checked
    // as well as its type.
    try {
        f.dspModel->getTipletList(0);
        ADD_FAILURE() << "module list 0 exists";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "");
    }
    for (uint16_t id : {0, 1, 65520, 0xFFFF})
        EXPECT_FALSE(f.dspModel->findTipletInstance(id)) << id;
    EXPECT_THROW(f.dspModel->getSidechainSelection(1), std::out_of_range);
}

struct ModulationCase
{
    float base;
    float expected;
};

TEST(HostProxyDsp, HostingProductsModulationMovesAMacroWithinTheSubBlock)
{
    constexpr int macro3 = HostProxyIndex::firstMacro + 2;
    // The 0.7 handed in for the macro is added to its base and the sum is held at 1: 0.2 + 0.7
    // gives 0.9, while 0.5 + 0.7 = 1.2 becomes 1.0. The slot's amount and multiplier are left at
    // their defaults.
    for (const ModulationCase c : {ModulationCase{0.0f, 0.7f}, {0.2f, 0.9f}, {0.5f, 1.0f}}) {
        FrontEnd f;
        HostProxyDspModel& m = *f.dspModel;
        m.setParameterValue(SharedParameter::slotParameter(0, 0), toRawData(ModulationSourceId{0xFFFE, 0}));
        m.setParameterValue(SharedParameter::slotParameter(0, 1), toRawData(ModulationTargetId{0xFFFF, macro3}));
        m.setParameterValue(macro3, toRawData(c.base));

        std::array<float, HostProxyIndex::count> external{};
        // The array is indexed by parameter position, hence its size of HostProxyIndex::count.
        external[macro3] = 0.7f;
        std::array<float, 64> left{}, right{};
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = 64;
        ctx.hostData1 = external.data();
        f.dsp->run(ctx);

        const DspParameterState& state = *m.parameters[macro3];
        EXPECT_FLOAT_EQ(state.normalised, c.expected) << c.base;
        EXPECT_FLOAT_EQ(fromRawData<float>(state.raw), c.expected) << c.base;
        // Modulation changes the normalised and raw values but must leave the base alone.
        EXPECT_FLOAT_EQ(state.base, c.base);
        EXPECT_EQ(f.dsp->seenRoutingGeneration, m.routingGeneration);
    }
}

TEST(HostProxyDsp, ExternalInputBusBecomesCurrentAtTheNextSubBlock)
{
    FrontEnd f;
    ASSERT_TRUE(f.passesThrough(64));
    f.model->externalInput.addChoices(std::make_shared<const InputConfig>(
        std::vector<InputConfigEntry>{{L"External", kExternalInputId, 0, true}}));
    // The choice reaches the processing model as pending without a block being run. The current
    // value stays at -1 until a block, here of a single frame, takes it over.
    EXPECT_EQ(f.dspModel->externalInput.getPending(), 0);
    EXPECT_EQ(f.dspModel->externalInput.getCurrent(), -1);
    ASSERT_TRUE(f.passesThrough(1));
    EXPECT_EQ(f.dspModel->externalInput.getCurrent(), 0);
}

TEST(HostProxyDsp, FrontEndBlocksAllocateNothing)
{
    FrontEnd f;
    // Blocks run before counting starts, so one-time allocations in the first blocks are not held
    // against the later ones.
    for (int i = 0; i < 4; ++i)
        f.passesThrough(512);
    std::vector<float> l(4096, 0.25f), r(4096, -0.25f);
    float* io[] = {l.data(), r.data()};
    size_t allocations = 0;
    auto block = [&](int frames) {
        test::AllocationCounter counter;
        f.handler.process(f.descriptor, f.instance, f.sync, Transport{0.0, 0.0, 2.0}, io, io, frames, 48000.0f,
                          false, nullptr);
        allocations += counter.allocations() + counter.deallocations();
    };

    // Each edit is made on this thread between blocks; only the blocks are counted.
    f.model->macros[0].value.setNormalised(0.5f, ParameterSource::user);
    block(512);
    f.model->globalsModel.slots[0].source.setRawValue(ModulationSourceId{0xFFFE, 0}, ParameterSource::user);
    f.model->globalsModel.slots[0].target.setRawValue(
        ModulationTargetId{0xFFFF, HostProxyIndex::firstMacro + 1}, ParameterSource::user);
    block(64);
    f.model->externalInput.addChoices(std::make_shared<const InputConfig>(
        std::vector<InputConfigEntry>{{L"External", kExternalInputId, 0, true}}));
    f.model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    // Includes an empty block. The final 4096 frames are more than the 2048 that complete a fade
    // in the bit-exact test, so bypassAmount can be expected to equal 1 below.
    for (int frames : {1, 7, 100, 0, 4096})
        block(frames);
    EXPECT_EQ(allocations, 0u);

    // The blocks did apply what they were given.
    EXPECT_FLOAT_EQ(fromRawData<float>(f.dspModel->macros[0].value.raw), 0.5f);
    EXPECT_EQ(f.dspModel->getRouting()[0].target, (ModulationTargetId{0xFFFF, HostProxyIndex::firstMacro + 1}));
    EXPECT_EQ(f.dspModel->externalInput.getCurrent(), 0);
    EXPECT_EQ(f.dsp->bypassAmount, 1.0f);
}

} // namespace
} // namespace corvid::hostproxy
