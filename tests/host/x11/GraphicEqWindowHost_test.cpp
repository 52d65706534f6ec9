// "Tollan EQ" through its installed VST3 loader, embedded as a Linux host embeds it: the host
// opens the 950 x 600 large window (not the parameter list); a real sculpt drag on the plot
// raises the processed tone and one Ctrl+Z takes it back to the state it had; a click on the
// picker's B plays the other (flat) set and the saved state, holding both, reads back byte for
// byte; closing and opening the view again keeps the size the host gave it. Skips without an
// X server (fails when the test command promised one).
#include "host/LoadedEffects.h"
#include "host/x11/EmbeddedPointer.h"
#include "host/x11/EmbeddingParent.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace corvid::test::graphiceqwindowhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "Tollan EQ";
constexpr double kRate = 48000;
constexpr int kBlock = 512;

// Window units at scale 1: the plot's 0 dB line at 400 Hz, and the picker's B.
constexpr std::pair<float, float> kPlot400Hz{430, 321};
constexpr std::pair<float, float> kPickerB{684, 23};

class GraphicEqWindowHost : public ::testing::Test
{
protected:
    // The RMS of a settled 375 Hz tone's output on the left, over whole periods (128 frames).
    float toneLevel(LoadedVst3Effect& effect)
    {
        double sum = 0;
        for (int b = 0; b < 40; ++b) {
            for (int c = 0; c < 2 * effect.inputs; ++c)
                for (int i = 0; i < kBlock; ++i)
                    effect.channel(c)[i] = c < 2 ? sineAt(frame + i, kRate, 375, 0.25f) : 0.0f;
            frame += kBlock;
            effect.process(kBlock);
            if (b >= 30)
                for (int i = 0; i < kBlock; ++i)
                    sum += double(effect.outLeft()[i]) * effect.outLeft()[i];
        }
        return float(std::sqrt(sum / (10.0 * kBlock)));
    }

    EmbeddingParent host;
    RecordingRunLoop runLoop;
    RecordingHandler handler;
    EmbeddedPointer pointer{host, runLoop};
    int64_t frame = 0;
};

TEST_F(GraphicEqWindowHost, SculptsUndoesSwitchesSetsAndKeepsItsSize)
{
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    ASSERT_EQ(effect.controller->setComponentHandler(&handler), kResultOk);
    ASSERT_NO_FATAL_FAILURE(effect.start(kRate, kBlock));

    IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RunLoopFrame plugFrame(&runLoop);
    view->setFrame(&plugFrame);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    pointer.child = host.child([&] { runLoop.fireAll(); });
    ASSERT_NE(pointer.child, Window(0));
    ViewRect size;
    ASSERT_TRUE(pointer.pumpUntil([&] {
        view->getSize(&size);
        return size.getWidth() == 950;
    }));
    EXPECT_EQ(size.getHeight(), 600);
    pointer.pump(10);

    const float flat = toneLevel(effect);
    const std::string flatState = effect.state();

    // A sculpt drag up from the 0 dB line at 400 Hz raises the bands there.
    pointer.moveTo(kPlot400Hz);
    pointer.button(true);
    for (int step = 1; step <= 6; ++step)
        pointer.moveTo(kPlot400Hz, -10.0f * float(step));
    pointer.button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    pointer.pump();
    const float raised = toneLevel(effect);
    EXPECT_GT(raised, flat * 1.1f) << "the drag raised the tone";
    EXPECT_NE(effect.state(), flatState);

    // One undo step takes the whole drag back.
    pointer.keys({XK_Control_L}, XK_z);
    EXPECT_TRUE(pointer.pumpUntil([&] { return effect.state() == flatState; })) << "one Ctrl+Z";
    EXPECT_NEAR(toneLevel(effect), flat, flat * 1e-3f);

    // Raised again, then set B (flat) plays; the state holds both sets.
    pointer.moveTo(kPlot400Hz);
    pointer.button(true);
    for (int step = 1; step <= 6; ++step)
        pointer.moveTo(kPlot400Hz, -10.0f * float(step));
    pointer.button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    pointer.pump();
    ASSERT_GT(toneLevel(effect), flat * 1.1f);
    pointer.click(kPickerB);
    pointer.pump(10);
    EXPECT_NEAR(toneLevel(effect), flat, flat * 1e-3f) << "set B is flat";
    const std::string both = effect.state();
    {
        LoadedVst3Effect other(kProduct);
        ASSERT_TRUE(other.ready());
        MemoryStream in;
        in.data = both;
        ASSERT_EQ(other.component->setState(&in), kResultOk);
        EXPECT_EQ(other.state(), both);
    }

    // The host resizes the view; closed and opened again it keeps that size.
    ViewRect larger(0, 0, 1000, 640);
    ASSERT_EQ(view->onSize(&larger), kResultOk);
    pointer.pump(10);
    EXPECT_EQ(view->removed(), kResultOk);
    pointer.pump(5);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    pointer.child = host.child([&] { runLoop.fireAll(); });
    ASSERT_NE(pointer.child, Window(0));
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(std::make_pair(size.getWidth(), size.getHeight()), std::make_pair(1000, 640));

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    effect.controller->setComponentHandler(nullptr);
}

} // namespace
} // namespace corvid::test::graphiceqwindowhost
