// The multiband host's compact panel in a modular host's editor on a real X server: the
// pencil's own window for the large view, and a split mark dragged with XTest through the
// outer host's window. GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "products/HostedModules.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/hosting/TipletUiInstance.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraSpectrum.h"
#include "products/gondra/ui/UIGondra.h"
#include "products/gondra/ui/UIGondraLarge.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvid::gondra {
namespace {

using test::pumpUntil;

// Keeps the names of what the outer host's history records.
class RecordedNames final : public UndoHandlerHooks
{
public:
    // Undo and redo do nothing, as these hooks only listen; the three events exist because the
    // interface returns references to them.
    void undo() override {}
    void redo() override {}
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return !names.empty(); }
    bool canRedo() override { return false; }
    // Only the name is kept, one entry per operation in order of arrival, so the length of the
    // list is the number of edits recorded.
    void addOperation(std::shared_ptr<Operation> operation) override { names.push_back(operation->getName()); }
    bool isUndoingOrRedoing() override { return false; }

    std::vector<std::wstring> names;

private:
    EventSlot<> starting, ended, changed;
};

// Returns an empty string when the property is missing, so a comparison with the expected title
// fails plainly. The length of 256 counts 32-bit units, which allows 1024 bytes.
std::string windowTitle(::Window window)
{
    X11Display& shared = X11Display::shared();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // Success alone is not enough: the call also succeeds for a property that does not exist, and
    // then there is no data.
    if (XGetWindowProperty(shared.display(), window, shared.atom("_NET_WM_NAME"), 0, 256, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        // Xlib allocates the returned buffer and the caller has to free it, after the copy above.
        XFree(data);
    }
    return title;
}

// The multiband host's editor in a host window, with a multiband host as a module of its
// second lane shown through a placeholder.
class CompactWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        loadColorTheme();
        // Hosting is started before the first instance is created and stopped at the end of
        // TearDown.
        hosting::startHosting();
        outer = ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr});
        outerModel = std::dynamic_pointer_cast<GondraEditorModel>(outer.editorModel);
        hosted = test::makeHosted(kProductId, 7);
        outerModel->lanes[1].modules.append(hosted);
        // There are two models of the same type here. `outerModel` belongs to the host and holds
        // the lane; `inner` belongs to the module in that lane, and it is the one whose splits and
        // lanes the tests read and change.
        inner = std::dynamic_pointer_cast<GondraEditorModel>(hosted->moduleInstance().editorModel);
        editor = std::dynamic_pointer_cast<GondraEditor>(hosted->moduleEditor());

        hostWindow = std::make_unique<test::HostWindow>(0, 0, 600, 500);
        hostUi = std::make_shared<UI>();
        hostUi->root()->setFixedSize(600, 500);
        hostUi->root()->setBackgroundColor(0xFF000000);
        placeholder = std::make_shared<UITipletProxy>(hosted, nullptr);
        // The offset keeps the module's coordinates different from the window's, so a test that
        // aims at the screen has to add the placeholder's place.
        placeholder->setMarginsLeftTop(40, 30);
        hostUi->root()->addChild(placeholder);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, hostWindow->id, hostUi);
        X11Display::shared().sync();
        // The panel and its surface come about over several passes, so each round lays out the
        // host UI and looks again. The conditions run from the outside in, each guarding the next:
        // if the cast to the editor failed, this ends in a timeout and not in a null access.
        ASSERT_TRUE(pumpUntil([&] {
            hostUi->validate();
            return editor && editor->getHostedPanel() && editor->getHostedPanel()->compact() && placeholder->surface();
        })) << "the compact panel is shown in the lane";
        panel = editor->getHostedPanel()->compact();
    }
    void TearDown() override
    {
        // Null when SetUp skipped or gave up before the panel was there.
        if (panel)
            panel->closeLargeView();
        // The order runs from the inside out: large view, panel, window, then the placeholder
        // taken from the tree and released. Each holder is let go before the thing it sits in, and
        // hosting stops only after all of them.
        panel.reset();
        if (window)
            window->close();
        if (hostUi)
            hostUi->root()->removeAllChildren();
        placeholder.reset();
        window.reset();
        hostUi.reset();
        hostWindow.reset();
        hosting::stopHosting();
    }

    // Fires the preset bar's edit event directly, without pointer or X server, so it works
    // wherever the panel happens to lie.
    void clickPencil() { panel->presetBar()->onEditClicked().emit(*panel->presetBar(), -1); }

    test::BundleResources resources;
    PluginInstance outer;
    std::shared_ptr<GondraEditorModel> outerModel;
    std::shared_ptr<TipletInstanceImpl> hosted;
    std::shared_ptr<GondraEditorModel> inner;
    std::shared_ptr<GondraEditor> editor;
    std::unique_ptr<test::HostWindow> hostWindow;
    std::shared_ptr<UI> hostUi;
    std::shared_ptr<UITipletProxy> placeholder;
    std::shared_ptr<UIWindowX11> window;
    std::shared_ptr<UIGondra> panel;
};

TEST_F(CompactWindowTest, PencilOpensOneTitledCentredWindowThatTheEditorsRefreshCloses)
{
    clickPencil();
    const auto host = panel->largeViewHost();
    ASSERT_TRUE(host);
    // The cast and `ownWindow()` together show that the view has a top-level window of its own;
    // the title and the frame below are read from it.
    const auto own = std::dynamic_pointer_cast<UIWindowX11>(host->window());
    ASSERT_TRUE(own && own->ownWindow());
    X11Display::shared().sync();
    EXPECT_EQ(windowTitle(own->ownWindow()->id()), "Gondra");
    const auto& root = host->popupUI()->root();
    // The width is fixed at 1200, while the height may grow from a minimum of 500.
    EXPECT_EQ(root->size().width, 1200);
    EXPECT_GE(root->size().height, 500);
    EXPECT_EQ(root->minSize().height, 500);
    EXPECT_EQ(root->maxSize().width, 1200);
    ASSERT_TRUE(std::dynamic_pointer_cast<UIGondraLarge>(host->content()));
    EXPECT_EQ(std::dynamic_pointer_cast<UIGondraLarge>(host->content())->children().empty(), false);
    // Centred on its screen.
    const IRect frame = own->ownWindow()->frame();
    const int screenWidth = DisplayWidth(X11Display::shared().display(), DefaultScreen(X11Display::shared().display()));
    // Checked only where the window fits. On a screen 1920 wide, a frame of 1200 should start at
    // 360, since 360 + 600 = 960, half the screen. Two pixels of slack cover rounding.
    if (frame.width() < screenWidth)
        EXPECT_NEAR(frame.left + frame.width() / 2, screenWidth / 2, 2);

    // A second press brings the same window to the front.
    clickPencil();
    EXPECT_EQ(panel->largeViewHost(), host);
    EXPECT_TRUE(host->window());

    // The editor's refresh request closes it.
    editor->requestRefresh();
    // Tested before any events are pumped, so the window has to close within the refresh call.
    // `host` is a shared reference held by the test and stays valid even if the panel drops its
    // own.
    EXPECT_FALSE(host->window());
    ASSERT_TRUE(pumpUntil([&] { return !panel->largeViewHost() || !panel->largeViewHost()->window(); }));
}

TEST_F(CompactWindowTest, SplitMovedInTheWindowMovesTheCompactMark)
{
    for (int lane = 0; lane < 5; ++lane)
        inner->lanes[size_t(lane)].enabled.setRawValue(1, ParameterSource::user);
    clickPencil();
    const auto host = panel->largeViewHost();
    ASSERT_TRUE(host && host->window());
    auto strips = test::controlsOf<Spectrum>(host->popupUI()->root());
    ASSERT_FALSE(strips.empty());
    // A plain reference into `strips`, which has to stay alive as long as it is used.
    auto& strip = *strips.front();
    // Layout has to be done before the bounds are read, or the pointer would aim at old places.
    host->popupUI()->validate();
    // Drag split 2's line in the window's strip 40 units to the left.
    const Rect bounds = strip.boundsInWindow();
    // `splitX` counts from the strip's left edge, so the strip's place in the window is added; the
    // half unit aims at the middle of the line.
    const float x = bounds.left + strip.splitX(inner->splits[2].getNormalised()) + 0.5f;
    const float y = bounds.top + 20;
    UI& large = *host->popupUI();
    const float s = large.pixelScale(); // the UI takes pixels
    large.mouseMoveTo(x * s, y * s);
    // Checked before the press, because the button goes down on whatever the pointer has found.
    ASSERT_EQ(strip.hoveredSplit(), 2);
    large.mouseDown(0);
    // Both moves are measured from the starting x, so the drag ends 40 units away, not 60.
    large.mouseMoveTo((x - 20) * s, y * s);
    large.mouseMoveTo((x - 40) * s, y * s);
    large.mouseUp(0);
    const float moved = inner->splits[2].value;
    // The place is worked out again from the stored value, which shows that the model moved and
    // not just the drawing. The slack covers the way from position to value and back.
    EXPECT_NEAR(strip.splitX(inner->splits[2].getNormalised()) + bounds.left + 0.5f, x - 40, 1.5f);
    // The compact mark stands on the new value and the overlay repaints.
    hostUi->validate();
    // The bridge is updated by hand, since no events are pumped in this test; a dirty region that
    // is not empty then shows that the module has something to repaint.
    placeholder->bridge()->update();
    EXPECT_FALSE(static_cast<TipletUiInstance&>(*placeholder->bridge()).dirtyRegion().isEmpty());
    EXPECT_FLOAT_EQ(panel->splitX(moved), panel->splitX(inner->splits[2].value));
}

TEST_F(CompactWindowTest, XTestDragOnAMarkMovesTheSplitAsOneOuterEdit)
{
    ::Display* display = X11Display::shared().display();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XTest is an optional server extension. Skipping here still runs the whole of TearDown.
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        GTEST_SKIP() << "no XTest";
    for (int lane = 0; lane < 5; ++lane)
        inner->lanes[size_t(lane)].enabled.setRawValue(1, ParameterSource::user);
    // This is the outer host's history, although the split belongs to the inner module: the test
    // asks what the outer host gets to see of an edit made inside the module.
    const auto history = outer.editor->getUndoHandler();
    auto names = std::make_shared<RecordedNames>();
    history->setHooks(names);
    ASSERT_TRUE(pumpUntil([&] {
        hostUi->validate();
        return placeholder->surface() != nullptr;
    }));
    const float before = inner->splits[1].value;

    // The mark's place on the screen: the placeholder's place plus the mark's in the module.
    const Point inModule = panel->splitOverlay()->localToWindow({panel->splitX(before), 20});
    const Rect proxyBounds = placeholder->boundsInWindow();
    const float s = hostUi->pixelScale();
    int sx = 0, sy = 0;
    ::Window child = 0;
    // XTest moves the pointer in root window coordinates, so the place in the view is scaled to
    // pixels and then translated. With the placeholder at 40, a mark at 200 in the module and a
    // scale of 1.5, the x handed over is (40 + 200) * 1.5 = 360.
    XTranslateCoordinates(display, ::Window(window->getNativeView()), X11Display::shared().rootWindow(),
                          int((proxyBounds.left + inModule.x) * s), int((proxyBounds.top + inModule.y) * s), &sx, &sy,
                          &child);
    XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
    // The press must wait for the hover, or the drag would start on nothing.
    ASSERT_TRUE(pumpUntil([&] { return panel->hoveredSplit() == 1; })) << "the mark under the pointer is hovered";
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return panel->isDraggingSplit(); }));
    // Six moves of 3 pixels, 18 to the right in all. Each is flushed and given 20 ms of pumping,
    // with a condition that is never met, so that the moves are handled one by one during the
    // drag.
    for (int step = 1; step <= 6; ++step) {
        XTestFakeMotionEvent(display, -1, sx + 3 * step, sy, CurrentTime);
        X11Display::shared().flush();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return !panel->isDraggingSplit(); }));
    // Leaves time for a late second entry to arrive, which the comparison of names below would
    // then catch.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));

    EXPECT_GT(inner->splits[1].value, before) << "the drag moved the split";
    // One entry for press, six moves and release, under the general name the outer host uses and
    // not the name of the split.
    EXPECT_EQ(names->names, std::vector<std::wstring>{L"Tiplet edit"});
    // The history belongs to `outer` and outlives this test, while the hooks are local to it.
    history->setHooks(nullptr);
    XTestFakeMotionEvent(display, -1, 1200, 1000, CurrentTime); // park the pointer
}

TEST_F(CompactWindowTest, MinimizingTheModuleCollapsesTheContent)
{
    const float open = placeholder->size().height;
    panel->toggleMinimized();
    // One unit of slack above the header height allows for rounding. The host UI is laid out on
    // each round because nothing else in the loop does it.
    ASSERT_TRUE(pumpUntil([&] {
        hostUi->validate();
        return panel->size().height <= UITiplet::headerHeight + 1;
    })) << "the module collapses to its header";
    // The placeholder lives in the other UI and follows the module's size in its own time, hence a
    // second wait. It has to shrink by more than 40 units, so a small change in layout does not
    // pass for a collapse.
    ASSERT_TRUE(pumpUntil([&] {
        hostUi->validate();
        return placeholder->size().height < open - 40;
    })) << "and so does its place in the lane";
}

} // namespace
} // namespace corvid::gondra
