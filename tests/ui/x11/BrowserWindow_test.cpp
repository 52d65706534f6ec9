// The preset browser in a window on a real X server, over a scratch preset tree: typed
// search, Return opening through the owner, the mouse's side buttons and Escape.
// GoogleTest and the browser's headers come before Xlib, whose macros clash with them.
#include <gtest/gtest.h>

#include "engine/presets/BrowserModel.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include "platform/x11/WindowTestUI.h"
#include "presets/PresetTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::pumpUntil;

// Plays the browser's owner: it records loads and counts open and close requests, while the tests
// send input through the X server. That input arrives asynchronously, so each result has to be
// awaited with pumpUntil before it is checked.
class BrowserWindow : public test::QueueFixture
{
protected:
    void SetUp() override
    {
        // The skip leaves before anything is created, yet GoogleTest still calls TearDown, which
        // is why that tests the window and the display before using them.
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        QueueFixture::SetUp();
        loadColorTheme();
        // The presets are on disk before the model and view exist, so the first listing can find
        // them.
        for (const char* name : {"factory/Bass.wtgn", "factory/Bass Pad.wtgn", "factory/Lead.wtgn", "user/Mine.wtgn"})
            test::writeBytes(folder / name, test::presetBytes(test::jsonMetadata("texture", "Ann")));
        model = std::make_shared<BrowserModel>(test::scratchOperations<test::GainOperations>(folder));

        host = std::make_unique<test::HostWindow>(100, 80, 800, 450);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(800, 450);
        view = std::make_shared<BrowserView>(model);
        view->setFixedSize(800, 450);
        // The owner loads what the browser selects and hides it on a close request.
        view->selectionChanged.connect([this] {
            // An empty location means there is no file to load. Otherwise the entry is the file's
            // name, a colon and the number of bytes read, such as "Bass.wtgn:" and a count; a
            // stream that can't be read adds no entry at all.
            const WujFileNode& file = view->getSelectedFile();
            if (file.location.empty())
                return;
            auto in = model->openInputStream(PresetFile{file.location, file.info.name});
            if (in && *in)
                loaded.push_back(file.location.back() + L":" +
                                 std::to_wstring(std::distance(std::istreambuf_iterator<char>(*in), {})));
        });
        view->openRequested.connect([this] { ++opens; });
        view->closeRequested.connect([this] { ++closes; });
        ui->root()->addChild(view);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        // Tests read the state at once, so the first listing must have ended by then.
        ASSERT_TRUE(pumpUntil([&] { return view->isInitialised() && !view->isListing(); }));
    }
    void TearDown() override
    {
        // The window closes while its UI, view and model are still alive; they are released after
        // it.
        if (window)
            window->close();
        window.reset();
        view.reset();
        ui.reset();
        model.reset();
        if (X11Display::shared().display()) {
            // Parks the pointer outside the host window, which spans 100 to 900 across and 80 to
            // 530 down, so it doesn't hover over the next test's window.
            XTestFakeMotionEvent(X11Display::shared().display(), -1, 1200, 1000, CurrentTime);
            X11Display::shared().flush();
        }
        QueueFixture::TearDown();
    }

    // Clicks the centre of `over`, or with a nonzero `dy` the point that many units above its
    // bottom edge. The events are only flushed to the server, so the caller has to pump until
    // their effect shows.
    void press(unsigned int button, const UIComponent& over, float dy = 0)
    {
        const Rect r = over.boundsInWindow();
        const Point at = window->uiToScreen(r.centerX(), dy ? r.bottom - dy : r.centerY());
        ::Display* d = X11Display::shared().display();
        XTestFakeMotionEvent(d, -1, int(at.x), int(at.y), CurrentTime);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        X11Display::shared().flush();
    }
    void typeKey(KeySym keysym)
    {
        ::Display* d = X11Display::shared().display();
        // A key code names a physical key and no modifier is pressed, so only unshifted keysyms
        // such as XK_b come out as asked.
        const KeyCode code = XKeysymToKeycode(d, keysym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        X11Display::shared().flush();
    }
    std::vector<std::wstring> listed() const
    {
        std::vector<std::wstring> names;
        for (const auto& f : view->getState()->files)
            names.push_back(f.location.back());
        return names;
    }
    // The location alone isn't enough: while a listing still runs, `files` may not belong to it
    // yet. Returns false if both conditions don't hold in time.
    bool showing(const BrowserLocation& where)
    {
        return pumpUntil([&] { return view->getState()->currentLocation() == where && !view->isListing(); });
    }
    static BrowserLocation factory()
    {
        BrowserLocation l;
        l.type = BrowserLocation::Folder;
        l.folder.location = {L"factory"};
        return l;
    }

    test::BundleResources resources;
    test::ScratchFolder folder;
    std::shared_ptr<BrowserModel> model;
    std::unique_ptr<test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<BrowserView> view;
    std::shared_ptr<UIWindowX11> window;
    std::vector<std::wstring> loaded;
    int opens = 0, closes = 0;
};

TEST_F(BrowserWindow, TypedSearchReturnSideButtonsAndEscape)
{
    ASSERT_TRUE(view->getState()->currentLocation() == factory());
    press(Button1, *view->searchField());
    // Keys go to the focused component, so the click must have taken effect before any typing.
    ASSERT_TRUE(pumpUntil([&] { return ui->focused() == view->searchField()->editBox(); }));

    for (KeySym k : {XK_b, XK_a, XK_s})
        typeKey(k);
    ASSERT_TRUE(showing(BrowserLocation::forSearch(L"bas")));
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"Bass.wtgn", L"Bass Pad.wtgn"})) << "best first";
    // The two entries are the starting folder and the finished search; one entry per key would
    // have made four.
    EXPECT_EQ(view->getState()->history.size(), 2u) << "one entry for the typed burst";

    typeKey(XK_Return);
    ASSERT_TRUE(pumpUntil([&] { return opens == 1; }));
    ASSERT_EQ(loaded.size(), 1u);
    // Compares the part before the colon, since the byte count depends on the preset's contents.
    EXPECT_EQ(loaded[0].substr(0, loaded[0].find(L':')), L"Bass.wtgn") << "the first result";
    EXPECT_NE(loaded[0], L"Bass.wtgn:0") << "the owner read the preset's bytes";

    // Side buttons over the listing: back to the folder, forward to the search.
    press(8, *view->fileScroller(), 20);
    // Going back must restore the place and also empty the search field; going forward fills it
    // again.
    ASSERT_TRUE(showing(factory()));
    EXPECT_EQ(view->searchField()->text(), L"");
    press(9, *view->fileScroller(), 20);
    ASSERT_TRUE(showing(BrowserLocation::forSearch(L"bas")));
    EXPECT_EQ(view->searchField()->text(), L"bas");
    // A baseline for Escape below: the side buttons themselves must not have asked to close.
    EXPECT_EQ(closes, 0);

    // The side buttons' presses gave the view the keys: Escape closes, the search stays.
    ASSERT_EQ(ui->focused(), view);
    typeKey(XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(view->searchField()->text(), L"bas");
    EXPECT_EQ(loaded.size(), 1u) << "nothing else was loaded";
}

} // namespace
} // namespace corvid
