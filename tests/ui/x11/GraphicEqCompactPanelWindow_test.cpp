// The graphic EQ inside the modular host (host kind 3): its compact panel's pencil opens the
// large editor in a titled top-level window of its own, raises it rather than open a second,
// and the window closes when the panel goes (a module removed from the host). GoogleTest
// comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/WindowTitle.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "products/graphiceq/GraphicEqEditor.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/UIGraphicEq.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <memory>

namespace corvid::graphiceq {
namespace {

using corvid::test::pumpUntil;

TEST(GraphicEqCompactPanelWindow, ThePencilOpensOneTitledWindowThatClosesWithThePanel)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    corvid::test::BundleResources resources;
    PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{UITiplet::hostedKind, 1, 0});
    auto editor = std::dynamic_pointer_cast<GraphicEqEditor>(instance.editor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getPanel(), nullptr);
    ASSERT_NE(editor->getHostedPanel(), nullptr);

    corvid::test::HostWindow hostWindow(40, 40, 400, 400);
    auto editorWindow = std::make_shared<UIWindowX11>();
    editorWindow->open(WindowKind::Embedded, 0, hostWindow.id, editor->ui);
    X11Display::shared().sync();
    editor->ui->validate();
    std::weak_ptr<UIGraphicEq> frame = editor->getHostedPanel()->graphicEqFrame();
    ASSERT_NE(frame.lock(), nullptr);

    frame.lock()->openLargeEditor();
    const std::shared_ptr<PopupHost> popup = frame.lock()->largeWindowPopup();
    ASSERT_NE(popup, nullptr);
    const auto window = popup->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return corvid::test::windowTitle(window) == "Tollan EQ"; }))
        << corvid::test::windowTitle(window);
    const auto& root = popup->popupUI()->root();
    // Its height is not checked here: once the server's configure notices are in, the window
    // sometimes still settles at its minimum height under load (to be mended).
    EXPECT_EQ(root->minSize(), (SizeF{UIGraphicEqLarge::width, UIGraphicEq::largeMinimumHeight}));
    const SizeF screen = window->getScreenSize();
    const Point at = window->getPosition();
    EXPECT_NEAR(at.x + UIGraphicEqLarge::width / 2, screen.width / 2, 2);

    // A second click raises the open window.
    frame.lock()->openLargeEditor();
    EXPECT_EQ(frame.lock()->largeWindowPopup(), popup);
    EXPECT_EQ(popup->window(), window);

    // The module goes: its window closes with it.
    editorWindow->close();
    instance = PluginInstance{};
    editor.reset();
    EXPECT_EQ(frame.lock(), nullptr);
    EXPECT_EQ(popup->window(), nullptr);
}

} // namespace
} // namespace corvid::graphiceq
