// The trance gate's panel through its installed VST3 and VST2 loaders, as a Linux host shows it:
// embedded in the host's X11 window and ticked by the host's run loop (VST3) or its idle calls
// (VST2), with the harness transport playing between the ticks. The view the host opens is the panel (its strip, its height and the shipped
// pattern on the ring), and it takes the size the host gives it. As the song plays, the enlarged
// segment of the ring moves on one step for every 1/32 note, at both sizes. A click on an off
// step through the X server turns that step alone on, as the ring and the saved state show.
// Skips without an X server (fails when the test command promised one).
#include "host/LoadedEffects.h"
#include "host/TranceGateHostBlocks.h"
#include "host/Vst2PlainHost.h"
#include "host/x11/EmbeddingParent.h"
#include "support/DisplayRequirement.h"
#include "support/ScriptedTransport.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvid::test::trancegateeditorhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "wUj Trance Gate";
constexpr double kRate = 48000.0;
constexpr double kTempo = 120.0;
// A 1/32 step at 120 BPM and 48 kHz; the shipped pattern has 16 steps, every even one on.
constexpr int64_t kStepFrames = 3000;
constexpr int kLength = 16;
// The panel in units: the frame's width, its header and footer, the content's height, and the
// ring's place in the content.
constexpr float kWidth = 157;
constexpr float kFooter = 29;
constexpr float kContentHeight = 288;
constexpr float kRingLeft = 3, kRingTop = 23, kRingHalf = 75.5f;
constexpr uint32_t kStrip = 0x5A7E51;

int channelDistance(uint32_t a, uint32_t b) { return EmbeddingParent::largestChange({a}, {b}); }

std::pair<unsigned, unsigned> sizeOf(Display* display, Window window)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth);
    return {width, height};
}

// The ring as the child window shows it at a scale.
struct RingView
{
    EmbeddingParent& host;
    Window child;
    float scale;
    float contentTop; // units

    // The device point `turns` clockwise from twelve o'clock at `radius` units from the centre.
    std::pair<double, double> point(double turns, double radius) const
    {
        const double a = turns * 6.283185307179586;
        return {(kRingLeft + kRingHalf + radius * std::sin(a)) * scale,
                (contentTop + kRingTop + kRingHalf - radius * std::cos(a)) * scale};
    }
    // The pixel whose centre lies nearest to that radius, near the point.
    uint32_t at(double turns, double radius) const
    {
        const auto [x, y] = point(turns, radius);
        const double cx = (kRingLeft + kRingHalf) * scale, cy = (contentTop + kRingTop + kRingHalf) * scale;
        int bestX = int(std::floor(x)), bestY = int(std::floor(y));
        double best = 1e9;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
                const double off = std::abs(std::hypot(px + 0.5 - cx, py + 0.5 - cy) - radius * scale) * 4
                                   + std::hypot(px + 0.5 - x, py + 0.5 - y);
                if (off < best) {
                    best = off;
                    bestX = px;
                    bestY = py;
                }
            }
        const std::vector<uint32_t> p = host.pixels(child, bestX, bestY, 1, 1);
        return p.empty() ? 0 : p[0];
    }
    static double middleOf(int step) { return (step + 0.5) / kLength; }
    // The steps whose segment reaches out past the ring (71.5) to 73.5: their colour shows at
    // 72.5 rather than the background's, read between the ring and the length field.
    std::vector<int> enlarged() const
    {
        std::vector<int> steps;
        for (int s = 0; s < kLength; ++s) {
            const uint32_t out = at(middleOf(s), 72.5), segment = at(middleOf(s), 62), background = at(middleOf(s), 51.5);
            if (channelDistance(out, segment) < channelDistance(out, background))
                steps.push_back(s);
        }
        return steps;
    }
};

class TranceGateEditorVst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!host.available())
            return;
        ASSERT_TRUE(effect.ready());
        effect.start(kRate, 4096);
        view = effect.controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        child = host.child([&] { runLoop.fireAll(); });
        ASSERT_NE(child, Window(0));
    }
    void TearDown() override
    {
        if (view) {
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
            view->release();
        }
    }

    // What the host does between blocks: its timer, twice, with a pause between.
    void tick()
    {
        for (int i = 0; i < 2; ++i) {
            runLoop.fireAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSync(host.display, False);
    }
    // Plays the song on to frame `until`, in blocks of at most 1024 frames.
    void playTo(int64_t until)
    {
        while (frame_ < until) {
            const int n = int(std::min<int64_t>(1024, until - frame_));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    effect.channel(c)[i] = sineAt(frame_ + i, kRate, 440.0, 0.25f);
            processAt(effect, n, {kTempo, double(frame_) * kTempo / 60.0 / kRate}, kRate);
            frame_ += n;
        }
    }
    // The panel's size at a scale.
    static ViewRect scaled(float scale)
    {
        return ViewRect(0, 0, int32(std::lround(kWidth * scale)),
                        int32(std::lround((25 + kContentHeight + kFooter) * scale)));
    }
    RingView ring()
    {
        ViewRect size;
        EXPECT_EQ(view->getSize(&size), kResultOk);
        const float scale = float(size.getWidth()) / kWidth;
        return {host, child, scale, float(size.getHeight()) / scale - kFooter - kContentHeight};
    }
    // Plays on into the middle of each of the next steps and reads the enlarged one at a tick.
    void expectTheEnlargedSegmentFollowsTheSong(int steps)
    {
        const RingView r = ring();
        for (int i = 0; i < steps; ++i) {
            const int64_t step = frame_ / kStepFrames + 1;
            playTo(step * kStepFrames + kStepFrames / 2);
            tick();
            EXPECT_EQ(r.enlarged(), std::vector<int>{int(step % kLength)}) << "at frame " << frame_;
        }
    }

    EmbeddingParent host;
    LoadedVst3Effect effect{kProduct};
    RecordingRunLoop runLoop;
    RunLoopFrame frame{&runLoop};
    IPlugView* view = nullptr;
    Window child = 0;
    int64_t frame_ = 0;
};

TEST_F(TranceGateEditorVst3Host, OpensThePanelAndTakesTheHostsSize)
{
    CORVID_REQUIRE_DISPLAY(host.available());
    tick();
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const float scale = float(size.getWidth()) / kWidth;
    EXPECT_EQ(host.pixels(child, size.getWidth() / 2, 1, 1, 1), std::vector<uint32_t>{kStrip});
    EXPECT_NEAR(size.getHeight(), (25 + kContentHeight + kFooter) * scale, 2) << "the panel's content is 288 high";

    // The ring with the shipped pattern: the even steps in one colour, the odd in another.
    const auto expectShippedPattern = [&](const char* when) {
        const RingView r = ring();
        const uint32_t on = r.at(RingView::middleOf(0), 62), off = r.at(RingView::middleOf(1), 62);
        EXPECT_GT(channelDistance(on, off), 40) << when;
        for (int s = 0; s < kLength; ++s)
            EXPECT_EQ(r.at(RingView::middleOf(s), 62), s % 2 == 0 ? on : off) << when << ", step " << s;
    };
    expectShippedPattern("as opened");

    // Another scale: the view takes it, within its limits, and its window follows.
    ViewRect asked = scaled(scale == 2.0f ? 1.5f : 2.0f);
    ViewRect allowed = asked;
    ASSERT_EQ(view->checkSizeConstraint(&allowed), kResultOk);
    EXPECT_EQ(allowed.getWidth(), asked.getWidth());
    ASSERT_EQ(view->onSize(&allowed), kResultOk);
    tick();
    ViewRect after;
    ASSERT_EQ(view->getSize(&after), kResultOk);
    EXPECT_EQ(after.getWidth(), allowed.getWidth());
    EXPECT_EQ(after.getHeight(), allowed.getHeight());
    EXPECT_EQ(sizeOf(host.display, child), std::make_pair(unsigned(after.getWidth()), unsigned(after.getHeight())));
    expectShippedPattern("at the other scale");

    ASSERT_EQ(view->onSize(&size), kResultOk);
    tick();
    EXPECT_EQ(sizeOf(host.display, child), std::make_pair(unsigned(size.getWidth()), unsigned(size.getHeight())));
}

TEST_F(TranceGateEditorVst3Host, TheEnlargedSegmentMovesStepByStepWithTheSong)
{
    CORVID_REQUIRE_DISPLAY(host.available());
    expectTheEnlargedSegmentFollowsTheSong(kLength + 2); // round the ring and on
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    ViewRect larger = scaled(float(size.getWidth()) / kWidth == 2.0f ? 1.5f : 2.0f);
    ASSERT_EQ(view->checkSizeConstraint(&larger), kResultOk);
    ASSERT_EQ(view->onSize(&larger), kResultOk);
    tick();
    expectTheEnlargedSegmentFollowsTheSong(3);
}

TEST_F(TranceGateEditorVst3Host, AClickOnAnOffStepTurnsThatStepAloneOn)
{
    CORVID_REQUIRE_DISPLAY(host.available());
    tick();
    const RingView r = ring();
    const uint32_t on = r.at(RingView::middleOf(0), 62), off = r.at(RingView::middleOf(1), 62);
    ASSERT_GT(channelDistance(on, off), 40);
    const std::string before = effect.state();

    // A press and release on step 5 (off), halfway across the ring.
    const auto [x, y] = r.point(RingView::middleOf(5), 62);
    int rootX = 0, rootY = 0;
    Window unused = 0;
    ASSERT_TRUE(XTranslateCoordinates(host.display, child, DefaultRootWindow(host.display), int(x), int(y), &rootX,
                                      &rootY, &unused));
    XTestFakeMotionEvent(host.display, -1, rootX, rootY, CurrentTime);
    tick();
    XTestFakeButtonEvent(host.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(host.display, 1, False, CurrentTime);
    XFlush(host.display);
    tick();
    tick();
    for (int s = 0; s < kLength; ++s)
        EXPECT_EQ(r.at(RingView::middleOf(s), 62), s % 2 == 0 || s == 5 ? on : off) << "step " << s;

    // The edit reaches the instance: its saved state changes.
    EXPECT_NE(effect.state(), before);
    XTestFakeMotionEvent(host.display, -1, 1200, 1000, CurrentTime); // park the pointer
    XFlush(host.display);
}

TEST(TranceGateEditorVst2Host, OpensThePanelAndTheEnlargedSegmentFollowsTheSong)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    PlainHostTransport transport; // puts back the host's default time
    LoadedVst2Effect effect(kProduct, 1024);
    ASSERT_NE(effect.effect, nullptr);
    ASSERT_EQ(effect.dispatch(vst2::effEditOpen, 0, 0, host.handle()), 1);
    const auto idle = [&] { effect.dispatch(vst2::effEditIdle); };
    const Window child = host.child(idle);
    ASSERT_NE(child, Window(0));
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(effect.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const float scale = float(rect->right - rect->left) / kWidth;
    const RingView ring{host, child, scale, float(rect->bottom - rect->top) / scale - kFooter - kContentHeight};
    const auto tick = [&] {
        for (int i = 0; i < 2; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSync(host.display, False);
    };
    tick();
    EXPECT_EQ(host.pixels(child, (rect->right - rect->left) / 2, 1, 1, 1), std::vector<uint32_t>{kStrip});

    int64_t frame = 0;
    const auto playTo = [&](int64_t until) {
        while (frame < until) {
            const int n = int(std::min<int64_t>(1024, until - frame));
            for (size_t c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    effect.channels[c][size_t(i)] = sineAt(frame + i, kRate, 440.0, 0.25f);
            transport.set({kTempo, double(frame) * kTempo / 60.0 / kRate}, kRate);
            effect.process(n);
            frame += n;
        }
    };
    for (int64_t step = 1; step <= kLength + 2; ++step) {
        playTo(step * kStepFrames + kStepFrames / 2);
        tick();
        EXPECT_EQ(ring.enlarged(), std::vector<int>{int(step % kLength)}) << "at frame " << frame;
    }

    EXPECT_EQ(effect.dispatch(vst2::effEditClose), 1);
}

} // namespace
} // namespace corvid::test::trancegateeditorhost
