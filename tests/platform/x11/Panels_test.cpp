/*
 * Tests window placement, screen geometry, file dialogs and pointer warping. The geometry tests
 * use plain rectangles and numbers, while the fixture's tests open windows on a real display. File
 * dialogs never appear: a desktop handler installed by the fixture records each request, notes the
 * window's state at that moment and returns a prepared path. Tests that move something sync with
 * the server before they read the position back.
 */
#include <gtest/gtest.h>

#include "WindowTestUI.h"
#include "support/DisplayRequirement.h"

#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Pointer.h"
#include "engine/platform/x11/Screen.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/platform/x11/Workspace.h"

#include <cmath>
#include <limits>

namespace corvid {
namespace {

using test::FakeUI;
using test::HostWindow;

TEST(ScreenGeometry, LargestWidthAndHeightAreTakenSeparately)
{
    struct Case
    {
        std::vector<IRect> screens;
        float scale;
        SizeF expected;
    };
    // The result needn't be the size of an existing screen: in the second case 2560 comes from the
    // first screen and 1920 from the height of the other. The scale divides, so 3840 by 2160 at
    // scale 2 gives 1920 by 1080.
    const Case cases[] = {
        {{IRect::makeWH(1440, 900), IRect::makeXYWH(1440, 0, 1920, 1080)}, 1, {1920, 1080}},
        {{IRect::makeWH(2560, 1440), IRect::makeXYWH(2560, 0, 1080, 1920)}, 1, {2560, 1920}},
        {{IRect::makeWH(3840, 2160)}, 2, {1920, 1080}},
        {{}, 1, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(largestScreenSize(c.screens, c.scale), c.expected);
}

TEST(ScreenGeometry, KeepOnScreenMovesWithoutResizing)
{
    const IRect screen = IRect::makeWH(1920, 1080);
    struct Case
    {
        IRect window;
        IRect expected;
    };
    // When the window is too tall, the bottom edge is what gets aligned: 1080 - 1200 puts the top
    // at -120, above the screen.
    const Case cases[] = {
        // 100 pixels beyond the right edge: 100 to the left.
        {IRect::makeXYWH(1720, 100, 300, 200), IRect::makeXYWH(1620, 100, 300, 200)},
        // Beyond the left and bottom edges: left and bottom edges on the screen's.
        {IRect::makeXYWH(-50, 1000, 300, 200), IRect::makeXYWH(0, 880, 300, 200)},
        // Above the top.
        {IRect::makeXYWH(10, -30, 300, 200), IRect::makeXYWH(10, 0, 300, 200)},
        // Larger than the screen: left and bottom edges win.
        {IRect::makeXYWH(100, 100, 2000, 1200), IRect::makeXYWH(0, -120, 2000, 1200)},
        {IRect::makeXYWH(10, 10, 30, 30), IRect::makeXYWH(10, 10, 30, 30)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptOnScreen(c.window, screen), c.expected) << c.window.left << "," << c.window.top;
}

TEST(ScreenGeometry, ScreenLookups)
{
    const std::vector<IRect> screens{IRect::makeWH(100, 100), IRect::makeXYWH(100, 0, 200, 100)};
    EXPECT_EQ(screenContaining(screens, 150, 50), 1u);
    EXPECT_EQ(screenContaining(screens, 99, 99), 0u);
    EXPECT_FALSE(screenContaining(screens, 500, 50));
    // The rectangle spans x 80 to 130, with 20 columns on the first screen and 30 on the second,
    // so the second holds it.
    EXPECT_EQ(screenHolding(screens, IRect::makeXYWH(80, 0, 50, 10)), 1u);
    EXPECT_FALSE(screenHolding(screens, IRect::makeXYWH(400, 400, 5, 5)));
    // Centred within the second screen's own bounds: x is 100 + (200 - 50) / 2 = 175 and y is (100
    // - 20) / 2 = 40.
    EXPECT_EQ(centeredOnScreen(IRect::makeWH(50, 20), screens[1]), IRect::makeXYWH(175, 40, 50, 20));
}

TEST(ScreenGeometry, ScaleFromDpi)
{
    // 96 dpi counts as scale 1, so 120 gives 120 / 96 = 1.25. Results stay between 1 and 4: 72 is
    // raised to 1, and 1000, which would be above 10, is cut to 4. Zero, negative and NaN readings
    // also give 1.
    const std::pair<double, float> cases[] = {{96, 1}, {192, 2}, {144, 1.5f}, {120, 1.25f}, {72, 1},
                                              {1000, 4}, {0, 1}, {-5, 1}, {std::nan(""), 1}};
    for (const auto& [dpi, scale] : cases)
        EXPECT_EQ(displayScaleFromDpi(dpi), scale) << dpi;
}

TEST(Pointer, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(roundHalfAwayFromZero(100.4), 100);
    EXPECT_EQ(roundHalfAwayFromZero(200.5), 201);
    // Adding a half and rounding down would give 0 here, so negative halves need their own
    // treatment.
    EXPECT_EQ(roundHalfAwayFromZero(-0.5), -1);
}

TEST(UIWindowDefaults, BaseAndClosedWindowAnswerEmpty)
{
    UIWindow base;
    EXPECT_EQ(base.getScreenSize(),
              (SizeF{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}));
    EXPECT_EQ(base.getPreferredSize(), (SizeF{-1, -1}));
    EXPECT_EQ(base.getBackingScale(), 1.0f);

    // Never opened, so there is no native window behind it; each call must still return a neutral
    // answer instead of reaching for one.
    UIWindowX11 closed;
    float x = 3, y = 4;
    EXPECT_FALSE(closed.setTitle(L"t"));
    EXPECT_FALSE(closed.bringToFront());
    EXPECT_FALSE(closed.center());
    EXPECT_FALSE(closed.keepOnScreen({true, 1, 1}));
    EXPECT_FALSE(closed.warpPointer(x, y));
    EXPECT_FALSE(closed.hideCursor());
    EXPECT_FALSE(closed.showCursor());
    EXPECT_EQ(closed.getPosition(), (Point{0, 0}));
    EXPECT_EQ(closed.uiToScreen(5, 5), (Point{0, 0}));
    EXPECT_EQ(closed.getNativeView(), 0u);
    EXPECT_EQ(closed.getPreferredSize(), (SizeF{-1, -1}));
    closed.runModal(); // returns at once
    closed.close();
}

// Replaces the desktop's dialogs by a handler that returns the prepared answer. What the window
// does around a dialog can't be seen afterwards, so the handler copies the refresh state and the
// released buttons while the dialog would be showing.
class PanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        setDesktopHandler([this](const DesktopRequest& r) {
            requests.push_back(r);
            refreshingDuringDialog = window.isRefreshing();
            buttonsReleasedBefore = ui->releasedButtons;
            return answer;
        });
    }
    // The handler captures the fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { setDesktopHandler({}); }

    std::shared_ptr<FakeUI> ui = std::make_shared<FakeUI>();
    UIWindowX11 window;
    std::vector<DesktopRequest> requests;
    boost::filesystem::path answer;
    // Starts as true so that the check for a stopped timer passes only if the handler really ran.
    bool refreshingDuringDialog = true;
    std::vector<int> buttonsReleasedBefore;
};

TEST_F(PanelsTest, FileDialogOnAClosedWindowShowsNothing)
{
    EXPECT_EQ(window.openFileDialog(L"", L"wav", L"Load"), L"");
    EXPECT_EQ(window.saveFileDialog(L"a.wav", L"", L"wav", L"Save"), L"");
    EXPECT_TRUE(requests.empty());
}

TEST_F(PanelsTest, FileDialogsStopTheTimerAndReleaseButtons)
{
    window.open(WindowKind::Embedded, 0, 0, ui);
    // The second round answers with an empty path, which comes back as an empty string. The
    // refresh timer must resume in both cases.
    for (const auto& result : {boost::filesystem::path("/tmp/ü.wav"), boost::filesystem::path()}) {
        answer = result;
        // Cleared so that the second round can't pass on the releases of the first.
        ui->releasedButtons.clear();
        EXPECT_EQ(window.openFileDialog(L"ignored", L"wav", L"Load"), fromUtf8(result.string()));
        EXPECT_FALSE(refreshingDuringDialog);
        // Both buttons are released before the dialog takes over, as the view may never see the
        // real release.
        EXPECT_EQ(buttonsReleasedBefore, (std::vector<int>{0, 1}));
        EXPECT_TRUE(window.isRefreshing());
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].title, L"Load");
    EXPECT_EQ(requests[0].extensions, std::vector<std::wstring>{L"wav"});
    EXPECT_FALSE(requests[0].otherTypesAllowed);
    EXPECT_EQ(requests[0].owner, window.getNativeView());

    answer = "/tmp/out.wav";
    EXPECT_EQ(window.saveFileDialog(L"mix.wav", L"ignored", L"wav", L"Save"), L"/tmp/out.wav");
    EXPECT_TRUE(requests.back().save);
    EXPECT_EQ(requests.back().defaultName, L"mix.wav");
}

TEST_F(PanelsTest, ListsTheServersScreen)
{
    const auto screens = listScreens();
    ASSERT_FALSE(screens.empty());
    ::Display* d = X11Display::shared().display();
    const int s = X11Display::shared().screen();
    // One X screen can span several monitors, so a listed screen may be narrower than the display
    // but not wider.
    EXPECT_LE(screens[0].width(), DisplayWidth(d, s));
    // The window hasn't been opened here; the size is available all the same.
    EXPECT_GT(window.getScreenSize().width, 0);
}

TEST_F(PanelsTest, EmbeddedPositionIsTheHostWindowsPosition)
{
    HostWindow host(30, 40);
    window.open(WindowKind::Embedded, 0, host.id, ui);
    EXPECT_EQ(window.getPosition(), (Point{30, 40}));
    EXPECT_TRUE(window.center()); // nothing to move
    EXPECT_FALSE(window.keepOnScreen({}));
    EXPECT_FALSE(window.setTitle(L"x"));
    ui->userScale = 2;
    // UI coordinates are multiplied by the UI scale and added to the host's origin: 30 + 5 * 2 =
    // 40 and 40 + 10 * 2 = 60.
    EXPECT_EQ(window.uiToScreen(5, 10), (Point{40, 60}));
    window.setPosition(7, 9);
    X11Display::shared().sync();
    // An embedded view moves within its host, so 7, 9 is added to the host's 30, 40.
    EXPECT_EQ(windowOriginOnRoot(::Window(window.getNativeView())), (Point{37, 49}));
}

TEST_F(PanelsTest, OwnWindowPlacement)
{
    window.open(WindowKind::Window, 0, 0, ui);
    TopLevelWindow* own = window.ownWindow();
    ASSERT_NE(own, nullptr);
    const IRect screen = listScreens().at(0);

    // The window is 200 wide, so half of it now lies beyond the right edge.
    window.setPosition(float(screen.right - 100), 20);
    X11Display::shared().sync();
    EXPECT_EQ(window.getPosition(), (Point{float(screen.right - 100), 20}));

    EXPECT_TRUE(window.keepOnScreen({}));
    X11Display::shared().sync();
    // Moved left by just the 100 pixels that stuck out; y and the size are unchanged.
    EXPECT_EQ(own->frame(), IRect::makeXYWH(screen.right - 200, 20, 200, 100));

    EXPECT_TRUE(window.center());
    X11Display::shared().sync();
    EXPECT_EQ(own->frame(), centeredOnScreen(IRect::makeWH(200, 100), screen));
    EXPECT_TRUE(window.bringToFront());
}

TEST_F(PanelsTest, WarpPointerMovesToTheViewPixel)
{
    HostWindow host(50, 60);
    window.open(WindowKind::Embedded, 0, host.id, ui);
    float x = 10, y = 20;
    EXPECT_TRUE(window.warpPointer(x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    X11Display::shared().sync();
    // The host's origin plus the view pixel: 50 + 10 and 60 + 20.
    EXPECT_EQ(pointerPosition(), (Point{60, 80}));
    EXPECT_TRUE(window.hideCursor());
    EXPECT_TRUE(window.showCursor());
}

TEST_F(PanelsTest, WarpPointerReportsThePixelItLandsOnAtAFractionalHostScale)
{
    HostWindow host(50, 60);
    window.open(WindowKind::Embedded, 0, host.id, ui);
    window.setHostBackingScale(1.25f);
    // Both values are also outputs: the call overwrites them with the pixel it chose.
    float x = 10, y = 21;
    EXPECT_TRUE(window.warpPointer(x, y));
    X11Display::shared().sync();
    // No fixed pixel is expected. What matters is that the reported values and the pointer's real
    // position agree, so a caller can measure later movement from them.
    EXPECT_EQ(pointerPosition(), (Point{50 + x, 60 + y})) << x << "," << y;
    EXPECT_EQ(x, std::round(x));
    EXPECT_EQ(y, std::round(y));
}

} // namespace
} // namespace corvid
