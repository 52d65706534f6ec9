// The key-input selector's list opens in a window of its own next to an editor embedded
// in a host's X window, and a choice made in that window reaches the selector. GoogleTest
// comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/SidechainSelector.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/Screen.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

// The editor sits in a real X window, but the choice is made by calling the list UI's mouse
// methods directly, so no synthesized X input or pointer position is involved.
TEST(InputSelectorWindow, TheListOpensInItsOwnWindowAndItsChoiceIsWrittenBack)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    test::BundleResources resources;
    // Time moves only when the test advances it. Declared before the UI that is handed its
    // function, so it outlives that UI.
    test::ManualClock clock;

    test::HostWindow hostWindow(100, 80, 400, 300);
    auto editorUI = std::make_shared<UI>();
    editorUI->setClock(clock.function());
    editorUI->root()->setFixedSize(400, 300);
    auto keyInput = std::make_shared<SidechainSelector>();
    // Sidechain carries id 1, the value the selector must report once it is chosen.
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
    // Twenty steps of 20 move the clock on by 400, with both UIs validated at each step, so that
    // layout and anything timed by the clock can settle before the click.
    for (int i = 0; i < 20; ++i) {
        clock.now += 20;
        listUI->validate();
        editorUI->validate();
    }
    ASSERT_EQ(menu->buttons().size(), 2u);
    // These bounds are relative to the list's own window, so the click goes to listUI; the same
    // numbers in editorUI would land somewhere else.
    const Rect r = menu->buttons()[1]->boundsInWindow();
    listUI->mouseMoveTo(r.centerX(), r.centerY());
    listUI->mouseDown(0);
    listUI->mouseUp(0);
    // The choice has to show in three places: the selector's current entry, the drop-down's label
    // and the closed popup.
    EXPECT_EQ(keyInput->getCurrent().id, 1);
    EXPECT_EQ(control->dropDown()->selectedItem().label(), L"Sidechain");
    EXPECT_EQ(control->dropDown()->popup(), nullptr);
    editorWindow->close();
}

// The list's window opens right under the selector's row, or, where the screen has no
// room below, right above it; at every UI scale, with the editor high or low on the
// screen, and always wholly on the screen.
TEST(InputSelectorWindow, TheListOpensUnderTheRowOrAboveItAndStaysOnTheScreen)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    test::BundleResources resources;
    test::ManualClock clock;
    const std::vector<IRect> screens = listScreens();
    ASSERT_FALSE(screens.empty());
    const IRect screen = screens.front();
    // Eight entries make a list tall enough that some of the cases below have no room for it under
    // the row.
    std::vector<InputConfigEntry> choices;
    for (int i = 0; i < 8; ++i)
        choices.push_back({L"Input " + std::to_wstring(i), i, i - 1, true});

    // left and top are in unscaled units of the 400 by 300 editor; flipped is the expected
    // outcome, not an input.
    struct Case
    {
        float scale;
        bool editorLow; // the editor's bottom at the screen's, else its top at the screen's
        float left, top; // the selector in the editor
        bool flipped;
    };
    // With the editor low, the space from the selector's top to the screen's bottom is (300 - top)
    // * scale pixels. At scale 1 and top 250 that is 50, less than the 60 the list must exceed, so
    // it flips; at scale 1.5, top 60 leaves 360 and stays below, while top 140 leaves 240 and
    // flips.
    const Case cases[] = {
        {1.0f, false, 20, 30, false},   {1.0f, false, 230, 250, false}, {1.0f, true, 20, 30, false},
        {1.0f, true, 230, 250, true},   {1.5f, false, 20, 30, false},   {1.5f, false, 120, 140, false},
        {1.5f, true, 120, 60, false},   {1.5f, true, 120, 140, true},   {1.5f, true, 230, 250, true},   {2.0f, false, 230, 250, false},
        {2.0f, true, 20, 30, false},    {2.0f, true, 230, 250, true},
    };
    for (const Case& c : cases) {
        // Names the case in failure messages, such as "scale 1.500000 low at 120,140", since all
        // cases run in one test.
        const std::string what = "scale " + std::to_string(c.scale) + (c.editorLow ? " low" : " high") + " at "
            + std::to_string(int(c.left)) + "," + std::to_string(int(c.top));
        // The host window is sized in pixels while the root stays at 400 by 300 units: scale 1.5
        // gives 600 by 450.
        const int width = int(std::lround(400 * c.scale));
        const int height = int(std::lround(300 * c.scale));
        // A low editor's top is the screen's bottom less its height, so on a screen ending at 1080
        // a 450 pixel editor starts at 630.
        test::HostWindow hostWindow(screen.left + 100, c.editorLow ? screen.bottom - height : screen.top, width,
                                    height);
        auto editorUI = std::make_shared<UI>();
        editorUI->setClock(clock.function());
        editorUI->setUIScale(c.scale);
        editorUI->root()->setFixedSize(400, 300);
        auto keyInput = std::make_shared<SidechainSelector>();
        keyInput->setup(L"Key Input", choices, 0);
        auto control = std::make_shared<TipletInputSelector>();
        control->setMarginsLeftTop(c.left, c.top);
        control->setFixedWidth(120);
        control->setSelector(keyInput);
        editorUI->root()->addChild(control);
        auto editorWindow = std::make_shared<UIWindowX11>();
        editorWindow->open(WindowKind::Embedded, 0, hostWindow.id, editorUI);
        X11Display::shared().sync();
        editorUI->validate();

        control->dropDown()->open();
        auto menu = control->dropDown()->popup();
        ASSERT_NE(menu, nullptr) << what;
        auto listUI = menu->ui();
        ASSERT_NE(listUI, nullptr) << what;
        ASSERT_NE(listUI->window(), nullptr) << what;
        X11Display::shared().sync();

        // In X pixels: the row's corners and the list window's frame.
        const float b = editorWindow->getBackingScale();
        const Rect row = control->dropDown()->row()->boundsInWindow();
        const Point rowTop = editorWindow->uiToScreen(row.left, row.top);
        const Point rowBottom = editorWindow->uiToScreen(row.left, row.bottom);
        const Point at = listUI->window()->getPosition();
        // Already in pixels, unlike the positions from uiToScreen and getPosition, which are
        // multiplied by the backing scale. Scaling the size too would count the scale twice.
        const ISize size = listUI->pixelSizeRounded();
        const float left = at.x * b;
        const float top = at.y * b;
        // Guards the placement checks: a nearly empty list would fit below the row everywhere and
        // prove nothing about flipping.
        ASSERT_GT(size.height, 60) << what << ": a list of eight entries";
        EXPECT_NEAR(left, rowBottom.x * b, 1) << what;
        // A flipped list touches the row with its bottom edge, so its height is added to its top
        // before comparing. The tolerance of one pixel absorbs rounding between units and pixels.
        if (c.flipped)
            EXPECT_NEAR(top + float(size.height), rowTop.y * b, 1) << what << ": above the row";
        else
            EXPECT_NEAR(top, rowBottom.y * b, 1) << what << ": under the row";
        EXPECT_GE(left, float(screen.left)) << what;
        EXPECT_GE(top, float(screen.top)) << what;
        EXPECT_LE(left + float(size.width), float(screen.right)) << what;
        EXPECT_LE(top + float(size.height), float(screen.bottom)) << what;
        editorWindow->close();
    }
}

} // namespace
} // namespace corvid
