#pragma once

// The host's side of an embedded editor under an X server: a parent window on a connection of
// the test's own, the plug-in's child read back pixel by pixel, and a VST3 plug frame lending
// the host's run loop. The editor harness beside these tests defines the interfaces'
// identifier objects.

#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace corvid::test {

class EmbeddingParent
{
public:
    EmbeddingParent()
    {
        const char* name = std::getenv("DISPLAY");
        display = name && *name ? XOpenDisplay(nullptr) : nullptr;
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1100, 700, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~EmbeddingParent()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    EmbeddingParent(const EmbeddingParent&) = delete;
    EmbeddingParent& operator=(const EmbeddingParent&) = delete;

    bool available() const { return display != nullptr; }
    void* handle() const { return reinterpret_cast<void*>(window); }

    // The plug-in's only child window, once it is there (0 after three seconds without).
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

    // 0xRRGGBB pixels of a rectangle of the child, row by row (empty when unreadable).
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

    // The largest difference of one colour channel between two equally sized pixel lists.
    static int largestChange(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        int most = a.size() == b.size() ? 0 : 255;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)));
        return most;
    }

    Display* display = nullptr;
    Window window = 0;
};

// The host's plug frame: lends its run loop and grants every resize.
class RunLoopFrame : public Steinberg::IPlugFrame
{
public:
    explicit RunLoopFrame(Steinberg::Linux::IRunLoop* loop) : runLoop(loop) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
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
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override
    {
        return Steinberg::kResultOk;
    }

    Steinberg::Linux::IRunLoop* runLoop;
};

} // namespace corvid::test
