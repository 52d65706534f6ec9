// The key-input selector's list opens in a window of its own next to an editor embedded
// in a host's X window, and a choice made in that window reaches the selector. GoogleTest
// comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/SidechainSelector.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <memory>

namespace corvid {
namespace {

TEST(InputSelectorWindow, TheListOpensInItsOwnWindowAndItsChoiceIsWrittenBack)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    test::BundleResources resources;
    test::ManualClock clock;

    test::HostWindow hostWindow(100, 80, 400, 300);
    auto editorUI = std::make_shared<UI>();
    editorUI->setClock(clock.function());
    editorUI->root()->setFixedSize(400, 300);
    auto keyInput = std::make_shared<SidechainSelector>();
    keyInput->setup(L"Key Input", {{L"Off", 0, -1, true}, {L"Sidechain", 1, 0, true}}, 0);
    auto control = std::make_shared<TipletInputSelector>();
    control->setMarginsLeftTop(20, 30);
    control->setFixedWidth(120);
    control->setSelector(keyInput);
    editorUI->root()->addChild(control);
    auto editorWindow = std::make_shared<UIWindowX11>();
    editorWindow->open(WindowKind::Embedded, 0, hostWindow.id, editorUI);
    X11Display::shared().sync();
    editorUI->validate();

    control->dropDown()->open();
    auto menu = control->dropDown()->popup();
    ASSERT_NE(menu, nullptr);
    auto listUI = menu->ui();
    ASSERT_NE(listUI, nullptr);
    EXPECT_NE(listUI, editorUI); // not drawn inside the editor's window
    for (int i = 0; i < 20; ++i) {
        clock.now += 20;
        listUI->validate();
        editorUI->validate();
    }
    ASSERT_EQ(menu->buttons().size(), 2u);
    const Rect r = menu->buttons()[1]->boundsInWindow();
    listUI->mouseMoveTo(r.centerX(), r.centerY());
    listUI->mouseDown(0);
    listUI->mouseUp(0);
    EXPECT_EQ(keyInput->getCurrent().id, 1);
    EXPECT_EQ(control->dropDown()->selectedItem().label(), L"Sidechain");
    EXPECT_EQ(control->dropDown()->popup(), nullptr);
    editorWindow->close();
}

} // namespace
} // namespace corvid
