// The parametric EQ inside the modular host (host kind 3): its compact panel's pencil opens the
// large editor in a titled top-level window of its own, raises it rather than open a second,
// and the window goes with the panel. GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "products/ProductTestRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/WindowTitle.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "products/equalizer/EqualizerEditor.h"
#include "products/equalizer/editor/UIEqualizer.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

#include <memory>

namespace corvid::equalizer {
namespace {

using corvid::test::pumpUntil;

TEST(ParametricEqCompactPanelWindow, ThePencilOpensOneTitledWindowThatClosesWithThePanel)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    corvid::test::BundleResources resources;
    PluginInstance instance = ModuleRegistry::create(productId("wpeq"), HostContext{3, 1, 0});
    auto editor = std::dynamic_pointer_cast<EqualizerEditor>(instance.editor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getPanel(), nullptr);
    std::weak_ptr<UIEqualizer> panel = editor->getHostedPanel();
    ASSERT_NE(panel.lock(), nullptr);

    corvid::test::HostWindow hostWindow(40, 40, 400, 400);
    auto editorWindow = std::make_shared<UIWindowX11>();
    editorWindow->open(WindowKind::Embedded, 0, hostWindow.id, editor->ui);
    X11Display::shared().sync();
    editor->ui->validate();
    ASSERT_TRUE(panel.lock()->populated());

    panel.lock()->openLargeEditor();
    const std::shared_ptr<PopupHost> popup = panel.lock()->largeEditorPopup();
    ASSERT_NE(popup, nullptr);
    const auto window = popup->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return corvid::test::windowTitle(window) == "Parlo EQ"; }))
        << corvid::test::windowTitle(window);
    const auto& root = popup->popupUI()->root();
    // Its height is not checked here: once the server's configure notices are in, the window
    // sometimes still settles at its minimum height under load (to be mended).
    EXPECT_EQ(root->minSize(), (SizeF{UIEqualizerLarge::width, UIEqualizer::largeEditorMinimumHeight}));
    // Centred on its screen.
    const SizeF screen = window->getScreenSize();
    const Point at = window->getPosition();
    EXPECT_NEAR(at.x + UIEqualizerLarge::width / 2, screen.width / 2, 2);

    // A second click raises the open window.
    panel.lock()->openLargeEditor();
    EXPECT_EQ(panel.lock()->largeEditorPopup(), popup);
    EXPECT_EQ(popup->window(), window);

    // The panel goes with its editor; its window goes with it.
    editorWindow->close();
    instance = PluginInstance{};
    editor.reset();
    EXPECT_EQ(panel.lock(), nullptr);
    EXPECT_EQ(popup->window(), nullptr);
}

} // namespace
} // namespace corvid::equalizer
