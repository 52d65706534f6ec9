// A hosted module's own editor inside a modular host's editor window: a knob of the module
// dragged with synthesized pointer events through its proxy edits the module once in the
// host's history, and the host's cursor and help text follow the module's control.
// GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "tests/products/HostedModules.h"
#include "tests/products/PlainKnobModule.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/TipletList.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::pumpUntil;

// A module with a knob per parameter, whatever panel its product has.
const bool plainKnobsRegistered = test::registerPlainKnobModule();

// Keeps the names of what the host's history records.
class RecordedNames final : public UndoHandlerHooks
{
public:
    void undo() override {}
    void redo() override {}
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return !names.empty(); }
    bool canRedo() override { return false; }
    void addOperation(std::shared_ptr<Operation> operation) override { names.push_back(operation->getName()); }
    bool isUndoingOrRedoing() override { return false; }

    std::vector<std::wstring> names;

private:
    EventSlot<> starting, ended, changed;
};

TEST(HostedModuleEditor, DraggingAModuleKnobThroughItsProxyEditsTheModuleOnceInTheHostsHistory)
{
    ::Display* display = X11Display::shared().display();
    if (!display)
        GTEST_SKIP() << "no X server";
    test::BundleResources resources;
    loadColorTheme();

    // The test host with its editor, as an adapter sets it up.
    hosting::startHosting();
    PluginInstance host = test::createTestHost(HostContext{1, 1, nullptr});
    ensureParameterListEditor(host, 1);
    const auto history = host.editor->getUndoHandler();
    history->setContext(&host);
    host.controller->setPresetEdited(true);
    history->clear();
    auto names = std::make_shared<RecordedNames>();
    history->setHooks(names);

    auto module = test::makeHosted(test::kPlainKnobModuleId, 41);
    host.editorModel->getTipletList(0)->append(module);
    module->moduleInstance().controller->setPresetEdited(true);
    names->names.clear();

    // The module's proxy over the host's panel, in a real window.
    auto& hostUi = *host.editor->ui;
    hostUi.root()->setFixedSize(600, 400);
    auto proxy = std::make_shared<UITipletProxy>(module, host.editorModel);
    proxy->setMarginsLeftTop(100, 150);
    hostUi.root()->addChild(proxy);
    test::HostWindow hostWindow(50, 50, 600, 400);
    auto window = std::make_shared<UIWindowX11>();
    window->open(WindowKind::Embedded, 0, hostWindow.id, host.editor->ui);

    const auto panel = std::dynamic_pointer_cast<ParameterListEditor>(module->moduleEditor())->getPanel();
    std::shared_ptr<ParameterListKnob> knob;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& k : panel->knobs())
            if (k->dragHandler.getParameter() && k->dragHandler.getParameter()->index == gain::GainIndex::gain)
                knob = k;
        return knob && proxy->surface();
    })) << "the module's panel is shown through the proxy";
    knob->setStyle<styles::DocTag>(L"Gain of the hosted module");
    const MouseCursor hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
    knob->setStyle<styles::MouseCursor>(hand);
    const auto parameter = module->frontParameter(gain::GainIndex::gain);
    const ParameterRawData before = parameter->getRaw();

    // The knob's centre on the screen: the proxy's place in the host plus the knob's in the module.
    const Rect inModule = knob->boundsInWindow();
    const Rect proxyBounds = proxy->boundsInWindow();
    const float s = hostUi.pixelScale();
    int sx = 0, sy = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, ::Window(window->getNativeView()), X11Display::shared().rootWindow(),
                          int((proxyBounds.left + (inModule.left + inModule.right) / 2) * s),
                          int((proxyBounds.top + (inModule.top + inModule.bottom) / 2) * s), &sx, &sy, &child);

    XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return proxy->getStyle<styles::DocTag>() == L"Gain of the hosted module"; }))
        << "the help text follows the hovered module control";
    EXPECT_TRUE(proxy->getStyle<styles::MouseCursor>() == hand) << "so does the cursor";

    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return hostUi.captured() == proxy; })) << "the module's capture is the host's";
    for (int step = 1; step <= 8; ++step) {
        XTestFakeMotionEvent(display, -1, sx, sy - 5 * step, CurrentTime);
        X11Display::shared().flush();
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return !hostUi.captured(); }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));

    EXPECT_NE(parameter->getRaw(), before) << "the drag moved the module's parameter";
    EXPECT_EQ(names->names, std::vector<std::wstring>{L"Tiplet edit"});

    XTestFakeMotionEvent(display, -1, 1200, 1000, CurrentTime); // park the pointer
    window->close();
    hostUi.root()->removeChild(proxy);
    proxy.reset();
    history->setHooks(nullptr);
    hosting::stopHosting();
}

} // namespace
} // namespace corvid
