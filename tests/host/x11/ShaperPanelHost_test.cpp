// The transient shaper's panel through its installed VST3 loader, as a Linux host shows it:
// embedded in the host's X11 window, ticked by the host's run loop, with audio playing between
// the ticks. A noise burst still playing at a tick lights the shape view's transient region, as
// the processor's published Transient output says; once the burst has died away the region
// goes back to rest. Processing with the panel open allocates nothing. Skips without an X server
// (fails when the test command promised one).
#include "engine/ui/modules/UITiplet.h"
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace corvid::test {
namespace {

using namespace Steinberg;

// The host's window, on a connection of the test's own.
class ParentWindow
{
public:
    ParentWindow()
    {
        const char* name = std::getenv("DISPLAY");
        display = name && *name ? XOpenDisplay(nullptr) : nullptr;
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~ParentWindow()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    bool available() const { return display != nullptr; }

    // The plug-in's child window, once it is there.
    Window child(const std::function<void()>& pump)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            XSync(display, False);
            Window root = 0, parent = 0, *list = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(display, window, &root, &parent, &list, &count)) {
                found = count == 1 ? list[0] : 0;
                XFree(list);
            }
            if (found)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // 0xRRGGBB pixels of a rectangle of the child, row by row.
    std::vector<uint32_t> pixels(Window child, int x, int y, int width, int height)
    {
        std::vector<uint32_t> result;
        XImage* image = XGetImage(display, child, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return result;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                result.push_back(uint32_t(XGetPixel(image, column, row) & 0xffffff));
        XDestroyImage(image);
        return result;
    }

    void* handle() const { return reinterpret_cast<void*>(window); }

    Display* display = nullptr;
    Window window = 0;
};

// The host's plug frame, lending its run loop. The editor harness beside this file defines the
// interfaces' identifier objects.
class Frame : public IPlugFrame
{
public:
    explicit Frame(Linux::IRunLoop* loop) : runLoop(loop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = runLoop;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }

    Linux::IRunLoop* runLoop;
};

int channelDistance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return most;
}

TEST(ShaperPanelVst3Host, ANoiseBurstAtATickLightsTheTransientRegionUntilItDiesAway)
{
    ParentWindow host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect("wUj Transient Shaper");
    ASSERT_TRUE(effect.ready());
    constexpr int blockFrames = 512;
    effect.start(48000.0, blockFrames);

    IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RecordingRunLoop runLoop;
    Frame frame(&runLoop);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    auto tick = [&] {
        for (int i = 0; i < 2; ++i) { // a second tick finds nothing new: it shows the same
            runLoop.fireAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XSync(host.display, False);
    };
    const Window child = host.child([&] { runLoop.fireAll(); });
    ASSERT_NE(child, Window(0));
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const float scale = float(size.getWidth()) / UITiplet::width;

    // A quiet steady tone, with loud noise over the frames from burstStart to burstEnd.
    uint32_t seed = 12345;
    int64_t position = 0, burstStart = -1, burstEnd = -1;
    auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < blockFrames; ++i, ++position) {
                float x = 0.05f * std::sin(0.05f * float(position));
                if (position >= burstStart && position < burstEnd) {
                    seed = seed * 1664525u + 1013904223u;
                    x = 0.8f * (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f);
                }
                effect.channel(0)[i] = x;
                effect.channel(1)[i] = x;
            }
            effect.process(blockFrames);
        }
    };

    // The shape view's transient region in the child's pixels: the band just above the flat
    // curve (view y 17.5, content 5, 75; the content under the header), left of where the
    // view's glow turns from the Transient output to the Pump output.
    const auto at = [&](float viewX, float viewY) {
        return std::pair<int, int>{int(std::floor((5 + viewX) * scale)),
                                   int(std::floor((UITiplet::headerHeight + 75 + viewY) * scale))};
    };
    const std::pair<int, int> topLeft = at(8, 13.5f), bottomRight = at(18, 16.2f);
    auto region = [&] {
        return host.pixels(child, topLeft.first, topLeft.second, bottomRight.first - topLeft.first,
                           bottomRight.second - topLeft.second);
    };
    auto pixel = [&](float viewX, float viewY) {
        const auto [x, y] = at(viewX, viewY);
        return host.pixels(child, x, y, 1, 1).at(0);
    };
    auto largestChange = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        EXPECT_EQ(a.size(), b.size());
        int most = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            most = std::max(most, channelDistance(a[i], b[i]));
        return most;
    };

    play(40);
    tick();
    play(1);
    tick();
    const std::vector<uint32_t> rest = region();
    ASSERT_FALSE(rest.empty());
    const uint32_t curve = pixel(12, 17.6f);
    const uint32_t background = pixel(12, 27);
    const int contrast = channelDistance(curve, background);
    ASSERT_GT(contrast, 40) << std::hex << curve << " on " << background;

    // The burst starts over the last 128 frames of the block before a tick and goes on over
    // the next block: the outputs published at the tick hold the transient. Processing with the
    // panel open allocates nothing.
    burstStart = position + blockFrames - 128;
    burstEnd = burstStart + 128 + blockFrames;
    {
        AllocationCounter counter;
        play(1);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    tick();
    EXPECT_GT(largestChange(region(), rest), contrast / 2) << "the transient at the tick does not show";
    play(1);
    tick();

    // The tone alone again: once the transient has fallen (a 25 ms half-life at the default
    // speed) and a few ticks have passed, the region is back at rest.
    for (int i = 0; i < 8; ++i) {
        play(10);
        tick();
    }
    EXPECT_LE(largestChange(region(), rest), 2) << "the region does not go back to rest";

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
}

} // namespace
} // namespace corvid::test
