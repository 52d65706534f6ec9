#pragma once

// The X server's synthesized pointer and keys on a view embedded in an EmbeddingParent: the host's run
// loop fired between steps, positions in view units at the view's content scale.

#include "formats/Vst3TestHost.h"
#include "host/x11/EmbeddingParent.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>
#include <utility>

namespace corvid::test {

class EmbeddedPointer
{
public:
    EmbeddedPointer(EmbeddingParent& host, RecordingRunLoop& runLoop) : host_(host), runLoop_(runLoop) {}

    void pump(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            runLoop_.fireAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XSync(host_.display, False);
    }
    bool pumpUntil(const std::function<bool()>& done, int ms = 5000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (done())
                return true;
            pump();
        }
        return done();
    }
    void moveTo(std::pair<float, float> at, float dy = 0)
    {
        int x = 0, y = 0;
        Window ignored = 0;
        XTranslateCoordinates(host_.display, child, DefaultRootWindow(host_.display), int(at.first * scale),
                              int((at.second + dy) * scale), &x, &y, &ignored);
        XTestFakeMotionEvent(host_.display, -1, x, y, CurrentTime);
        pump();
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(host_.display, Button1, down ? True : False, CurrentTime);
        pump();
    }
    void click(std::pair<float, float> at)
    {
        moveTo(at);
        button(true);
        button(false);
        // The next press is no double click.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        pump();
    }

    // `key` pressed and released while `held` are down, as a user types it.
    void keys(std::initializer_list<KeySym> held, KeySym key)
    {
        const auto code = [&](KeySym k) { return XKeysymToKeycode(host_.display, k); };
        for (KeySym k : held)
            XTestFakeKeyEvent(host_.display, code(k), True, CurrentTime);
        XTestFakeKeyEvent(host_.display, code(key), True, CurrentTime);
        XTestFakeKeyEvent(host_.display, code(key), False, CurrentTime);
        for (KeySym k : held)
            XTestFakeKeyEvent(host_.display, code(k), False, CurrentTime);
        pump(10);
    }

    // The view's window and its content scale.
    Window child = 0;
    float scale = 1;

private:
    EmbeddingParent& host_;
    RecordingRunLoop& runLoop_;
};

} // namespace corvid::test
