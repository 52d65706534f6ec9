#pragma once

// A product's real VST3 editor view attached to a plain X window, as a host embeds it, and a
// frame that sizes the view as the view asks. Include after <gtest/gtest.h>: Xlib's macros
// clash with it.

#include "formats/Vst3TestHost.h"

#include "engine/formats/vst3/Vst3EditorView.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/toolkit/UI.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvid::test {

// The host's side of the view's size requests: records each and sizes the view as asked.
class SizingPlugFrame : public StackObject<Steinberg::IPlugFrame>
{
public:
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* resized, Steinberg::ViewRect* rect) override
    {
        resizes.push_back(*rect);
        return resized->onSize(rect);
    }

    std::vector<Steinberg::ViewRect> resizes;
};

class EmbeddedVst3Editor
{
public:
    ~EmbeddedVst3Editor() { close(); }

    // Creates the product's (`productId`) first class, initialises it and attaches its editor to a new host
    // window of the given size; `beforeView` gets the component before the view is made (a host
    // restoring a project sets the state then). Call through ASSERT_NO_FATAL_FAILURE.
    void open(int32_t product, int width, int height, Steinberg::Vst::IComponentHandler* handler = nullptr,
              Steinberg::IPlugFrame* frame = nullptr,
              const std::function<void(Steinberg::Vst::IComponent&)>& beforeView = {})
    {
        using namespace Steinberg;
        display = X11Display::shared().display();
        ASSERT_NE(display, nullptr) << "needs an X server";
        host = XCreateSimpleWindow(display, X11Display::shared().rootWindow(), 0, 0, unsigned(width),
                                   unsigned(height), 0, 0, 0);
        XMapWindow(display, host);
        X11Display::shared().sync();

        factory = createVst3Factory(product);
        ASSERT_NE(factory, nullptr);
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)),
                  kResultOk);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        ASSERT_EQ(component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)),
                  kResultOk);
        if (handler) {
            ASSERT_EQ(controller->setComponentHandler(handler), kResultOk);
            handlerSet = true;
        }
        if (beforeView)
            beforeView(*component);
        view = controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        if (frame) {
            ASSERT_EQ(view->setFrame(frame), kResultOk);
            frameSet = true;
        }
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
        editor = dynamic_cast<Vst3Editor*>(view);
        ASSERT_NE(editor, nullptr);
        ui = std::dynamic_pointer_cast<UI>(editor->getWindow().getUI());
        ASSERT_NE(ui, nullptr) << "the editor shows a toolkit UI";
    }

    // Takes everything down in the host's order; safe after a partial open and twice.
    void close()
    {
        if (display)
            XTestFakeMotionEvent(display, -1, 1200, 1000, CurrentTime); // park the pointer
        ui.reset();
        editor = nullptr;
        if (view) {
            view->removed();
            if (frameSet)
                view->setFrame(nullptr);
            view->release();
            view = nullptr;
        }
        if (controller) {
            if (handlerSet)
                controller->setComponentHandler(nullptr);
            controller->release();
            controller = nullptr;
        }
        if (component) {
            component->terminate();
            component->release();
            component = nullptr;
        }
        if (factory) {
            factory->release();
            factory = nullptr;
        }
        if (display) {
            if (host != None)
                XDestroyWindow(display, host);
            host = None;
            X11Display::shared().sync();
            X11Display::shared().dispatchPending();
            display = nullptr;
        }
    }

    ::Display* display = nullptr;
    ::Window host = None;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::IPlugView* view = nullptr;
    Vst3Editor* editor = nullptr;
    std::shared_ptr<UI> ui;

private:
    bool handlerSet = false;
    bool frameSet = false;
};

} // namespace corvid::test
