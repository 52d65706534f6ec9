// The multiband host's large view through its installed VST3 loader, embedded in a host's X11
// window and ticked by the host's run loop: a real drag of Split 2's handle on the spectrum
// (through the X server's test extension) is one edit of the host's Split 2 Frequency that
// moves it. Skips without an X server (fails when the test command promised one).
#include "host/LoadedEffects.h"
#include "host/x11/EmbeddingParent.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace corvid::test::gondrawindowhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "Gondra";
constexpr int kViewWidth = 1200;
// Split 2's handle at its default on the spectrum strip, in view units: the strip runs from
// x 186 to 1014 from y 194 down (below the top bar, the macros and the modulation tabs), its
// handles 3 units in from either end, so 488 Hz (0.3956 of 60 Hz to 12 kHz, exponentially)
// lies at 186 + 3 + 325. The pointer grabs it near the strip's top.
constexpr int kHandleX = 514;
constexpr int kHandleY = 204;
constexpr int kDrag = 60; // units to the right

// A press at (x, y) of `child`, a move to the right in steps and a release, as a user's mouse
// makes them.
void dragRight(Display* display, Window child, int x, int y, int by, const std::function<void()>& pump)
{
    int rootX = 0, rootY = 0;
    Window ignored = 0;
    XTranslateCoordinates(display, child, DefaultRootWindow(display), x, y, &rootX, &rootY, &ignored);
    auto settle = [&] {
        XFlush(display);
        for (int i = 0; i < 5; ++i) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    settle();
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    settle();
    for (int step = 1; step <= 8; ++step) {
        XTestFakeMotionEvent(display, -1, rootX + step * by / 8, rootY, CurrentTime);
        settle();
    }
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    settle();
}

TEST(GondraWindowHost, ADragOfSplitTwosHandleIsOneEditThatMovesIt)
{
    RecordingHandler handler; // outlives the instance, which may call it until terminated
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    const Vst::ParamID split2 = effect.parameterId("Split 2 Frequency");
    ASSERT_NE(split2, Vst::kNoParamId);
    effect.controller->setComponentHandler(&handler);
    const double before = effect.controller->getParamNormalized(split2);

    IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RecordingRunLoop runLoop;
    RunLoopFrame frame(&runLoop);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    auto pump = [&] { runLoop.fireAll(); };
    const Window child = host.child(pump);
    ASSERT_NE(child, 0u);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    // The view at the scale it opened at: its width over its width in units.
    const float scale = float(size.getWidth()) / float(kViewWidth);
    ASSERT_GT(scale, 0.0f);
    for (int i = 0; i < 5; ++i)
        pump();

    dragRight(host.display, child, int(std::lround(kHandleX * scale)), int(std::lround(kHandleY * scale)),
              int(std::lround(kDrag * scale)), pump);

    // The handle follows the pointer: 60 of the strip's 822 units.
    EXPECT_NEAR(effect.controller->getParamNormalized(split2) - before, double(kDrag) / 822.0, 0.01);
    std::string calls;
    for (const auto& call : handler.calls)
        if (call.id == split2)
            calls += call.kind;
    ASSERT_GE(calls.size(), 3u) << calls;
    EXPECT_EQ(calls.front(), 'b') << calls;
    EXPECT_EQ(calls.back(), 'e') << calls;
    EXPECT_EQ(calls.find('b', 1), std::string::npos) << calls;
    EXPECT_EQ(calls.find('e'), calls.size() - 1) << calls;

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    effect.controller->setComponentHandler(nullptr);
}

} // namespace
} // namespace corvid::test::gondrawindowhost
