// The saturator's skinned window through its installed VST3 and VST2 loaders, as a Linux host
// shows it at scales 1 and 2: embedded in the host's X11 window, ticked by the host's run loop
// (VST3) or its idle calls (VST2), with audio playing between the ticks. While a sine plays, the
// input and output bar meters light up; once the input has gone quiet they fall back to the
// resting window. Processing with the window open allocates nothing. Skips without an X server
// (fails when the test command promised one).
#include "host/LoadedEffects.h"
#include "host/x11/EmbeddingParent.h"
#include "support/AllocationCounter.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace corvid::test::torvaxwindowhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "Torvax";
constexpr int kBlock = 512;

// What the host does between blocks: its timer or idle calls, twice, with a pause between.
using Tick = std::function<void()>;
// Plays `blocks` blocks of a sine of `amplitude` (0 for silence) through the effect.
using Play = std::function<void(int blocks, float amplitude)>;

// The window's two meter pairs, in window units: the input bars at x 80 and 130, the output
// bars at 375 and 428, each 50 wide (the bar and its sideways room) and 150 high from y 88.
struct MeterPair
{
    const char* name;
    int left;
    int right;
};
constexpr MeterPair kPairs[] = {{"input", 80, 180}, {"output", 375, 478}};

// Shows the window's meters resting, lit by a sine at the host's ticks, and resting again after
// the input has been silent for a while.
void expectMetersFollowTheAudio(EmbeddingParent& host, Window child, float scale, const Tick& tick,
                                const Play& play)
{
    auto meters = [&](const MeterPair& pair) {
        const int top = int(std::floor(88 * scale)), bottom = int(std::floor(238 * scale));
        const int left = int(std::floor(float(pair.left) * scale)), right = int(std::floor(float(pair.right) * scale));
        return host.pixels(child, left, top, right - left, bottom - top);
    };

    play(8, 0.0f);
    tick();
    std::vector<uint32_t> rest[2];
    for (int p = 0; p < 2; ++p) {
        rest[p] = meters(kPairs[p]);
        ASSERT_FALSE(rest[p].empty()) << kPairs[p].name;
    }

    // The sine's bars light about half the meter: far more than the anti-aliased edges move.
    {
        AllocationCounter counter;
        play(20, 0.5f);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    tick();
    for (int p = 0; p < 2; ++p)
        EXPECT_GT(EmbeddingParent::largestChange(meters(kPairs[p]), rest[p]), 60)
            << "the " << kPairs[p].name << " meters do not move while the sine plays";

    // Silence: the levels fall within tens of milliseconds, and the bars go out.
    for (int round = 0; round < 6; ++round) {
        play(20, 0.0f);
        tick();
    }
    for (int p = 0; p < 2; ++p)
        EXPECT_LE(EmbeddingParent::largestChange(meters(kPairs[p]), rest[p]), 2)
            << "the " << kPairs[p].name << " meters do not fall back once the audio stops";
}

// At the window scale the user last left, in the product's settings.
class TorvaxWindowHost : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override
    {
        std::ofstream settings(hostSupportFolder().path / "wtvx.conf", std::ios::trunc);
        settings << "{\"scale\": " << GetParam() << "}";
    }
};

TEST_P(TorvaxWindowHost, Vst3MetersMoveWhileAudioPlaysAndFallBackAfterIt)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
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
    const float scale = float(size.getWidth()) / 500.0f;
    ASSERT_EQ(scale, GetParam());

    int64_t t = 0;
    const Play play = [&](int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                effect.channel(0)[i] = sineAt(t + i, 48000.0, 440.0, amplitude);
                effect.channel(1)[i] = sineAt(t + i, 48000.0, 660.0, amplitude);
            }
            t += kBlock;
            effect.process(kBlock);
        }
    };
    const Tick tick = [&] {
        for (int i = 0; i < 2; ++i) {
            runLoop.fireAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSync(host.display, False);
    };
    expectMetersFollowTheAudio(host, child, scale, tick, play);

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
}

TEST_P(TorvaxWindowHost, Vst2MetersMoveWhileAudioPlaysAndFallBackAfterIt)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst2Effect effect(kProduct, kBlock);
    ASSERT_NE(effect.effect, nullptr);
    ASSERT_EQ(effect.dispatch(vst2::effEditOpen, 0, 0, host.handle()), 1);
    const Tick idle = [&] { effect.dispatch(vst2::effEditIdle); };
    const Window child = host.child(idle);
    ASSERT_NE(child, Window(0));
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(effect.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const float scale = float(rect->right - rect->left) / 500.0f;
    ASSERT_EQ(scale, GetParam());

    int64_t t = 0;
    const Play play = [&](int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                effect.channels[0][size_t(i)] = sineAt(t + i, 48000.0, 440.0, amplitude);
                effect.channels[1][size_t(i)] = sineAt(t + i, 48000.0, 660.0, amplitude);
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
    expectMetersFollowTheAudio(host, child, scale, tick, play);

    EXPECT_EQ(effect.dispatch(vst2::effEditClose), 1);
}

INSTANTIATE_TEST_SUITE_P(Scales, TorvaxWindowHost, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid::test::torvaxwindowhost
