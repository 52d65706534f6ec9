// The Audio Unit editor view as a host gets it: the class named by the unit's view property,
// asked for a view of the unit. Needs an X server; skips without one.

// First: the window layer's headers bring Xlib, whose macros clash with gtest's names.
#include <gtest/gtest.h>

#include "formats/AuTestHost.h"
#include "formats/FormatTestProduct.h"

#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/formats/au/AuEntry.h"
#include "engine/formats/au/AuViewFactory.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/UIWindowX11.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace corvid::test {
namespace {

using namespace au;

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

class AuEditorView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (name && *name)
            display = XOpenDisplay(nullptr);
        if (!display)
            GTEST_SKIP() << "no X server";
        unit = std::make_unique<HostedUnit>(audioUnitFactory(kPlainId));
        ASSERT_EQ(unit->open(), 0);
        AudioUnitCocoaViewInfo info{};
        ASSERT_EQ(unit->get(kAudioUnitProperty_CocoaUI, 0, 0, info), 0);
        factory = viewFactoryClasses().find(fromUtf8(utf8(info.mCocoaAUViewClass[0])));
        cf::CFRelease(info.mCocoaAUViewBundleLocation);
        cf::CFRelease(info.mCocoaAUViewClass[0]);
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override
    {
        unit.reset();
        if (display)
            XCloseDisplay(display);
    }

    // Width and height of the window as the server has it; 0 when there is no such window.
    std::pair<int, int> sizeOf(Window window)
    {
        XSync(display, False);
        auto previous = XSetErrorHandler(&ignoreErrors);
        XWindowAttributes attributes{};
        const int ok = XGetWindowAttributes(display, window, &attributes);
        XSync(display, False);
        XSetErrorHandler(previous);
        return ok ? std::pair{attributes.width, attributes.height} : std::pair{0, 0};
    }

    Display* display = nullptr;
    std::unique_ptr<HostedUnit> unit;
    const ViewFactoryClass* factory = nullptr;
};

TEST_F(AuEditorView, TheViewIsTheEditorsOwnSizeAndTheSameForEveryRequest)
{
    const unsigned long view = factory->uiViewForAudioUnit(unit->unit(), CGSize{900, 700});
    ASSERT_NE(view, 0u);
    WUJAudioUnit& record = *WUJAudioUnit::fromSelf(unit->plugIn());
    ASSERT_NE(record.getEditorWindow(), nullptr);
    const float scale = record.getEditorWindow()->getBackingScale();
    const auto [width, height] = sizeOf(view);
    ASSERT_NE(record.getInstance().editor, nullptr);
    const SizeF panel = record.getInstance().editor->ui->root()->size();
    EXPECT_GT(panel.width, 0.0f);
    EXPECT_EQ(width, static_cast<int>(panel.width * scale));
    EXPECT_EQ(height, static_cast<int>(panel.height * scale));
    EXPECT_EQ(factory->uiViewForAudioUnit(unit->unit(), CGSize{10, 10}), view);

    // Placed nowhere until the host embeds it: a host reparents and maps it.
    Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XReparentWindow(display, view, parent, 0, 0);
    XMapWindow(display, parent);
    XMapWindow(display, view);
    EXPECT_EQ(sizeOf(view).first, width);

    // The window belongs to the unit: closing the unit takes it away.
    unit->close();
    EXPECT_EQ(sizeOf(view).first, 0);
    XDestroyWindow(display, parent);
}

} // namespace
} // namespace corvid::test
