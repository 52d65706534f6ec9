// The flanger's panel through its installed VST3 and VST2 loaders, as a Linux host shows it:
// embedded in the host's X11 window, ticked by the host's run loop (VST3) or its idle calls
// (VST2), with audio playing between the ticks. With Depth up, the comb strip moves with the
// swept delay while audio runs; once the input has been silent past the tail the processor
// sleeps, publishes nothing, and the strip stands still however long the host goes on ticking.
// Skips without an X server (fails when the test command promised one).
#include "engine/ui/modules/UITiplet.h"
#include "host/LoadedEffects.h"
#include "host/x11/EmbeddingParent.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace corvid::test::flangerstriphost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "wUj Flanger";
constexpr int kBlock = 512;

using Tick = std::function<void()>;
// Plays `blocks` blocks of a sine of `amplitude` (0 for silence) through the effect.
using Play = std::function<void(int blocks, float amplitude)>;

void expectStripMovesOnlyWhileAwake(EmbeddingParent& host, Window child, float scale, const Tick& tick,
                                    const Play& play)
{
    // The strip: 5 in from the content's sides, 4 below the header, 54 high.
    auto strip = [&] {
        const int left = int(std::ceil(5 * scale)), right = int(std::floor((UITiplet::width - 5) * scale));
        const int top = int(std::ceil((UITiplet::headerHeight + 4) * scale));
        const int bottom = int(std::floor((UITiplet::headerHeight + 58) * scale));
        return host.pixels(child, left, top, right - left, bottom - top);
    };

    // At the default 1 Hz the swept delay moves by a tenth of its range or more over 10 blocks.
    play(10, 0.5f);
    tick();
    std::vector<uint32_t> before = strip();
    ASSERT_FALSE(before.empty());
    for (int round = 0; round < 3; ++round) {
        play(10, 0.5f);
        tick();
        const std::vector<uint32_t> now = strip();
        EXPECT_GT(EmbeddingParent::largestChange(now, before), 30) << "the strip stands still while audio runs, "
                                                                     << round;
        before = now;
    }

    // Silence past the tail (about 500 frames): the processor sleeps on the block after.
    play(4, 0.0f);
    tick();
    const std::vector<uint32_t> asleep = strip();
    for (int round = 0; round < 4; ++round) {
        play(4, 0.0f);
        tick();
        EXPECT_EQ(EmbeddingParent::largestChange(strip(), asleep), 0) << "the strip moves while asleep, " << round;
    }

    // Audio again wakes it.
    play(10, 0.5f);
    tick();
    EXPECT_GT(EmbeddingParent::largestChange(strip(), asleep), 30) << "the strip does not wake with the audio";
}

TEST(FlangerStripVst3Host, MovesWhileAudioRunsAndStandsStillWhileTheProcessorSleeps)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    const Vst::ParamID depth = effect.parameterId("Depth");
    ASSERT_NE(depth, Vst::kNoParamId);
    effect.start(48000.0, kBlock);

    IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RecordingRunLoop runLoop;
    RunLoopFrame frame(&runLoop);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    const Window child = host.child([&] { runLoop.fireAll(); });
    ASSERT_NE(child, Window(0));
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const float scale = float(size.getWidth()) / UITiplet::width;

    int64_t t = 0;
    bool first = true;
    const Play play = [&](int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                effect.channel(0)[i] = sineAt(t + i, 48000.0, 440.0, amplitude);
                effect.channel(1)[i] = sineAt(t + i, 48000.0, 440.0, amplitude);
            }
            t += kBlock;
            ParamChanges changes;
            changes.add(depth, 0, 1.0);
            effect.process(kBlock, first ? &changes : nullptr);
            first = false;
        }
    };
    const Tick tick = [&] {
        for (int i = 0; i < 2; ++i) {
            runLoop.fireAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSync(host.display, False);
    };
    expectStripMovesOnlyWhileAwake(host, child, scale, tick, play);

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
}

TEST(FlangerStripVst2Host, MovesWhileAudioRunsAndStandsStillWhileTheProcessorSleeps)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst2Effect effect(kProduct, kBlock);
    ASSERT_NE(effect.effect, nullptr);
    const int32_t depth = effect.parameterIndex("Depth");
    ASSERT_GE(depth, 0);
    effect.effect->setParameter(effect.effect, depth, 1.0f);
    ASSERT_EQ(effect.dispatch(vst2::effEditOpen, 0, 0, host.handle()), 1);
    const Tick idle = [&] { effect.dispatch(vst2::effEditIdle); };
    const Window child = host.child(idle);
    ASSERT_NE(child, Window(0));
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(effect.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const float scale = float(rect->right - rect->left) / UITiplet::width;

    int64_t t = 0;
    const Play play = [&](int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                effect.channels[0][size_t(i)] = sineAt(t + i, 48000.0, 440.0, amplitude);
                effect.channels[1][size_t(i)] = sineAt(t + i, 48000.0, 440.0, amplitude);
            }
            t += kBlock;
            effect.process(kBlock);
        }
    };
    const Tick tick = [&] {
        for (int i = 0; i < 2; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSync(host.display, False);
    };
    expectStripMovesOnlyWhileAwake(host, child, scale, tick, play);

    EXPECT_EQ(effect.dispatch(vst2::effEditClose), 1);
}

} // namespace
} // namespace corvid::test::flangerstriphost
