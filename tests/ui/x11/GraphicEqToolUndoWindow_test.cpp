// The graphic EQ's sculpt tool in a shown editor window, driven by the X server's synthesized
// input: a real drag raises the band under the pointer, and a real Ctrl+Z, through the
// workspace's command container and the instance's own history, puts it back. GoogleTest
// comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "products/ProductTestRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/workspace/SubWorkspace.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <cmath>
#include <memory>

namespace corvid::graphiceq {
namespace {

using corvid::test::pumpUntil;

// Everything here shares the rig's one model and one undo handler: the view draws the model, the
// tool edits it, and the workspace undoes through the same history. The host window sits at a
// fixed screen position, which is what lets screenPoint turn plot coordinates into pointer
// positions.
class SculptUndoWindow : public ::testing::Test
{
protected:
    static constexpr int hostX = 40, hostY = 30, width = 900, height = 520;

    void SetUp() override
    {
        // GoogleTest runs TearDown even after a skip in SetUp, so a null display is also
        // TearDown's sign that nothing was built.
        display = X11Display::shared().display();
        if (!display)
            GTEST_SKIP() << "no X server";
        loadColorTheme();
        resources = std::make_unique<corvid::test::BundleResources>();
        host = std::make_unique<corvid::test::HostWindow>(hostX, hostY, width, height);

        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(width, height);
        workspace = std::make_shared<SubWorkspace>(55);
        workspace->setFixedSize(width, height);
        workspace->setUndoHandler(rig.undo());
        view->setFixedSize(width, height - 40);
        view->setMarginsLeftTop(0, 0);
        workspace->getContentArea()->addChild(view);
        view->setModel(rig.model);
        view->setSampleRate(48000);
        tool->setModel(rig.model);
        tool->setView(view);
        // Must be the handler the workspace got above, or Ctrl+Z would look in a history that
        // never saw the drag.
        tool->setUndoHandler(rig.undo());
        workspace->addCommand(nullptr, true, tool->getCommand());
        tool->getCommand()->trigger();
        ui->root()->addChild(workspace);

        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        ASSERT_NE(window->view(), nullptr);
        ui->validate();
        X11Display::shared().sync();
        // Comes last, so that nothing recorded while setting up is left for Ctrl+Z to take back
        // instead of the drag.
        rig.undo()->clear();
    }

    void TearDown() override
    {
        if (!display)
            return;
        if (window)
            window->close();
        // The screen's corner lies outside the host window at (40, 30), so the next test doesn't
        // start with the pointer over its window. Pending events are then dispatched before the
        // fixture's members go.
        XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
        X11Display::shared().sync();
        X11Display::shared().dispatchPending();
    }

    // Where a plot point lies on the screen.
    Point screenPoint(float plotX, float plotY) const
    {
        // Adds up without a scale factor, so it holds while one UI unit is one pixel: a plot
        // starting 10 units into the window puts plotX 100 at 40 + 10 + 100 = 150.
        const Rect plot = view->getPlotArea()->boundsInWindow();
        return {hostX + plot.left + plotX, hostY + plot.top + plotY};
    }
    void moveTo(Point p)
    {
        XTestFakeMotionEvent(display, -1, int(std::lround(p.x)), int(std::lround(p.y)), CurrentTime);
        X11Display::shared().flush();
    }
    void key(KeySym keysym, bool down)
    {
        // XTest takes keycodes, hence the lookup through the current keyboard mapping. There is no
        // flush here: the caller queues a whole chord and flushes once.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    }
    Parameter<float, false>& bandA(int i) { return rig.model->bandsA[static_cast<size_t>(i)].gain; }

    // Declared first and so destroyed last, after the window, tool and view that were given its
    // model and history.
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    ::Display* display = nullptr;
    std::unique_ptr<corvid::test::BundleResources> resources;
    std::unique_ptr<corvid::test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<SubWorkspace> workspace;
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
    std::shared_ptr<GraphicEqBellTool> tool = std::make_shared<GraphicEqBellTool>();
    std::shared_ptr<UIWindowX11> window;
};

TEST_F(SculptUndoWindow, ADragRaisesTheBandAndCtrlZRestoresIt)
{
    ASSERT_NE(rig.undo(), nullptr);
    // The middle of bands 0 to 30, with 15 neighbours on either side that the tool could also
    // move.
    constexpr int band = 15;
    std::array<float, 31> bands{};
    for (int i = 0; i < 31; ++i)
        bands[static_cast<size_t>(i)] = bandA(i).value;
    const float before = bandA(band).value;
    const int32_t entries = rig.undo()->getChangeCounter();
    const float x = view->frequencyToX(graphicEqBandFrequency(band));
    const float y = view->gainToY(0.0f);

    // Pressed on the band's centre and dragged straight up.
    moveTo(screenPoint(x, y));
    ASSERT_TRUE(pumpUntil([&] { return ui->hovered() != nullptr; }));
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    // Screen y grows downwards, so raising the band means subtracting: 15, 30, 45, then 60 units
    // above the start.
    for (int step = 1; step <= 4; ++step)
        moveTo(screenPoint(x, y - 15.0f * float(step)));
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    X11Display::shared().flush();
    // Waiting for the capture to end as well means the release has been handled before the history
    // is counted.
    ASSERT_TRUE(pumpUntil([&] { return bandA(band).value > before + 1.0f && !ui->captured(); }));
    ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused(); }));
    EXPECT_EQ(rig.undo()->getChangeCounter(), entries + 1);

    // Control goes down first and comes up last, so the z arrives with it held.
    key(XK_Control_L, true);
    key(XK_z, true);
    key(XK_z, false);
    key(XK_Control_L, false);
    X11Display::shared().flush();
    // Compared exactly: undo has to bring back the stored value, not one close to it.
    ASSERT_TRUE(pumpUntil([&] { return bandA(band).value == before; })) << bandA(band).value;
    // Every band, not just the one under the pointer, is back.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(bandA(i).value, bands[static_cast<size_t>(i)]) << i;
}

} // namespace
} // namespace corvid::graphiceq
